// The real client against a real TLS server in the test process, with certificates made at
// test time: what it stores and says on first, repeated and changed certificates, where the
// store lives, failed handshakes, and telnet and MCCP carried inside TLS.
#include "net_support.h"
#include "tls_fixture.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

namespace fs = std::filesystem;
using vt::bytes;

using namespace vt::telnet;
using namespace vt::telnet::opt;
constexpr time_t DAY = 86400;

const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

class Tls : public vt::tls_client_test {
  protected:
    // The names of the sessions the client has, from its listing.
    std::string sessions() {
        client->send("#session\n#showme --end of list--\n");
        const std::string head = "#THESE SESSIONS HAS BEEN DEFINED:\n", end = "--end of list--\n";
        std::string list = until(end);
        size_t at = list.find(head);
        if (at == std::string::npos) return list;
        return list.substr(at + head.size(), list.size() - end.size() - at - head.size());
    }
    std::string store_file(const std::string &host = "127.0.0.1") const {
        return tree.home() + "/.zorvek/ssl/" + host + ".crt";
    }
};

// The life of a stored certificate, one connection after another: what is shown between the
// connection attempt and the first line from the server, whether the session is made, and
// what the store holds afterwards.
TEST_F(Tls, CertificatesAreStoredOnFirstUseAndComparedLater) {
    start();
    const std::string path = store_file();
    const vt::tls_identity first = vt::make_identity(now - DAY, now + 30 * DAY);
    const vt::tls_identity other = vt::make_identity(now - DAY, now + 30 * DAY);
    const vt::tls_identity expired = vt::make_identity(now - 30 * DAY, now - DAY);
    const vt::tls_identity not_yet = vt::make_identity(now + DAY, now + 30 * DAY);
    const vt::tls_identity ending = vt::make_identity(now - 30 * DAY, now + 2 * DAY);
    const vt::tls_identity renewed = vt::make_identity(now, now + 90 * DAY);
    const std::string saving = "#Saving server certificate to " + path + "\n";
    const std::string first_time = "#It is the first time you connect to this server.\n" + saving;
    const std::string has_expired =
        "certificate has expired (on " + vt::ctime_text(now - DAY) + ").";
    const std::string in_future =
        "certificate activation time is in the future (" + vt::ctime_text(now + DAY) + ").";
    const std::string none;

    struct step {
        const char *what;
        const std::string *stored; // written to the store first; null: leave it as it is
        const vt::tls_identity &presented;
        std::string shown;
        bool connected;
        const std::string &after; // the store file afterwards
    } steps[] = {
        {"first connection", nullptr, first, first_time, true, first.cert_pem},
        {"same certificate again", nullptr, first, "", true, first.cert_pem},
        {"changed while the stored one is valid", nullptr, other,
         vt::security_alert_text("the server certificate is different from the saved one.", path),
         false, first.cert_pem},
        {"changed after the stored one expired", &expired.cert_pem, first,
         "#SSL notice: server certificate has changed, but the old one was expired.\n" + saving,
         true, first.cert_pem},
        {"changed 2 days before the stored one expires", &ending.cert_pem, renewed,
         "#SSL notice: server certificate has changed, but the old one was about to expire.\n" +
             saving,
         true, renewed.cert_pem},
        {"an expired certificate", &expired.cert_pem, expired, vt::ssl_warning_text(has_expired),
         true, expired.cert_pem},
        {"a certificate not valid yet, first time", &none, not_yet,
         first_time + vt::ssl_warning_text(in_future), true, not_yet.cert_pem},
    };
    // Every server stays up to the end, so no session ends in the middle of the next step.
    std::vector<std::unique_ptr<vt::tls_server>> servers;
    int n = 0;
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.stored) {
            fs::remove(path);
            if (!s.stored->empty()) {
                fs::create_directories(fs::path(path).parent_path());
                tree.write_file(path, *s.stored);
            }
        }
        servers.push_back(std::make_unique<vt::tls_server>(s.presented));
        vt::tls_server &server = *servers.back();
        std::string name = "s" + std::to_string(n++);
        ASSERT_TRUE(open(server, name));
        if (s.connected) {
            ASSERT_TRUE(carries(server, "hello from " + name));
            EXPECT_EQ(since(), TRYING + s.shown + "hello from " + name + "\n");
        } else {
            EXPECT_EQ(until("#Aborting connection!\n"), TRYING + s.shown);
            EXPECT_TRUE(server.wait_closed());
            EXPECT_EQ(sessions().find(name + " "), std::string::npos);
        }
        EXPECT_EQ(tree.read_file(path), s.after);
    }
}

TEST_F(Tls, WithoutHomeTheStoreIsBelowTheCurrentDirectory) {
    vt::run_options opts;
    opts.unset_home = true;
    start(opts);
    vt::tls_server server(vt::make_identity(now - DAY, now + DAY));
    ASSERT_TRUE(open(server, "mud"));
    ASSERT_TRUE(carries(server, "welcome"));
    EXPECT_EQ(since(), TRYING + "#It is the first time you connect to this server.\n"
                                "#Saving server certificate to ./.zorvek/ssl/127.0.0.1.crt\n"
                                "welcome\n");
    EXPECT_TRUE(fs::exists(tree.work() + "/.zorvek/ssl/127.0.0.1.crt"));
    EXPECT_FALSE(fs::exists(tree.home() + "/.zorvek"));
}

