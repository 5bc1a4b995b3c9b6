// The utility commands' own logic: the #sendchar escape translation and the conversions
// that store their result in a variable (#atoi, #chr, #ord, #hexord, #decolorize).
#include "unit_support.h"

#include <optional>
#include <string>

namespace {

// Gives the tests here a common way to read results. Commands go through run(), whose text is
// compared directly, while var() reads back what a command stored in the null session and
// translate() calls the #sendchar translation without sending anything.
class MiscTest : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        // Variable confirmations would mix into the messages under test.
        nullsession->mesvar[MSG_VARIABLE] = false;
    }

    // Keeps an unset variable (nullopt) apart from one holding an empty string. The conversion
    // cases depend on this: "#atoi x {abc}" stores "", while a syntax error stores nothing.
    static std::optional<std::string> var(const char *name) {
        const char *v = get_hash(nullsession->myvars, name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }

    // Translates one item and returns the raw bytes it gave.
    static std::string translate(const std::string &word) {
        char buf[BUFFER_SIZE];
        int len = 0;
        // len is both input and output: the translation appends at that offset and advances it, so
        // it has to start at 0. The result is built from len because the bytes may contain NULs,
        // as with "\0".
        sendchar_translate(word.c_str(), buf, &len, nullsession);
        return std::string(buf, static_cast<size_t>(len));
    }
};

TEST_F(MiscTest, SendcharTranslatesEscapesToRawBytes) {
    const struct {
        const char *word;
        // A std::string with an explicit length where needed, since a plain C string would end at
        // the NUL that "\0", "a\08" and "^@" produce.
        std::string bytes;
        const char *error;
    } cases[] = {
        {"^[[2J", "\x1b[2J", ""},
        {"\\x41", "A", ""},
        {"\\x4a\\x4A", "JJ", ""},
        {"U+263A", "\xE2\x98\xBA", ""},
        {"U263a", "\xE2\x98\xBA", ""},
        {"\\x10FFFF", "\xF4\x8F\xBF\xBF", ""},
        {"\\xe9", "\xC3\xA9", ""},
        {"\\\"\\\\\\a\\b\\e\\f\\n\\r\\t\\v", std::string("\"\\\a\b\x1b\f\n\r\t\v"), ""},
        {"\\012x", "\nx", ""},
        {"\\0", std::string(1, '\0'), ""},
        {"a\\08",
         std::string("a\0"
                     "8",
                     3),
         ""},
        {"^@^A^_^a^z", std::string("\0\x01\x1f\x01\x1a", 5), ""},
        // A U that starts no code, and UTF-8 text, go out unchanged.
        {"Up", "Up", ""},
        {"U+", "U+", ""},
        {"caf\xC3\xA9", "caf\xC3\xA9", ""},
        // Errors skip the bad escape and go on with the rest.
        {"a\\qb", "ab", "#sendchar: unknown escape at {\\qb}\n"},
        {"\\xg", "g", "#sendchar: unknown escape at {\\xg}\n"},
        {"x\\", "x", "#sendchar: unknown escape at {\\}\n"},
        {"^1x", "x", "#sendchar: invalid ^ char at {^1x}\n"},
        {"a^", "a", "#sendchar: invalid ^ char at {^}\n"},
        {"\\x110000!", "!", "#sendchar: code 110000 out of Unicode at {\\x110000!}\n"},
        {"\\04200000", "", "#sendchar: code 110000 out of Unicode at {\\04200000}\n"},
        {"U+110000z", "z", "#sendchar: code 110000 out of Unicode at {U+110000z}\n"},
        {"\\xFFFFFFFFFFFFFFFFFFFF", "",
         "#sendchar: code ffffffff out of Unicode at {\\xFFFFFFFFFFFFFFFFFFFF}\n"},
    };
    // Octal digits end at the first non-octal character, so "a\08" gives 'a', NUL and '8'. Octal
    // 4200000 is 4*262144 + 2*32768 = 1114112, or hex 110000, one past the last Unicode code. The
    // 20-digit hex code is reported as ffffffff, so an overlong number must not wrap round into a
    // valid one.
    for (const auto &c : cases) {
        // Messages left from the previous case would otherwise be compared with this case's error.
        unit::captured().clear();
        EXPECT_EQ(translate(c.word), c.bytes) << c.word;
        EXPECT_EQ(output(), c.error) << c.word;
    }
}

