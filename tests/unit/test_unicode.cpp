// Character-set conversion: the UTF-8 decoder and encoder, the converters in every mode and
// direction (built-in loops and iconv), the transliteration table and the conversions with
// the user's locale.
#include "zorvek.h"

#include <clocale>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Decodes into a buffer of exactly n + 1 wide characters, so the sanitizer catches any write
// past the room the decoder was given.
std::wstring decode(const std::string &in, int n, int *used = nullptr) {
    // Filling with '#' rather than the vector's default zeros means the returned string ends in
    // the right place only if the decoder writes its own terminator.
    std::vector<wchar_t> buf(static_cast<size_t>(n) + 1, L'#');
    int u = utf8_to_wc(buf.data(), in.c_str(), n);
    // The decoder's return value counts input bytes consumed, not characters written, so for
    // "\xC3\xA9x" with n = 1 it is 2.
    if (used) *used = u;
    return std::wstring(buf.data());
}

// With n = -1 there is no limit on characters. maxb is the whole buffer including the terminator,
// and ret receives the bytes written without it.
std::string encode(const std::wstring &in, int n = -1, int maxb = BUFFER_SIZE, int *ret = nullptr) {
    std::vector<char> buf(static_cast<size_t>(maxb), '#');
    int r = wc_to_utf8(buf.data(), in.c_str(), n, maxb);
    if (ret) *ret = r;
    return std::string(buf.data());
}

struct decode_case {
    const char *what;
    const char *in;
    std::wstring out;
};

