// The certificate store against other local users and damaged files: the real client and a
// real TLS server, real directories, modes and owners. A store someone else could write is
// never trusted, and a stored file that cannot be read is never taken for a first contact.
#include "tls_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr time_t DAY = 86400;
// A uid and gid no file of the test belongs to.
constexpr uid_t OTHER_USER = 65534;

const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

mode_t mode_of(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st)) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

class CertStore : public vt::tls_client_test {
  protected:
    // Opens session `name` to `srv` and returns what the client showed: up to the server's
    // first line when the session must come up, else once the client has hung up.
    std::string open(vt::tls_server &srv, const std::string &name, bool comes_up) {
        client->send("#sslsession " + name + " 127.0.0.1 " + std::to_string(srv.port()) + "\n");
        if (!srv.accept_client()) return "no handshake: " + since();
        if (!comes_up) {
            EXPECT_TRUE(srv.wait_closed());
            return shown_so_far();
        }
        const std::string hello = "hello from " + name + "\n";
        srv.send(hello);
        return until(hello);
    }
    // Everything the client has shown up to now: a line it is asked to show marks the end.
    std::string shown_so_far() {
        const std::string end = "--shown so far " + std::to_string(markers++) + "--\n";
        client->send("#showme " + end);
        std::string s = until(end);
        return s.substr(0, s.size() - end.size());
    }
    // Whether the client has a session of that name, from its listing.
    bool has_session(const std::string &name) {
        client->send("#session\n");
        return shown_so_far().find("\n" + name + " ") != std::string::npos;
    }
    std::vector<std::string> files_in_store() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(store()))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string store() const { return tree.home() + "/.zorvek/ssl"; }
    std::string store_file(const std::string &name = "127.0.0.1") const {
        return store() + "/" + name + ".crt";
    }
    // A private store holding `pem` for 127.0.0.1.
    void plant(const std::string &pem) {
        fs::remove_all(tree.home() + "/.zorvek");
        fs::create_directories(store());
        tree.write_file(store_file(), pem);
        chmod((tree.home() + "/.zorvek").c_str(), 0700);
        chmod(store().c_str(), 0700);
        chmod(store_file().c_str(), 0600);
    }

    int markers = 0;
};

std::string not_private(const std::string &path) {
    return "#Certificate store " + path +
           " is not private (owner or permissions): not connecting.\n";
}

std::string group_writable(const std::string &path) {
    return "#Warning: certificate store " + path + " is writable by its group.\n";
}

// Under a umask that lets everyone write, the store is still the user's alone.
TEST_F(CertStore, TheStoreIsMadePrivateWhateverTheUmask) {
    mode_t saved = umask(0);
    start();
    umask(saved);
    vt::tls_server server(vt::make_identity(now - DAY, now + 30 * DAY));
    EXPECT_EQ(open(server, "mud", true), TRYING +
                                             "#It is the first time you connect to this server.\n"
                                             "#Saving server certificate to " +
                                             store_file() + "\nhello from mud\n");
    EXPECT_EQ(mode_of(tree.home() + "/.zorvek"), 0700u);
    EXPECT_EQ(mode_of(store()), 0700u);
    EXPECT_EQ(mode_of(store_file()), 0600u);
}

