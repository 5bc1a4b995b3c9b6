// TLS sessions and the store of server certificates. No certificate authority is asked:
// the first certificate a host shows is stored, and later ones are compared with it.
#include "zorvek.h"

#include <cerrno>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Stored files are read, and certificates exported, up to this many bytes.
static constexpr size_t MAX_CERT_SIZE = 65536;
// A changed certificate is accepted without an alert when the stored one expires within
// this many seconds (a week), or has expired already.
static constexpr time_t RENEWAL_WINDOW = 604800;
// The store keeps at most this much of a host name in the file name.
static constexpr int MAX_HOST_IN_NAME = 253;

// Set up with the TLS library on the first connection; empty (no authorities, no client
// certificate) and kept until the program ends.
static gnutls_certificate_credentials_t ssl_cred = nullptr;

static const char *home_dir() {
    const char *home = getenv("HOME");
    return home ? home : ".";
}

// A host name can be a file name when it is made of ASCII letters, digits, '-', '.' and
// '_' and does not begin or end with a dot: no '/' can reach the path, and neither can
// "." or "..".
static bool usable_host(const char *name) {
    size_t n = strlen(name);
    if (!n || name[0] == '.' || name[n - 1] == '.') return false;
    for (const char *p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool cert_file(const char *name, char *respath) {
    if (!usable_host(name)) return false;
    // A path cut short would name some other file, outside the store perhaps.
    return str_format(respath, BUFFER_SIZE, "%s/%s/%s/%.*s.crt", home_dir(), ".zorvek", "ssl",
                      MAX_HOST_IN_NAME, name) < static_cast<size_t>(BUFFER_SIZE);
}

// ---- reading and comparing ----

void load_cert(gnutls_x509_crt_t *cert, const char *name) {
    *cert = nullptr;
    char path[BUFFER_SIZE];
    if (!cert_file(name, path)) return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<unsigned char> data(MAX_CERT_SIZE);
    size_t len = 0;
    while (len < MAX_CERT_SIZE) {
        ssize_t r = read(fd, data.data() + len, MAX_CERT_SIZE - len);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        len += static_cast<size_t>(r);
    }
    close(fd);
    gnutls_datum_t d = {data.data(), static_cast<unsigned int>(len)};
    gnutls_x509_crt_t c;
    if (gnutls_x509_crt_init(&c)) return;
    if (gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_PEM)) {
        gnutls_x509_crt_deinit(c);
        return;
    }
    *cert = c;
}

// Exports `cert` into `out`; false when it does not fit or cannot be exported.
static bool export_cert(gnutls_x509_crt_t cert, gnutls_x509_crt_fmt_t format,
                        std::vector<unsigned char> &out) {
    out.resize(MAX_CERT_SIZE);
    size_t size = out.size();
    if (gnutls_x509_crt_export(cert, format, out.data(), &size)) return false;
    out.resize(size);
    return true;
}

bool diff_certs(gnutls_x509_crt_t c1, gnutls_x509_crt_t c2) {
    std::vector<unsigned char> d1, d2;
    if (!export_cert(c1, GNUTLS_X509_FMT_DER, d1) || !export_cert(c2, GNUTLS_X509_FMT_DER, d2))
        return true;
    return d1 != d2;
}

// ---- storing ----

// 0 when the directory exists now, else the errno of the failure.
static int make_dir(const char *path, mode_t mode) {
    return !mkdir(path, mode) || errno == EEXIST ? 0 : errno;
}

// Writes a temporary file beside `path` and renames it over `path`, so that a failed
// write never leaves a cut-off certificate where the next connection would read it.
// Returns 0, or the errno of the failure.
static int replace_file(const char *path, const std::vector<unsigned char> &data) {
    char tmp[BUFFER_SIZE];
    if (str_format(tmp, BUFFER_SIZE, "%s.XXXXXX", path) >= static_cast<size_t>(BUFFER_SIZE))
        return ENAMETOOLONG;
    int fd = mkstemp(tmp);
    if (fd < 0) return errno;
    int err = 0;
    if (fchmod(fd, 0644)) err = errno;
    size_t done = 0;
    while (!err && done < data.size()) {
        ssize_t r = write(fd, data.data() + done, data.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0)
            err = r < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(r);
    }
    if (!err && fsync(fd)) err = errno;
    if (close(fd) && !err) err = errno;
    if (!err && rename(tmp, path)) err = errno;
    if (err) unlink(tmp);
    return err;
}

void save_cert(gnutls_x509_crt_t cert, const char *name, bool is_new, session *oldses) {
    std::vector<unsigned char> pem;
    if (!export_cert(cert, GNUTLS_X509_FMT_PEM, pem)) return;

    char dir[BUFFER_SIZE];
    str_format(dir, BUFFER_SIZE, "%s/%s", home_dir(), ".zorvek");
    if (int err = make_dir(dir, 0777)) {
        zorvek_eprintf(oldses, "#Cannot create config dir (%s): %s", dir, strerror(err));
        return;
    }
    str_format(dir, BUFFER_SIZE, "%s/%s/%s", home_dir(), ".zorvek", "ssl");
    if (int err = make_dir(dir, 0755)) {
        zorvek_eprintf(oldses, "#Cannot create certs dir (%s): %s", dir, strerror(err));
        return;
    }

    char path[BUFFER_SIZE];
    if (!cert_file(name, path)) return;
    if (is_new) zorvek_printf(oldses, "#It is the first time you connect to this server.");
    zorvek_printf(oldses, "#Saving server certificate to %s", path);
    if (int err = replace_file(path, pem))
        zorvek_eprintf(oldses, "#Save failed: %s", strerror(err));
}

// ---- the check ----

// As ctime() shows it, without the line end.
static void format_time(time_t t, char *buf, size_t size) {
    char tmp[64];
    if (!ctime_r(&t, tmp)) tmp[0] = '\0';
    tmp[strcspn(tmp, "\n")] = '\0';
    str_copy(buf, tmp, size);
}

// GnuTLS gives (time_t)-1 for a certificate with no well-defined expiration date
// (99991231235959Z); such a certificate never expires.
static bool has_expired(time_t expiration, time_t now) {
    return expiration != static_cast<time_t>(-1) && expiration < now;
}

// The certificate the server presented, or the reason it cannot be used.
static const char *presented_cert(gnutls_session_t sslses, gnutls_x509_crt_t *cert) {
    *cert = nullptr;
    if (gnutls_certificate_type_get2(sslses, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_X509)
        return "server doesn't use x509 -> no key retention.";
    unsigned int n = 0;
    const gnutls_datum_t *list = gnutls_certificate_get_peers(sslses, &n);
    if (!list || !n) return "server has no x509 certificate -> no key retention.";
    gnutls_x509_crt_t c;
    if (gnutls_x509_crt_init(&c)) return "server's certificate is invalid.";
    if (gnutls_x509_crt_import(c, &list[0], GNUTLS_X509_FMT_DER)) {
        gnutls_x509_crt_deinit(c);
        return "server's certificate is invalid.";
    }
    *cert = c;
    return nullptr;
}

// Fills `problem` when `cert` is outside its validity period now; an expiry wins over an
// activation time in the future.
static void validity_problem(gnutls_x509_crt_t cert, time_t now, char *problem) {
    char when[BUFFER_SIZE];
    problem[0] = '\0';
    time_t expiration = gnutls_x509_crt_get_expiration_time(cert);
    time_t activation = gnutls_x509_crt_get_activation_time(cert);
    if (has_expired(expiration, now)) {
        format_time(expiration, when, sizeof when);
        str_format(problem, BUFFER_SIZE, "certificate has expired (on %.128s).", when);
    } else if (activation != static_cast<time_t>(-1) && activation > now) {
        format_time(activation, when, sizeof when);
        str_format(problem, BUFFER_SIZE, "certificate activation time is in the future (%.128s).",
                   when);
    }
}

static void ssl_warning(const char *why, session *oldses) {
    zorvek_printf(oldses, "#SSL warning: %s", why);
    zorvek_printf(oldses, "#You may be vulnerable to Man-in-the-Middle attacks.");
}

static void security_alert(const char *why, const char *host, session *oldses) {
    static const char *const banner[] = {
        "############################################################",
        "##################### SECURITY ALERT #######################",
        "############################################################",
        "# It's likely you're under a Man-in-the-Middle attack.     #",
        "# Someone may be trying to intercept your connection.      #",
        "#                                                          #",
        "# Another explanation is that the server's settings were   #",
        "# changed in an unexpected way.  You can choose to avoid   #",
        "# connecting, investigate this or blindly trust that the   #",
        "# server is kosher.  To continue, please delete the file:  #",
    };
    zorvek_eprintf(oldses, "#SSL error: %s", why);
    for (const char *line : banner)
        zorvek_eprintf(oldses, "%s", line);
    char path[BUFFER_SIZE];
    if (cert_file(host, path)) zorvek_eprintf(oldses, "# %-57s#", path);
    zorvek_eprintf(oldses, "############################################################");
    zorvek_eprintf(oldses, "#Aborting connection!");
}

// What the stored certificate (if any) and the presented one decide.
static int decide(gnutls_x509_crt_t stored, gnutls_x509_crt_t cert, const char *reason,
                  const char *problem, const char *host, session *oldses) {
    if (!stored) {
        if (reason) {
            ssl_warning(reason, oldses);
            return 2;
        }
        save_cert(cert, host, true, oldses);
        if (!*problem) return 1;
        ssl_warning(problem, oldses);
        return 2;
    }
    if (reason) {
        security_alert(reason, host, oldses);
        return 0;
    }
    if (!diff_certs(stored, cert)) {
        if (!*problem) return 1;
        ssl_warning(problem, oldses);
        return 2;
    }
    char why[BUFFER_SIZE];
    if (*problem) {
        str_format(why, BUFFER_SIZE, "certificate mismatch, and new %.128s", problem);
        security_alert(why, host, oldses);
        return 0;
    }
    time_t expiration = gnutls_x509_crt_get_expiration_time(stored);
    time_t left = time(nullptr) - expiration;
    if (expiration == static_cast<time_t>(-1) || left < -RENEWAL_WINDOW) {
        security_alert("the server certificate is different from the saved one.", host, oldses);
        return 0;
    }
    zorvek_printf(oldses, left <= 0 ? "#SSL notice: server certificate has changed, but the old "
                                      "one was about to expire."
                                    : "#SSL notice: server certificate has changed, but the old "
                                      "one was expired.");
    save_cert(cert, host, false, oldses);
    return 1;
}

int ssl_check_cert(gnutls_session_t sslses, const char *host, session *oldses) {
    gnutls_x509_crt_t stored, cert;
    load_cert(&stored, host);
    const char *reason = presented_cert(sslses, &cert);
    char problem[BUFFER_SIZE] = "";
    if (cert) validity_problem(cert, time(nullptr), problem);
    int result = decide(stored, cert, reason, problem, host, oldses);
    if (stored) gnutls_x509_crt_deinit(stored);
    if (cert) gnutls_x509_crt_deinit(cert);
    return result;
}

// ---- the handshake ----

gnutls_session_t ssl_negotiate(int sock, const char *host, session *oldses) {
    if (!ssl_cred) {
        if (gnutls_global_init()) syserr("gnutls_global_init");
        if (gnutls_certificate_allocate_credentials(&ssl_cred))
            syserr("gnutls_certificate_allocate_credentials");
    }
    gnutls_session_t sslses;
    if (gnutls_init(&sslses, GNUTLS_CLIENT)) syserr("gnutls_init");
    gnutls_set_default_priority(sslses);
    gnutls_credentials_set(sslses, GNUTLS_CRD_CERTIFICATE, ssl_cred);
    gnutls_transport_set_int(sslses, sock);
    int r;
    while ((r = gnutls_handshake(sslses)) == GNUTLS_E_INTERRUPTED || r == GNUTLS_E_AGAIN) {
        // The socket does not block: wait for it in the direction the library needs.
        short events = gnutls_record_get_direction(sslses) ? POLLOUT : POLLIN;
        struct pollfd p = {sock, events, 0};
        poll(&p, 1, -1);
    }
    if (r < 0) {
        zorvek_eprintf(oldses, "#SSL handshake failed: %s", gnutls_strerror(r));
        gnutls_deinit(sslses);
        return nullptr;
    }
    if (!ssl_check_cert(sslses, host, oldses)) {
        gnutls_deinit(sslses);
        return nullptr;
    }
    return sslses;
}
