// The certificate store and the trust decision: which host names can name a store file, what
// every combination of stored and presented certificate decides (certificates made here,
// presented by a real TLS handshake), and that a failed save never leaves a cut-off file.
#include "tls_support.h"
#include "unit_support.h"
#include "varnel_test.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gnutls/x509.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr time_t DAY = 86400;

std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_all(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The client side of a handshake with a server presenting `id`, over a socket pair; the
// server runs in a thread of its own.
class handshake {
  public:
    explicit handshake(const vt::tls_identity &id) : server_(id) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_)) throw std::runtime_error("socketpair");
        bool served = false;
        std::thread t([&] { served = server_.serve(fds_[1]); });
        gnutls_certificate_allocate_credentials(&cred_);
        gnutls_init(&client_, GNUTLS_CLIENT);
        gnutls_set_default_priority(client_);
        gnutls_credentials_set(client_, GNUTLS_CRD_CERTIFICATE, cred_);
        gnutls_transport_set_int(client_, fds_[0]);
        int r;
        do
            r = gnutls_handshake(client_);
        while (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED);
        t.join();
        if (r < 0 || !served) throw std::runtime_error("handshake failed");
    }
    ~handshake() {
        gnutls_deinit(client_);
        gnutls_certificate_free_credentials(cred_);
        close(fds_[0]);
    }
    gnutls_session_t session() const { return client_; }

  private:
    vt::tls_server server_;
    int fds_[2] = {-1, -1};
    gnutls_certificate_credentials_t cred_ = nullptr;
    gnutls_session_t client_ = nullptr;
};

gnutls_x509_crt_t import(const std::string &pem) {
    gnutls_x509_crt_t c;
    gnutls_x509_crt_init(&c);
    gnutls_datum_t d = {reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                        static_cast<unsigned>(pem.size())};
    if (gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_PEM)) throw std::runtime_error("import");
    return c;
}

// Each test has a HOME of its own.
class Ssl : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        const char *old = getenv("HOME");
        had_home = old != nullptr;
        if (old) saved_home = old;
        setenv("HOME", tree.home().c_str(), 1);
    }
    void TearDown() override {
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
        client_test::TearDown();
    }
    std::string store() const { return tree.home() + "/.zorvek/ssl"; }
    std::string path_of(const std::string &host) const { return store() + "/" + host + ".crt"; }

    vt::temp_tree tree;
    std::string saved_home;
    bool had_home = false;
};

// Every host name names a file of its own in the store: folded to lower case, with what
// could reach outside the store, hide the file or clash with the escape itself written as
// %XX, and cut with a hash when it is long. The hashes are those of sha256sum.
TEST_F(Ssl, EveryHostNameNamesAFileOfItsOwnInTheStore) {
    const std::string a197(197, 'a'), a198(198, 'a'), a199(199, 'a'), a200(200, 'a');
    struct {
        std::string host;
        std::string file; // without ".crt"
    } cases[] = {
        {"mud.example.org", "mud.example.org"},
        {"MUD-1_x.NET", "mud-1_x.net"},
        {"127.0.0.1", "127.0.0.1"},
        {"a..b", "a..b"},
        {"host.", "host."},
        {".", "%2E"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"../x", "%2E.%2Fx"},
        {"a/b", "a%2Fb"},
        {"/etc/passwd", "%2Fetc%2Fpasswd"},
        {"::1", "%3A%3A1"},
        {"[::1]", "%5B%3A%3A1%5D"},
        {"[FE80::1%eth0]", "%5Bfe80%3A%3A1%25eth0%5D"},
        {"100%", "100%25"},
        {"a%2Fb", "a%252fb"},
        {"a b\t*\\\x7f", "a%20b%09%2A%5C%7F"},
        {"H\xc3\x89TE", "h%C3%89te"},
        {a200, a200},
        {a197 + ":", a197 + "%3A"},
        {a200 + "a", a200 + "-a92efd82109373e5"},
        {std::string(201, 'A'), a200 + "-a92efd82109373e5"},
        {a198 + ":", a198 + "%3-aa0b11e989ee7046"},
        {a199 + ":", a199 + "%-4a6b90ce9d3e1cb5"},
    };
    for (const auto &c : cases) {
        char path[BUFFER_SIZE] = "untouched";
        ASSERT_TRUE(cert_file(c.host.c_str(), path)) << c.host;
        EXPECT_EQ(path, path_of(c.file)) << c.host;
        EXPECT_EQ(fs::path(path).parent_path().string(), store()) << c.host;
    }

    // A home so long that the path would be cut names no file at all.
    char path[BUFFER_SIZE];
    setenv("HOME", ("/" + std::string(4070, 'd')).c_str(), 1);
    EXPECT_FALSE(cert_file("mud.example.org", path));

    unsetenv("HOME");
    ASSERT_TRUE(cert_file("mud", path));
    EXPECT_STREQ(path, "./.zorvek/ssl/mud.crt");
}

