// Server lines at the client's length limits: wherever conversion, colour translation,
// substitutes, highlights or the output cut a long line, what is shown is the start of what
// the server sent, in whole characters; colour sequences step per character.
#include "misc_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string E_ISO = "\xE9";            // é in ISO-8859-1
const std::string E = "\xC3\xA9";            // é
const std::string EURO = "\xE2\x82\xAC";     // €
const std::string GRIN = "\xF0\x9F\x98\x80"; // 😀
const std::string ESC = "\x1b";

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

struct long_line_case {
    const char *what;
    const char *charset;
    std::vector<std::string> definitions;
    // Sent as one line ending in CR LF. Kept within two reads of the client (3070 bytes), so
    // the line arrives as one line.
    std::string sent;
    std::string shown;
};

// The highlight stage keeps 4077 bytes of a line; cursor-forward spaces (at most 3072 of them)
// make a line that long from fewer bytes on the wire.
const long_line_case cases[] = {
    {"3000 Latin-1 letters", "ISO-8859-1", {}, repeat(E_ISO, 3000), repeat(E, 2038) + "\n"},
    {"an action on the line reports that its command grows too long",
     "ISO-8859-1",
     {"#action {" + E + "%1} {#showme {%1}}"},
     repeat(E_ISO, 3000),
     "[ACTION: #showme {%1}]\n#ERROR: command+vars too long in {%1}.\n%1\n" + repeat(E, 2038) +
         "\n"},
    {"two-byte characters after spaces",
     "UTF-8",
     {},
     ESC + "[3000C" + repeat(E, 1000),
     std::string(3000, ' ') + repeat(E, 538) + "\n"},
    {"three-byte characters after spaces",
     "UTF-8",
     {},
     ESC + "[3001C" + repeat(EURO, 1020),
     std::string(3001, ' ') + repeat(EURO, 358) + "\n"},
    {"four-byte characters after spaces",
     "UTF-8",
     {},
     ESC + "[3000C" + repeat(GRIN, 765),
     std::string(3000, ' ') + repeat(GRIN, 269) + "\n"},
    {"four-byte characters in a highlight",
     "UTF-8",
     {"#highlight {red} {*}"},
     ESC + "[3000C" + repeat(GRIN, 765),
     std::string(3000, ' ') + repeat(GRIN, 268) + "\n"},
    // the substitute's cut falls into the last letter; the highlight stage keeps it
    {"a substitute that adds colour codes",
     "ISO-8859-1",
     {"#substitute {" + E + "} {~4~" + E + "}"},
     "x" + repeat(E_ISO, 1000),
     "x" + repeat(E, 818) + "\n"},
    // with highlights off the output stage makes the last cut, 4094 bytes into the line
    {"the output's own cut",
     "ISO-8859-1",
     {"#togglesubs"},
     ESC + "[100Cx" + repeat(E_ISO, 1998),
     std::string(100, ' ') + "x" + repeat(E, 1996) + "\n"},
    {"a colour sequence on a short line",
     "UTF-8",
     {"#highlight {1000/1001} {*}"},
     E + GRIN + EURO + "ab",
     E + GRIN + EURO + "ab\n"},
};

void PrintTo(const long_line_case &c, std::ostream *os) {
    *os << c.what;
}

class LongLines : public ::testing::TestWithParam<long_line_case> {};

TEST_P(LongLines, AreShownAsTheStartOfWhatWasSentInWholeCharacters) {
    const long_line_case &c = GetParam();
    ASSERT_LE(c.sent.size(), 3070u);
    vt::connected_client client;
    client.send(std::string("#charset ") + c.charset + "\n");
    vt::loopback_server &server = client.connect("mud");
    for (const std::string &d : c.definitions)
        client.send(d + "\n");
    client.send("#showme defined\n");
    ASSERT_TRUE(client.wait_for("defined\n"));
    client.take_output();

    server.send(c.sent + "\r\nlast line\r\n");
    ASSERT_TRUE(client.wait_for("last line\n"));
    std::string out = client.take_output();
    EXPECT_EQ(out, c.shown + "last line\n");
    client.send("#end\n");
    client.client().close_stdin();
    EXPECT_EQ(client.client().wait_exit(), 0);
    EXPECT_EQ(client.client().err(), "");
}

INSTANTIATE_TEST_SUITE_P(Cuts, LongLines, ::testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<long_line_case> &info) {
                             std::string name;
                             for (const char *p = info.param.what; *p; p++)
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A line longer than the client takes at once is shown in pieces; from a UTF-8 server each
// piece ends before a character whose bytes have not all arrived, so that together the pieces
// are what was sent, wherever the reads happened to end.
TEST(LongLines, FromAUtf8ServerSplitBetweenCharacters) {
    vt::connected_client client;
    client.send("#charset UTF-8\n");
    vt::loopback_server &server = client.connect("mud");
    client.send("#showme defined\n");
    ASSERT_TRUE(client.wait_for("defined\n"));
    client.take_output();
    const std::string sent = "a" + repeat(E, 1600);
    server.send(sent + "\r\nlast line\r\n");
    ASSERT_TRUE(client.wait_for("last line\n"));
    std::string out = client.take_output();
    EXPECT_NE(out.find('\n'), out.size() - 1) << "the line was not split";
    std::string joined;
    for (char c : out)
        if (c != '\n') joined += c;
    EXPECT_EQ(joined, sent + "last line");
    client.send("#end\n");
    client.client().close_stdin();
    EXPECT_EQ(client.client().wait_exit(), 0);
}

// A typed line is echoed with the same care: 2044 letters fill the input line, and the echo
// keeps 4087 bytes of it.
TEST(LongTypedLines, AreEchoedInWholeCharacters) {
    vt::connected_client client;
    vt::loopback_server &server = client.connect("mud");
    client.send("#echo\n");
    ASSERT_TRUE(client.wait_for("#ECHO IS NOW ON.\n"));
    client.take_output();
    client.send(repeat(E, 2044) + "\n#showme done\n");
    ASSERT_TRUE(server.wait_for(repeat(E_ISO, 2044) + "\r\n"));
    ASSERT_TRUE(client.wait_for("done\ndone\n"));
    EXPECT_EQ(client.take_output(), repeat(E, 2043) + "\n#showme done\ndone\n");
    client.send("#end\n");
    client.client().close_stdin();
    EXPECT_EQ(client.client().wait_exit(), 0);
}

} // namespace
