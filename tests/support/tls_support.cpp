// TLS helpers for the tests: what the client says about certificates.
#include "tls_support.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdexcept>

namespace vt {

std::string pem_import_error(const std::string &pem) {
    gnutls_x509_crt_t c;
    gnutls_check(gnutls_x509_crt_init(&c), "crt_init");
    gnutls_datum_t d = {reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                        static_cast<unsigned>(pem.size())};
    int r = gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_PEM);
    gnutls_x509_crt_deinit(c);
    if (!r) throw std::runtime_error("pem_import_error: this is a certificate");
    std::string why = gnutls_strerror(r);
    if (!why.empty() && why.back() == '.') why.pop_back();
    return why;
}

std::string ctime_text(time_t t) {
    char buf[64];
    if (!ctime_r(&t, buf)) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string ssl_warning_text(const std::string &why) {
    return "#SSL warning: " + why + "\n#You may be vulnerable to Man-in-the-Middle attacks.\n";
}

std::string security_alert_text(const std::string &why, const std::string &path) {
    std::string named;
    if (!path.empty())
        named = "# " + path + (path.size() < 57 ? std::string(57 - path.size(), ' ') : "") + "#\n";
    return "#SSL error: " + why +
           "\n"
           "############################################################\n"
           "##################### SECURITY ALERT #######################\n"
           "############################################################\n"
           "# It's likely you're under a Man-in-the-Middle attack.     #\n"
           "# Someone may be trying to intercept your connection.      #\n"
           "#                                                          #\n"
           "# Another explanation is that the server's settings were   #\n"
           "# changed in an unexpected way.  You can choose to avoid   #\n"
           "# connecting, investigate this or blindly trust that the   #\n"
           "# server is kosher.  To continue, please delete the file:  #\n" +
           named +
           "############################################################\n"
           "#Aborting connection!\n";
}

} // namespace vt