// What the stored certificate is, for a row of the decision table.
enum stored_kind { NONE, GARBAGE, SAME, OTHER };
// What is in the store file afterwards.
enum after_kind { OLD, PRESENTED };

TEST_F(Ssl, TheStoredAndThePresentedCertificateDecideTheConnection) {
    const time_t now = time(nullptr);
    const time_t NEVER = static_cast<time_t>(-1);
    struct window {
        time_t from, to;
    };
    const window valid = {now - DAY, now + 30 * DAY}, expired = {now - 30 * DAY, now - DAY},
                 not_yet = {now + DAY, now + 30 * DAY}, both = {now + DAY, now - DAY},
                 renew_2 = {now - 30 * DAY, now + 2 * DAY},
                 renew_8 = {now - 30 * DAY, now + 8 * DAY}, never = {now - DAY, NEVER};
    const std::string host = "mud.example.org";
    const std::string path = path_of(host);

    const std::string first = "#It is the first time you connect to this server.\n"
                              "#Saving server certificate to " +
                              path + "\n";
    auto warning = vt::ssl_warning_text;
    auto alert = [&](const std::string &why) { return vt::security_alert_text(why, path); };
    const std::string has_expired =
        "certificate has expired (on " + vt::ctime_text(now - DAY) + ").";
    const std::string in_future =
        "certificate activation time is in the future (" + vt::ctime_text(now + DAY) + ").";
    const std::string saving = "#Saving server certificate to " + path + "\n";
    const std::string garbage = "-----BEGIN CERTIFICATE-----\nnot one\n";
    const std::string unreadable = "#Cannot read the stored certificate " + path + ": " +
                                   vt::pem_import_error(garbage) +
                                   ". Remove it to trust the server again.\n";

    struct row {
        const char *what;
        stored_kind stored;
        window stored_window;
        window presented;
        std::string host;
        int result;
        std::string shown;
        after_kind after;
    } rows[] = {
        {"first connection", NONE, {}, valid, host, 1, first, PRESENTED},
        {"first, expired", NONE, {}, expired, host, 2, first + warning(has_expired), PRESENTED},
        {"first, not yet valid", NONE, {}, not_yet, host, 2, first + warning(in_future), PRESENTED},
        {"first, both problems: expiry wins",
         NONE,
         {},
         both,
         host,
         2,
         first + warning(has_expired),
         PRESENTED},
        {"unreadable store file", GARBAGE, {}, valid, host, 0, unreadable, OLD},
        {"same certificate", SAME, {}, valid, host, 1, "", OLD},
        {"same certificate, expired", SAME, {}, expired, host, 2, warning(has_expired), OLD},
        {"changed while valid", OTHER, valid, valid, host, 0,
         alert("the server certificate is different from the saved one."), OLD},
        {"changed, 8 days left", OTHER, renew_8, valid, host, 0,
         alert("the server certificate is different from the saved one."), OLD},
        {"changed, old one never expires", OTHER, never, valid, host, 0,
         alert("the server certificate is different from the saved one."), OLD},
        {"changed to an expired one", OTHER, expired, expired, host, 0,
         alert("certificate mismatch, and new " + has_expired), OLD},
        {"changed after expiry", OTHER, expired, valid, host, 1,
         "#SSL notice: server certificate has changed, but the old one was expired.\n" + saving,
         PRESENTED},
        {"changed 2 days before expiry", OTHER, renew_2, valid, host, 1,
         "#SSL notice: server certificate has changed, but the old one was about to expire.\n" +
             saving,
         PRESENTED},
    };

    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(tree.home() + "/.zorvek");
        vt::tls_identity presented = vt::make_identity(r.presented.from, r.presented.to);
        std::string old;
        if (r.stored == GARBAGE) old = garbage;
        if (r.stored == SAME) old = presented.cert_pem;
        if (r.stored == OTHER)
            old = vt::make_identity(r.stored_window.from, r.stored_window.to).cert_pem;
        if (r.stored != NONE) write_all(path, old);

        handshake h(presented);
        unit::captured().clear();
        EXPECT_EQ(ssl_check_cert(h.session(), r.host.c_str(), nullsession), r.result);
        EXPECT_EQ(output(), r.shown);
        EXPECT_EQ(read_all(path), r.after == OLD ? old : presented.cert_pem);
        EXPECT_EQ(files_in(store()), std::vector<std::string>{host + ".crt"});
    }
}

