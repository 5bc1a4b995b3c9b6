// TLS helpers for the tests: certificates made with the GnuTLS API, and a GnuTLS server.
#include "tls_support.h"

#include <chrono>
#include <cstring>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {

using clock_type = std::chrono::steady_clock;

// Whole milliseconds left, cut down, so the last fraction of a millisecond already counts as 0. A
// passed deadline gives 0 too, since poll would take a negative timeout as a wait without end.
static int ms_left(clock_type::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// GnuTLS reports errors as negative codes, so zero and positive results pass. `what` names the
// failed step in the exception text.
static void check(int r, const char *what) {
    if (r < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(r));
}

// Takes over a buffer that GnuTLS allocated in an export: the bytes are copied and the buffer is
// freed. The datum still holds the old pointer afterwards, so it must be filled again before its
// next use.
static std::string datum_text(gnutls_datum_t &d) {
    std::string s(reinterpret_cast<const char *>(d.data), d.size);
    gnutls_free(d.data);
    return s;
}

std::string pem_import_error(const std::string &pem) {
    gnutls_x509_crt_t c;
    check(gnutls_x509_crt_init(&c), "crt_init");
    // The datum points into `pem` without copying it; the cast is there because the struct has no
    // const pointer, and the import just reads.
    gnutls_datum_t d = {reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                        static_cast<unsigned>(pem.size())};
    int r = gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_PEM);
    // Freed before the result is looked at, so the throw below does not leak the certificate
    // object.
    gnutls_x509_crt_deinit(c);
    if (!r) throw std::runtime_error("pem_import_error: this is a certificate");
    std::string why = gnutls_strerror(r);
    // Just one full stop is removed, so the caller can put the text inside a sentence of its own.
    if (!why.empty() && why.back() == '.') why.pop_back();
    return why;
}

tls_identity make_identity(time_t not_before, time_t not_after, const std::string &name) {
    // ECDSA keys are made in a moment, so every test can have certificates of its own.
    gnutls_x509_privkey_t key;
    check(gnutls_x509_privkey_init(&key), "privkey_init");
    check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                       GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
          "privkey_generate");
    gnutls_x509_crt_t crt;
    check(gnutls_x509_crt_init(&crt), "crt_init");
    unsigned char serial[8];
    check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "rnd");
    // A serial number is a signed DER integer, so a set top bit would make it negative. Clearing
    // it turns a first byte of 0xC3 into 0x43.
    serial[0] &= 0x7f;
    check(gnutls_x509_crt_set_version(crt, 3), "set_version");
    check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "set_serial");
    check(gnutls_x509_crt_set_activation_time(crt, not_before), "set_activation_time");
    check(gnutls_x509_crt_set_expiration_time(crt, not_after), "set_expiration_time");
    // The 0 before the name says that it is plain text for GnuTLS to encode, not DER already.
    check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                        static_cast<unsigned>(name.size())),
          "set_dn");
    check(gnutls_x509_crt_set_key(crt, key), "set_key");
    check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "set_key_usage");
    // The certificate is its own issuer here, which makes it self-signed. Signing comes after all
    // the setters because the signature covers the fields they fill.
    check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "sign");

    tls_identity id;
    gnutls_datum_t d;
    check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &d), "crt_export");
    // datum_text frees the buffer, so the same `d` can take the key's export next.
    id.cert_pem = datum_text(d);
    check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &d), "privkey_export");
    id.key_pem = datum_text(d);
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return id;
}

namespace {
// A key made in a moment (ECDSA P-256), so every test can have certificates of its own.
gnutls_x509_privkey_t new_key() {
    // The caller owns the returned key and must release it with gnutls_x509_privkey_deinit.
    gnutls_x509_privkey_t key;
    check(gnutls_x509_privkey_init(&key), "privkey_init");
    check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                       GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
          "privkey_generate");
    return key;
}

// Builds the part that authority and server certificates share and returns it unsigned. The caller
// adds the extensions, signs last and then releases the certificate; the key is still the caller's
// as well.
gnutls_x509_crt_t new_cert(gnutls_x509_privkey_t key, const std::string &name, time_t not_before,
                           time_t not_after) {
    gnutls_x509_crt_t crt;
    check(gnutls_x509_crt_init(&crt), "crt_init");
    unsigned char serial[8];
    check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "rnd");
    serial[0] &= 0x7f;
    check(gnutls_x509_crt_set_version(crt, 3), "set_version");
    check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "set_serial");
    check(gnutls_x509_crt_set_activation_time(crt, not_before), "set_activation_time");
    check(gnutls_x509_crt_set_expiration_time(crt, not_after), "set_expiration_time");
    check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                        static_cast<unsigned>(name.size())),
          "set_dn");
    check(gnutls_x509_crt_set_key(crt, key), "set_key");
    return crt;
}

std::string export_pem(gnutls_x509_crt_t crt) {
    gnutls_datum_t d;
    check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &d), "crt_export");
    return datum_text(d);
}