// What decides is the decoded value, not the length of the form: C0 AF yields 0x2F and is
// replaced, while the equally overlong E0 83 A9 yields (3 << 6) + 0x29 = 0xE9 and passes.
// Surrogates are joined: ED A0 BD is D83D, ED B8 80 is DE00, and 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
TEST(Utf8Decode, InvalidFormsBecomeReplacementAndValidOnesPass) {
    const decode_case cases[] = {
        {"plain ASCII", "abc", L"abc"},
        {"no-break space", "\xC2\xA0", L"\u00A0"},
        {"overlong slash in two bytes", "\xC0\xAF", L"\uFFFD"},
        {"overlong slash in three bytes", "\xE0\x80\xAF", L"\uFFFD"},
        {"encoded C1 control", "\xC2\x85", L"\uFFFD"},
        {"overlong of a character at or above U+00A0", "\xE0\x83\xA9", L"\u00E9"},
        {"six-byte overlong of U+00A9", "\xFC\x80\x80\x80\x82\xA9", L"\u00A9"},
        {"lead byte then ASCII letter", "\xC3\x41", L"\uFFFDA"},
        {"lead byte then another sequence", "\xC3\xC3\xA9", L"\uFFFD\u00E9"},
        {"stray continuation byte", "a\x80\x62", L"a\uFFFDb"},
        {"bytes FE and FF", "\xFE\xFF", L"\uFFFD\uFFFD"},
        {"FE inside an open sequence", "\xE2\x82\xFE", L"\uFFFD\uFFFD"},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", L"\U0001F600"},
        {"lone low surrogate", "\xED\xB8\x80", L"\uFFFD"},
        {"pending high surrogate emits nothing", "\xED\xA0\xBD\x61", L"a"},
        {"U+FFEF is dropped", "a\xEF\xBF\xAF\x62", L"ab"},
        {"byte-order mark stays", "\xEF\xBB\xBF", L"\uFEFF"},
        {"four-byte character", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
        {"five-byte form above U+10FFFF", "\xF8\x88\x80\x80\x80", L"\uFFFD"},
        {"truncated sequence at the end", "a\xE2\x82", L"a\uFFFD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The largest room that fits a normal buffer, so that none of these short inputs is cut by
        // the limit instead of by the rule under test.
        EXPECT_EQ(decode(c.in, BUFFER_SIZE - 1), c.out);
    }
}

// n limits the characters written, not counting the terminator; used is the number of input bytes
// the decoder must report as consumed.
struct limit_case {
    const char *what;
    const char *in;
    int n;
    std::wstring out;
    int used;
};

TEST(Utf8Decode, StopsAfterNCharactersAndCountsOnlyTheBytesUsed) {
    // A byte that breaks a sequence is not part of it. For C3 41 with n = 1 the replacement
    // character takes the only place and used is 1, so decoding again from in + used would still
    // find the 'A'. An unfinished sequence at the end is consumed only if its replacement fits.
    const limit_case cases[] = {
        {"ASCII cut", "abc", 2, L"ab", 2},
        {"one two-byte character", "\xC3\xA9x", 1, L"\u00E9", 2},
        {"the byte closing a broken sequence is left", "\xC3\x41", 1, L"\uFFFD", 1},
        {"and decoded when there is room", "\xC3\x41", 2, L"\uFFFDA", 2},
        {"truncated end with room", "a\xE2\x82", 5, L"a\uFFFD", 3},
        {"truncated end without room", "a\xE2\x82", 1, L"a", 1},
        {"no room at all", "abc", 0, L"", 0},
        {"empty input", "", 4, L"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value no row expects, so a count that was never stored cannot pass for the 0
        // of the empty cases.
        int used = -1;
        EXPECT_EQ(decode(c.in, c.n, &used), c.out);
        EXPECT_EQ(used, c.used);
    }
}

TEST(Utf8Encode, UsesTheShortestFormForEachRange) {
    // The rows sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
    // and 0x10000. An off-by-one in a range test would give one of them the wrong number of bytes.
    const struct {
        wchar_t in;
        const char *out;
    } cases[] = {
        {L'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.in));
        int ret = -1;
        EXPECT_EQ(encode(std::wstring(1, c.in), -1, BUFFER_SIZE, &ret), c.out);
        EXPECT_EQ(ret, static_cast<int>(strlen(c.out)));
    }
}

TEST(Utf8Encode, FourByteCharacterSurvivesARoundTrip) {
    const std::string smiley = "\xF0\x9F\x98\x80";
    EXPECT_EQ(encode(decode(smiley, 10)), smiley);
}

TEST(Utf8Encode, StopsAtNCharactersOrWhenEightBytesOfRoomAreLeft) {
    int ret = -1;
    EXPECT_EQ(encode(L"abc", 2, BUFFER_SIZE, &ret), "ab");
    EXPECT_EQ(ret, 2);
    // Room 10: 'a' goes in while 10, 9 and 8 bytes are free, not when 7 are.
    EXPECT_EQ(encode(L"aaaaaa", -1, 10, &ret), "aaa");
    EXPECT_EQ(ret, 3);
    // The first character goes in with 9 bytes free and leaves 5, which is below the 8 needed to
    // start another, so the second is dropped whole.
    EXPECT_EQ(encode(L"\U0001F600\U0001F600", -1, 9, &ret), "\xF0\x9F\x98\x80");
    // Below 8 bytes nothing is written from the start, but the buffer still gets its terminator
    // and the count is 0.
    EXPECT_EQ(encode(L"abc", -1, 7, &ret), "");
    EXPECT_EQ(ret, 0);
}

// Every place that cuts text asks where a cut may fall without splitting a character.
TEST(Utf8Cut, ACutNeverEndsInsideACharacter) {
    // n is the wanted cut in bytes and at the one allowed, never larger than n. In
    // "\xC3\xA9\xC3\xA9" a cut at 3 would split the second character and moves back to 2.
    // Continuation bytes that belong to no lead byte do not move the cut, otherwise a run of them
    // could shrink the text to nothing.
    const struct {
        const char *text;
        size_t n, at;
    } cases[] = {
        {"ab", 2, 2},
        {"", 0, 0},
        {"a\xC3\xA9", 2, 1},     // two bytes, one of them past the cut
        {"a\xC3\xA9", 3, 3},     // ... and the whole of it
        {"a\xE2\x82\xAC", 2, 1}, // three bytes
        {"a\xE2\x82\xAC", 3, 1},
        {"a\xE2\x82\xAC", 4, 4},
        {"a\xF0\x9F\x98\x80", 2, 1}, // four bytes
        {"a\xF0\x9F\x98\x80", 4, 1},
        {"a\xF0\x9F\x98\x80", 5, 5},
        {"\xC3\xA9\xC3\xA9", 3, 2},
        {"\xF0\x9F\x98", 3, 0}, // nothing whole before the cut
        {"a\xA9\xA9", 3, 3},    // stray continuation bytes are no character
        {"\xA9\xA9\xA9\xA9\xA9", 5, 5},
        {"\xC3\xA9\xA9", 3, 3},
    };
    // PrintToString shows the bytes as escapes, since a broken sequence would be unreadable in a
    // failure message.
    for (const auto &c : cases)
        EXPECT_EQ(utf8_cut(c.text, c.n), c.at) << testing::PrintToString(c.text) << " at " << c.n;
}

TEST(Translit, TellingRowsOfTheTable) {
    // The result is one char, so 0x00C6 can only become a single 'A'. '?' is the answer both for a
    // table entry without a look-alike and for a code point outside the table.
    const struct {
        unsigned cp;
        char out;
    } cases[] = {
        // clang-format off
        {0x00A0, ' '},  {0x00A9, '?'},  {0x00AB, '<'},  {0x00BB, '>'},  {0x00C0, 'A'},
        {0x00C6, 'A'},  {0x00D7, '*'},  {0x00DF, 's'},  {0x00E9, 'e'},  {0x00F7, '/'},
        {0x00FF, 'y'},  {0x0141, 'L'},  {0x0142, 'l'},  {0x0391, '?'},  {0x0410, '?'},
        {0x05D0, '?'},  {0x2013, '-'},  {0x2014, '-'},  {0x201C, '"'},  {0x201D, '"'},
        {0x2019, '\''}, {0x20AC, 'e'},  {0x2190, '<'},  {0x2191, '^'},  {0x2192, '>'},
        {0x2193, 'v'},  {0x2216, '\\'}, {0x2500, '-'},  {0x2502, '|'},  {0x250C, '+'},
        {0x2588, '#'},  {0x25EF, 'O'},
        // Neighbours of the listed runs have no look-alike.
        {0x00AA, '?'},  {0x00AE, '?'},  {0x00B0, '?'},  {0x00BA, '?'},  {0x00BF, '?'},
        {0x0132, '?'},  {0x01C0, '?'},  {0x01CC, '?'},  {0x0241, '?'},  {0x024F, '?'},
        {0x200F, '?'},  {0x2028, '?'},  {0x2580, '?'},  {0x2589, '?'},  {0x25EE, '?'},
        // Outside the table.
        {0x0041, '?'},  {0x009F, '?'},  {0x25F0, '?'},  {0xFFFD, '?'},  {0x1F600, '?'},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(translit(static_cast<wchar_t>(c.cp)), c.out);
    }
    // Depending on the platform's wchar_t this is negative or very large; either way it has to be
    // caught by the range check before it is used as an index.
    EXPECT_EQ(translit(static_cast<wchar_t>(-1)), '?');
}

TEST(Translit, TableHolds716LookAlikesAllPrintableAscii) {
    int with_lookalike = 0;
    // Each element is visited, so a terminating NUL stored in the table would fail the printable
    // check. The total cannot reveal entries that have shifted place; the rows of the test above
    // do that.
    for (char c : tlits) {
        with_lookalike += c != '?';
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    }
    EXPECT_EQ(with_lookalike, 716);
}

// A converter made in the test and always released, with output into a buffer of exactly
// 4096 bytes so that the sanitizer catches a write past it.
class Converter : public ::testing::Test {
  protected:
    // Cleared at the start, while made records whether new_conv was ever called on it, so that
    // TearDown leaves an unused converter alone.
    charset_conv conv{};
    bool made = false;

    void TearDown() override {
        // Tests that clean up inside their loops reach this a second time with the same converter,
        // and made is also set when new_conv fails. cleanup_conv must therefore accept a converter
        // that is already released or was never fully opened.
        if (made) cleanup_conv(&conv);
    }
    // dir is 0 for a converter usable both ways, -1 for input only (charset to UTF-8) and 1 for
    // output only (UTF-8 to charset).
    bool make(const char *name, int dir) {
        made = true;
        return new_conv(&conv, name, dir);
    }
    std::string run(const std::string &in, int dir) {
        std::vector<char> out(BUFFER_SIZE, '#');
        convert(&conv, out.data(), in.c_str(), dir);
        // convert is given no size and has to assume BUFFER_SIZE. As the buffer starts without any
        // NUL, one found here was written by convert.
        EXPECT_NE(memchr(out.data(), 0, out.size()), nullptr);
        return std::string(out.data());
    }
};

struct conv_case {
    const char *charset;
    int dir;
    const char *in;
    const char *out;
};

// The two directions are not mirror images. Latin-1 replaces DEL on the way in but keeps it on the
// way out; UTF-8 repairs broken input but sends its output unchanged. In the last EUC-JP row the
// refused byte FF, read as U+00FF, comes out as its look-alike 'y', not as the UTF-8 bytes C3 BF.
TEST_F(Converter, EachModeConvertsBothWays) {
    const conv_case cases[] = {
        {"ISO-8859-1", -1, "caf\xE9", "caf\xC3\xA9"},
        {"ISO-8859-1", -1, "\x85", "\xEF\xBF\xBD"},
        {"ISO-8859-1", -1, "\x7F\x9F\xA0\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0\xC3\xBF"},
        {"ISO-8859-1", 1, "caf\xC3\xA9", "caf\xE9"},
        {"ISO-8859-1", 1, "\xE2\x82\xAC \xE2\x80\x94 \xD0\x96", "e - ?"},
        {"ISO-8859-1", 1, "\xC3\x41\x7F", "?A\x7F"},
        {"UTF-8", -1, "caf\xC3\xA9", "caf\xC3\xA9"},
        {"UTF-8", -1, "\xC0\xAF\x61\xEF\xBF\xAF", "\xEF\xBF\xBD\x61"},
        {"UTF-8", 1, "\xC3\x41\xEF\xBF\xAF", "\xC3\x41\xEF\xBF\xAF"},
        {"ASCII", -1, "a~\x7F\xE9", "a~??"},
        {"ASCII", 1, "\xC3\xA9\xC5\x82\x7F~", "el?~"},
        {"KOI8-R", -1, "\xF0\xD2\xC9\xD7\xC5\xD4",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"KOI8-R", 1, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xF0\xD2\xC9\xD7\xC5\xD4"},
        // What KOI8-R lacks gets its look-alike, invalid UTF-8 a '?' per broken sequence.
        {"KOI8-R", 1, "caf\xC3\xA9 \xE2\x82\xAC", "cafe e"},
        {"KOI8-R", 1, "a\xC3\x62\xE2\x82", "a?b?"},
        // Bytes iconv refuses are taken as Latin-1 characters.
        {"EUC-JP", -1, "\xA4\xA2", "\xE3\x81\x82"},
        {"EUC-JP", -1, "a\xFF\x62\xA4\x63\xA4", "ayb$c$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + (c.dir < 0 ? " in: " : " out: ") + c.in);
        ASSERT_TRUE(make(c.charset, 0));
        EXPECT_EQ(run(c.in, c.dir), c.out);
        // The same conv is filled again by the next row, so its iconv descriptors have to be
        // released first.
        cleanup_conv(&conv);
    }
}

TEST_F(Converter, CommonNamesNeedNoIconvInAnyCase) {
    // The spelling chosen decides the mode: ansi_x3.4-1968, which the C locale reports as its
    // codeset, gets the Latin-1 loop, whereas ascii gets the one that turns every byte above 0x7E
    // into '?'.
    const struct {
        const char *name;
        conv_mode_t mode;
    } cases[] = {
        {"utf8", CM_UTF8},
        {"Utf-8", CM_UTF8},
        {"Iso-8859-1", CM_ISO8859_1},
        {"iso8859-1", CM_ISO8859_1},
        {"ansi_x3.4-1968", CM_ISO8859_1},
        {"ascii", CM_ASCII},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(make(c.name, 0));
        EXPECT_EQ(conv.mode, c.mode);
        EXPECT_EQ(conv.i_in, nullptr);
        EXPECT_EQ(conv.i_out, nullptr);
        // The name is kept as the caller spelled it, although the lookup ignores case.
        EXPECT_STREQ(conv.name, c.name);
        cleanup_conv(&conv);
    }
}

TEST_F(Converter, IconvDescriptorsFollowTheDirection) {
    const struct {
        int dir;
        bool in, out;
    } cases[] = {{0, true, true}, {-1, true, false}, {1, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        ASSERT_TRUE(make("koi8-r", c.dir));
        EXPECT_EQ(conv.mode, CM_ICONV);
        EXPECT_EQ(conv.dir, c.dir);
        EXPECT_EQ(conv.i_in != nullptr, c.in);
        EXPECT_EQ(conv.i_out != nullptr, c.out);
        cleanup_conv(&conv);
        // After cleanup the converter is back in a mode that needs no descriptors, so a later call
        // does not reach for closed ones.
        EXPECT_EQ(conv.mode, CM_ISO8859_1);
    }
}

// Failure is reported by the return value alone; the converter stays usable in both directions, so
// a caller may carry on with it.
TEST_F(Converter, UnknownCharsetFailsAndLeavesALatin1Converter) {
    EXPECT_FALSE(make("NO-SUCH-CHARSET", 0));
    EXPECT_EQ(conv.mode, CM_ISO8859_1);
    EXPECT_EQ(conv.i_in, nullptr);
    EXPECT_EQ(conv.i_out, nullptr);
    EXPECT_EQ(run("\xE9", -1), "\xC3\xA9");
    // The euro sign is outside Latin-1 and becomes 'e', written \x65 here because "\xE9e" would be
    // read as one escape.
    EXPECT_EQ(run("\xC3\xA9\xE2\x82\xAC", 1), "\xE9\x65");
}

TEST_F(Converter, NullifiedConverterIsLatin1InBothDirections) {
    // The fixture hands over a zeroed struct, which would hide a field nullify_conv forgot; the
    // garbage pattern makes each one it relies on count.
    memset(&conv, 0x5A, sizeof conv);
    nullify_conv(&conv);
    EXPECT_EQ(conv.mode, CM_ISO8859_1);
    EXPECT_EQ(conv.dir, 0);
    EXPECT_EQ(run("\xE9", -1), "\xC3\xA9");
    EXPECT_EQ(run("\xC3\xA9", 1), "\xE9");
}

// Every input below would need more than 4096 bytes: the output keeps whole characters only.
TEST_F(Converter, LongOutputIsCutWithinTheBuffer) {
    const struct {
        const char *charset;
        char byte;
        std::string unit;
    } cases[] = {
        {"ISO-8859-1", '\xE9', "\xC3\xA9"},
        {"UTF-8", '\x80', "\xEF\xBF\xBD"},
        {"KOI8-R", '\xF0', "\xD0\x9F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset);
        ASSERT_TRUE(make(c.charset, 0));
        std::string out = run(std::string(MAX_TEXT, c.byte), -1);
        EXPECT_LE(out.size(), static_cast<size_t>(MAX_TEXT));
        // The lower bound catches a converter that gives up too early. It allows for the 8 bytes
        // kept in reserve plus two characters: 4096 - 8 - 4 = 4084 for a two-byte unit, 4082 for a
        // three-byte one.
        EXPECT_GE(out.size(), static_cast<size_t>(BUFFER_SIZE - 8 - 2 * c.unit.size()));
        // A remainder would mean that the last character was split.
        ASSERT_EQ(out.size() % c.unit.size(), 0u);
        for (size_t i = 0; i < out.size(); i += c.unit.size())
            ASSERT_EQ(out.compare(i, c.unit.size(), c.unit), 0) << i;
        cleanup_conv(&conv);
    }
}

// Plain ASCII from a server takes a shortcut: it must come out exactly as each mode's own
// loop gives it, at every length around the cut and with the bytes some modes replace.
TEST_F(Converter, AsciiFromTheServerIsCutWhereEachModeCutsIt) {
    // The encoder starts a character only while 8 bytes are free, so one-byte characters fit up to
    // BUFFER_SIZE - 7, that is 4089. ASCII mode maps byte to byte without that reserve and runs on
    // to MAX_TEXT.
    const struct {
        const char *charset;
        size_t cut;           // longest ASCII text that comes through whole
        const char *in, *out; // DEL and controls
    } cases[] = {
        {"UTF-8", BUFFER_SIZE - 7, "a\x01\x1f\x7f~", "a\x01\x1f\x7f~"},
        {"ISO-8859-1", BUFFER_SIZE - 7, "a\x01\x1f\x7f~", "a\x01\x1f\xEF\xBF\xBD~"},
        {"ASCII", MAX_TEXT, "a\x01\x1f\x7f~", "a\x01\x1f?~"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset);
        ASSERT_TRUE(make(c.charset, 0));
        EXPECT_EQ(run(c.in, -1), c.out);
        // Starts at 4084, a few bytes before the 4089 cut, and so covers lengths below, at and
        // beyond it.
        for (size_t len = BUFFER_SIZE - 12; len <= static_cast<size_t>(MAX_TEXT); ++len) {
            std::string in(len, 'x');
            // Different first and last characters show a shifted start or a lost end, which a run
            // of equal letters would hide.
            in[0] = '\t';
            in[len - 1] = 'y';
            EXPECT_EQ(run(in, -1), in.substr(0, std::min(len, c.cut))) << len;
        }
        cleanup_conv(&conv);
    }
}

TEST(ConverterMisuse, WrongDirectionIsFatal) {
    // Zero is valid when making a converter, meaning both ways, but not when converting, where one
    // direction has to be named.
    const struct {
        int made_for;
        int dir;
        const char *message;
    } cases[] = {
        {1, -1, "ERROR:  trying to do input on an output-only conversion"},
        {-1, 1, "ERROR:  trying to do output on an input-only conversion"},
        {0, 0, "ERROR:  invalid conversion direction"},
        {0, 2, "ERROR:  invalid conversion direction"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        charset_conv conv;
        ASSERT_TRUE(new_conv(&conv, "ISO-8859-1", c.made_for));
        char out[BUFFER_SIZE];
        // convert ends the process with code 1 here; EXPECT_EXIT runs it in a child process, so
        // the remaining rows still get their turn.
        EXPECT_EXIT(convert(&conv, out, "x", c.dir), ::testing::ExitedWithCode(1), c.message);
    }
}

// Runs each test in the C.UTF-8 locale (or the plain C one on request) and restores the
// locale that was in force before.
class Locale : public ::testing::Test {
  protected:
    std::string saved;

    void SetUp() override {
        // Copied into a string because the text setlocale returns may be overwritten by the next
        // call.
        saved = setlocale(LC_CTYPE, nullptr);
        // If the system lacks this locale, the fatal failure keeps the test body from running, and
        // TearDown still restores the old one.
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { setlocale(LC_CTYPE, saved.c_str()); }
    void plain_c() { ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr); }

    static std::string to_local(const std::string &in, size_t size = BUFFER_SIZE) {
        std::vector<char> buf(size, '#');
        utf8_to_local(buf.data(), in.c_str(), size);
        return std::string(buf.data());
    }
    static std::string from_local(const std::string &in, int maxb = BUFFER_SIZE) {
        std::vector<char> buf(static_cast<size_t>(maxb), '#');
        local_to_utf8(buf.data(), in.c_str(), maxb, nullptr);
        return std::string(buf.data());
    }
};

TEST_F(Locale, ToAUtf8TerminalTextStaysAndInvalidInputIsReplaced) {
    EXPECT_EQ(to_local("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
              "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    // Invalid bytes and U+FFEF are treated as in the decoder: the first become U+FFFD, the second
    // disappears.
    EXPECT_EQ(to_local("\xC3\x41\xEF\xBF\xAF"), "\xEF\xBF\xBD\x41");
}

TEST_F(Locale, ToAnAsciiTerminalCharactersBecomeLookAlikes) {
    plain_c();
    EXPECT_EQ(to_local("caf\xC3\xA9 \xE2\x82\xAC \xD0\x96"), "cafe e ?");
}

TEST_F(Locale, ToLocalNeverWritesPastItsBuffer) {
    // a + e-acute take 3 bytes; "b" would leave no room for the NUL.
    EXPECT_EQ(to_local("a\xC3\xA9\x62\x63", 4), "a\xC3\xA9");
    // Two bytes and the NUL need 3, so nothing is written rather than half a character.
    EXPECT_EQ(to_local("\xC3\xA9", 2), "");
    EXPECT_EQ(to_local("abc", 1), "");
}

TEST_F(Locale, OneCharacterAtATimeAdvancesBothSides) {
    const char *src = "\xC3\xA9\x62";
    char buf[16];
    char *dst = buf;
    mbstate_t cs{};
    // The return value is the number of bytes written; both pointers move past the character, and
    // 0 marks the end of the input without writing a NUL.
    EXPECT_EQ(one_utf8_to_mb(&dst, &src, &cs), 2);
    EXPECT_EQ(dst - buf, 2);
    EXPECT_EQ(one_utf8_to_mb(&dst, &src, &cs), 1);
    EXPECT_EQ(one_utf8_to_mb(&dst, &src, &cs), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(dst - buf)), "\xC3\xA9\x62");
}

TEST_F(Locale, WholeStringsToTheLocaleWriteNoNul) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    char *dst = buf;
    mbstate_t cs{};
    // The '#' left in the fourth byte proves that no terminator is added; a caller who needs one
    // has to write it at dst.
    utf8_to_mb(&dst, "a\xC3\xA9", &cs);
    EXPECT_EQ(std::string(buf, 4), "a\xC3\xA9#");

    const wchar_t wide[] = {L'a', 0xE9, 0x416, 0};
    memset(buf, '#', sizeof buf);
    // n counts wide characters: the first two give 1 + 2 bytes and the third is not touched.
    EXPECT_EQ(wc_to_mb(buf, wide, 2, &cs), 3);
    EXPECT_EQ(std::string(buf, 4), "a\xC3\xA9#");
    plain_c();
    // A conversion state may not be carried over to another LC_CTYPE locale, so it is reset after
    // the switch.
    cs = mbstate_t{};
    EXPECT_EQ(wc_to_mb(buf, wide, -1, &cs), 3);
    EXPECT_EQ(std::string(buf, 3), "ae?");
}

TEST_F(Locale, FromTheLocaleBadBytesBecomeQuestionMarks) {
    // A truncated sequence at the end gives one '?' however many of its bytes are present: E2 82
    // becomes a single one.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF\x62", "a?b"},
        {"a\xC3", "a?"},
        {"\xE2\x82", "?"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(from_local(c.in), c.out);
    }
}

TEST_F(Locale, FromTheLocaleStopsWhenElevenBytesOfRoomAreLeft) {
    // A character is started only while at least 11 bytes are free: 'a' goes in at 12, 'b' at 11,
    // and at 10 the loop stops. With maxb = 10 it never starts.
    EXPECT_EQ(from_local("abcdef", 12), "ab");
    EXPECT_EQ(from_local("abcdef", 10), "");
    // 3000 bytes turn into 3000 question marks, well below the limit of the 4096-byte buffer, so a
    // shorter result would mean lost input.
    const std::string many(3000, '\xE9');
    plain_c();
    std::string out = from_local(many);
    EXPECT_EQ(out, std::string(3000, '?'));
}

TEST_F(Locale, DisplayWidthCountsColumns) {
    // Columns are neither bytes nor characters: the combining accent adds 0 and each CJK character
    // 2. One control character makes the whole result -1, which a caller must test for before
    // adding widths.
    const struct {
        const char *in;
        int width;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"caf\xC3\xA9", 4},
        {"e\xCC\x81", 1},                // combining acute accent
        {"\xE4\xB8\xAD\xE6\x96\x87", 4}, // two wide CJK characters
        {"a\tb", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(utf8_width(c.in), c.width);
    }
}

TEST_F(Locale, InitLocaleTakesTheCodesetFromTheEnvironment) {
    const char *old = getenv("LC_ALL");
    // The pointer from getenv may no longer be valid once setenv has run, so the text is copied;
    // afterwards old only tells whether the variable was set.
    std::string saved_env = old ? old : "";
    // An optional keeps a null name apart from an empty one, so that the global can be put back
    // exactly as it was.
    std::optional<std::string> saved_name;
    if (user_charset_name) saved_name = user_charset_name;
    const struct {
        const char *lc_all;
        const char *codeset;
    } cases[] = {{"C.UTF-8", "UTF-8"}, {"C", "ANSI_X3.4-1968"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lc_all);
        // LC_ALL overrides the other locale variables, which makes the result independent of the
        // machine's own settings.
        setenv("LC_ALL", c.lc_all, 1);
        init_locale();
        ASSERT_NE(user_charset_name, nullptr);
        EXPECT_STREQ(user_charset_name, c.codeset);
    }
    if (old)
        setenv("LC_ALL", saved_env.c_str(), 1);
    else
        unsetenv("LC_ALL");
    // user_charset_name is global and outlives the test, so later tests in the same process would
    // otherwise see the last row's codeset.
    replace_str(user_charset_name, saved_name ? saved_name->c_str() : nullptr);
}

} // namespace