// Files were once named by the host name as typed (cut to 253 characters, and only for plain
// names): such a file is still found, and it is the file compared, renewed and named. When
// both names have a file, the name used now wins.
TEST_F(Ssl, AFileUnderTheOldNameIsStillTheOneUsed) {
    const time_t now = time(nullptr);
    const vt::tls_identity presented = vt::make_identity(now - DAY, now + 30 * DAY);
    const std::string same = presented.cert_pem;
    const std::string other = vt::make_identity(now - DAY, now + 30 * DAY).cert_pem;
    const std::string expired = vt::make_identity(now - 30 * DAY, now - DAY).cert_pem;
    const std::string garbage = "not a certificate\n";
    const std::string mixed = "MUD.Example.org", lower = "mud.example.org";
    // The longest name that had a file: with ".crt", the 255 bytes of a file name.
    const std::string long_old(251, 'H'), long_new = std::string(200, 'h') + "-a010a98902583ea6";
    const std::string none;

    // What is shown, about the file that must be named.
    enum shown_kind { NOTHING, ALERT, RENEWED, UNREADABLE, FIRST };
    struct row {
        const char *what;
        std::string host, new_name, old_name; // store file names without ".crt"
        const std::string &in_new, &in_old;   // the files' contents first; empty: no file
        int result;
        shown_kind shown;
        const std::string &new_after, &old_after;
    } rows[] = {
        {"only the old name, same certificate", mixed, lower, mixed, none, same, 1, NOTHING, none,
         same},
        {"only the old name, another certificate", mixed, lower, mixed, none, other, 0, ALERT, none,
         other},
        {"only the old name, renewed after expiry", mixed, lower, mixed, none, expired, 1, RENEWED,
         none, same},
        {"only the old name, unreadable", mixed, lower, mixed, none, garbage, 0, UNREADABLE, none,
         garbage},
        {"both names, the new one matches", mixed, lower, mixed, same, other, 1, NOTHING, same,
         other},
        {"both names, the new one differs", mixed, lower, mixed, other, same, 0, ALERT, other,
         same},
        {"neither name", mixed, lower, mixed, none, none, 1, FIRST, same, none},
        {"a long name", long_old, long_new, long_old, none, same, 1, NOTHING, none, same},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(tree.home() + "/.zorvek");
        fs::create_directories(store());
        if (!r.in_new.empty()) write_all(path_of(r.new_name), r.in_new);
        if (!r.in_old.empty()) write_all(path_of(r.old_name), r.in_old);
        // The file that must be named: the one that was there, the new name otherwise.
        const std::string named =
            !r.in_new.empty() || r.in_old.empty() ? path_of(r.new_name) : path_of(r.old_name);
        const std::string shown[] = {
            "",
            vt::security_alert_text("the server certificate is different from the saved one.",
                                    named),
            "#SSL notice: server certificate has changed, but the old one was expired.\n"
            "#Saving server certificate to " +
                named + "\n",
            "#Cannot read the stored certificate " + named + ": " + vt::pem_import_error(garbage) +
                ". Remove it to trust the server again.\n",
            "#It is the first time you connect to this server.\n"
            "#Saving server certificate to " +
                named + "\n",
        };

        handshake h(presented);
        unit::captured().clear();
        EXPECT_EQ(ssl_check_cert(h.session(), r.host.c_str(), nullsession), r.result);
        EXPECT_EQ(output(), shown[r.shown]);
        EXPECT_EQ(fs::exists(path_of(r.new_name)), !r.new_after.empty());
        EXPECT_EQ(fs::exists(path_of(r.old_name)), !r.old_after.empty());
        EXPECT_EQ(read_all(path_of(r.new_name)), r.new_after);
        EXPECT_EQ(read_all(path_of(r.old_name)), r.old_after);
    }
}

