// TLS sessions and the store of server certificates. The first certificate a host shows is
// stored, and later ones are compared with it; with #sslverify on, a certificate authority
// the user trusts may vouch for a new one instead.
#include "zorvek.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Stored files are read, and certificates exported, up to this many bytes.
static constexpr size_t MAX_CERT_SIZE = 65536;
// A changed certificate is accepted without an alert when the stored one expires within
// this many seconds (a week), or has expired already.
static constexpr time_t RENEWAL_WINDOW = 604800;
// A store file name keeps at most this much of the escaped host name: with the hash that
// follows a cut name and ".crt" it stays well below the 255 bytes a file name may have.
static constexpr size_t MAX_NAME_IN_FILE = 200;
// Hex digits of the SHA-256 of a host name that tell apart names cut to the same start.
static constexpr size_t HASH_DIGITS = 16;

// Set up with the TLS library on the first connection; empty (no authorities, no client
// certificate) and kept until the program ends.
static gnutls_certificate_credentials_t ssl_cred = nullptr;

static const char *home_dir() {
    const char *home = getenv("HOME");
    return home ? home : ".";
}

// ---- where a host's certificate is ----

// A store file name is the host name folded to lower case (host names are not
// case-sensitive) with every byte outside a-z 0-9 . _ -, and a leading dot, written as %XX:
// no '/' reaches the path, the name is never ".", ".." or hidden, and as the escape is
// one-to-one no two hosts share a file. A name longer than MAX_NAME_IN_FILE keeps that much
// and adds '-' and the start of the SHA-256 of the whole folded name; cut names are longer
// than any uncut one, so the two kinds never meet.
static std::string store_name(const char *host) {
    static const char upper_hex[] = "0123456789ABCDEF", lower_hex[] = "0123456789abcdef";
    std::string folded, name;
    for (const char *p = host; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        folded += static_cast<char>(c);
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                     (c == '.' && p != host);
        if (plain) {
            name += static_cast<char>(c);
            continue;
        }
        name += '%';
        name += upper_hex[c >> 4];
        name += upper_hex[c & 15];
    }
    if (name.size() <= MAX_NAME_IN_FILE) return name;
    unsigned char digest[32];
    if (gnutls_hash_fast(GNUTLS_DIG_SHA256, folded.data(), folded.size(), digest))
        syserr("gnutls_hash_fast");
    name.resize(MAX_NAME_IN_FILE);
    name += '-';
    for (size_t i = 0; i < HASH_DIGITS / 2; i++) {
        name += lower_hex[digest[i] >> 4];
        name += lower_hex[digest[i] & 15];
    }
    return name;
}

// The name a host's file had before names were escaped, when it could have one: the name as
// typed, for names of ASCII letters, digits, '-', '.' and '_' that do not begin or end with a
// dot and leave room for ".crt" in a file name (longer ones were cut to a length no file name
// may have). Empty when there was none, or when it is the name the file has now.
static std::string old_store_name(const char *host) {
    size_t n = strlen(host);
    if (!n || n + strlen(".crt") > NAME_MAX || host[0] == '.' || host[n - 1] == '.') return "";
    for (const char *p = host; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) return "";
    }
    std::string name(host);
    return name == store_name(host) ? "" : name;
}

// The store directory and, below it, a file of it, into `out` (BUFFER_SIZE bytes); false
// when the path does not fit: a path cut short would name some other file.
static bool store_path(const char *file, char *out) {
    size_t n =
        file ? str_format(out, BUFFER_SIZE, "%s/%s/%s/%s.crt", home_dir(), ".zorvek", "ssl", file)
             : str_format(out, BUFFER_SIZE, "%s/%s/%s", home_dir(), ".zorvek", "ssl");
    return n < static_cast<size_t>(BUFFER_SIZE);
}

bool cert_file(const char *name, char *respath) {
    return store_path(store_name(name).c_str(), respath);
}

// ---- reading and comparing ----

namespace {
// A descriptor closed on every way out.
struct fd_guard {
    int fd = -1;
    fd_guard() = default;
    fd_guard(const fd_guard &) = delete;
    fd_guard &operator=(const fd_guard &) = delete;
    ~fd_guard() {
        if (fd >= 0) close(fd);
    }
};
} // namespace

