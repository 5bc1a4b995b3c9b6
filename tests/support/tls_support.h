// TLS helpers for the tests: the client's texts about certificates, beside the harness's
// certificates made at test time and its GnuTLS server that records every decrypted byte it
// receives and sends scripted bytes, like the plain loopback server.
#pragma once

#include "harness/identity.h"
#include "harness/server.h"

#include <ctime>
#include <string>

namespace vt {

// The certificate's times as the client shows them (ctime without its line end).
std::string ctime_text(time_t t);

// The client's texts for an accepted risk and for a refused certificate, as it shows them:
// `path` is the store file the alert names, empty when the host name names no file.
std::string ssl_warning_text(const std::string &why);
std::string security_alert_text(const std::string &why, const std::string &path);

// Why the TLS library cannot read `pem` as a PEM certificate: its error text without the
// final full stop, as the client quotes it in a sentence.
std::string pem_import_error(const std::string &pem);

} // namespace vt
