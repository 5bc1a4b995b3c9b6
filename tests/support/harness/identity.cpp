// Certificates made with the GnuTLS API.
#include "identity.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdexcept>

namespace vt {

// Builds keys and X.509 certificates in memory and hands them out as PEM text. make_identity and
// make_authority follow one path: a fresh key, an unsigned certificate around it, its extensions,
// a signature by that same key, then the export; make_signed_identity signs with an authority read
// back from its PEM text instead. Signing comes after every setter, because the signature covers
// the fields they fill. No state is kept between calls, and a negative GnuTLS result becomes an
// exception through gnutls_check.
void gnutls_check(int r, const char *what) {
    if (r < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(r));
}

// Copies the buffer by its stated size and frees it, so `d` must not be used afterwards. It is
// only for data GnuTLS allocated, not for what datum_of returns.
static std::string datum_text(gnutls_datum_t &d) {
    std::string s(reinterpret_cast<const char *>(d.data), d.size);
    gnutls_free(d.data);
    return s;
}

namespace {
// A key made in a moment (ECDSA P-256), so every test can have certificates of its own.
gnutls_x509_privkey_t new_key() {
    gnutls_x509_privkey_t key;
    gnutls_check(gnutls_x509_privkey_init(&key), "privkey_init");
    // The macro packs the curve itself into the `bits` argument, so the key is on exactly this
    // curve and not on one chosen for a size.
    gnutls_check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                              GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
                 "privkey_generate");
    return key;
}

// An unsigned certificate for `key` with the common name and the validity period.
gnutls_x509_crt_t new_cert(gnutls_x509_privkey_t key, const std::string &name, time_t not_before,
                           time_t not_after) {
    gnutls_x509_crt_t crt;
    gnutls_check(gnutls_x509_crt_init(&crt), "crt_init");
    unsigned char serial[8];
    gnutls_check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "rnd");
    // A serial number must be a positive integer, and DER takes the top bit of the first byte as
    // the sign: 0xf3 becomes 0x73 here.
    serial[0] &= 0x7f;
    // Version 3 is the one that can carry the extensions the callers add.
    gnutls_check(gnutls_x509_crt_set_version(crt, 3), "set_version");
    gnutls_check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "set_serial");
    gnutls_check(gnutls_x509_crt_set_activation_time(crt, not_before), "set_activation_time");
    gnutls_check(gnutls_x509_crt_set_expiration_time(crt, not_after), "set_expiration_time");
    gnutls_check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                               static_cast<unsigned>(name.size())),
                 "set_dn");
    // Stores only the public half of `key`; the caller still needs the private key for signing and
    // for the export, and frees both handles.
    gnutls_check(gnutls_x509_crt_set_key(crt, key), "set_key");
    return crt;
}

std::string export_pem(gnutls_x509_crt_t crt) {
    gnutls_datum_t d;
    gnutls_check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &d), "crt_export");
    return datum_text(d);
}

std::string export_pem(gnutls_x509_privkey_t key) {
    gnutls_datum_t d;
    gnutls_check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &d), "privkey_export");
    return datum_text(d);
}

gnutls_datum_t datum_of(const std::string &s) {
    // Points into `s` without copying, so the string must outlive the datum. The const_cast is
    // there because the GnuTLS type has no const pointer; the imports only read through it.
    return {reinterpret_cast<unsigned char *>(const_cast<char *>(s.data())),
            static_cast<unsigned>(s.size())};
}
} // namespace

tls_identity make_identity(time_t not_before, time_t not_after, const std::string &name) {
    gnutls_x509_privkey_t key = new_key();
    gnutls_x509_crt_t crt = new_cert(key, name, not_before, not_after);
    gnutls_check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "set_key_usage");
    // Passing `crt` as its own issuer copies its subject name into the issuer field, which makes
    // it self-signed.
    gnutls_check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "sign");
    tls_identity id{export_pem(crt), export_pem(key)};
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return id;
}

tls_authority make_authority(const std::string &name) {
    const time_t now = time(nullptr);
    gnutls_x509_privkey_t key = new_key();
    // Starts a day back, so a clock slightly behind still accepts it, and ends after 3650 days;
    // 3650 * 86400 is 315360000, which fits an int.
    gnutls_x509_crt_t crt = new_cert(key, name, now - 86400, now + 3650 * 86400);
    // The 1 marks an authority, without which verifiers refuse it as an issuer; -1 leaves out the
    // limit on the path length.
    gnutls_check(gnutls_x509_crt_set_basic_constraints(crt, 1, -1), "set_basic_constraints");
    gnutls_check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
                 "set_key_usage");
    gnutls_check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "sign");
    tls_authority ca{export_pem(crt), export_pem(key)};
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return ca;
}

tls_identity make_signed_identity(const tls_authority &ca, const std::string &host,
                                  time_t not_before, time_t not_after) {
    gnutls_x509_crt_t ca_crt;
    gnutls_x509_privkey_t ca_key;
    gnutls_datum_t ca_cert_d = datum_of(ca.cert_pem), ca_key_d = datum_of(ca.key_pem);
    gnutls_check(gnutls_x509_crt_init(&ca_crt), "crt_init");
    gnutls_check(gnutls_x509_crt_import(ca_crt, &ca_cert_d, GNUTLS_X509_FMT_PEM), "crt_import");
    gnutls_check(gnutls_x509_privkey_init(&ca_key), "privkey_init");
    gnutls_check(gnutls_x509_privkey_import(ca_key, &ca_key_d, GNUTLS_X509_FMT_PEM),
                 "privkey_import");

    gnutls_x509_privkey_t key = new_key();
    gnutls_x509_crt_t crt = new_cert(key, host, not_before, not_after);
    // TLS clients match the host against this extension in preference to the common name.
    // GNUTLS_FSAN_SET replaces the list of names where an append flag would add to it.
    gnutls_check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host.data(),
                                                      static_cast<unsigned>(host.size()),
                                                      GNUTLS_FSAN_SET),
                 "set_subject_alt_name");
    gnutls_check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "set_basic_constraints");
    gnutls_check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "set_key_usage");
    gnutls_check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0),
                 "set_purpose");
    // The issuer name comes from `ca_crt` and the signature from `ca_key`, so the two texts in
    // `ca` must belong together or the chain does not verify.
    gnutls_check(gnutls_x509_crt_sign2(crt, ca_crt, ca_key, GNUTLS_DIG_SHA256, 0), "sign");
    // The server's own certificate has to stay first, since GnuTLS pairs the private key with the
    // first one in the list when this text is loaded.
    tls_identity id{export_pem(crt) + ca.cert_pem, export_pem(key)};
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    gnutls_x509_crt_deinit(ca_crt);
    gnutls_x509_privkey_deinit(ca_key);
    return id;
}

} // namespace vt