// Another local user must not be able to put a certificate where it would be trusted: every
// directory of the store and the stored file belong to the user and no one else may write
// them. Stores made under a umask that lets the group write stay usable, with a warning.
static bool is_private(const struct stat &st, const char *path, session *oldses) {
    if (st.st_uid != geteuid() || (st.st_mode & S_IWOTH)) {
        zorvek_eprintf(oldses,
                       "#Certificate store %s is not private (owner or permissions): not "
                       "connecting.",
                       path);
        return false;
    }
    if (st.st_mode & S_IWGRP)
        zorvek_printf(oldses, "#Warning: certificate store %s is writable by its group.", path);
    return true;
}

static bool is_private(int fd, const char *path, session *oldses) {
    struct stat st;
    if (fstat(fd, &st)) syserr("fstat");
    return is_private(st, path, oldses);
}

// Reads and parses the certificate in `fd`; false with the reason in `why` (BUFFER_SIZE
// bytes) when it cannot.
static bool read_cert(int fd, gnutls_x509_crt_t *cert, char *why) {
    struct stat st;
    if (fstat(fd, &st)) {
        str_copy(why, strerror(errno), BUFFER_SIZE);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        str_copy(why, strerror(EISDIR), BUFFER_SIZE);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        str_copy(why, "not a regular file", BUFFER_SIZE);
        return false;
    }
    std::vector<unsigned char> data(MAX_CERT_SIZE);
    size_t len = 0;
    while (len < MAX_CERT_SIZE) {
        ssize_t r = read(fd, data.data() + len, MAX_CERT_SIZE - len);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            str_copy(why, strerror(errno), BUFFER_SIZE);
            return false;
        }
        if (!r) break;
        len += static_cast<size_t>(r);
    }
    if (!len) {
        str_copy(why, "the file is empty", BUFFER_SIZE);
        return false;
    }
    gnutls_datum_t d = {data.data(), static_cast<unsigned int>(len)};
    gnutls_x509_crt_t c;
    int r = gnutls_x509_crt_init(&c);
    if (!r) r = gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_PEM);
    if (r) {
        if (c) gnutls_x509_crt_deinit(c);
        // The library's texts end in a full stop; the message goes on after the reason.
        size_t n = str_copy(why, gnutls_strerror(r), BUFFER_SIZE);
        if (n && n < static_cast<size_t>(BUFFER_SIZE) && why[n - 1] == '.') why[n - 1] = '\0';
        return false;
    }
    *cert = c;
    return true;
}

