// The example start-up file shipped in data/: read by the real client in the full-screen
// interface (where key bindings and the status line exist) it says nothing but its counts,
// and against a game that offers GMCP it asks for its packages, feeds the status line,
// logs privately, binds the function keys and keeps the one-line login secret.
#include "net_support.h"
#include "varnel_test.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using vt::bytes;
constexpr int IAC = 255, WILL = 251, SB = 250, SE = 240, GMCP = 201;

std::string sb(int opt, const std::string &payload) {
    return bytes({IAC, SB, opt}) + payload + bytes({IAC, SE});
}

std::string example_file() {
    vt::temp_tree source;
    return source.read_file(std::string(VARNEL_SOURCE_DIR) + "/data/example.zorvekrc");
}

// Runs a typed line on the client's terminal and waits until it has been carried out (once
// for each client: the mark it waits for stays in the output).
void type_and_wait(vt::varnel_process &client, const std::string &line) {
    // The variable keeps the mark off the input line, which shows what was typed.
    client.send(line + ";#var {m} {done};#showme {--$m--}\r");
    ASSERT_TRUE(client.wait_for("--done--")) << client.out();
}

// What the scrollback holds after the client started with `rc` as its start-up file.
std::string scrollback_after_start(const std::string &rc) {
    vt::temp_tree tree;
    tree.write_file(tree.home() + "/.zorvekrc", rc);
    vt::run_options opts;
    opts.terminal = true;
    vt::varnel_process client(tree, opts);
    type_and_wait(client, "#condump {dump.txt}");
    client.send("#end\r");
    EXPECT_EQ(client.wait_exit(), 0);
    return tree.read_file("dump.txt");
}

TEST(ExampleStartUpFile, ReadsWithoutAnyMessageButItsCounts) {
    const std::string baseline = scrollback_after_start("#nop nothing\n");
    const std::string with_example = scrollback_after_start(example_file());
    // Both files begin with the command character, which is set again from their first line;
    // after that the example adds its counts and nothing else.
    const std::string first = "#OK. ZORVEK-CHAR is now {#}\n";
    ASSERT_EQ(baseline.rfind(first, 0), 0u) << baseline;
    EXPECT_EQ(with_example, first + "#OK. 4 BINDS LOADED.\n#OK. 2 HOOKS LOADED.\n" +
                                baseline.substr(first.size()));
}

TEST(ExampleStartUpFile, PlaysAGameThatOffersGmcp) {
    vt::temp_tree tree;
    tree.write_file(tree.home() + "/.zorvekrc", example_file());
    vt::run_options opts;
    opts.terminal = true;
    vt::varnel_process client(tree, opts);
    vt::loopback_server server;
    client.send("#session mud 127.0.0.1 " + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(server.accept_client());
    server.send(bytes({IAC, WILL, GMCP}));
    ASSERT_TRUE(
        server.wait_for(sb(GMCP, "Core.Supports.Set [\"Char 1\",\"Room 1\",\"Comm.Channel 1\"]")))
        << server.received();

    server.send(sb(GMCP, "Char.Vitals {\"hp\":90,\"maxhp\":120,\"mp\":5,\"maxmp\":30}") +
                sb(GMCP, "Room.Info {\"name\":\"The Hall\"}") + "You see a hall.\r\n");
    EXPECT_TRUE(client.wait_for("HP 90/120  MP 5/30  The Hall")) << client.out();

    client.send("\x1bOP"); // F1
    EXPECT_TRUE(server.wait_for("score")) << server.received();
    client.send("connect bob hunter2\r");
    EXPECT_TRUE(server.wait_for("connect bob hunter2")) << server.received();
    type_and_wait(client, "#condump {dump.txt}");
    EXPECT_EQ(tree.read_file("dump.txt").find("hunter2"), std::string::npos);

    const std::string log = tree.home() + "/varnel-game.log";
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0) << "no log at " << log;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string logged = tree.read_file(log);
    EXPECT_NE(logged.find("You see a hall."), std::string::npos) << logged;
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
    client.send("#end\r");
    EXPECT_EQ(client.wait_exit(), 0);
}

} // namespace