std::string export_pem(gnutls_x509_privkey_t key) {
    gnutls_datum_t d;
    check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &d), "privkey_export");
    return datum_text(d);
}

// A view without a copy: it is good only while `s` lives and is not changed, so it must not be
// made from a temporary string that ends before the datum is used.
gnutls_datum_t datum_of(const std::string &s) {
    return {reinterpret_cast<unsigned char *>(const_cast<char *>(s.data())),
            static_cast<unsigned>(s.size())};
}
} // namespace

tls_authority make_authority(const std::string &name) {
    const time_t now = time(nullptr);
    gnutls_x509_privkey_t key = new_key();
    // Valid from one day ago for about ten years ahead, so a server certificate made around the
    // present falls inside its authority's own period.
    gnutls_x509_crt_t crt = new_cert(key, name, now - 86400, now + 3650 * 86400);
    // The 1 marks the certificate as an authority, without which a verifier rejects what it signs;
    // -1 sets no limit on the length of the chain below it.
    check(gnutls_x509_crt_set_basic_constraints(crt, 1, -1), "set_basic_constraints");
    check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
          "set_key_usage");
    // The authority signs itself, so a client has to be given this certificate as trusted before a
    // chain ending in it can be verified.
    check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "sign");
    tls_authority ca{export_pem(crt), export_pem(key)};
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return ca;
}

tls_identity make_signed_identity(const tls_authority &ca, const std::string &host,
                                  time_t not_before, time_t not_after) {
    gnutls_x509_crt_t ca_crt;
    gnutls_x509_privkey_t ca_key;
    // Both views point into `ca`, which outlives the imports below. The authority is kept as PEM
    // text, so its certificate and key are read back for each signing.
    gnutls_datum_t ca_cert_d = datum_of(ca.cert_pem), ca_key_d = datum_of(ca.key_pem);
    check(gnutls_x509_crt_init(&ca_crt), "crt_init");
    check(gnutls_x509_crt_import(ca_crt, &ca_cert_d, GNUTLS_X509_FMT_PEM), "crt_import");
    check(gnutls_x509_privkey_init(&ca_key), "privkey_init");
    check(gnutls_x509_privkey_import(ca_key, &ca_key_d, GNUTLS_X509_FMT_PEM), "privkey_import");

    gnutls_x509_privkey_t key = new_key();
    gnutls_x509_crt_t crt = new_cert(key, host, not_before, not_after);
    // The host is already the common name, but verifiers match the host against the DNS
    // alternative name, so it is put there as well.
    check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host.data(),
                                               static_cast<unsigned>(host.size()), GNUTLS_FSAN_SET),
          "set_subject_alt_name");
    // The 0 says that this certificate is no authority, so it cannot stand as an issuer in a
    // chain.
    check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "set_basic_constraints");
    check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "set_key_usage");
    // Limits the key to TLS servers; the final 0 leaves the extension non-critical.
    check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "set_purpose");
    // The issuer's certificate gives the issuer name and the issuer's key makes the signature,
    // unlike the self-signed cases, where `crt` fills both places.
    check(gnutls_x509_crt_sign2(crt, ca_crt, ca_key, GNUTLS_DIG_SHA256, 0), "sign");
    // The order matters: TLS wants the server's own certificate first, followed by the one that
    // signed it. The key belongs to the first.
    tls_identity id{export_pem(crt) + ca.cert_pem, export_pem(key)};
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    gnutls_x509_crt_deinit(ca_crt);
    gnutls_x509_privkey_deinit(ca_key);
    return id;
}

// ctime_r uses the local time zone of the test process, so the text matches the client's only when
// both run in the same zone. A time that cannot be converted gives an empty string.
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
    // The path is padded to 57 columns, which with "# " before it and "#" after it makes the 60
    // columns of the box. A path of 20 characters gets 37 spaces; one of 57 or more gets none and
    // pushes the border out. An empty path drops the whole row.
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

tls_server::tls_server(const tls_identity &id) {
    // The credentials are loaded before the socket exists, so a client that can connect finds a
    // certificate ready.
    use(id);
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) || listen(listen_fd_, 4))
        throw std::runtime_error("bind/listen failed");
    // No port was set in `addr`, so bind let the kernel choose a free one; it is read back here
    // for port().
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

// The session goes before the credentials because it refers to them without owning them.
tls_server::~tls_server() {
    close_client();
    if (listen_fd_ >= 0) close(listen_fd_);
    if (cred_) gnutls_certificate_free_credentials(cred_);
}

void tls_server::use(const tls_identity &id) {
    gnutls_certificate_credentials_t cred;
    check(gnutls_certificate_allocate_credentials(&cred), "allocate_credentials");
    gnutls_datum_t cert = {
        reinterpret_cast<unsigned char *>(const_cast<char *>(id.cert_pem.data())),
        static_cast<unsigned>(id.cert_pem.size())};
    gnutls_datum_t key = {reinterpret_cast<unsigned char *>(const_cast<char *>(id.key_pem.data())),
                          static_cast<unsigned>(id.key_pem.size())};
    // The new pair is loaded into separate credentials first: a bad certificate or key throws
    // here, while the old credentials and any open client are still untouched.
    check(gnutls_certificate_set_x509_key_mem(cred, &cert, &key, GNUTLS_X509_FMT_PEM), "set_key");
    // A session still open keeps using the credentials it started with until it is closed.
    close_client();
    if (cred_) gnutls_certificate_free_credentials(cred_);
    cred_ = cred;
}