TEST_F(MiscTest, SendcharStopsAtOneBufferOfBytes) {
    // The 16 spare bytes let a small overrun land inside the array, where the check of
    // buf[BUFFER_SIZE] can see it.
    char buf[BUFFER_SIZE + 16];
    memset(buf, 'x', sizeof buf);
    int len = 0;
    std::string word(3000, 'a');
    sendchar_translate(word.c_str(), buf, &len, nullsession);
    // Appends three bytes at offset 3000, because len carries over from the call before. The next
    // call would bring the total to 6003, so it has to stop partway through its word.
    sendchar_translate("U+263A", buf, &len, nullsession);
    sendchar_translate(word.c_str(), buf, &len, nullsession);
    EXPECT_EQ(len, BUFFER_SIZE);
    EXPECT_EQ(std::string(buf + 3000, 3), "\xE2\x98\xBA");
    EXPECT_EQ(buf[BUFFER_SIZE], 'x'); // nothing written past the buffer
}

struct conversion_case {
    const char *command;
    std::optional<std::string> stored; // value of $x afterwards, none when not stored
    const char *shown;
};

// Inherits the fixture's setup and var(), so each conversion_case runs as a separate test.
class ConversionTest : public MiscTest, public ::testing::WithParamInterface<conversion_case> {};

// The command must run before var() reads x. A case expecting nullopt also needs x to be unset
// beforehand, or an old value would be taken for a stored one.
TEST_P(ConversionTest, StoresResultOrReports) {
    const auto &c = GetParam();
    EXPECT_EQ(run(c.command), c.shown);
    EXPECT_EQ(var("x"), c.stored);
}

// The result is the leading sign and digits kept as text, not a computed number: 007 keeps its
// zeros and twenty digits survive without overflow. Text with no leading number stores an empty
// string and reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Atoi, ConversionTest,
    ::testing::Values(conversion_case{"#atoi x {-12abc}", "-12", ""},
                      conversion_case{"#atoi x {abc}", "", ""},
                      conversion_case{"#atoi x {-}", "", ""},
                      conversion_case{"#atoi x {-a1}", "", ""},
                      conversion_case{"#atoi x {007}", "007", ""},
                      conversion_case{"#atoi x {99999999999999999999}", "99999999999999999999", ""},
                      conversion_case{"#atoi x {}", "", ""},
                      conversion_case{"#atoi", std::nullopt, "#Syntax: #atoi <var> <text>\n"}));

// One argument may hold several codes separated by spaces. 65601 is 65536 + 65 and so gives "A",
// while 65536 reduces to 0 and is refused. One bad code rejects the whole command: "65 65536"
// leaves x unset although 65 is valid.
INSTANTIATE_TEST_SUITE_P(
    Chr, ConversionTest,
    ::testing::Values(
        conversion_case{"#chr x 65 0x42 U+43", "ABC", ""},
        conversion_case{"#chr x {68  69} u4a u+4b", "DEJK", ""},
        conversion_case{"#chr x 0x263a", "\xE2\x98\xBA", ""},
        conversion_case{"#chr x 65601", "A", ""}, // only the low 16 bits count
        conversion_case{"#chr x 0", std::nullopt, "#chr: can't represent 0 in {0}\n"},
        conversion_case{"#chr x 65 65536", std::nullopt, "#chr: can't represent 0 in {65536}\n"},
        conversion_case{"#chr x {}", std::nullopt, "#chr: can't represent 0 in {}\n"},
        conversion_case{"#chr x { 65}", std::nullopt, "#chr: can't represent 0 in { 65}\n"},
        conversion_case{"#chr x 12a", std::nullopt, "#chr: not a valid number in {12a}\n"},
        conversion_case{"#chr x -1", std::nullopt, "#chr: not a valid number in {-1}\n"},
        conversion_case{"#chr x 0x", std::nullopt, "#chr: not a valid hex number in {0x}\n"},
        conversion_case{"#chr x U+4g", std::nullopt, "#chr: not a valid hex number in {U+4g}\n"},
        conversion_case{"#chr x", std::nullopt, "#Syntax: #chr <var> <char> [...]\n"},
        conversion_case{"#chr", std::nullopt, "#Syntax: #chr <var> <char> [...]\n"}));