// Each store directory is opened below the one before and checked through its descriptor,
// so what was checked is what is read even if a name is swapped meanwhile. A directory that
// does not exist yet holds no certificate; saving makes it, private.
bool load_cert(gnutls_x509_crt_t *cert, const char *name, char *path, session *oldses) {
    *cert = nullptr;
    if (!cert_file(name, path)) return true;
    char dirs[2][BUFFER_SIZE];
    str_format(dirs[0], BUFFER_SIZE, "%s/%s", home_dir(), ".zorvek");
    store_path(nullptr, dirs[1]);
    fd_guard dir[2];
    for (int i = 0; i < 2; i++) {
        dir[i].fd = i ? openat(dir[0].fd, "ssl", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                      : open(dirs[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir[i].fd >= 0) {
            if (!is_private(dir[i].fd, dirs[i], oldses)) return false;
            continue;
        }
        // What cannot be opened (not there, not a directory, not ours to read) holds nothing
        // usable, and saving reports it; but what someone else may have put there stops us.
        struct stat st;
        if (errno != ENOENT && !stat(dirs[i], &st) && !is_private(st, dirs[i], oldses))
            return false;
        return true;
    }

    // The name used now wins over the one a file had before names were escaped.
    fd_guard file;
    int open_error = ENOENT;
    const std::string names[2] = {store_name(name), old_store_name(name)};
    for (const std::string &file_name : names) {
        char found[BUFFER_SIZE];
        if (file_name.empty() || !store_path(file_name.c_str(), found)) continue;
        file.fd = openat(dir[1].fd, (file_name + ".crt").c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        open_error = file.fd < 0 ? errno : 0;
        if (open_error == ENOENT) continue;
        str_copy(path, found, BUFFER_SIZE);
        break;
    }
    if (open_error == ENOENT) return true;
    char why[BUFFER_SIZE];
    if (open_error) {
        str_copy(why, strerror(open_error), BUFFER_SIZE);
    } else {
        if (!is_private(file.fd, path, oldses)) return false;
        if (read_cert(file.fd, cert, why)) return true;
    }
    zorvek_eprintf(oldses,
                   "#Cannot read the stored certificate %s: %s. Remove it to trust the server "
                   "again.",
                   path, why);
    return false;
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
    int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0) return errno;
    // mkstemp makes the file 0600 whatever the umask: a certificate is nobody else's business.
    int err = 0;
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

void save_cert(gnutls_x509_crt_t cert, const char *path, bool is_new, session *oldses) {
    std::vector<unsigned char> pem;
    if (!export_cert(cert, GNUTLS_X509_FMT_PEM, pem)) return;

    char dir[BUFFER_SIZE];
    str_format(dir, BUFFER_SIZE, "%s/%s", home_dir(), ".zorvek");
    if (int err = make_dir(dir, 0700)) {
        zorvek_eprintf(oldses, "#Cannot create config dir (%s): %s", dir, strerror(err));
        return;
    }
    str_format(dir, BUFFER_SIZE, "%s/%s/%s", home_dir(), ".zorvek", "ssl");
    if (int err = make_dir(dir, 0700)) {
        zorvek_eprintf(oldses, "#Cannot create certs dir (%s): %s", dir, strerror(err));
        return;
    }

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

static void security_alert(const char *why, const char *path, session *oldses) {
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
    zorvek_eprintf(oldses, "# %-57s#", path);
    zorvek_eprintf(oldses, "############################################################");
    zorvek_eprintf(oldses, "#Aborting connection!");
}

// What the stored certificate (if any) and the presented one decide.
static int decide(gnutls_x509_crt_t stored, gnutls_x509_crt_t cert, const char *reason,
                  const char *problem, const char *path, session *oldses) {
    if (!stored) {
        if (reason) {
            ssl_warning(reason, oldses);
            return 2;
        }
        save_cert(cert, path, true, oldses);
        if (!*problem) return 1;
        ssl_warning(problem, oldses);
        return 2;
    }
    if (reason) {
        security_alert(reason, path, oldses);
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
        security_alert(why, path, oldses);
        return 0;
    }
    time_t expiration = gnutls_x509_crt_get_expiration_time(stored);
    time_t left = time(nullptr) - expiration;
    if (expiration == static_cast<time_t>(-1) || left < -RENEWAL_WINDOW) {
        security_alert("the server certificate is different from the saved one.", path, oldses);
        return 0;
    }
    zorvek_printf(oldses, left <= 0 ? "#SSL notice: server certificate has changed, but the old "
                                      "one was about to expire."
                                    : "#SSL notice: server certificate has changed, but the old "
                                      "one was expired.");
    save_cert(cert, path, false, oldses);
    return 1;
}

int ssl_check_cert(gnutls_session_t sslses, const char *host, session *oldses) {
    gnutls_x509_crt_t stored, cert;
    char path[BUFFER_SIZE];
    // Only a home too long for any file name leaves nowhere to keep the certificate.
    if (!cert_file(host, path)) {
        ssl_warning("the certificate store path is too long -> no key retention.", oldses);
        return 2;
    }
    if (!load_cert(&stored, host, path, oldses)) return 0;
    const char *reason = presented_cert(sslses, &cert);
    char problem[BUFFER_SIZE] = "";
    if (cert) validity_problem(cert, time(nullptr), problem);
    int result = decide(stored, cert, reason, problem, path, oldses);
    if (stored) gnutls_x509_crt_deinit(stored);
    if (cert) gnutls_x509_crt_deinit(cert);
    return result;
}

// ---- verification by a certificate authority ----

// Loaded into the credentials on the first connection that verifies, and kept.
static bool trust_loaded = false;

// The authorities are the system's, or those of the file the environment names instead (a
// user's own authority, or a test's).
static void load_trust(session *oldses) {
    if (trust_loaded) return;
    trust_loaded = true;
    const char *file = getenv(CA_FILE_VARIABLE);
    int r = file && *file
                ? gnutls_certificate_set_x509_trust_file(ssl_cred, file, GNUTLS_X509_FMT_PEM)
                : gnutls_certificate_set_x509_system_trust(ssl_cred);
    if (r < 0)
        zorvek_eprintf(oldses, "#Cannot load the certificate authorities%s%s: %s",
                       file && *file ? " of " : "", file && *file ? file : "", gnutls_strerror(r));
}

// The issuer the certificate names, as its distinguished name ("CN=...,O=...").
static std::string issuer_of(gnutls_x509_crt_t cert) {
    gnutls_datum_t dn = {nullptr, 0};
    if (gnutls_x509_crt_get_issuer_dn2(cert, &dn) < 0) return "an unnamed authority";
    std::string name(reinterpret_cast<const char *>(dn.data), dn.size);
    gnutls_free(dn.data);
    return name;
}

// 1 when the chain the server sent verifies for `host` against the trusted authorities: it is
// then accepted, and stored in place of a different stored one; 0 when the store may not be
// used (reported). Anything short of a verified chain leaves the decision to the store,
// exactly as without verification (-1).
static int verified_by_authority(gnutls_session_t sslses, const char *host, session *oldses) {
    unsigned int status = 0;
    if (gnutls_certificate_verify_peers3(sslses, host, &status) < 0 || status) return -1;
    gnutls_x509_crt_t cert;
    if (presented_cert(sslses, &cert)) return -1;
    zorvek_printf(oldses, "#Certificate of %s verified by %s.", host, issuer_of(cert).c_str());
    char path[BUFFER_SIZE];
    gnutls_x509_crt_t stored = nullptr;
    int verdict = 1;
    bool has_path = cert_file(host, path); // a home too long for a path keeps nothing
    if (has_path && !load_cert(&stored, host, path, oldses)) {
        verdict = 0;
    } else if (has_path && !stored) {
        save_cert(cert, path, true, oldses);
    } else if (has_path && diff_certs(stored, cert)) {
        zorvek_printf(oldses,
                      "#SSL notice: server certificate has changed, and the new one is verified.");
        save_cert(cert, path, false, oldses);
    }
    if (stored) gnutls_x509_crt_deinit(stored);
    gnutls_x509_crt_deinit(cert);
    return verdict;
}

// A name, not an address: only names go into the handshake as the server's name.
static bool is_host_name(const char *host) {
    unsigned char addr[sizeof(struct in6_addr)];
    return *host && inet_pton(AF_INET, host, addr) != 1 && inet_pton(AF_INET6, host, addr) != 1;
}

void sslverify_command(const char *arg, session *ses) {
    char state[BUFFER_SIZE];
    get_arg(arg, state, true, ses);
    if (*state && strcasecmp(state, "on") && strcasecmp(state, "off")) {
        zorvek_eprintf(ses, "#sslverify: {%s} is not on or off.", state);
        return;
    }
    if (*state) ses->ext.sslverify = !strcasecmp(state, "on");
    zorvek_printf(ses, "#Certificate verification is %s.", ses->ext.sslverify ? "on" : "off");
}

// ---- the handshake ----

gnutls_session_t ssl_negotiate(int sock, const char *host, bool verify, session *oldses) {
    if (!ssl_cred) {
        if (gnutls_global_init()) syserr("gnutls_global_init");
        if (gnutls_certificate_allocate_credentials(&ssl_cred))
            syserr("gnutls_certificate_allocate_credentials");
    }
    if (verify) load_trust(oldses);
    gnutls_session_t sslses;
    if (gnutls_init(&sslses, GNUTLS_CLIENT)) syserr("gnutls_init");
    gnutls_set_default_priority(sslses);
    gnutls_credentials_set(sslses, GNUTLS_CRD_CERTIFICATE, ssl_cred);
    // Shared front ends choose the certificate by this name.
    if (is_host_name(host)) gnutls_server_name_set(sslses, GNUTLS_NAME_DNS, host, strlen(host));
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
    int verdict = verify ? verified_by_authority(sslses, host, oldses) : -1;
    if (verdict < 0) verdict = ssl_check_cert(sslses, host, oldses);
    if (!verdict) {
        gnutls_deinit(sslses);
        return nullptr;
    }
    return sslses;
}