// An IPv6 literal is pinned like any host, in a file whose name spells out its colons.
TEST_F(Tls, AnIpv6LiteralIsPinnedToo) {
    start();
    const std::string host = "::ffff:127.0.0.1", path = store_file("%3A%3Affff%3A127.0.0.1");
    vt::tls_server first(vt::make_identity(now - DAY, now + 30 * DAY));
    client->send("#sslsession a " + host + " " + std::to_string(first.port()) + "\n");
    if (!first.accept_client(3000)) GTEST_SKIP() << "no IPv4-mapped IPv6 here: " << since();
    ASSERT_TRUE(carries(first, "welcome"));
    EXPECT_EQ(since(), "#Trying to connect... (IPv6) (charset=ISO-8859-1)\n"
                       "#It is the first time you connect to this server.\n"
                       "#Saving server certificate to " +
                           path + "\nwelcome\n");
    EXPECT_TRUE(fs::exists(path));

    vt::tls_server other(vt::make_identity(now - DAY, now + 30 * DAY));
    ASSERT_TRUE(open(other, "b", host));
    EXPECT_EQ(until("#Aborting connection!\n"),
              "#Trying to connect... (IPv6) (charset=ISO-8859-1)\n" +
                  vt::security_alert_text("the server certificate is different from the saved one.",
                                          path));
    EXPECT_TRUE(other.wait_closed());
}

TEST_F(Tls, AFailedHandshakeMakesNoSession) {
    start();
    vt::loopback_server plain;
    client->send("#sslsession mud 127.0.0.1 " + std::to_string(plain.port()) + "\n");
    ASSERT_TRUE(plain.accept_client());
    plain.send("this is not TLS at all\r\n");
    plain.close_client();
    EXPECT_EQ(until("#SSL handshake failed: "), TRYING + "#SSL handshake failed: ");
    EXPECT_GT(until("\n").size(), 1u) << "the reason is missing";
    EXPECT_EQ(sessions(), "");
    EXPECT_FALSE(fs::exists(store_file()));
}

// Negotiation answers go back encrypted, the compressed stream starts inside TLS, and typed
// lines reach the server with their line end.
TEST_F(Tls, TelnetAndMccpRideInsideTls) {
    start();
    vt::tls_server server(vt::make_identity(now - DAY, now + DAY));
    ASSERT_TRUE(open(server, "mud"));
    server.send(bytes({IAC, WILL, ECHO, IAC, DO, TTYPE, IAC, WILL, COMPRESS2}));
    EXPECT_TRUE(server.wait_for(bytes({IAC, DO, ECHO, IAC, WILL, TTYPE, IAC, DO, COMPRESS2})));
    server.send(bytes({IAC, SB, TTYPE, 1, IAC, SE}));
    EXPECT_TRUE(server.wait_for(bytes({IAC, SB, TTYPE, 0}) + "Varnel" + bytes({IAC, SE})));
    vt::deflater z;
    server.send("plain first\n" + bytes({IAC, SB, COMPRESS2, IAC, SE}) +
                z.put("inflated over TLS\n"));
    EXPECT_TRUE(client->wait_for("plain first\ninflated over TLS\n")) << client->out();
    server.send(z.put("more of it\n"));
    EXPECT_TRUE(client->wait_for("inflated over TLS\nmore of it\n")) << client->out();
    client->send("look\n");
    EXPECT_TRUE(server.wait_for("look\r\n"));
    server.close_client();
    EXPECT_TRUE(client->wait_for("#SESSION 'mud' DIED.\n")) << client->out();
}

// A TLS record holds up to 16 KiB, far more than one read takes: what the TLS library keeps
// after a read is shown without waiting for the server to send anything more.
TEST_F(Tls, ARecordLongerThanOneReadIsShownWhole) {
    start();
    vt::tls_server server(vt::make_identity(now - DAY, now + DAY));
    ASSERT_TRUE(open(server, "mud"));
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "line " + std::to_string(i) + " " + std::string(60, 'x') + "\n";
    server.send(text);
    EXPECT_TRUE(client->wait_for("line 99 ")) << client->out().size();
    EXPECT_EQ(client->out().substr(client->out().find("line 0 ")), text);
}

TEST_F(Tls, TheSslOptionOpensASessionAtStartUp) {
    vt::tls_server server(vt::make_identity(now - DAY, now + DAY));
    vt::run_options opts;
    opts.args = {"-S", "127.0.0.1", std::to_string(server.port())};
    start(opts);
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(carries(server, "welcome"));
    EXPECT_NE(since().find(TRYING + "#It is the first time you connect to this server.\n"),
              std::string::npos);
    EXPECT_EQ(sessions(), "a         {127.0.0.1 " + std::to_string(server.port()) + "} (active)\n");
}

// A TLS server that stops reading for a while: the records the library could not send wait
// with the rest, the keyboard is still served, and everything arrives in order afterwards.
TEST_F(Tls, OutputWaitsForAServerThatPausesAndArrivesInOrder) {
    vt::tls_server srv(vt::make_identity(now - DAY, now + 30 * DAY));
    start();
    ASSERT_TRUE(open(srv, "s"));
    ASSERT_TRUE(carries(srv, "hello"));
    if (vt::tcp_queued(srv.port()) < 0) GTEST_SKIP() << "no /proc/net/tcp here";
    std::string expected;
    bool held = false; // the client holds output the kernel did not take
    for (int step = 0; step < 400 && !held; step++) {
        std::string typed = vt::numbered_lines(step * 64, 64, expected);
        const std::string marker = "step " + std::to_string(step) + " typed\n";
        client->send(typed + "#showme " + marker);
        ASSERT_TRUE(client->wait_for(marker, 10000)) << "the keyboard stopped at step " << step;
        // what the kernel holds is encrypted, so never less than the text in it
        held = static_cast<long>(expected.size()) > vt::tcp_queued(srv.port());
    }
    ASSERT_TRUE(held);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (srv.received().size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        client->out();
        srv.drain(20);
    }
    EXPECT_TRUE(srv.received() == expected)
        << srv.received().size() << " of " << expected.size() << " bytes";
}

} // namespace
