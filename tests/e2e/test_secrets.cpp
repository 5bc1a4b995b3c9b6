// Lines that must stay secret: #secret patterns (a one-line login the server never hides),
// the guess that a prompt asks for a password, and password mode belonging to the session
// whose server asked. A secret goes to the server unchanged and nowhere else: not echoed, not
// in the history, the session log or the debug log.
#include "net_support.h"
#include "varnel_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

class Secrets : public ::testing::Test {
  protected:
    vt::temp_tree tree;
    std::unique_ptr<vt::varnel_process> client;
    vt::loopback_server server, other;

    void SetUp() override { client = std::make_unique<vt::varnel_process>(tree); }
    void TearDown() override {
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
    }
    void open(vt::loopback_server &srv, const std::string &name) {
        client->send("#session " + name + " 127.0.0.1 " + std::to_string(srv.port()) + "\n");
        ASSERT_TRUE(srv.accept_client());
        // the session is there once the client answers a request on it
        deliver(srv, "");
    }
    // Sends a marker line and waits until the server has it: everything typed before it has
    // been handled.
    void settle(vt::loopback_server &srv, const std::string &marker) {
        client->send(marker + "\n");
        ASSERT_TRUE(srv.wait_for(marker + "\r\n")) << srv.received();
    }
    // Sends server text followed by an option request for an unused option, and waits for
    // the refusal: the client has then read (and processed) the text.
    void deliver(vt::loopback_server &srv, const std::string &text) {
        const std::string refusal = vt::bytes({255, 252, 99});
        size_t before = count(srv.received(), refusal);
        srv.send(text + vt::bytes({255, 253, 99}));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count(srv.received(), refusal) == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the client did not read";
            srv.wait_for("\x01never", 20);
        }
    }
    static size_t count(const std::string &hay, const std::string &needle) {
        size_t n = 0;
        for (size_t i = 0; (i = hay.find(needle, i)) != std::string::npos; i += needle.size())
            n++;
        return n;
    }
};

TEST_F(Secrets, ASecretLineIsSentButNeitherEchoedNorRecorded) {
    client->send("#echo\n#secret {connect * *}\n#hooks {send} {#if {[%0=~connect bob *]} {#math "
                 "{seen} {1}}}\n");
    open(server, "mud");
    client->send("#log session.log\n#debuglog debug.log\n");
    client->send("connect bob hunter2\n");
    settle(server, "look");
    EXPECT_NE(server.received().find("connect bob hunter2\r\nlook\r\n"), std::string::npos);
    client->send("#history\n#if {$seen} {#showme HOOK SAW THE LAST LINE}\n");
    client->send("#log\n#debuglog\n");
    ASSERT_TRUE(client->wait_for("HOOK SAW THE LAST LINE"));
    client->send("#showme done\n");
    ASSERT_TRUE(client->wait_for("\ndone\n"));

    EXPECT_EQ(client->out().find("hunter2"), std::string::npos) << client->out();
    EXPECT_NE(client->out().find("look"), std::string::npos);
    EXPECT_EQ(tree.read_file("session.log").find("hunter2"), std::string::npos);
    EXPECT_NE(tree.read_file("session.log").find("look"), std::string::npos);
    std::string trace = tree.read_file("debug.log");
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(input hidden: password mode)"), std::string::npos) << trace;
}

TEST_F(Secrets, ASecretSentByAnAliasStaysOutOfTheDebugLog) {
    client->send("#secret {connect * *}\n#alias {login} {connect bob hunter2}\n");
    open(server, "mud");
    client->send("#debuglog debug.log\nlogin\n");
    settle(server, "look");
    EXPECT_NE(server.received().find("connect bob hunter2\r\n"), std::string::npos);
    client->send("#debuglog\n#showme done\n");
    ASSERT_TRUE(client->wait_for("\ndone\n"));
    std::string trace = tree.read_file("debug.log");
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("login"), std::string::npos) << trace;
}

TEST_F(Secrets, DefinitionsAreListedRemovedCopiedAndWritten) {
    client->send("#secret {connect * *}\n#secret {pw *}\n#secret {connect * *}\n#secret\n");
    client->send("#unsecret {nothing}\n#unsecret {pw*}\n");
    open(server, "mud");
    client->send("#secret\n#write saved.zrc\n#showme done\n");
    ASSERT_TRUE(client->wait_for("\ndone\n"));
    const std::string &out = client->out();
    EXPECT_NE(out.find("#Defined secrets:\n{connect * *}\n{pw *}\n"), std::string::npos) << out;
    EXPECT_NE(out.find("#No secret matches {nothing}.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("#Ok. Lines matching {pw *} are no longer secret.\n"), std::string::npos);
    // the session was opened after the definitions and has its own copy
    size_t activated = out.find(TRYING);
    EXPECT_NE(out.find("#Defined secrets:\n{connect * *}\n", activated), std::string::npos) << out;
    std::string written = tree.read_file("saved.zrc");
    ASSERT_GE(written.size(), 22u);
    EXPECT_EQ(written.substr(written.size() - 22), "#secret {connect * *}\n") << written;
}

// The prompts that ask for a password in the games people play, and lines that do not.
TEST_F(Secrets, PasswordPromptsAreRecognisedInAnyCase) {
    struct Case {
        const char *prompt;
        bool hides;
    };
    const Case cases[] = {
        {"Password: ", true},
        {"PASSWORD:", true},
        {"Password?", true},
        {"Enter your passphrase: ", true},
        {"Your password, please: ", false},
        {"Passwords are case-sensitive.\n", false},
    };
    open(server, "mud");
    client->send("#log session.log\n");
    int n = 0;
    for (const Case &c : cases) {
        std::string typed = "typed" + std::to_string(n++);
        deliver(server, c.prompt);
        settle(server, typed);
        // A complete line from the server ends the guessed prompt before the next case.
        deliver(server, "ok\n");
    }
    client->send("#log\n#showme HISTORY:\n#history\n#showme done\n");
    ASSERT_TRUE(client->wait_for("\ndone\n"));
    std::string log = tree.read_file("session.log");
    std::string history = client->out().substr(client->out().rfind("\nHISTORY:\n"));
    n = 0;
    for (const Case &c : cases) {
        std::string typed = "typed" + std::to_string(n++);
        EXPECT_EQ(history.find(typed) == std::string::npos, c.hides) << c.prompt << history;
        EXPECT_EQ(log.find(typed + "\n") == std::string::npos, c.hides) << c.prompt << log;
    }
}

TEST_F(Secrets, PasswordModeBelongsToTheSessionThatAskedForIt) {
    open(server, "one");
    open(other, "two");
    // "two" is active; "one" asks for a password in the background
    deliver(server, "Password: ");
    // typed into "two", which asked nothing: kept in the history
    settle(other, "visible-in-two");
    client->send("#one\n");
    settle(server, "hidden-in-one");
    client->send("#showme HISTORY:\n#history\n#showme done\n");
    ASSERT_TRUE(client->wait_for("\ndone\n"));
    std::string history = client->out().substr(client->out().rfind("\nHISTORY:\n"));
    EXPECT_NE(history.find("visible-in-two"), std::string::npos) << history;
    EXPECT_EQ(history.find("hidden-in-one"), std::string::npos) << history;
}

} // namespace