// A home too long for any store path leaves the certificate nowhere to be kept: the user is
// told, as for any server whose key cannot be retained.
TEST_F(Ssl, AHomeTooLongForTheStoreIsNotPassedOverInSilence) {
    const time_t now = time(nullptr);
    setenv("HOME", ("/" + std::string(4090, 'd')).c_str(), 1);
    handshake h(vt::make_identity(now - DAY, now + 30 * DAY));
    unit::captured().clear();
    EXPECT_EQ(ssl_check_cert(h.session(), "mud", nullsession), 2);
    EXPECT_EQ(output(),
              vt::ssl_warning_text("the certificate store path is too long -> no key retention."));
}

TEST_F(Ssl, CertificatesCompareByContent) {
    const time_t now = time(nullptr);
    vt::tls_identity a = vt::make_identity(now, now + DAY), b = vt::make_identity(now, now + DAY);
    gnutls_x509_crt_t a1 = import(a.cert_pem), a2 = import(a.cert_pem), b1 = import(b.cert_pem);
    EXPECT_FALSE(diff_certs(a1, a2));
    EXPECT_TRUE(diff_certs(a1, b1));
    // load_cert reads back exactly what save_cert stored
    save_cert(a1, path_of("mud").c_str(), true, nullsession);
    gnutls_x509_crt_t loaded;
    char path[BUFFER_SIZE];
    EXPECT_TRUE(load_cert(&loaded, "mud", path, nullsession));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(path, path_of("mud"));
    EXPECT_FALSE(diff_certs(a1, loaded));
    gnutls_x509_crt_t none;
    EXPECT_TRUE(load_cert(&none, "other", path, nullsession));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(path, path_of("other"));
    for (gnutls_x509_crt_t c : {a1, a2, b1, loaded})
        gnutls_x509_crt_deinit(c);
}

// A save that fails says so and leaves what was there before, and no temporary file.
TEST_F(Ssl, AFailedSaveLeavesNoPartialFile) {
    const time_t now = time(nullptr);
    gnutls_x509_crt_t cert = import(vt::make_identity(now, now + DAY).cert_pem);
    const std::string path = path_of("mud");
    const std::string old = "the certificate stored before\n";

    // A file size limit cuts the write short.
    write_all(path, old);
    struct rlimit saved, small = {100, 0};
    getrlimit(RLIMIT_FSIZE, &saved);
    small.rlim_max = saved.rlim_max;
    auto saved_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    unit::captured().clear();
    save_cert(cert, path.c_str(), false, nullsession);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(output(), "#Saving server certificate to " + path +
                            "\n#Save failed: " + strerror(EFBIG) + "\n");
    EXPECT_EQ(read_all(path), old);
    EXPECT_EQ(files_in(store()), std::vector<std::string>{"mud.crt"});

    // The store file cannot be replaced.
    fs::remove(path);
    fs::create_directories(path + "/inside");
    unit::captured().clear();
    save_cert(cert, path.c_str(), true, nullsession);
    EXPECT_EQ(output(), "#It is the first time you connect to this server.\n"
                        "#Saving server certificate to " +
                            path + "\n#Save failed: " + strerror(EISDIR) + "\n");
    EXPECT_EQ(files_in(store()), std::vector<std::string>{"mud.crt"});

    // The directories cannot be made.
    fs::remove_all(tree.home() + "/.zorvek");
    write_all(tree.home() + "/.zorvek", "a file, not a directory");
    unit::captured().clear();
    save_cert(cert, path.c_str(), true, nullsession);
    EXPECT_EQ(output(), "#Cannot create certs dir (" + store() + "): " + strerror(ENOTDIR) + "\n");
    setenv("HOME", (tree.home() + "/missing").c_str(), 1);
    unit::captured().clear();
    save_cert(cert, path.c_str(), true, nullsession);
    EXPECT_EQ(output(), "#Cannot create config dir (" + tree.home() +
                            "/missing/.zorvek): " + strerror(ENOENT) + "\n");
    gnutls_x509_crt_deinit(cert);
}

} // namespace