// The stored certificate is the one the server presents, so only the store's privacy decides.
TEST_F(CertStore, AStoreOthersCouldWriteIsRefused) {
    const vt::tls_identity id = vt::make_identity(now - DAY, now + 30 * DAY);
    const std::string top = tree.home() + "/.zorvek", ssl = store(), file = store_file();
    const bool root = geteuid() == 0;
    struct change {
        const std::string &path;
        int mode; // -1: unchanged
        bool other_owner;
    };
    struct row {
        const char *what;
        std::vector<change> changes;
        std::string shown; // before the server's line, or the refusal
        bool connected;
    } rows[] = {
        {"made under umask 000", {{top, 0777, false}}, not_private(top), false},
        {"only others may write the top", {{top, 0702, false}}, not_private(top), false},
        {"others may write ssl", {{ssl, 0757, false}}, not_private(ssl), false},
        {"others may write the file", {{file, 0606, false}}, not_private(file), false},
        {"the top belongs to someone else", {{top, -1, true}}, not_private(top), false},
        {"ssl belongs to someone else", {{ssl, -1, true}}, not_private(ssl), false},
        {"the file belongs to someone else", {{file, -1, true}}, not_private(file), false},
        {"the group may write ssl", {{ssl, 0770, false}}, group_writable(ssl), true},
        {"made under umask 002",
         {{top, 0775, false}, {ssl, 0775, false}, {file, 0664, false}},
         group_writable(top) + group_writable(ssl) + group_writable(file),
         true},
        {"group-writable above, others below",
         {{top, 0770, false}, {file, 0666, false}},
         group_writable(top) + not_private(file),
         false},
    };
    start();
    std::vector<std::unique_ptr<vt::tls_server>> servers;
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        bool needs_root = false;
        for (const change &c : r.changes)
            needs_root |= c.other_owner;
        if (needs_root && !root) continue;
        plant(id.cert_pem);
        for (const change &c : r.changes) {
            if (c.mode >= 0) {
                ASSERT_EQ(chmod(c.path.c_str(), static_cast<mode_t>(c.mode)), 0);
            }
            if (c.other_owner) {
                ASSERT_EQ(chown(c.path.c_str(), OTHER_USER, OTHER_USER), 0);
            }
        }
        servers.push_back(std::make_unique<vt::tls_server>(id));
        const std::string name = "s" + std::to_string(n++);
        EXPECT_EQ(open(*servers.back(), name, r.connected),
                  TRYING + r.shown + (r.connected ? "hello from " + name + "\n" : ""));
        EXPECT_EQ(has_session(name), r.connected);
        EXPECT_EQ(tree.read_file(file), id.cert_pem);
        EXPECT_EQ(files_in_store(), std::vector<std::string>{"127.0.0.1.crt"});
    }
}

// With HOME unset the store is in the current directory, here one everybody may write to:
// another user makes the store there first and puts their own server's certificate in it.
TEST_F(CertStore, AnotherUserCannotPlantACertificateInASharedDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    if (access("/usr/bin/setpriv", X_OK)) GTEST_SKIP() << "no setpriv";
    const vt::tls_identity attacker = vt::make_identity(now - DAY, now + 30 * DAY);
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.work().c_str(), 01777), 0);
    const std::string planted = tree.write_file(tree.root() + "/planted.pem", attacker.cert_pem);
    chmod(planted.c_str(), 0644);
    const std::string as_other = "cd '" + tree.work() +
                                 "' && setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
                                 "'umask 022 && mkdir -p .zorvek/ssl && cp " +
                                 planted + " .zorvek/ssl/127.0.0.1.crt'";
    ASSERT_EQ(std::system(as_other.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((tree.work() + "/.zorvek/ssl/127.0.0.1.crt").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, OTHER_USER);

    vt::run_options opts;
    opts.unset_home = true;
    start(opts);
    vt::tls_server server(attacker);
    EXPECT_EQ(open(server, "mud", false), TRYING + not_private("./.zorvek"));
    EXPECT_FALSE(has_session("mud"));
}

// Nothing is overwritten: the user decides what to do with the file.
TEST_F(CertStore, AStoredCertificateThatCannotBeReadStopsTheConnection) {
    const vt::tls_identity stored = vt::make_identity(now - DAY, now + 30 * DAY);
    const vt::tls_identity presented = vt::make_identity(now - DAY, now + 30 * DAY);
    const std::string garbage = "this is no certificate\n";
    const std::string cut = stored.cert_pem.substr(0, stored.cert_pem.size() / 2);
    struct row {
        const char *what;
        std::string content; // written to the store file; empty with `directory`
        bool directory;      // a directory stands where the file should be
        std::string reason;
    } rows[] = {
        {"garbage", garbage, false, vt::pem_import_error(garbage)},
        {"a certificate cut in half", cut, false, vt::pem_import_error(cut)},
        {"an empty file", "", false, "the file is empty"},
        {"a directory", "", true, strerror(EISDIR)},
    };
    start();
    std::vector<std::unique_ptr<vt::tls_server>> servers;
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        plant(r.content);
        if (r.directory) {
            fs::remove(store_file());
            fs::create_directory(store_file());
            chmod(store_file().c_str(), 0700);
        }
        servers.push_back(std::make_unique<vt::tls_server>(presented));
        const std::string name = "s" + std::to_string(n++);
        EXPECT_EQ(open(*servers.back(), name, false),
                  TRYING + "#Cannot read the stored certificate " + store_file() + ": " + r.reason +
                      ". Remove it to trust the server again.\n");
        EXPECT_FALSE(has_session(name));
        if (r.directory)
            EXPECT_TRUE(fs::is_directory(store_file()));
        else
            EXPECT_EQ(tree.read_file(store_file()), r.content);
        EXPECT_EQ(files_in_store(), std::vector<std::string>{"127.0.0.1.crt"});
    }
}

} // namespace
