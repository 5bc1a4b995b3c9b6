// TLS that survives certificate renewals: the host name sent in the handshake, and with
// #sslverify on, certificates whose chain a trusted authority signed (a test authority named
// by ZORVEK_CA_FILE) accepted and stored in place of the old one; without either the store
// decides exactly as before.
#include "tls_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr time_t DAY = 86400;
const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

class TlsVerify : public vt::tls_client_test {
  protected:
    void SetUp() override {
        vt::run_options opts;
        opts.env.push_back("ZORVEK_CA_FILE=" + tree.write_file("ca.pem", ca.cert_pem));
        start(opts);
    }
    std::string leaf(const vt::tls_identity &id) const {
        return id.cert_pem.substr(0, id.cert_pem.size() - ca.cert_pem.size());
    }

    const vt::tls_authority ca = vt::make_authority();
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
