// TLS that survives certificate renewals: the host name sent in the handshake, and with
// #sslverify on, certificates whose chain a trusted authority signed (a test authority named
// by ZORVEK_CA_FILE) accepted and stored in place of the old one; without either the store
// decides exactly as before.
#include "tls_support.h"
#include "varnel_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr time_t DAY = 86400;
const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

class TlsVerify : public ::testing::Test {
  protected:
    void SetUp() override {
        vt::run_options opts;
        opts.env.push_back("ZORVEK_CA_FILE=" + tree.write_file("ca.pem", ca.cert_pem));
        client = std::make_unique<vt::varnel_process>(tree, opts);
    }
    void TearDown() override {
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
    }
    std::string since() {
        std::string s = client->out().substr(mark);
        mark = client->out().size();
        return s;
    }
    // The text up to `needle`, which must arrive after what earlier steps took: the same
    // message shown by an earlier step does not count.
    std::string until(const std::string &needle) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (client->out().find(needle, mark) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            client->wait_for("\x01never", 20);
        size_t end = client->out().find(needle, mark);
        EXPECT_NE(end, std::string::npos) << client->out().substr(mark);
        if (end == std::string::npos) return since();
        std::string s = client->out().substr(mark, end + needle.size() - mark);
        mark = end + needle.size();
        return s;
    }
    bool open(vt::tls_server &srv, const std::string &name, const std::string &host) {
        client->send("#sslsession " + name + " " + host + " " + std::to_string(srv.port()) + "\n");
        return srv.accept_client();
    }
    bool carries(vt::tls_server &srv, const std::string &line) {
        srv.send(line + "\n");
        return client->wait_for(line + "\n");
    }
    std::string leaf(const vt::tls_identity &id) const {
        return id.cert_pem.substr(0, id.cert_pem.size() - ca.cert_pem.size());
    }

    vt::temp_tree tree;
    const vt::tls_authority ca = vt::make_authority();
    std::unique_ptr<vt::varnel_process> client;
    size_t mark = 0;
    const time_t now = time(nullptr);
};

// For everyone, #sslverify or not: shared front ends choose the certificate by this name.
TEST_F(TlsVerify, TheHostNameGoesIntoTheHandshakeUnlessItIsAnAddress) {
    const struct {
        const char *host;
        const char *sent;
    } cases[] = {{"localhost", "localhost"}, {"127.0.0.1", ""}};
    std::vector<std::unique_ptr<vt::tls_server>> servers;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        servers.push_back(std::make_unique<vt::tls_server>(
            vt::make_signed_identity(ca, "localhost", now - DAY, now + 30 * DAY)));
        std::string name = "s" + std::to_string(n++);
        ASSERT_TRUE(open(*servers.back(), name, c.host));
        ASSERT_TRUE(carries(*servers.back(), "hello from " + name));
        EXPECT_EQ(servers.back()->server_name(), c.sent);
    }
}

// One connection after another to "localhost", each server showing the certificate of its
// step: what is shown before the first line, whether the session is made, what is stored.
TEST_F(TlsVerify, AVerifiedRenewalReplacesTheStoredCertificate) {
    const std::string path = tree.home() + "/.zorvek/ssl/localhost.crt";
    const vt::tls_identity first =
        vt::make_signed_identity(ca, "localhost", now - DAY, now + 60 * DAY);
    const vt::tls_identity renewed = vt::make_signed_identity(ca, "localhost", now, now + 90 * DAY);
    const vt::tls_identity other_name =
        vt::make_signed_identity(ca, "elsewhere.example", now, now + 90 * DAY);
    const vt::tls_identity self_signed = vt::make_identity(now - DAY, now + 30 * DAY, "localhost");
    const vt::tls_identity renewed_again =
        vt::make_signed_identity(ca, "localhost", now, now + 90 * DAY);
    const std::string verified = "#Certificate of localhost verified by CN=Varnel Test CA.\n";
    const std::string saving = "#Saving server certificate to " + path + "\n";
    const std::string alert =
        vt::security_alert_text("the server certificate is different from the saved one.", path);
    struct step {
        const char *what;
        const char *verify; // #sslverify on or off first, or null
        const vt::tls_identity &presented;
        std::string shown;
        bool connected;
        std::string after; // the store file afterwards
    } steps[] = {
        {"first connection", "on", first,
         verified + "#It is the first time you connect to this server.\n" + saving, true,
         leaf(first)},
        {"the same certificate", nullptr, first, verified, true, leaf(first)},
        {"renewed by the authority", nullptr, renewed,
         verified + "#SSL notice: server certificate has changed, and the new one is verified.\n" +
             saving,
         true, leaf(renewed)},
        {"signed for another name", nullptr, other_name, alert, false, leaf(renewed)},
        {"self-signed", nullptr, self_signed, alert, false, leaf(renewed)},
        {"renewed, verification off", "off", renewed_again, alert, false, leaf(renewed)},
    };
    std::vector<std::unique_ptr<vt::tls_server>> servers;
    int n = 0;
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.verify) {
            client->send(std::string("#sslverify ") + s.verify + "\n");
            until(std::string("#Certificate verification is ") + s.verify + ".\n");
        }
        servers.push_back(std::make_unique<vt::tls_server>(s.presented));
        vt::tls_server &server = *servers.back();
        std::string name = "s" + std::to_string(n++);
        ASSERT_TRUE(open(server, name, "localhost"));
        if (s.connected) {
            ASSERT_TRUE(carries(server, "hello from " + name));
            EXPECT_EQ(since(), TRYING + s.shown + "hello from " + name + "\n");
        } else {
            EXPECT_EQ(until("#Aborting connection!\n"), TRYING + s.shown);
            EXPECT_TRUE(server.wait_closed());
        }
        EXPECT_EQ(tree.read_file(path), s.after);
    }
}

TEST_F(TlsVerify, TheSettingIsShownCopiedAndRefusesOtherWords) {
    client->send("#sslverify\n#sslverify on\n#sslverify maybe\n#sslverify\n");
    EXPECT_EQ(until("#Certificate verification is on.\n#sslverify: {maybe} is not on or off.\n"
                    "#Certificate verification is on.\n"),
              "#Certificate verification is off.\n#Certificate verification is on.\n"
              "#sslverify: {maybe} is not on or off.\n#Certificate verification is on.\n");
}

} // namespace
