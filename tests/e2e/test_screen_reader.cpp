// The mode for screen readers on a real terminal: every server line written once and in order
// while the user types, prompts written once as they grow, no escape sequence at all, the
// terminal's own echo off while a password is asked, and MTTS telling the server.
#include "net_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace vt::telnet;

// What the terminal shows, without the carriage returns the terminal adds to line ends.
std::string shown(vt::varnel_process &client) {
    std::string text;
    for (char c : client.out())
        if (c != '\r') text += c;
    return text;
}

// Removes the first occurrence of `part` (the terminal's echo of a typed line).
std::string without(std::string text, const std::string &part) {
    size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

class ScreenReader : public ::testing::Test {
  protected:
    vt::temp_tree tree;
    vt::loopback_server server;
    std::unique_ptr<vt::varnel_process> client;

    void start() {
        vt::run_options opts;
        opts.terminal = true;
        opts.args = {"--screen-reader"};
        client = std::make_unique<vt::varnel_process>(tree, opts);
        client->send("#session mud 127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(client->wait_for("#Trying to connect"));
    }
    void TearDown() override {
        if (!client) return;
        client->send("#end\n");
        EXPECT_EQ(client->wait_exit(), 0);
    }
};

TEST_F(ScreenReader, AFloodWhileTypingIsWrittenOnceInOrderWithoutEscapes) {
    start();
    const int N = 3000;
    std::string flood;
    for (int i = 0; i < N; i++)
        flood += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m\r\n";
    server.send(flood.substr(0, flood.size() / 2));
    client->send("say hello there\n");
    server.send(flood.substr(flood.size() / 2) + "HP 100");
    server.send("> ");
    ASSERT_TRUE(server.wait_for("say hello there\r\n")) << server.received();
    ASSERT_TRUE(client->wait_for("HP 100> "));
    server.send("\r\ndone\r\n");
    ASSERT_TRUE(client->wait_for("done\r\n"));

    std::string text = without(shown(*client), "say hello there\n");
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    size_t at = 0;
    for (int i = 0; i < N; i++) {
        const std::string line = "\nline " + std::to_string(i) + "\n";
        size_t next = text.find(line, at > 0 ? at - 1 : 0);
        ASSERT_NE(next, std::string::npos) << "line " << i << " missing or out of order";
        EXPECT_EQ(text.find(line, next + 1), std::string::npos) << "line " << i << " twice";
        at = next + line.size();
    }
    // the prompt, written as it came and once
    EXPECT_NE(text.find("\nHP 100> \ndone\n", at - 1), std::string::npos) << text.substr(at - 1);
    size_t prompt = text.find("HP 100");
    EXPECT_EQ(text.find("HP 100", prompt + 1), std::string::npos);
}

TEST_F(ScreenReader, ThePasswordIsNotEchoedByTheTerminal) {
    start();
    server.send("Password: ");
    ASSERT_TRUE(client->wait_for("Password: ")) << client->out();
    client->send("hunter2\n");
    ASSERT_TRUE(server.wait_for("hunter2\r\n"));
    server.send("\r\nWelcome\r\n");
    ASSERT_TRUE(client->wait_for("Welcome\r\n"));
    client->send("look\n");
    ASSERT_TRUE(server.wait_for("look\r\n"));
    ASSERT_TRUE(client->wait_for("look\r\n"));
    EXPECT_EQ(client->out().find("hunter2"), std::string::npos) << client->out();
}

TEST_F(ScreenReader, TheTerminalTypeCycleTellsTheServer) {
    start();
    client->send("#telnet {mtts} {on}\n");
    ASSERT_TRUE(client->wait_for("#Telnet mtts is on."));
    const std::string send_ttype = vt::bytes({IAC, SB, 24, 1, IAC, SE});
    server.send(vt::bytes({IAC, DO, 24}) + send_ttype + send_ttype + send_ttype);
    ASSERT_TRUE(server.wait_for("MTTS 64")) << server.received();
}

TEST(ScreenReaderSetting, IsSwitchedAtRunTimeAndWritten) {
    vt::temp_tree tree;
    auto r = vt::run_varnel(tree, "#screenreader on\n#showme ~12~red~7~\n#write {saved.zrc}\n"
                                  "#screenreader off\n#screenreader maybe\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("#SCREEN READER MODE IS NOW ON.\nred\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#SCREEN READER MODE IS NOW OFF.\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {maybe}."),
        std::string::npos);
    EXPECT_NE(tree.read_file("saved.zrc").find("#screenreader {on}\n"), std::string::npos);
}

} // namespace