bool tls_server::accept_client(int timeout_ms) {
    // One deadline covers both the wait for the connection and the handshake: with 5000 ms and a
    // client that comes after 1200, about 3800 are left for the handshake.
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    struct pollfd pfd = {listen_fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // At least 1 ms is passed on, since GnuTLS takes a handshake timeout of 0 as no timeout at
    // all.
    return serve(fd, ms_left(deadline) ? ms_left(deadline) : 1);
}

// Takes over `fd` and ends the client served before. The bytes in received_ are kept, so a test
// that wants to see just the new client's must call clear_received().
bool tls_server::serve(int fd, int timeout_ms) {
    close_client();
    client_fd_ = fd;
    client_closed_ = false;
    gnutls_session_t s;
    check(gnutls_init(&s, GNUTLS_SERVER), "init");
    session_ = s;
    gnutls_set_default_priority(s);
    gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred_);
    // The client is not asked for a certificate of its own.
    gnutls_certificate_server_set_request(s, GNUTLS_CERT_IGNORE);
    gnutls_transport_set_int(s, fd);
    gnutls_handshake_set_timeout(s, static_cast<unsigned>(timeout_ms));
    int r;
    // These two codes mean that the handshake is merely interrupted and must be called again;
    // running out of time comes back as a different error and ends the loop.
    do
        r = gnutls_handshake(s);
    while (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED);
    if (r < 0) {
        // This closes the descriptor too, so the caller must not use or close it after a false
        // result.
        close_client();
        return false;
    }
    char name[256];
    size_t size = sizeof name;
    unsigned type = 0;
    server_name_.clear();
    // A client that sends no name makes the call fail, which leaves the name empty.
    if (gnutls_server_name_get(s, name, &size, &type, 0) == 0 && type == GNUTLS_NAME_DNS)
        server_name_.assign(name, strnlen(name, sizeof name));
    return true;
}

void tls_server::send(const std::string &bytes) {
    size_t done = 0;
    while (session_ && done < bytes.size()) {
        // One call sends at most one TLS record and returns how much it took. With the usual limit
        // of 16384 bytes, 40000 bytes go out as 16384, 16384 and 7232.
        ssize_t n = gnutls_record_send(session_, bytes.data() + done, bytes.size() - done);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        // A broken connection ends the sending without an error, so a test notices it through what
        // the client shows or through wait_closed.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void tls_server::drain(int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (session_ && !client_closed_) {
        // GnuTLS may hold decrypted bytes left over from the last record. poll sees just the
        // socket and would wait although data is ready, so the library is asked first.
        if (!gnutls_record_check_pending(session_)) {
            struct pollfd pfd = {client_fd_, POLLIN, 0};
            if (poll(&pfd, 1, ms_left(deadline)) <= 0) return;
        }
        char buf[65536];
        ssize_t n = gnutls_record_recv(session_, buf, sizeof buf);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        // Non-fatal results, such as a warning alert, leave the session usable, so reading goes
        // on.
        if (n < 0 && !gnutls_error_is_fatal(static_cast<int>(n))) continue;
        // Zero is an orderly TLS close and the negative codes left here are fatal; both count as
        // the client having gone.
        if (n <= 0) {
            client_closed_ = true;
            return;
        }
        received_.append(buf, static_cast<size_t>(n));
    }
}

bool tls_server::wait_for(const std::string &needle, int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    // The search comes before the checks of time and connection, so text that has already arrived
    // is found even with a timeout of 0 or after the client has left.
    while (received_.find(needle) == std::string::npos) {
        if (!session_ || client_closed_ || ms_left(deadline) == 0) return false;
        // drain reads for its whole timeout even when data arrives early, so it is run in slices
        // of at most 50 ms to notice the needle soon.
        drain(ms_left(deadline) < 50 ? ms_left(deadline) : 50);
    }
    return true;
}

// Whatever the client still sends while waiting is added to received_. Without a session the loop
// is skipped and the last known state is returned.
bool tls_server::wait_closed(int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (session_ && !client_closed_ && ms_left(deadline) > 0)
        drain(ms_left(deadline) < 50 ? ms_left(deadline) : 50);
    return client_closed_;
}

// Ends the connection without a TLS close message, so the client sees just the socket close.
// client_closed_ is not changed, as it records what the client did. Calling this again does
// nothing.
void tls_server::close_client() {
    if (session_) gnutls_deinit(session_);
    session_ = nullptr;
    if (client_fd_ >= 0) close(client_fd_);
    client_fd_ = -1;
}

} // namespace vt
