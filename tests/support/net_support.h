// Helpers for the connection-layer tests: a loopback listener on the IPv6 address ::1, filling
// lines and the kernel's queues; telnet bytes and MCCP v2 streams come from the harness.
#pragma once

#include "harness/deflater.h"
#include "harness/telnet_bytes.h"

#include <string>

namespace vt {

// A socket listening on [::1] with a kernel-chosen port; -1 when the machine has no IPv6.
class ipv6_listener {
  public:
    ipv6_listener();
    ~ipv6_listener();
    ipv6_listener(const ipv6_listener &) = delete;
    ipv6_listener &operator=(const ipv6_listener &) = delete;
    int port() const { return port_; }
    // Accepts one client and returns its descriptor (owned by the caller), or -1.
    int accept_one(int timeout_ms = 5000);

  private:
    int fd_ = -1;
    int port_ = -1;
};

// `count` typed lines of about a kilobyte, numbered from `first`, to fill a connection with;
// `wire` gets what the server receives for them.
std::string numbered_lines(int first, int count, std::string &wire);

// Bytes the kernel holds for the IPv4 connections to 127.0.0.1:`port`: what the clients'
// sockets have not had taken yet plus what waits unread at the server's end. A client that
// has written more than this to such a server keeps the rest itself. -1 when the kernel's
// table cannot be read.
long tcp_queued(int port);

} // namespace vt
