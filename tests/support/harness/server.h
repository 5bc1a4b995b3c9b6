// Servers on 127.0.0.1 for the client to connect to: each records every byte it receives and
// sends the bytes a test scripts, one client at a time, over plain TCP or TLS.
#pragma once

#include "identity.h"
#include "transport.h"

#include <gnutls/gnutls.h>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// A listening socket with a kernel-chosen port and the connection it serves now; what the
// connection carries is up to the transport the kind of server opens on it.
class recording_server {
  public:
    virtual ~recording_server();
    recording_server(const recording_server &) = delete;
    recording_server &operator=(const recording_server &) = delete;

    int port() const { return port_; }
    // Accepts a client and sets up its transport; false on a timeout or a failed setup.
    bool accept_client(int timeout_ms = 5000);
    // Serves a descriptor already connected to a client (taken over), for clients in the
    // test process itself; call it from another thread than the client's.
    bool serve(int fd, int timeout_ms = 5000);
    void send(const std::string &bytes);
    // Waits until the bytes received so far contain `needle`.
    bool wait_for(const std::string &needle, int timeout_ms = 5000);
    // Reads whatever arrives within `timeout_ms`, or until the client goes away.
    void drain(int timeout_ms);
    // Waits until the client has closed the connection.
    bool wait_closed(int timeout_ms = 5000);
    const std::string &received() const { return received_; }
    void clear_received() { received_.clear(); }
    void close_client();
    bool client_closed() const { return client_closed_; }

  protected:
    // `keep_replaced`: a connection that a new client replaces stays open until the server
    // ends, instead of being closed.
    explicit recording_server(bool keep_replaced);
    virtual std::unique_ptr<transport> open(int fd, int timeout_ms) = 0;

  private:
    int listen_fd_ = -1;
    int port_ = 0;
    bool keep_replaced_;
    std::unique_ptr<transport> link_;
    std::vector<std::unique_ptr<transport>> replaced_;
    std::string received_;
    bool client_closed_ = false;
};

// Plain TCP. A client accepted after another leaves the first one's connection open, so a
// test can serve a second session without the first one seeing its server go.
class loopback_server : public recording_server {
  public:
    loopback_server() : recording_server(true) {}

  protected:
    std::unique_ptr<transport> open(int fd, int timeout_ms) override;
};

// TLS, with the certificate given last; each client gets its handshake before it is served.
class tls_server : public recording_server {
  public:
    explicit tls_server(const tls_identity &id);
    ~tls_server() override;

    // The certificate for the next client; a session still open is closed.
    void use(const tls_identity &id);
    // The server name the last client sent in its handshake, empty when it sent none.
    const std::string &server_name() const { return server_name_; }

  protected:
    std::unique_ptr<transport> open(int fd, int timeout_ms) override;

  private:
    gnutls_certificate_credentials_t cred_ = nullptr;
    std::string server_name_;
};

} // namespace vt
