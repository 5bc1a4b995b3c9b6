// The colour depth from the user's side: what the server is told through MTTS, the setting and
// extended highlights written by #write and read back, "auto" from the terminal's environment,
// and the colours the pipe driver writes to a terminal.
#include "net_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>

namespace {

using vt::bytes;
constexpr int IAC = 255, DO = 253, SB = 250, SE = 240, TTYPE = 24;

// The MTTS number is a sum of bits: 1 for ANSI, 8 for 256 colours and 256 for truecolor. Depth 256
// therefore gives 1 + 8 = 9, and truecolor, which keeps the 256-colour bit, gives 1 + 8 + 256 =
// 265.
TEST(ColorDepth, MttsTellsTheServerOfTheWiderColours) {
    const struct {
        const char *depth;
        const char *mtts; // the third answer: ANSI colours (1) and the depth's
    } cases[] = {
        {"16", "MTTS 1"},
        {"256", "MTTS 9"},
        {"truecolor", "MTTS 265"},
    };
    for (const auto &c : cases) {
        vt::temp_tree tree;
        vt::varnel_process client(tree);
        vt::loopback_server server;
        client.send(std::string("#colordepth ") + c.depth + "\n#telnet {mtts} {on}\n#session mud " +
                    "127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
        // In a TTYPE subnegotiation the byte 1 is SEND, the server's request, and the 0 in the
        // expected answer is IS, the client's reply.
        const std::string send_ttype = bytes({IAC, SB, TTYPE, 1, IAC, SE});
        // Each SEND draws one answer and the MTTS number comes only in the third, so the request
        // goes out three times after the DO that opens the option.
        server.send(bytes({IAC, DO, TTYPE}) + send_ttype + send_ttype + send_ttype);
        // The closing IAC SE is part of the match, so "MTTS 1" cannot be satisfied by a longer
        // number that begins with 1.
        const std::string answer = bytes({IAC, SB, TTYPE, 0}) + c.mtts + bytes({IAC, SE});
        EXPECT_TRUE(server.wait_for(answer)) << c.depth << ": " << server.received();
        client.send("#end\n");
        EXPECT_EQ(client.wait_exit(), 0);
        EXPECT_EQ(client.err(), "");
    }
}

TEST(ColorDepth, WriteKeepsTheDepthAndExtendedHighlights) {
    vt::temp_tree tree;
    {
        // the setting is the program's: a session's file leaves it out
        vt::varnel_process client(tree);
        vt::loopback_server server;
        client.send("#colordepth 256\n#session mud 127.0.0.1 " + std::to_string(server.port()) +
                    "\n");
        ASSERT_TRUE(server.accept_client());
        // The highlight is defined once the session is open, so both the full file and the
        // session's file must hold it.
        client.send("#highlight {@208:#000080/#FF0000} {orc}\n#write all\n#writesession mine\n"
                    "#end\n");
        // The files are read only after the client has exited, when its writes are complete.
        EXPECT_EQ(client.wait_exit(), 0);
    }
    const std::string all = tree.read_file("all");
    EXPECT_NE(all.find("#highlight {@208:#000080/#FF0000} {orc}\n"), std::string::npos) << all;
    const std::string depth = "#colordepth {256}\n";
    // Without this check a shorter file would make the subtraction below wrap round and substr
    // throw. The setting has to be the last line of the file.
    ASSERT_GE(all.size(), depth.size());
    EXPECT_EQ(all.substr(all.size() - depth.size()), depth) << all;
    const std::string mine = tree.read_file("mine");
    EXPECT_NE(mine.find("#highlight {@208:#000080/#FF0000} {orc}\n"), std::string::npos) << mine;
    EXPECT_EQ(mine.find("colordepth"), std::string::npos) << mine;

    // A new process knows the depth only from the file, and writing it out again must give the
    // same bytes.
    auto again = vt::run_varnel(tree, "#read all\n#colordepth\n#write again\n#end\n");
    EXPECT_NE(again.out.find("#Colordepth: 256 colours.\n"), std::string::npos) << again.out;
    EXPECT_EQ(tree.read_file("again"), all);

    // "auto" is written as auto, so the file follows the terminal it is read in
    vt::run_varnel(tree, "#colordepth auto\n#write auto\n#end\n");
    EXPECT_NE(tree.read_file("auto").find("#colordepth {auto}\n"), std::string::npos);
    // Going back to 16 must leave no line behind, even though another depth was set before.
    vt::run_varnel(tree, "#colordepth 256\n#colordepth 16\n#write plain\n#end\n");
    EXPECT_EQ(tree.read_file("plain").find("colordepth"), std::string::npos);
}

TEST(ColorDepth, AutoFollowsTheTerminalsEnvironment) {
    // COLORTERM is enough by itself: plain xterm gives truecolor in the first row and 16 colours
    // in the last. Otherwise a 256color TERM name decides.
    const struct {
        const char *colorterm, *term;
        const char *shown;
    } cases[] = {
        {"COLORTERM=truecolor", "TERM=xterm", "#Colordepth: auto, truecolor (24-bit).\n"},
        {"COLORTERM=24bit", "TERM=xterm-256color", "#Colordepth: auto, truecolor (24-bit).\n"},
        {"COLORTERM=", "TERM=screen-256color", "#Colordepth: auto, 256 colours.\n"},
        {"COLORTERM=", "TERM=xterm", "#Colordepth: auto, 16 colours.\n"},
    };
    for (const auto &c : cases) {
        vt::run_options opts;
        opts.env = {c.colorterm, c.term};
        auto r = vt::run_varnel("#colordepth auto\n#end\n", opts);
        EXPECT_EQ(r.out, c.shown) << c.colorterm << " " << c.term;
    }
}

TEST(ColorDepth, ThePipeDriverWritesTheColoursAtTheDepth) {
    // The wider depths send the 16-colour codes 31;44 first and the exact ones after them, where
    // the later codes win. Colour 208 is a palette index, so it stays 38;5;208 even in truecolor.
    // The background #000080 becomes 18 at depth 256, the nearest blue of the colour cube (16 +
    // 2), and 0;0;128 in truecolor, as 0x80 is 128.
    const struct {
        const char *depth;
        const char *sgr;
    } cases[] = {
        {"16", "\x1b[0;1;31;44mwide\x1b[0;37;40m"},
        {"256", "\x1b[0;31;44;38;5;208;48;5;18mwide\x1b[0;37;40m"},
        {"truecolor", "\x1b[0;31;44;38;5;208;48;2;0;0;128mwide\x1b[0;37;40m"},
    };
    for (const auto &c : cases) {
        vt::run_options opts;
        opts.stdout_tty = true;
        auto r = vt::run_varnel(std::string("#colordepth ") + c.depth +
                                    "\n#showme {~@208:#000080~wide~7~}\n#end\n",
                                opts);
        EXPECT_NE(r.out.find(c.sgr), std::string::npos) << c.depth << ": " << r.out;
    }
}

} // namespace
