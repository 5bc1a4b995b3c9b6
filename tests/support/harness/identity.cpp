// Certificates made with the GnuTLS API.
#include "identity.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdexcept>

namespace vt {

void gnutls_check(int r, const char *what) {
    if (r < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(r));
}

static std::string datum_text(gnutls_datum_t &d) {
    std::string s(reinterpret_cast<const char *>(d.data), d.size);
    gnutls_free(d.data);
    return s;
}

tls_identity make_identity(time_t not_before, time_t not_after, const std::string &name) {
    // ECDSA keys are made in a moment, so every test can have certificates of its own.
    gnutls_x509_privkey_t key;
    gnutls_check(gnutls_x509_privkey_init(&key), "privkey_init");
    gnutls_check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                              GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
                 "privkey_generate");
    gnutls_x509_crt_t crt;
    gnutls_check(gnutls_x509_crt_init(&crt), "crt_init");
    unsigned char serial[8];
    gnutls_check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "rnd");
    serial[0] &= 0x7f;
    gnutls_check(gnutls_x509_crt_set_version(crt, 3), "set_version");
    gnutls_check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "set_serial");
    gnutls_check(gnutls_x509_crt_set_activation_time(crt, not_before), "set_activation_time");
    gnutls_check(gnutls_x509_crt_set_expiration_time(crt, not_after), "set_expiration_time");
    gnutls_check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                               static_cast<unsigned>(name.size())),
                 "set_dn");
    gnutls_check(gnutls_x509_crt_set_key(crt, key), "set_key");
    gnutls_check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "set_key_usage");
    gnutls_check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "sign");

    tls_identity id;
    gnutls_datum_t d;
    gnutls_check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &d), "crt_export");
    id.cert_pem = datum_text(d);
    gnutls_check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &d), "privkey_export");
    id.key_pem = datum_text(d);
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return id;
}

} // namespace vt
