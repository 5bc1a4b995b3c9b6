// The recording server over its transports.
#include "server.h"
#include "deadline.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {

// Listens on a loopback port and talks to one current client through link_, which accept_client or
// serve fills by calling the subclass's open. There is no thread here: bytes are read only while a
// test is inside drain, or inside wait_for and wait_closed, which repeat it until their deadline.
// received_ carries on across clients until it is cleared, while client_closed_ starts afresh with
// each one.
recording_server::recording_server(bool keep_replaced) : keep_replaced_(keep_replaced) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) || listen(listen_fd_, 4))
        throw std::runtime_error("bind/listen failed");
    // bind does not write the chosen port back into `addr`, so it is asked for here, after the
    // bind.
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

recording_server::~recording_server() {
    close_client();
    replaced_.clear();
    close(listen_fd_);
}

bool recording_server::accept_client(int timeout_ms) {
    deadline d(timeout_ms);
    struct pollfd pfd = {listen_fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The handshake gets what the wait left over: if the client took 1200 of 5000 ms, about 3800.
    // It is at least 1 because GnuTLS takes 0 as no timeout at all.
    return serve(fd, d.ms_left() ? d.ms_left() : 1);
}

bool recording_server::serve(int fd, int timeout_ms) {
    // The move leaves link_ null, so the close_client below then has nothing to close.
    if (keep_replaced_ && link_) replaced_.push_back(std::move(link_));
    close_client();
    client_closed_ = false;
    link_ = open(fd, timeout_ms);
    return link_ != nullptr;
}

void recording_server::send(const std::string &bytes) {
    size_t done = 0;
    while (link_ && done < bytes.size()) {
        long n = link_->write(bytes.data() + done, bytes.size() - done);
        if (n == transport::RETRY) continue;
        // A connection that takes nothing more ends the send without an error; client_closed_ is
        // left for drain to set.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void recording_server::drain(int timeout_ms) {
    deadline d(timeout_ms);
    while (link_ && !client_closed_) {
        if (!link_->buffered()) {
            struct pollfd pfd = {link_->fd(), POLLIN, 0};
            if (poll(&pfd, 1, d.ms_left()) <= 0) return;
        }
        char buf[65536];
        long n = link_->read(buf, sizeof buf);
        if (n == transport::RETRY) continue;
        if (n <= 0) {
            // An orderly end and a failure count alike. link_ itself stays until close_client or
            // the next client.
            client_closed_ = true;
            return;
        }
        received_.append(buf, static_cast<size_t>(n));
    }
}

bool recording_server::wait_for(const std::string &needle, int timeout_ms) {
    deadline d(timeout_ms);
    // The search covers everything in received_, including bytes from before this call, and comes
    // before the closed check, so a needle in the client's last bytes still counts.
    while (received_.find(needle) == std::string::npos) {
        if (!link_ || client_closed_ || d.passed()) return false;
        drain(d.slice(50));
    }
    return true;
}

bool recording_server::wait_closed(int timeout_ms) {
    deadline d(timeout_ms);
    while (link_ && !client_closed_ && !d.passed())
        drain(d.slice(50));
    // Closing from this side does not set the flag, so the result speaks only of what drain saw.
    return client_closed_;
}

void recording_server::close_client() {
    link_.reset();
}

std::unique_ptr<transport> loopback_server::open(int fd, int) {
    return plain_transport(fd);
}

// With false a replaced session is closed at once, so none is left using credentials that `use`
// frees.
tls_server::tls_server(const tls_identity &id) : recording_server(false) {
    use(id);
}

tls_server::~tls_server() {
    // The session in use holds the credentials: it goes first.
    close_client();
    if (cred_) gnutls_certificate_free_credentials(cred_);
}

void tls_server::use(const tls_identity &id) {
    gnutls_certificate_credentials_t cred;
    gnutls_check(gnutls_certificate_allocate_credentials(&cred), "allocate_credentials");
    gnutls_datum_t cert = {
        reinterpret_cast<unsigned char *>(const_cast<char *>(id.cert_pem.data())),
        static_cast<unsigned>(id.cert_pem.size())};
    gnutls_datum_t key = {reinterpret_cast<unsigned char *>(const_cast<char *>(id.key_pem.data())),
                          static_cast<unsigned>(id.key_pem.size())};
    // The new credentials are loaded before the old ones are touched: if the PEM text is refused,
    // this throws and cred_ stays as it was.
    gnutls_check(gnutls_certificate_set_x509_key_mem(cred, &cert, &key, GNUTLS_X509_FMT_PEM),
                 "set_key");
    // A session still open keeps using the credentials it started with until it is closed.
    close_client();
    if (cred_) gnutls_certificate_free_credentials(cred_);
    cred_ = cred;
}

std::unique_ptr<transport> tls_server::open(int fd, int timeout_ms) {
    auto link = tls_transport(fd, cred_, timeout_ms);
    // A failed handshake empties the name, so that of an earlier client does not linger.
    server_name_ = link ? link->server_name() : "";
    return link;
}

} // namespace vt
