// How the recording server moves bytes over one accepted connection: straight over the
// socket, or through a GnuTLS server session on it. The server's logic (recording, waiting,
// closing) is written once above this.
#pragma once

#include <cstddef>
#include <gnutls/gnutls.h>
#include <memory>
#include <string>

namespace vt {

class transport {
  public:
    // What read and write return when the call did nothing and should simply be repeated.
    static constexpr long RETRY = -1;

    // Closes the connection.
    virtual ~transport();
    transport(const transport &) = delete;
    transport &operator=(const transport &) = delete;

    int fd() const { return fd_; }
    // Whether bytes already taken from the socket wait to be read, so that the socket being
    // quiet does not mean there is nothing to read.
    virtual bool buffered() const { return false; }
    // Bytes read (> 0), RETRY, or 0 when the other end has gone or the connection failed.
    virtual long read(char *buf, size_t len) = 0;
    // Bytes written (> 0), RETRY, or 0 when the connection takes nothing more.
    virtual long write(const char *buf, size_t len) = 0;
    // The server name the client sent in its TLS handshake; empty for none or plain TCP.
    virtual std::string server_name() const { return ""; }

  protected:
    explicit transport(int fd) : fd_(fd) {}

  private:
    int fd_;
};

// The bytes as they are on the socket `fd` (taken over).
std::unique_ptr<transport> plain_transport(int fd);

// A TLS server session on `fd` (taken over) presenting the certificate of `cred`, its
// handshake run to the end here; null (and the socket closed) when the handshake fails or
// takes longer than `timeout_ms`.
std::unique_ptr<transport> tls_transport(int fd, gnutls_certificate_credentials_t cred,
                                         int timeout_ms);

} // namespace vt
