// The loopback server of the test support, proven with a plain client socket before the
// network suites rely on it.
#include "varnel_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns a descriptor that the caller must close, or -1 if the connection is refused.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Stops at `want` bytes, at end of file, on an error or after five seconds without data. The
// result can be shorter than `want`, or longer, since one read takes up to 4096 bytes.
std::string read_some(int fd, size_t want) {
    std::string got;
    char buf[4096];
    while (got.size() < want) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

} // namespace

TEST(LoopbackServer, RecordsEveryByteAndSendsScriptedBytes) {
    vt::loopback_server server;
    ASSERT_GT(server.port(), 0);
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(server.accept_client());

    // The explicit length of 13 keeps the NUL and the two bytes after it.
    const std::string telnet("\xff\xfb\x01hello\r\n\0\xff\xff", 13);
    ASSERT_EQ(write(fd, telnet.data(), telnet.size()), static_cast<ssize_t>(telnet.size()));
    ASSERT_TRUE(server.wait_for(std::string("\0\xff\xff", 3)));
    EXPECT_EQ(server.received(), telnet);

    server.send(std::string("prompt>\xff\xf9", 9));
    EXPECT_EQ(read_some(fd, 9), std::string("prompt>\xff\xf9", 9));

    server.clear_received();
    // Waiting for text that does not come has to end in false after the given 100 ms.
    EXPECT_FALSE(server.wait_for("never", 100));
    close(fd);
    server.drain(1000);
    EXPECT_TRUE(server.client_closed());
}

TEST(LoopbackServer, TheClientProcessSeesAClosedPortAsRefused) {
    int port;
    {
        vt::loopback_server server;
        // The server is destroyed at the end of this block, so its port number outlives the
        // listener and the connection below finds nobody there.
        port = server.port();
    }
    EXPECT_EQ(connect_to(port), -1);
}
