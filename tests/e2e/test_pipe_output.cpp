// What the pipe driver writes: on a terminal nothing in the text may steer the terminal,
// while a file or a pipe gets the text byte for byte.
#include "misc_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>

using vt::connected_client;
using vt::run_options;

namespace {

// A server line full of controls that would overwrite or garble what is shown (the session
// reads UTF-8, in which DEL is a character of its own).
const std::string hostile = "abc\b\b\bXYZ|\x0e\x0f\x0b\x18\x1a\x7f|tab\there\a\f end";

// What the client shows for one line from a server, up to a mark of its own.
std::string shown_for_server_line(bool stdout_tty, const std::string &line) {
    run_options opts;
    opts.stdout_tty = stdout_tty;
    connected_client c(opts);
    c.send("#charset UTF-8\n");
    auto &server = c.connect("a");
    c.take_output();
    server.send(line + "\r\n");
    EXPECT_TRUE(c.wait_for("end")) << line;
    c.send("#showme mark\n");
    EXPECT_TRUE(c.wait_for("mark"));
    std::string out = c.take_output();
    c.send("#end\n");
    EXPECT_EQ(c.client().wait_exit(), 0);
    return out.substr(0, out.rfind("mark"));
}

} // namespace

TEST(PipeOutput, ATerminalGetsOnlyTabLineFeedBellAndFormFeed) {
    EXPECT_EQ(shown_for_server_line(true, hostile), "abcXYZ||tab\there\a\f end\n");
}

TEST(PipeOutput, AFileOrPipeGetsEveryByte) {
    EXPECT_EQ(shown_for_server_line(false, hostile), hostile + "\n");
}

// The colours of the client's own output still reach the terminal.
TEST(PipeOutput, ColoursStillReachATerminal) {
    std::string out = shown_for_server_line(true, "\x1b[31mred\x1b[0m end");
    EXPECT_NE(out.find("\x1b[0;31;40mred"), std::string::npos) << out;
}

// Text that never passed the server line reader (here typed, as a variable's value or a
// hook's data would be) is kept from the terminal the same way, ESC included.
TEST(PipeOutput, ControlsInTheClientsOwnTextAreDroppedOnATerminal) {
    const std::string input = "#showme {a\x1b[2Jb\rc\x0e\x7f}\n";
    run_options tty;
    tty.stdout_tty = true;
    std::string out = vt::run_varnel(input, tty).out;
    EXPECT_NE(out.find("\na[2Jbc\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << out;
    EXPECT_EQ(vt::run_varnel(input).out, "a\x1b[2Jb\rc\x0e\x7f\n");
}
