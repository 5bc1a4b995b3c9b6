// Certificates for the TLS server, made at run time with the validity period a test asks for.
#pragma once

#include <ctime>
#include <string>

namespace vt {

// A self-signed certificate and its private key, both PEM as GnuTLS exports them.
struct tls_identity {
    std::string cert_pem;
    std::string key_pem;
};

// A fresh key and certificate valid from `not_before` to `not_after`; (time_t)-1 as
// `not_after` makes a certificate with no well-defined expiration date. Every call gives a
// different certificate.
tls_identity make_identity(time_t not_before, time_t not_after, const std::string &name = "mud");

// A certificate authority for tests: its own certificate (PEM) and key, which sign server
// certificates as a public authority does. `name` is its common name.
struct tls_authority {
    std::string cert_pem;
    std::string key_pem;
};
tls_authority make_authority(const std::string &name = "Varnel Test CA");

// A server certificate for the DNS name `host`, valid from `not_before` to `not_after`,
// signed by `ca`; its cert_pem holds the chain (the server's certificate, then the
// authority's), as a server sends it.
tls_identity make_signed_identity(const tls_authority &ca, const std::string &host,
                                  time_t not_before, time_t not_after);

// Throws, with GnuTLS's text for the error, when a GnuTLS call `what` returned an error.
void gnutls_check(int r, const char *what);

} // namespace vt
