// Helpers for the connection-layer tests: an IPv6 loopback listener and the kernel's queues.
#include "net_support.h"

#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {

// The port is stored last, so it stays -1 when a step fails, even if a socket was already opened;
// the destructor still closes that socket.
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

// The descriptor is tested first because poll ignores a negative one and would wait out the whole
// timeout.
int ipv6_listener::accept_one(int timeout_ms) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) return -1;
    return accept(fd_, nullptr, nullptr);
}

// Each typed line is 1001 characters and a line feed: 4 for "say ", 7 for the number and its
// space, 990 of filling. The wire form has CR LF instead, so it is one byte longer. New lines are
// appended to `wire`, which keeps what it held.
std::string numbered_lines(int first, int count, std::string &wire) {
    std::string typed;
    for (int i = first; i < first + count; i++) {
        char number[16];
        snprintf(number, sizeof number, "%06d ", i);
        std::string line = "say " + std::string(number) + std::string(990, 'x');
        typed += line + "\n";
        wire += line + "\r\n";
    }
    return typed;
}

long tcp_queued(int port) {
    int fd = open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string table;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        table.append(buf, static_cast<size_t>(n));
    close(fd);
    long total = 0;
    size_t at = table.find('\n'); // the heading
    while (at != std::string::npos && at + 1 < table.size()) {
        size_t end = table.find('\n', at + 1);
        // A last row without a line end is taken to the end of the table, and `at` then becomes
        // npos, which ends the loop.
        std::string row = table.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        at = end;
        unsigned local_ip, local_port, remote_ip, remote_port, state;
        unsigned long tx, rx;
        // The row number is skipped with %*u and does not count, so a full match is 7. Ports and
        // queue sizes are in hex: port 8080 stands in the table as 1F90.
        if (sscanf(row.c_str(), " %*u: %x:%x %x:%x %x %lx:%lx", &local_ip, &local_port, &remote_ip,
                   &remote_port, &state, &tx, &rx) != 7)
            continue;
        const unsigned established = 1;
        if (state != established) continue;
        // A loopback connection has two rows, one for each end. The client's row has the port as
        // its remote one and gives the unsent or unacknowledged bytes; the server's row has it as
        // its local one and gives the unread bytes.
        if (static_cast<int>(remote_port) == port) total += static_cast<long>(tx);
        if (static_cast<int>(local_port) == port) total += static_cast<long>(rx);
    }
    return total;
}

} // namespace vt
