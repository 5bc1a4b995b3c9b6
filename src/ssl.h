// TLS sessions and the store of server certificates: trust rests on the certificate a
// server showed the first time, kept in $HOME/.zorvek/ssl/<host>.crt (the host name escaped).
#pragma once

struct gnutls_session_int;
struct gnutls_x509_crt_int;

// The environment variable that names a file of certificate authorities to verify against
// instead of the system's.
constexpr char CA_FILE_VARIABLE[] = "ZORVEK_CA_FILE";

// The client handshake on a connected socket, then the certificate check: with `verify`, a
// chain that verifies for the host is accepted first. Null on failure (reported in
// `oldses`); the caller closes the socket.
gnutls_session_int *ssl_negotiate(int sock, const char *host, bool verify, session *oldses);
void sslverify_command(const char *arg, session *ses);
// 0: abort the connection; 1: trusted; 2: accepted with a warning already shown.
int ssl_check_cert(gnutls_session_int *sslses, const char *host, session *oldses);
// Stores `cert` in the store file `path`; `is_new` says it is the first certificate for
// that host.
void save_cert(gnutls_x509_crt_int *cert, const char *path, bool is_new, session *oldses);
// Sets `*cert` to the stored certificate for host `name`, or to null when there is none, and
// writes into `path` (BUFFER_SIZE bytes) the file it came from, or the one a first
// certificate goes to. False, reported in `oldses`, when the store must not be used: it is
// not private, or a stored file cannot be read or parsed.
bool load_cert(gnutls_x509_crt_int **cert, const char *name, char *path, session *oldses);
// True when the certificates differ (compared as DER; a failed export counts as different).
bool diff_certs(gnutls_x509_crt_int *c1, gnutls_x509_crt_int *c2);
// Writes the store path for a host name into `respath` (BUFFER_SIZE bytes); false when the
// path does not fit.
bool cert_file(const char *name, char *respath);
