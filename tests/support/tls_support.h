// TLS helpers for the tests: self-signed certificates made at test time with the validity
// period a test asks for, and a real GnuTLS server that records every decrypted byte it
// receives and sends scripted bytes, like the plain loopback server.
#pragma once

#include <ctime>
#include <gnutls/gnutls.h>
#include <string>

namespace vt {

// A self-signed certificate and its private key, both PEM as GnuTLS exports them.
struct tls_identity {
    std::string cert_pem;
    std::string key_pem;
};

// A fresh key and certificate valid from `not_before` to `not_after`; (time_t)-1 as
// `not_after` makes a certificate with no well-defined expiration date. Every call gives a
// different certificate.
tls_identity make_identity(time_t not_before, time_t not_after, const std::string &name = "mud");

// A certificate authority for tests: its own certificate (PEM) and key, which sign server
// certificates as a public authority does. `name` is its common name.
struct tls_authority {
    std::string cert_pem;
    std::string key_pem;
};
tls_authority make_authority(const std::string &name = "Varnel Test CA");

// A server certificate for the DNS name `host`, valid from `not_before` to `not_after`,
// signed by `ca`; its cert_pem holds the chain (the server's certificate, then the
// authority's), as a server sends it.
tls_identity make_signed_identity(const tls_authority &ca, const std::string &host,
                                  time_t not_before, time_t not_after);

// The certificate's times as the client shows them (ctime without its line end).
std::string ctime_text(time_t t);

// The client's texts for an accepted risk and for a refused certificate, as it shows them:
// `path` is the store file the alert names, empty when the host name names no file.
std::string ssl_warning_text(const std::string &why);
std::string security_alert_text(const std::string &why, const std::string &path);

// Why the TLS library cannot read `pem` as a PEM certificate: its error text without the
// final full stop, as the client quotes it in a sentence.
std::string pem_import_error(const std::string &pem);

// A TLS server on 127.0.0.1 with a kernel-chosen port, serving one client at a time with
// the certificate given last.
class tls_server {
  public:
    explicit tls_server(const tls_identity &id);
    ~tls_server();
    tls_server(const tls_server &) = delete;
    tls_server &operator=(const tls_server &) = delete;

    int port() const { return port_; }
    // The certificate for the next client.
    void use(const tls_identity &id);
    // Accepts a client and runs the handshake; false on a timeout or a failed handshake.
    bool accept_client(int timeout_ms = 5000);
    // Runs the handshake on a descriptor already connected to a client (taken over), for
    // clients in the test process itself; call it from another thread than the client's.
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
    // The server name the last client sent in its handshake, empty when it sent none.
    const std::string &server_name() const { return server_name_; }

  private:
    std::string server_name_;
    gnutls_certificate_credentials_t cred_ = nullptr;
    gnutls_session_t session_ = nullptr;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int port_ = 0;
    std::string received_;
    bool client_closed_ = false;
};

} // namespace vt
