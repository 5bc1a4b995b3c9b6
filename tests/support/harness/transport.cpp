// The two transports of the recording server: plain TCP and a GnuTLS server session.
#include "transport.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {

// Puts a plain socket and a TLS session behind one interface, turning the results of recv, send
// and GnuTLS into a positive count, RETRY or 0. The base class owns the descriptor and closes it
// last, after the derived part has gone. tls_transport hands out a link only once its handshake is
// complete.
transport::~transport() {
    close(fd_);
}

namespace {

class plain : public transport {
  public:
    explicit plain(int fd) : transport(fd) {}
    long read(char *buf, size_t len) override {
        ssize_t n = recv(fd(), buf, len, 0);
        // recv's -1 must not pass through: it equals RETRY, and drain would go on repeating the
        // read on a dead socket.
        return n > 0 ? n : 0;
    }
    long write(const char *buf, size_t len) override {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return, where SIGPIPE
        // could end the test process.
        ssize_t n = send(fd(), buf, len, MSG_NOSIGNAL);
        if (n < 0) return errno == EINTR ? RETRY : 0;
        return n;
    }
};

class tls : public transport {
  public:
    tls(int fd, gnutls_session_t session) : transport(fd), session_(session) {}
    // The session goes before the socket under it.
    ~tls() override { gnutls_deinit(session_); }
    bool buffered() const override { return gnutls_record_check_pending(session_) > 0; }
    long read(char *buf, size_t len) override {
        ssize_t n = gnutls_record_recv(session_, buf, len);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) return RETRY;
        // A warning alert or a renegotiation request leaves the connection usable.
        if (n < 0 && !gnutls_error_is_fatal(static_cast<int>(n))) return RETRY;
        return n > 0 ? n : 0;
    }
    long write(const char *buf, size_t len) override {
        ssize_t n = gnutls_record_send(session_, buf, len);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) return RETRY;
        return n > 0 ? n : 0;
    }
    std::string server_name() const override {
        char name[256];
        size_t size = sizeof name;
        unsigned type = 0;
        if (gnutls_server_name_get(session_, name, &size, &type, 0) != 0 || type != GNUTLS_NAME_DNS)
            return "";
        // strnlen stops at a NUL or at the end of the buffer, whichever comes first.
        return std::string(name, strnlen(name, sizeof name));
    }

  private:
    gnutls_session_t session_;
};

} // namespace

std::unique_ptr<transport> plain_transport(int fd) {
    return std::make_unique<plain>(fd);
}

std::unique_ptr<transport> tls_transport(int fd, gnutls_certificate_credentials_t cred,
                                         int timeout_ms) {
    gnutls_session_t s;
    // No object owns `fd` yet, so it is closed by hand; from `link` on, each return leaves that to
    // the destructors.
    if (gnutls_init(&s, GNUTLS_SERVER) < 0) {
        close(fd);
        return nullptr;
    }
    auto link = std::make_unique<tls>(fd, s);
    gnutls_set_default_priority(s);
    gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred);
    gnutls_certificate_server_set_request(s, GNUTLS_CERT_IGNORE);
    gnutls_transport_set_int(s, fd);
    gnutls_handshake_set_timeout(s, static_cast<unsigned>(timeout_ms));
    int r;
    do
        r = gnutls_handshake(s);
    while (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED);
    // Only the two codes above resume the handshake. Returning here destroys `link`, which frees
    // the session and then the socket.
    if (r < 0) return nullptr;
    return link;
}

} // namespace vt