// Codes are counted per UTF-8 character, not per byte: C3 A9 is 233. #hexord pads to four digits
// and uses more when needed, as in U+1F600. Empty braces store an empty string; only a missing
// argument is a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Ord, ConversionTest,
    ::testing::Values(conversion_case{"#ord x {AB}", "65 66", ""},
                      conversion_case{"#ord x {a b}", "97 32 98", ""},
                      conversion_case{"#ord x {\xC3\xA9\xE2\x98\xBA}", "233 9786", ""},
                      // A character beyond 16 bits keeps its real code.
                      conversion_case{"#ord x {\xF0\x9F\x98\x80}", "128512", ""},
                      conversion_case{"#ord x {}", "", ""},
                      conversion_case{"#ord", std::nullopt, "#Syntax: #ord <var> <string>\n"},
                      conversion_case{"#hexord x {AB}", "U+0041 U+0042", ""},
                      conversion_case{"#hexord x {\xC3\xA9\xF0\x9F\x98\x80}", "U+00E9 U+1F600", ""},
                      conversion_case{"#hexord x {}", "", ""},
                      conversion_case{"#hexord", std::nullopt,
                                      "#Syntax: #hexord <var> <string>\n"}));

// Only well-formed colour codes are removed, so the tildes in "a~b" and "z~~" stay, as does
// "~17:2~". Unlike #ord, empty text counts as a missing argument and stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Decolorize, ConversionTest,
    ::testing::Values(
        conversion_case{"#decolorize x {~1~red~7~ a~b ~-1~x~2:3~y~:4:1~z~~}", "red a~b xyz~~", ""},
        conversion_case{"#decolorize x {~17:2~}", "~17:2~", ""},
        conversion_case{"#decolorize x {}", std::nullopt, "#Syntax: #decolorize <var> <text>\n"},
        conversion_case{"#decolorize x", std::nullopt, "#Syntax: #decolorize <var> <text>\n"}));

TEST_F(MiscTest, OrdStoresWhatFitsWhenTooLong) {
    // "65" and then " 65" per character: 1362 codes make 4085 characters, one more is too many.
    std::string cmd = "#ord x {" + std::string(2000, 'A') + "}";
    EXPECT_EQ(run(cmd.c_str()), "#ord: result too long\n");
    std::string expected = "65";
    // Starts at 1 because the first code has no space before it: 2 + 1361 * 3 = 4085.
    for (int i = 1; i < 1362; i++)
        expected += " 65";
    EXPECT_EQ(var("x"), expected);

    cmd = "#hexord x {" + std::string(2000, 'A') + "}";
    EXPECT_EQ(run(cmd.c_str()), "#hexord: result too long\n");
    // Stops the test here if x is unset, because the next line dereferences the optional.
    ASSERT_TRUE(var("x"));
    // The first code takes 6 characters and each later one 7 with its space, so 583 whole codes
    // fit. A code that doesn't fit is left out entirely, not cut in the middle.
    EXPECT_EQ(var("x")->size(), 4080u); // 6 + 7 * 582 characters
}

} // namespace

namespace {

TEST_F(MiscTest, TimecommandsStoresSecondsAndMicroseconds) {
    EXPECT_EQ(run("#timecommands s u {#nope}"), "");
    // Both values are dereferenced below, so a missing one has to end the test.
    ASSERT_TRUE(var("s") && var("u"));
    EXPECT_EQ(*var("s"), "0");
    int usec = std::stoi(*var("u"));
    EXPECT_GE(usec, 0);
    // The second variable holds only the part below a full second, not the total time in
    // microseconds.
    EXPECT_LT(usec, 1000000);
    // Only the named variables are set.
    EXPECT_EQ(run("#timecommands {} u2 {#nope}"), "");
    EXPECT_TRUE(var("u2"));
    // The three are s, u and u2: the empty name in the second command must not create a variable.
    EXPECT_EQ(nullsession->myvars->nval, 3);
    EXPECT_EQ(run("#timecommands a b"), "#Syntax: #timecommand <sec> <usec> <command>\n");
    // With the command missing, the syntax error comes before anything is stored.
    EXPECT_FALSE(var("a"));
}

} // namespace
