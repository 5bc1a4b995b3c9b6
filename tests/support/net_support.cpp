// Helpers for the connection-layer tests: telnet byte strings, zlib streams and an IPv6
// loopback listener.
#include "net_support.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

deflater::deflater() {
    deflateInit(&z_, Z_DEFAULT_COMPRESSION);
}

deflater::~deflater() {
    deflateEnd(&z_);
}

std::string deflater::put(const std::string &text, int flush) {
    std::string out;
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z_.avail_in = static_cast<uInt>(text.size());
    do {
        unsigned char buf[4096];
        z_.next_out = buf;
        z_.avail_out = sizeof buf;
        deflate(&z_, flush);
        out.append(reinterpret_cast<char *>(buf), sizeof buf - z_.avail_out);
    } while (z_.avail_out == 0);
    return out;
}

ipv6_listener::ipv6_listener() {
    fd_ = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) || listen(fd_, 4) ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len))
        return;
    port_ = ntohs(addr.sin6_port);
}

ipv6_listener::~ipv6_listener() {
    if (fd_ >= 0) close(fd_);
}

int ipv6_listener::accept_one(int timeout_ms) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) return -1;
    return accept(fd_, nullptr, nullptr);
}

} // namespace vt
