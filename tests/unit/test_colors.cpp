// Unit tests of the colour module: the colour-code grammar, SGR output, the palette and RGB
// mapping, translation of server ANSI text, outgoing code replacement and #mudcolors.
#include "unit_support.h"

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Follows a colour through the client. Server escape sequences become tilde codes, getcolor and
// setcolor read and write those codes, ansicolor turns a colour into an SGR sequence, and outgoing
// text has its codes sent, removed or replaced. A plain colour packs the foreground in bits 0-3,
// the background in bits 4-7 and attributes in bits 8-11; extended colours add palette or RGB
// fields. The code under test works through the globals ccolor, mudcolors, MUDcolors and
// color_depth, so a test sets the ones it depends on before translating, and the fixtures put them
// back afterwards.
#define ESC "\x1b"
// Like ESC, this is a separate literal joined to its neighbours. That keeps the hex escape in ESC
// from absorbing a following hex digit, since escapes are converted before adjacent literals are
// joined. BEL ends a title sequence; ESC with a backslash is the other ending.
#define BEL "\a"

namespace {

// Translates `text` (with a session, as a line's way to the screen does, title hook and all)
// in a 4096-byte buffer whose bytes after the text are filled
// with sequence tails, so a scan that reads past the end of the text shows in the result.
std::string in_colors(const std::string &text, bool quotetype, session *ses = nullptr) {
    // Each piece can finish something left open by the text: m ends an SGR sequence, BEL or ESC
    // with a backslash ends a title, and a tilde closes a colour code. A scan that passes the NUL
    // therefore completes a sequence that should have stayed unfinished.
    static const char poison[] = "31m" BEL ";7m~7~" ESC "\\l";
    char buf[BUFFER_SIZE];
    // The minus 1 leaves out the literal's own NUL. With it in the pattern, a zero byte every 14
    // places would stop an overrunning scan early and hide the mistake.
    for (size_t i = 0; i < sizeof buf; ++i)
        buf[i] = poison[i % (sizeof poison - 1)];
    // One byte of the buffer is needed for the NUL written below, so an input may hold at most
    // MAX_TEXT characters.
    EXPECT_LE(text.size(), size_t{MAX_TEXT});
    memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    if (ses)
        translate_incoming(buf, quotetype, ses); // the title hook runs for each title
    else
        do_in_MUD_colors(buf, quotetype);
    // The bounded length means that a translation that loses its terminator returns all bytes of
    // the buffer and fails the comparison, instead of reading on past the array.
    return std::string(buf, strnlen(buf, sizeof buf));
}

// The replacement happens in place and may make the text longer than it was. The result depends on
// mudcolors and, in MUDC_ON mode, on the table, so callers set both first.
std::string out_colors(const std::string &text) {
    char buf[BUFFER_SIZE];
    str_copy(buf, text.c_str(), sizeof buf);
    do_out_MUD_colors(buf);
    return buf;
}

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

// Sixteen one-letter replacement strings starting at `first`.
std::vector<std::string> letters(char first) {
    // Letter and index go together, so the output tells which entry was used: letters('a')[4] is
    // "e", hence ~4~ becomes e.
    std::vector<std::string> t;
    for (int i = 0; i < 16; ++i)
        t.push_back(std::string(1, static_cast<char>(first + i)));
    return t;
}

// The shared client fixture (captured output, a null session), and the colour globals kept
// from leaking between tests.
class ColorsTest : public unit::client_test {
  protected:
    // The base fixture is set up first; only then are the colour globals copied, so TearDown
    // returns to the state in which the test body started.
    void SetUp() override {
        unit::client_test::SetUp();
        saved_ccolor_ = ccolor;
        saved_mode_ = mudcolors;
        // An entry can be a null pointer, which is not the same as an empty string. The optional
        // keeps the two apart, so that an absent entry is absent again afterwards.
        for (int i = 0; i < 16; ++i)
            saved_table_[i] =
                MUDcolors[i] ? std::optional<std::string>(MUDcolors[i]) : std::nullopt;
    }
    // Undoes SetUp in reverse: the colour globals go back first, while the client of the base
    // fixture still exists, and the base is torn down last.
    void TearDown() override {
        ccolor = saved_ccolor_;
        mudcolors = saved_mode_;
        for (int i = 0; i < 16; ++i)
            replace_str(MUDcolors[i], saved_table_[i] ? saved_table_[i]->c_str() : nullptr);
        unit::client_test::TearDown();
    }
    // The vector must hold at least 16 strings, because t[i] is not bounds checked. The entries
    // take over the contents through replace_str, so a test may change its vector and call this
    // again.
    static void set_table(const std::vector<std::string> &t) {
        for (int i = 0; i < 16; ++i)
            replace_str(MUDcolors[i], t[i].c_str());
    }
    // The marker distinguishes a null entry from an empty one. The SixteenEmpty case relies on
    // this: it expects sixteen empty strings, not sixteen missing ones.
    static std::vector<std::string> table() {
        std::vector<std::string> t;
        for (int i = 0; i < 16; ++i)
            t.push_back(MUDcolors[i] ? MUDcolors[i] : "<absent>");
        return t;
    }

  private:
    // The initial values here are placeholders until SetUp stores the live ones.
    int saved_ccolor_ = 7;
    mudcolors_t saved_mode_ = MUDC_NULL_WARN;
    std::optional<std::string> saved_table_[16];
};

// ---- getcolor ----

struct getcolor_case {
    const char *text;
    // The colour in effect before the code. Empty fields are filled from it, and a refused code
    // must leave it as it was.
    int current;
    // Whether ~-1~ counts as a code. With false it is refused like any other malformed text.
    bool allow_minus;
    bool ok;
    int color;     // expected result when ok
    int close = 0; // offset of the closing tilde when ok
};

class GetColor : public ::testing::TestWithParam<getcolor_case> {};

// Checks both halves of the contract. Success returns 1 and changes colour and pointer together;
// failure returns 0 and touches neither, so a caller can go on treating the tilde as ordinary
// text.
TEST_P(GetColor, ReadsCodeOrLeavesEverythingAlone) {
    const getcolor_case &c = GetParam();
    const char *p = c.text;
    int color = c.current;
    int r = getcolor(&p, &color, c.allow_minus);
    if (c.ok) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(color, c.color);
        // The pointer stops on the closing tilde, not behind it: for ~0~rest the offset is 2. A
        // caller has to step over that tilde itself.
        EXPECT_EQ(p - c.text, c.close);
    } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(color, c.current);
        EXPECT_EQ(p, c.text);
    }
}

// A single field is the whole value, up to 4095, while fields between colons stop at 15. So ~1:2~
// is 1 + 2 * 16 = 0x21, and with just two fields the attributes of the current 0x700 are cleared.
// An empty field borrows from the current colour: ~:4~ at 12 gives 12 + 64 = 76, and at -1 it
// starts from 7 and gives 0x47.
INSTANTIATE_TEST_SUITE_P(
    Grammar, GetColor,
    ::testing::Values(
        // one field: the whole value
        getcolor_case{"~7~", 3, false, true, 7, 2}, getcolor_case{"~0~rest", 3, false, true, 0, 2},
        getcolor_case{"~4095~", 3, false, true, 4095, 5},
        getcolor_case{"~0007~", 3, false, true, 7, 5}, getcolor_case{"~4096~", 3, false, false, 0},
        getcolor_case{"~99999999999999999999~", 3, false, false, 0},
        // two and three fields
        getcolor_case{"~1:2~", 0x700, false, true, 0x21, 4},
        getcolor_case{"~1:2:3~", 0, false, true, 0x321, 6},
        getcolor_case{"~15:15:15~", 0, false, true, 4095, 9},
        getcolor_case{"~16:0~", 0, false, false, 0}, getcolor_case{"~17:2~", 0, false, false, 0},
        getcolor_case{"~1:16~", 0, false, false, 0}, getcolor_case{"~1:2:16~", 0, false, false, 0},
        getcolor_case{"~1:2:3:4~", 0, false, false, 0},
        // empty fields take the current colour, or the default when it is -1
        getcolor_case{"~:4~", 12, false, true, 76, 3},
        getcolor_case{"~:4~", -1, false, true, 0x47, 3},
        getcolor_case{"~:~", 0x317, false, true, 0x17, 2},
        getcolor_case{"~:~", -1, false, true, 7, 2},
        getcolor_case{"~3:~", 0x2A5, false, true, 0xA3, 3},
        getcolor_case{"~3::~", 0x2A5, false, true, 0x2A3, 4},
        getcolor_case{"~::~", 0x317, false, true, 0x317, 3},
        getcolor_case{"~::~", -1, false, true, 7, 3},
        getcolor_case{"~::5~", 0x317, false, true, 0x517, 4},
        // ~-1~ only where allowed, and only exactly
        getcolor_case{"~-1~", 7, true, true, -1, 3}, getcolor_case{"~-1~", 7, false, false, 0},
        getcolor_case{"~-2~", 7, true, false, 0}, getcolor_case{"~-1:2~", 7, true, false, 0},
        getcolor_case{"~-1", 7, true, false, 0}, getcolor_case{"~-", 7, true, false, 0},
        // ordinary text, including codes cut off by the end of the text
        getcolor_case{"x~7~", 7, true, false, 0}, getcolor_case{"~", 7, true, false, 0},
        getcolor_case{"~~", 7, true, false, 0}, getcolor_case{"~x~", 7, true, false, 0},
        getcolor_case{"~12", 7, true, false, 0}, getcolor_case{"~1:", 7, true, false, 0},
        getcolor_case{"~1:2", 7, true, false, 0}, getcolor_case{"~1:2:", 7, true, false, 0},
        getcolor_case{"~1:2:3", 7, true, false, 0}, getcolor_case{"~ 7~", 7, true, false, 0}));

// A char ** does not convert to a const char **, so mutable text needs an overload of its own,
// which must keep the same contract. Here ~12:1~ gives 12 + 16 = 0x1C with the pointer on the
// second tilde, and the unclosed text leaves the pointer where it was.
TEST(GetColorOverloads, MutableTextMovesTheSameWay) {
    char text[] = "~12:1~x";
    char *p = text;
    int color = 7;
    ASSERT_EQ(getcolor(&p, &color, false), 1);
    EXPECT_EQ(color, 0x1C);
    EXPECT_EQ(p, text + 5);
    char bad[] = "~12:1";
    p = bad;
    EXPECT_EQ(getcolor(&p, &color, false), 0);
    EXPECT_EQ(p, bad);
}

// ---- setcolor ----

TEST(SetColor, WritesShortestCode) {
    // Trailing zero fields are left out, but a zero in front of a needed field stays as a
    // placeholder. So 0x17 is ~7:1~, while 0x207 has to be ~7:0:2~ because the attribute is the
    // third field. The value 16 still needs its foreground 0.
    const struct {
        int c;
        const char *code;
    } cases[] = {{7, "~7~"},           {0, "~0~"},       {15, "~15~"},     {16, "~0:1~"},
                 {0x17, "~7:1~"},      {255, "~15:15~"}, {256, "~0:0:1~"}, {0x207, "~7:0:2~"},
                 {4095, "~15:15:15~"}, {-1, "~-1~"}};
    for (const auto &c : cases) {
        char buf[32];
        // Filling the buffer first makes a missing NUL visible, since the comparison would then
        // run into the X characters.
        memset(buf, 'X', sizeof buf);
        int n = setcolor(buf, c.c);
        EXPECT_STREQ(buf, c.code) << c.c;
        // The returned length leaves out the NUL, so a caller can advance its write position by
        // it.
        EXPECT_EQ(n, static_cast<int>(strlen(c.code))) << c.c;
    }
}

// Runs through every plain colour and also -1, which is why getcolor is called with the minus form
// allowed. The last check, a NUL right after the closing tilde, shows that the code was consumed
// whole and nothing was written behind it.
TEST(SetColor, EveryColourReadsBack) {
    for (int c = -1; c <= 4095; ++c) {
        char buf[32];
        setcolor(buf, c);
        const char *p = buf;
        int back = 0x5A5; // any current colour: a written code must not depend on it
        ASSERT_EQ(getcolor(&p, &back, true), 1) << buf;
        EXPECT_EQ(back, c) << buf;
        EXPECT_EQ(p[1], '\0') << buf;
    }
}

// ---- ansicolor ----

TEST(AnsiColor, BuildsSgrSequence) {
    // Each sequence starts with a 0 that clears what was set before, so it does not depend on the
    // terminal's state. Red and blue swap places between the two numberings: colour 4 is SGR 31
    // and colour 1 is 34. For 0x9E the foreground 14 gives 1;33 and the background 9 gives 104.
    // Attributes follow in the order 5, 3, 4, 9.
    const struct {
        int c;
        const char *seq;
    } cases[] = {
        {7, ESC "[0;37;40m"},       {12, ESC "[0;1;31;40m"},    {0x9E, ESC "[0;1;33;104m"},
        {0, ESC "[0;30;40m"},       {8, ESC "[0;1;30;40m"},     {0x71, ESC "[0;34;47m"},
        {0x80, ESC "[0;30;100m"},   {0x107, ESC "[0;37;40;5m"}, {0x207, ESC "[0;37;40;3m"},
        {0x407, ESC "[0;37;40;4m"}, {0x807, ESC "[0;37;40;9m"}, {4095, ESC "[0;1;37;107;5;3;4;9m"},
    };
    for (const auto &c : cases) {
        char buf[64];
        memset(buf, 'X', sizeof buf);
        char *end = ansicolor(buf, c.c);
        // The length comes from the returned end pointer, because the sequence is not terminated.
        // A caller that wants a C string has to add the NUL itself.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(end - buf)), c.seq) << c.c;
        EXPECT_EQ(*end, 'X') << "no NUL is written";
    }
}

// ---- palette and RGB ----

TEST(Palette, StandardEntries) {
    // Palette numbers use the ANSI order, so 1 is red here although colour code 4 is. Entries 16
    // to 231 are a cube, 16 + 36r + 6g + b, which makes 196 pure red. Greys are 8 + 10 * (i -
    // 232), kept to 8 bits past the end: 300 gives 688, and 688 modulo 256 is 176. INT_MAX must
    // follow the same rule without an overflow.
    const struct {
        int i;
        int r, g, b;
    } cases[] = {
        {0, 0, 0, 0},         {1, 170, 0, 0},       {2, 0, 170, 0},
        {4, 0, 0, 170},       {7, 170, 170, 170},   {8, 85, 85, 85},
        {9, 255, 85, 85},     {12, 85, 85, 255},    {15, 255, 255, 255},
        {16, 0, 0, 0},        {17, 0, 0, 95},       {21, 0, 0, 255},
        {22, 0, 95, 0},       {52, 95, 0, 0},       {196, 255, 0, 0},
        {231, 255, 255, 255}, {232, 8, 8, 8},       {255, 238, 238, 238},
        {256, 248, 248, 248}, {300, 176, 176, 176}, {INT_MAX, 238, 238, 238},
    };
    for (const auto &c : cases) {
        rgb v = rgb_from_256(c.i);
        EXPECT_EQ(v.r, c.r) << c.i;
        EXPECT_EQ(v.g, c.g) << c.i;
        EXPECT_EQ(v.b, c.b) << c.i;
    }
    // The cube's steps are uneven: level 0 is 0, and level n above it is 55 + 40n, so 1 gives 95
    // and 5 gives 255.
    EXPECT_EQ(ramp256_6(0), 0);
    EXPECT_EQ(ramp256_6(1), 95);
    EXPECT_EQ(ramp256_6(5), 255);
}

TEST(Palette, RgbToSixteen) {
    // Neighbouring values pin the thresholds. Grey 112 is dark grey 8 and 113 is grey 7; grey 192
    // is still 7 and 193 is white 15. Pure red turns from 4 to bright 12 between the same 192 and
    // 193. A very dark red such as 40 counts as black.
    const struct {
        uint8_t r, g, b;
        int fg;
    } cases[] = {
        {0, 0, 0, 0},        {40, 0, 0, 0},       {0, 0, 100, 1},     {100, 100, 100, 8},
        {112, 112, 112, 8},  {113, 113, 113, 7},  {128, 128, 128, 7}, {192, 192, 192, 7},
        {193, 193, 193, 15}, {200, 200, 200, 15}, {255, 0, 0, 12},    {192, 0, 0, 4},
        {193, 0, 0, 12},     {255, 255, 0, 14},   {0, 160, 160, 3},   {200, 90, 200, 13},
    };
    for (const auto &c : cases) {
        rgb v = {c.r, c.g, c.b};
        EXPECT_EQ(rgb_foreground(v), c.fg) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        // The background is the same choice moved up one nibble, so both always agree on the
        // nearest colour.
        EXPECT_EQ(rgb_background(v), c.fg * 16);
    }
}

// ---- incoming ANSI text ----

struct in_case {
    const char *name;
    int start;      // ccolor before the line
    bool quotetype; // false: a server line; true: #system output
    std::string input;
    std::string expected;
    int end; // ccolor after the line
};

// The fixture already derives from the test base class, so the parameter comes through
// WithParamInterface; TestWithParam would bring in that base a second time.
class InColors : public ColorsTest, public ::testing::WithParamInterface<in_case> {};

TEST_P(InColors, TranslatesLine) {
    const in_case &c = GetParam();
    // Sequences such as reverse or a background change act on the colour in effect, so the
    // starting colour has to be set before the line is translated.
    ccolor = c.start;
    EXPECT_EQ(in_colors(c.input, c.quotetype), c.expected);
    // The text alone does not show the state left behind, which the next line will start from.
    EXPECT_EQ(ccolor, c.end);
}

// Parameters apply from left to right to the starting colour. Code 22 on colour 12 gives 7 over
// black, but 0x1C becomes 0x14 because the hue is kept on a coloured background. RGB channels
// count modulo 256, so 256;512;356 is 0;0;100, dark blue. A 38;2 with too few channels behaves as
// if those two numbers were skipped: 1;4 then turns 7 into 15 and adds 0x400. Sixteen parameters
// are accepted; with seventeen only ESC is dropped and the rest stays as text.
const in_case sgr_cases[] = {
    {"BrightRed", 7, false, ESC "[1;31mHello", "~12~Hello", 12},
    {"BackgroundKeepsForeground", 12, false, ESC "[44mX", "~12:1~X", 0x1C},
    {"EmptySgrResets", 0x41C, false, ESC "[mX", "~7~X", 7},
    {"ZeroResets", 0x41C, false, ESC "[0mX", "~7~X", 7},
    {"EmptyParametersAreZero", 12, false, ESC "[;mX", "~7~X", 7},
    {"Palette196", 7, false, ESC "[38;5;196m", "~12~", 12},
    {"RgbDarkBlue", 7, false, ESC "[38;2;0;0;100m", "~1~", 1},
    {"RgbCharcoal", 7, false, ESC "[38;2;100;100;100m", "~8~", 8},
    {"RgbGrey", 7, false, ESC "[38;2;128;128;128m", "~7~", 7},
    {"RgbWhite", 7, false, ESC "[38;2;200;200;200m", "~15~", 15},
    {"RgbChannelsModulo256", 7, false, ESC "[38;2;256;512;356m", "~1~", 1},
    {"PaletteBackground", 7, false, ESC "[48;5;196m", "~7:12~", 0xC7},
    {"RgbBackground", 0x0C, false, ESC "[48;2;0;0;100m", "~12:1~", 0x1C},
    {"ReverseSwaps", 0x17, false, ESC "[7m", "~1:7~", 0x71},
    {"ReverseKeepsAttributes", 0x317, false, ESC "[7m", "~1:7:3~", 0x371},
    {"NormalOnBlackIsGrey", 12, false, ESC "[22m", "~7~", 7},
    {"NormalOnBlueKeepsHue", 0x1C, false, ESC "[22m", "~4:1~", 0x14},
    {"BoldOff", 12, false, ESC "[21m", "~4~", 4},
    {"Faint", 0x21C, false, ESC "[2m", "~8:1:2~", 0x218},
    {"Blink", 7, false, ESC "[5m", "~7:0:1~", 0x107},
    {"Italic", 7, false, ESC "[3m", "~7:0:2~", 0x207},
    {"Underline", 7, false, ESC "[4m", "~7:0:4~", 0x407},
    {"CrossedOut", 7, false, ESC "[9m", "~7:0:8~", 0x807},
    {"BlinkOff", 0xF07, false, ESC "[25m", "~7:0:14~", 0xE07},
    {"ItalicOff", 0xF07, false, ESC "[23m", "~7:0:13~", 0xD07},
    {"UnderlineOff", 0xF07, false, ESC "[24m", "~7:0:11~", 0xB07},
    {"CrossedOutOff", 0xF07, false, ESC "[29m", "~7:0:7~", 0x707},
    {"ForegroundKeepsBright", 15, false, ESC "[32m", "~10~", 10},
    {"DefaultForeground", 0x1C, false, ESC "[39m", "~7:1~", 0x17},
    {"BackgroundClearsBright", 0xC7, false, ESC "[41m", "~7:4~", 0x47},
    {"DefaultBackground", 0x1C, false, ESC "[49m", "~12~", 12},
    {"BrightForeground", 7, false, ESC "[94m", "~9~", 9},
    {"BrightBackground", 7, false, ESC "[101m", "~7:12~", 0xC7},
    {"UnknownParametersIgnored", 0x1C, false, ESC "[6;8;99;108m", "~12:1~", 0x1C},
    // 38 and 48 with missing or odd sub-parameters
    {"ExtendedAlone", 0x1C, false, ESC "[38m", "~12:1~", 0x1C},
    {"ExtendedUnknownModeSkipsBoth", 7, false, ESC "[38;1;4m", "~7:0:4~", 0x407},
    {"PaletteIndexMissing", 0x1C, false, ESC "[48;5m", "~12:1~", 0x1C},
    {"PaletteThenMore", 7, false, ESC "[38;5;1;4m", "~4:0:4~", 0x404},
    {"RgbTooShortRereads", 7, false, ESC "[38;2;1;4m", "~15:0:4~", 0x40F},
    {"RgbBackgroundTooShort", 7, false, ESC "[48;2;1;44m", "~15:1~", 0x1F},
    // absurd numbers saturate instead of overflowing
    {"HugeParameter", 0x1C, false, ESC "[99999999999999m", "~12:1~", 0x1C},
    {"HugePaletteIndex", 7, false, ESC "[38;5;99999999999999m", "~15~", 15},
    {"HugeRgbChannel", 7, false, ESC "[38;2;99999999999999;0;0m", "~12~", 12},
    {"SixteenParameters", 7, false, ESC "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;31mx", "~12~x", 12},
    {"SeventeenParametersAbandoned", 7, false, ESC "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;31mx",
     "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;31mx", 7},
};

// Erasing the line discards what was written and puts the current colour code at the start. In the
// 32-bit case the number is 2^32 + 5, which must not shrink to five spaces. Server codes get
// backquotes for tildes, and a used closing tilde cannot open another code, so ~1~2~ becomes
// `1`2~. System text instead gets ~:~ inserted after the first tilde, which leaves 7~ as plain
// text. Sequences cut off by the end must stop at the NUL.
const in_case other_cases[] = {
    {"CursorForward", 7, false, "a" ESC "[5Cb", "a     b", 7},
    {"CursorForwardEmpty", 7, false, "a" ESC "[Cb", "ab", 7},
    {"CursorForwardZero", 7, false, "a" ESC "[0Cb", "ab", 7},
    {"CursorForwardHuge", 7, false, "a" ESC "[99999999999999Cb", "ab", 7},
    {"CursorForwardWrapsIn32Bits", 7, false, "a" ESC "[4294967301Cb", "ab", 7},
    {"EraseLine", 12, false, "abc" ESC "[Kdef", "~12~def", 12},
    {"EraseLineWithParameter", 12, false, "abc" ESC "[2Kdef", "~12~def", 12},
    {"CursorBack", 0x1C, false, "abc" ESC "[1;31m" ESC "[3Ddef", "~12:1~def", 0x1C},
    {"EraseDisplay", 7, false, "a" ESC "[2Jb", "a\fb", 7},
    {"EraseDisplayZero", 7, false, "a" ESC "[0Jb", "ab", 7},
    {"EraseDisplayEmpty", 7, false, "a" ESC "[Jb", "ab", 7},
    {"UnknownFinalKeepsText", 7, false, ESC "[10;20Hx", "[10;20Hx", 7},
    {"PrivateDropped", 7, false, ESC "[?25lx", "x", 7},
    {"PrivateWithParametersDropped", 7, false, ESC "[?1049;2hx", "x", 7},
    {"CharsetSelectDropped", 7, false, "a" ESC "%Gb", "ab", 7},
    {"OtherPercentKeepsText", 7, false, "a" ESC "%@b", "a%@b", 7},
    {"OtherEscapeDropsEsc", 7, false, "a" ESC "(Bb", "a(Bb", 7},
    {"EscBeforeSequence", 7, false, ESC ESC "[1m", "~15~", 15},
    {"TitleBel", 7, false, ESC "]0;My title" BEL "ok", "ok", 7},
    {"TitleStringTerminator", 7, false, ESC "]0;t" ESC "\\ok", "ok", 7},
    {"OtherOscDropped", 7, false, ESC "]2;t" BEL "ok", "ok", 7},
    {"OscWithoutNumber", 7, false, ESC "]xyz", "yz", 7},
    {"OscWithoutSemicolon", 7, false, ESC "]12xok", "ok", 7},
    {"OscHugeNumber", 7, false, ESC "]99999999999999;t" BEL "ok", "ok", 7},
    // sequences cut off by the end of the text
    {"EscAtEnd", 7, false, "ab" ESC, "ab", 7},
    {"CsiAtEnd", 7, false, "ab" ESC "[", "ab[", 7},
    {"CsiParametersAtEnd", 7, false, "ab" ESC "[12;3", "ab[12;3", 7},
    {"PrivateAtEnd", 7, false, "ab" ESC "[?", "ab", 7},
    {"PrivateParametersAtEnd", 7, false, "ab" ESC "[?25", "ab", 7},
    {"PercentAtEnd", 7, false, "a" ESC "%", "a%", 7},
    {"OscAtEnd", 7, false, "ab" ESC "]", "ab", 7},
    {"OscNumberAtEnd", 7, false, "ab" ESC "]12", "ab", 7},
    {"OscPayloadAtEnd", 7, false, "ab" ESC "]0;title", "ab", 7},
    {"OscEscAtEnd", 7, false, "ab" ESC "]0;t" ESC, "ab", 7},
    // colour codes in server text are defused
    {"ServerCode", 12, false, "~7~", "`7`", 12},
    {"ServerCodeInText", 7, false, "a~12:1~b~:~c", "a`12:1`b`:`c", 7},
    {"ServerMinusCode", 7, false, "~-1~", "`-1`", 7},
    {"ServerNonCodes", 7, false, "~x~ ~~ ~12 ~1:2:3:4~ ~4096~ ~", "~x~ ~~ ~12 ~1:2:3:4~ ~4096~ ~",
     7},
    {"SystemCode", 12, true, "~7~", "~~:~7~", 12},
    {"SystemCodeInText", 7, true, "a~12:1~b", "a~~:~12:1~b", 7},
    {"SystemMinusCode", 7, true, "~-1~", "~~:~-1~", 7},
    {"SystemNonCodes", 7, true, "~x~ ~~ ~12", "~x~ ~~ ~12", 7},
    {"AdjacentCodes", 7, false, "~1~2~", "`1`2~", 7},
};

// GoogleTest puts this into the test's name, so each name field must be made of letters and digits
// and be unique within its array.
std::string case_name(const ::testing::TestParamInfo<in_case> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Sgr, InColors, ::testing::ValuesIn(sgr_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Sequences, InColors, ::testing::ValuesIn(other_cases), case_name);

// The colour is set once and then carried by ccolor from line to line. Plain text gets no code
// although 12 is in effect, the later background change builds on that 12 to reach ~12:1~, and an
// erase writes the current code again even though no colour changed.
TEST_F(ColorsTest, ColourStateCarriesAcrossLines) {
    ccolor = 7;
    EXPECT_EQ(in_colors(ESC "[1;31mHello", false), "~12~Hello");
    EXPECT_EQ(in_colors("plain", false), "plain");
    EXPECT_EQ(in_colors(ESC "[44mX", false), "~12:1~X");
    EXPECT_EQ(in_colors(ESC "[K", true), "~12:1~");
}

// The codes of recent colours are kept by colour value; colours that share a place, and
// colours met again after others, must each still give their own code.
TEST_F(ColorsTest, EveryColourGivesItsOwnCodeAgainAndAgain) {
    ccolor = 7;
    // Starting at 7, 31 selects 4; 31;44 adds background 1; 0 returns to 7; reverse turns 7 on
    // black into ~0:7~; and 0;1 gives 15. The rounds repeat the same line, so later ones meet
    // colours that were already met.
    const std::string seq = ESC "[31mA" ESC "[31;44mB" ESC "[0mC" ESC "[7mD" ESC "[0;1mE";
    const std::string want = "~4~A~4:1~B~7~C~0:7~D~15~E";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ccolor = 7;
        EXPECT_EQ(in_colors(seq, false), want);
    }
    // 7 + 16 * k: one foreground on each background, all in the same place
    std::string text, expected;
    // The table rgbbgr turns the ANSI digit into the client's nibble. For bg 4 it gives 1, so 0;44
    // must produce 7 | 1 << 4 = 0x17, written ~7:1~. The leading 0 of each sequence makes the
    // result independent of the colour left by the rounds above.
    for (int bg = 0; bg < 8; ++bg) {
        text += ESC "[0;4" + std::to_string(bg) + "mx";
        int c = 7 | (rgbbgr[bg] << 4);
        char code[32];
        setcolor(code, c);
        expected += std::string(code) + "x";
    }
    // Doubling the text brings each colour back after the seven others within one call, and the
    // second round does the same across calls.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(in_colors(text + text, false), expected + expected);
}

TEST_F(ColorsTest, CursorForwardStopsAt3072) {
    ccolor = 7;
    // The spaces are written only if they end at or before 3072. From 3070 a move of 2 fits; a
    // move of 3 would reach 3073 and is dropped whole, not shortened. Text after an accepted move
    // continues normally.
    const std::string x3070(3070, 'x');
    EXPECT_EQ(in_colors(x3070 + ESC "[2C", false), x3070 + "  ");
    EXPECT_EQ(in_colors(x3070 + ESC "[3C", false), x3070);
    EXPECT_EQ(in_colors(x3070 + "y" ESC "[1Cz", false), x3070 + "y z");
    // the limit counts what has been written, not what was read
    EXPECT_EQ(in_colors(repeat(ESC "[5m", 500) + ESC "[1C", false), repeat("~7:0:1~", 500));
    // Both moves are INT_MAX. Comparing against the limit must not overflow when the current
    // position is added, so neither move writes anything.
    EXPECT_EQ(in_colors(ESC "[2147483647C" ESC "[2147483647C", false), "");
}

TEST_F(ColorsTest, OutputIsCutAt4095) {
    ccolor = 7;
    // each 4-byte sequence writes a 7-character code
    std::string out = in_colors(repeat(ESC "[5m", 1000), false);
    // The full result would have 7000 characters. The cut at 4095 falls exactly after 585 codes of
    // 7 characters, so here it leaves no partial code.
    EXPECT_EQ(out, repeat("~7:0:1~", 1000).substr(0, MAX_TEXT));
    // Colour state is kept up even where the output no longer has room, because the next line
    // starts from it.
    EXPECT_EQ(ccolor, 0x107);
    // an erase after the cut starts the line afresh
    EXPECT_EQ(in_colors(repeat(ESC "[5m", 1000) + ESC "[Kz", false), "~7:0:1~z");
    // #system output grows by three characters per code
    out = in_colors(repeat("~7~", 1365), true);
    // The input fills the buffer exactly, 1365 * 3 = 4095, and the output would need twice that.
    // The cut comes after 682 whole groups and three characters of the next, so it may split a
    // code.
    EXPECT_EQ(out, repeat("~~:~7~", 1365).substr(0, MAX_TEXT));
    // a full buffer ending in an unfinished sequence
    EXPECT_EQ(in_colors(std::string(4093, 'x') + ESC "[", false), std::string(4093, 'x') + "[");
    // This input also has 4095 characters: 4092, then ESC and two more. The title sequence ends at
    // the NUL and must not look for its terminator beyond it.
    EXPECT_EQ(in_colors(std::string(4092, 'x') + ESC "]0", false), std::string(4092, 'x'));
}

// Text that grows past 4095 characters loses whole characters at the end, never a piece of
// one, in both directions. Of the two lengths of the text before them, one or both put the
// cut inside a character.
TEST_F(ColorsTest, TheCutKeepsWholeCharacters) {
    std::vector<std::string> strings = letters('a');
    for (const std::string unit : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (size_t before : {size_t{10}, size_t{11}}) {
            SCOPED_TRACE(std::to_string(unit.size()) + " bytes after " + std::to_string(before));
            const std::string spaces(before, ' ');
            // The number of complete characters that still fit. For a two-byte character after 10
            // spaces, 4085 / 2 gives 2042 and one byte is left unused instead of holding half a
            // character. With 11 spaces the 4084 bytes are filled exactly.
            const std::string whole = repeat(unit, (MAX_TEXT - before) / unit.size());
            // The input below must itself fit into 4095 bytes. The cursor sequence takes 5 bytes
            // for either 10 or 11, and subtracting 6 leaves room for it; the growth comes from the
            // spaces written in its place.
            ccolor = 7;
            // cursor-forward spaces push the text past the end
            EXPECT_EQ(in_colors(ESC "[" + std::to_string(before) + "C" +
                                    repeat(unit, (MAX_TEXT - 6) / unit.size()),
                                false),
                      spaces + whole);
            // an outgoing code replaced by a long string
            strings[4] = repeat(unit, 3000);
            set_table(strings);
            mudcolors = MUDC_ON;
            EXPECT_EQ(out_colors(spaces + "~4~"), spaces + whole);
        }
    }
}

// ---- window titles ----

// The title hook shows a fixed line, so each run of it can be counted.
class TitleTest : public ColorsTest {
  protected:
    // Hook messages are switched off so that the output holds just the line shown by the hook
    // itself, and counting those lines counts the runs. The session is taken after the base
    // set-up, because nullsession is made ready there.
    void SetUp() override {
        ColorsTest::SetUp();
        ses_ = nullsession;
        ses_->mesvar[MSG_HOOK] = false;
        replace_str(ses_->hooks[HOOK_TITLE], "#showme {title hook}");
    }
    // Borrowed from the base fixture, so it is not freed here.
    session *ses_ = nullptr;
};

// A partial line is scanned again when more of it arrives, and its title must not be reported
// twice. ESC ]0; takes four characters, so the title starts at offset 4. On the second scan 4 is
// not greater than the stored 4, and the hook stays quiet although the sequence is removed from
// the text again.
TEST_F(TitleTest, TitleIsReportedOncePerPosition) {
    const std::string line = ESC "]0;My title" BEL "ok";
    EXPECT_EQ(in_colors(line, false, ses_), "ok");
    EXPECT_EQ(ses_->lastintitle, 4); // offset of "My title"
    // the same partial line scanned again: the position is not beyond the last one
    EXPECT_EQ(in_colors(line + " more", false, ses_), "ok more");
    EXPECT_EQ(ses_->lastintitle, 4);
    EXPECT_EQ(output(), "title hook\n");
}

TEST_F(TitleTest, LaterTitleInTheLineMovesOn) {
    EXPECT_EQ(in_colors(ESC "]0;a" BEL ESC "]0;b" ESC "\\x", false, ses_), "x");
    // The first title sequence is 6 characters long and the second title starts 4 characters
    // later, at offset 10. Offsets count in the text as received, not in the translated result.
    EXPECT_EQ(ses_->lastintitle, 10);
    EXPECT_EQ(output(), "title hook\ntitle hook\n");
}

// A title stops the scan where it stands: the colour state is that of the text before it,
// and the text is written back only once the scan is through.
TEST_F(TitleTest, ScanStopsAtEachTitleWhereItStands) {
    ccolor = 7;
    const char *input = ESC "[31ma" ESC "]0;one" BEL ESC "[32mb" ESC "]0;two" BEL "c";
    char buf[BUFFER_SIZE];
    str_copy(buf, input, sizeof buf);
    // The scan works on the caller's buffer and keeps its place between calls, so the buffer has
    // to outlive it and must not be changed while titles are still being fetched.
    ansi_scan scan(buf, false, ses_);
    const struct {
        const char *title;
        int color;
    } stops[] = {{"one", 4}, {"two", 2}};
    for (const auto &stop : stops) {
        // The title comes back as a terminated string, although the buffer still holds the BEL
        // behind it, as the comparison with the input below shows. It therefore cannot be a
        // pointer into the buffer.
        const char *title = scan.next_title();
        ASSERT_NE(title, nullptr) << stop.title;
        EXPECT_STREQ(title, stop.title);
        // Red before the first title has already taken effect and green after it has not, so a
        // hook run at this point sees the colour of the text up to the title.
        EXPECT_EQ(ccolor, stop.color) << stop.title;
        EXPECT_STREQ(buf, input) << stop.title;
    }
    // This call carries the scan to its end and writes the translated text back. A caller that
    // stops fetching earlier still has the raw input in its buffer. Further calls return null and
    // leave the result alone.
    EXPECT_EQ(scan.next_title(), nullptr);
    EXPECT_STREQ(buf, "~4~a~2~bc");
    EXPECT_EQ(scan.next_title(), nullptr);
    EXPECT_EQ(output(), "") << "the scan itself runs no hook";
}

// Rules out one condition at a time: another title number, a missing terminator and no session. In
// each of them the sequence is still removed from the text, and lastintitle stays at 0.
TEST_F(TitleTest, OnlyFinishedTitleZeroWithSessionCounts) {
    EXPECT_EQ(in_colors(ESC "]2;t" BEL "ok", false, ses_), "ok");
    EXPECT_EQ(in_colors(ESC "]0;unfinished", false, ses_), "");
    EXPECT_EQ(in_colors(ESC "]0;no session" BEL, false, nullptr), "");
    EXPECT_EQ(ses_->lastintitle, 0);
    // A remembered position of 50 hides a title at offset 4. The comparison only asks whether the
    // title lies further on, so it holds only as long as the position belongs to the same line.
    ses_->lastintitle = 50;
    EXPECT_EQ(in_colors(ESC "]0;early" BEL, false, ses_), "");
    EXPECT_EQ(ses_->lastintitle, 50);
    EXPECT_EQ(output(), "");
}

// ---- outgoing text ----

TEST_F(ColorsTest, OutgoingOffSendsCodesUnchanged) {
    // In this mode even valid codes pass through, so the far end receives the tildes literally.
    mudcolors = MUDC_OFF;
    EXPECT_EQ(out_colors("~4~hi~-1~"), "~4~hi~-1~");
}

TEST_F(ColorsTest, OutgoingNullRemovesCodes) {
    // Any valid colour code goes, including ~:~ with empty fields. Text that does not parse stays,
    // and so does ~-1~, because the minus form is not accepted in outgoing text.
    mudcolors = MUDC_NULL;
    EXPECT_EQ(out_colors("~4~hi ~1:2:3~there~:~"), "hi there");
    EXPECT_EQ(out_colors("~-1~x ~x~ ~~ ~12 ~4096~"), "~-1~x ~x~ ~~ ~12 ~4096~");
    EXPECT_EQ(mudcolors, MUDC_NULL);
}

TEST_F(ColorsTest, OutgoingWarnRemovesCodesAndWarnsOnce) {
    // This mode lasts until the first valid code is met: that code triggers the warning and moves
    // the mode to MUDC_NULL. The second code of the same line and those of later lines are then
    // removed silently, so the output holds one warning in total.
    mudcolors = MUDC_NULL_WARN;
    EXPECT_EQ(out_colors("no codes ~x~"), "no codes ~x~");
    EXPECT_EQ(mudcolors, MUDC_NULL_WARN) << "the warning waits for a code";
    EXPECT_EQ(out_colors("~4~hi~2~!"), "hi!");
    EXPECT_EQ(mudcolors, MUDC_NULL);
    EXPECT_EQ(out_colors("~4~again"), "again");
    EXPECT_EQ(output(), "#Warning: no color codes set, use #mudcolors\n");
}

TEST_F(ColorsTest, OutgoingOnReplacesByForeground) {
    // The low nibble picks the letter. Code 28 is 0x1C and 4095 is 0xFFF, so they select entries
    // 12 and 15, m and p. In ~:1~ the foreground stays at the 12 set just before, which gives m
    // again. A line that starts with ~:3~ uses entry 7, which is h.
    set_table(letters('a'));
    mudcolors = MUDC_ON;
    EXPECT_EQ(out_colors("~4~hi"), "ehi");
    // background and attributes select nothing; empty fields keep the running state
    EXPECT_EQ(out_colors("~12~a~:1~b~28~c~4095~d"), "mambmcpd");
    EXPECT_EQ(out_colors("~:3~x~::~y"), "hxhy"); // state starts at 7 on every line
    EXPECT_EQ(out_colors("~-1~ ~x~"), "~-1~ ~x~");
}

TEST_F(ColorsTest, OutgoingOnIsCutAt4095) {
    std::vector<std::string> t = letters('a');
    // Two replacements of 3000 would make 6000 characters, so the second is cut at 4095 and the
    // text after it is lost. In the last check 4000 characters leave room for just 95.
    t[4] = std::string(3000, 'r');
    set_table(t);
    mudcolors = MUDC_ON;
    std::string out = out_colors("~4~~4~tail");
    EXPECT_EQ(out, std::string(MAX_TEXT, 'r'));
    EXPECT_EQ(out_colors(std::string(4000, 'z') + "~4~"),
              std::string(4000, 'z') + std::string(95, 'r'));
}

// ---- #mudcolors ----

struct mudcolors_case {
    const char *name;
    const char *arg;
    mudcolors_t mode;
    std::vector<std::string> table; // empty: the old table stays
    const char *message;            // the one line shown
};

// As with InColors, the parameter interface is added to a fixture that already derives from the
// test base class.
class MudColorsCommand : public ColorsTest, public ::testing::WithParamInterface<mudcolors_case> {};

// The table starts with capitals and the cases install other strings, so a table that was wrongly
// replaced or wrongly kept shows at once. An empty expected table stands for the untouched
// capitals.
TEST_P(MudColorsCommand, SetsModeAndTable) {
    const mudcolors_case &c = GetParam();
    set_table(letters('A'));
    mudcolors = MUDC_NULL_WARN;
    mudcolors_command(c.arg, nullsession);
    EXPECT_EQ(mudcolors, c.mode);
    EXPECT_EQ(table(), c.table.empty() ? letters('A') : c.table);
    EXPECT_EQ(output(), std::string(c.message) + "\n");
}

std::string mudcolors_name(const ::testing::TestParamInfo<mudcolors_case> &info) {
    return info.param.name;
}

// These texts are shared by the cases and the command-line test, and they are compared exactly, so
// a change of wording in the command has to be made here too.
const char syntax_error[] =
    "#ERROR: valid syntax is: #mudcolors OFF, #mudcolors {} or #mudcolors {c0} {c1} ... {c15}";
const char verbatim[] = "#outgoing color codes (~n~) are now sent verbatim.";
const char ignored[] = "#outgoing color codes are now ignored.";
const char initialized[] = "#outgoing color codes table initialized";

// Used to show that a leading 0 means off only when it stands alone; as the first of sixteen words
// it is simply the first string.
const std::vector<std::string> numbers = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                          "8", "9", "10", "11", "12", "13", "14", "15"};

// The number of strings decides. One word can switch codes off, a single empty string ignores
// them, and exactly sixteen fill the table. Other counts and words are errors that change neither
// mode nor table. One outer pair of braces may enclose the whole list, as in {a b ... p}, while
// braces around an entry keep its spaces: {<red> } is stored with the trailing one.
const mudcolors_case mudcolors_cases[] = {
    {"NoArgument", "", MUDC_NULL_WARN, {}, syntax_error},
    {"OnlySpaces", "   ", MUDC_NULL_WARN, {}, syntax_error},
    {"Off", "OFF", MUDC_OFF, {}, verbatim},
    {"OffLowerCase", "off", MUDC_OFF, {}, verbatim},
    {"Zero", "0", MUDC_OFF, {}, verbatim},
    {"No", "No", MUDC_OFF, {}, verbatim},
    {"False", "false", MUDC_OFF, {}, verbatim},
    {"BracedOff", "{off}", MUDC_OFF, {}, verbatim},
    {"EmptyBraces", "{}", MUDC_NULL, {}, ignored},
    {"EmptyBracesWithSpaces", "  {}  ", MUDC_NULL, {}, ignored},
    {"ListOfOneEmptyString", "{{}}", MUDC_NULL, {}, ignored},
    {"BlankList", "{ }", MUDC_NULL, {}, ignored},
    {"SixteenWords", "a b c d e f g h i j k l m n o p", MUDC_ON, letters('a'), initialized},
    {"SixteenInOneBrace", "{a b c d e f g h i j k l m n o p}", MUDC_ON, letters('a'), initialized},
    {"SixteenBracedWithSpaces",
     "{<red> } {x y} c d e f g h i j k l m n o {}",
     MUDC_ON,
     {"<red> ", "x y", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", ""},
     initialized},
    {"SixteenEmpty", "{} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", MUDC_ON,
     std::vector<std::string>(16, ""), initialized},
    {"SixteenStartingWithZero", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", MUDC_ON, numbers,
     initialized},
    {"Fifteen", "a b c d e f g h i j k l m n o", MUDC_NULL_WARN, {}, syntax_error},
    {"Seventeen", "a b c d e f g h i j k l m n o p q", MUDC_NULL_WARN, {}, syntax_error},
    {"SeventeenInOneBrace",
     "{a b c d e f g h i j k l m n o p q}",
     MUDC_NULL_WARN,
     {},
     syntax_error},
    {"On", "on", MUDC_NULL_WARN, {}, syntax_error},
    {"TwoEmpty", "{} {}", MUDC_NULL_WARN, {}, syntax_error},
    {"OffWithMore", "off x", MUDC_NULL_WARN, {}, syntax_error},
};

INSTANTIATE_TEST_SUITE_P(Arguments, MudColorsCommand, ::testing::ValuesIn(mudcolors_cases),
                         mudcolors_name);

TEST_F(ColorsTest, MudColorsKeepsLongStringsAndReplacesOldOnes) {
    set_table(letters('A'));
    std::string arg;
    std::vector<std::string> want = letters('a');
    // A string close to the size of a line must be stored uncut. The whole argument has 4063
    // characters: 15 short entries of 4 and this one with 4003.
    want[3] = std::string(4000, 'q');
    for (const std::string &s : want)
        arg += "{" + s + "} ";
    mudcolors_command(arg.c_str(), nullsession);
    EXPECT_EQ(mudcolors, MUDC_ON);
    EXPECT_EQ(table(), want);
    // an error afterwards leaves the working table alone
    mudcolors_command("a b", nullsession);
    EXPECT_EQ(mudcolors, MUDC_ON);
    EXPECT_EQ(table(), want);
    EXPECT_EQ(out_colors("~3~x"), want[3] + "x");
}

// Goes through the real command parser, unlike the cases above that pass the argument directly.
// This shows that {} arrives as an empty string and not as a missing argument, and that the error
// from the bare command leaves the mode at MUDC_OFF.
TEST_F(ColorsTest, MudColorsFromTheCommandLine) {
    mudcolors = MUDC_NULL_WARN;
    EXPECT_EQ(run("#mudcolors {}"), std::string(ignored) + "\n");
    EXPECT_EQ(mudcolors, MUDC_NULL);
    EXPECT_EQ(run("#mudcolors off;#mudcolors"), std::string(verbatim) + "\n" + syntax_error + "\n");
    EXPECT_EQ(mudcolors, MUDC_OFF);
}

} // namespace

// ---- extended colours ----

namespace {

// The bits of an extended foreground or background: the nearest 16-colour nibble and the field.
constexpr color_t fgx(int nibble, int field) {
    // The shift binds tighter than the or, and the field is widened to color_t before it moves so
    // that the shift is not done in int.
    return nibble | static_cast<color_t>(field) << EXT_FG_SHIFT;
}
constexpr color_t bgx(int nibble, int field) {
    // Same layout for the background: the nibble goes to bits 4-7 and the field to its own place,
    // so a foreground and a background can be joined with an or.
    return nibble << 4 | static_cast<color_t>(field) << EXT_BG_SHIFT;
}
// The tag distinguishes a palette index from an RGB value; without it pal(8) and hex(8) would be
// the same number.
constexpr int pal(int n) {
    return EXT_PALETTE | n;
}
constexpr int hex(int v) {
    return EXT_RGB | v;
}

// Palette entry 208 (255,135,0) and #ff8700 are light red among the 16; 17 and #000080 blue.
constexpr color_t ORANGE = fgx(12, pal(208));
// Looks the same as ORANGE but is a different value. The tests use the pair to check that a colour
// is kept in the form in which it was given.
constexpr color_t ORANGE_RGB = fgx(12, hex(0xff8700));
constexpr color_t NAVY_BG = bgx(1, pal(17));

// Sets the colour depth for a test and puts the default back.
class DepthTest : public ColorsTest {
  protected:
    void TearDown() override {
        color_depth = DEPTH_16;
        color_depth_auto = false;
        ColorsTest::TearDown();
    }
};

} // namespace

// A lone extended field is a foreground on black and clears the attributes. Next to the exact
// colour the value holds the nearest of the sixteen, so #000080 also stores nibble 1. Empty fields
// keep the extended part of the current colour, while a plain number replaces it: ~3:~ drops the
// orange and keeps the navy background. Attributes have no extended form, so ~1:2:@3~ stays text,
// as does a hex number without exactly six digits.
TEST(ExtendedCodes, ReadOrLeaveEverythingAlone) {
    const struct {
        const char *text;
        color_t current;
        bool ok;
        color_t color;
        int close;
    } cases[] = {
        // one field: the foreground on black
        {"~@208~", 0x317, true, ORANGE, 5},
        {"~@0~", 7, true, fgx(0, pal(0)), 3},
        {"~@255~", 7, true, fgx(15, pal(255)), 5},
        {"~#ff8700~", 7, true, ORANGE_RGB, 8},
        {"~#FF8700~", 7, true, ORANGE_RGB, 8},
        {"~#000080~", 7, true, fgx(1, hex(0x80)), 8},
        // with colons, mixed with nibbles and empty fields
        {"~@208:@17~", 7, true, ORANGE | NAVY_BG, 9},
        {"~#ff8700:#000080:4~", 7, true, ORANGE_RGB | bgx(1, hex(0x80)) | 0x400, 18},
        {"~@208::4~", 0x317, true, ORANGE | 0x10 | 0x400, 8},
        {"~:@17~", 0x2A5, true, 5 | NAVY_BG, 5},
        {"~7:@17~", 12, true, 7 | NAVY_BG, 6},
        {"~@208:3~", 7, true, ORANGE | 0x30, 7},
        // empty fields keep the extended parts of the current colour
        {"~:~", ORANGE | NAVY_BG | 0x200, true, ORANGE | NAVY_BG, 2},
        {"~::~", ORANGE | NAVY_BG | 0x200, true, ORANGE | NAVY_BG | 0x200, 3},
        {"~3:~", ORANGE | NAVY_BG, true, 3 | NAVY_BG, 3},
        {"~:1~", ORANGE | NAVY_BG, true, ORANGE | 0x10, 3},
        {"~:~", -1, true, 7, 2},
        // malformed: stays text
        {"~@~", 7, false, 0, 0},
        {"~@256~", 7, false, 0, 0},
        {"~@-1~", 7, false, 0, 0},
        {"~@ 5~", 7, false, 0, 0},
        {"~@@5~", 7, false, 0, 0},
        {"~#~", 7, false, 0, 0},
        {"~#fff~", 7, false, 0, 0},
        {"~#ff87001~", 7, false, 0, 0},
        {"~#gg0000~", 7, false, 0, 0},
        {"~#ff870~", 7, false, 0, 0},
        {"~1:2:@3~", 7, false, 0, 0},
        {"~1:2:#000003~", 7, false, 0, 0},
        {"~@208:16~", 7, false, 0, 0},
        {"~@208:@17:4:1~", 7, false, 0, 0},
        {"~@208:@256~", 7, false, 0, 0},
        {"~@208", 7, false, 0, 0},
        {"~@208:", 7, false, 0, 0},
        {"~#ff8700", 7, false, 0, 0},
        {"~-@1~", 7, false, 0, 0},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        color_t color = c.current;
        int r = getcolor(&p, &color, true);
        if (c.ok) {
            EXPECT_EQ(r, 1) << c.text;
            EXPECT_EQ(color, c.color) << c.text;
            EXPECT_EQ(p - c.text, c.close) << c.text;
        } else {
            EXPECT_EQ(r, 0) << c.text;
            EXPECT_EQ(color, c.current) << c.text;
            EXPECT_EQ(p, c.text) << c.text;
        }
    }
}

// The overload for int has no room for extended fields and returns just the nearest colours: 12
// for the orange, 1 for the navy and attribute 4 give 0x41C.
TEST(ExtendedCodes, NarrowReadersSeeTheSixteenColours) {
    const char *p = "~@208:@17:4~";
    int c = 7;
    ASSERT_EQ(getcolor(&p, &c, true), 1);
    EXPECT_EQ(c, 0x41C);
}

// As with plain colours, trailing zero fields are dropped and inner ones kept: the orange alone is
// ~@208~, but with underline it needs the zero background, ~@208:0:4~. The longest form here has
// 20 characters, well within the buffer of 32.
TEST(ExtendedCodes, WrittenInTheShortestFormThatReadsBack) {
    const struct {
        color_t c;
        const char *code;
    } cases[] = {
        {ORANGE, "~@208~"},
        {ORANGE_RGB, "~#ff8700~"},
        {ORANGE | NAVY_BG, "~@208:@17~"},
        {ORANGE_RGB | bgx(1, hex(0x80)) | 0x400, "~#ff8700:#000080:4~"},
        {ORANGE | 0x400, "~@208:0:4~"},
        {ORANGE | 0x10, "~@208:1~"},
        {7 | NAVY_BG, "~7:@17~"},
        {fgx(15, hex(0xffffff)) | bgx(15, hex(0xffffff)) | 0xF00, "~#ffffff:#ffffff:15~"},
    };
    for (const auto &c : cases) {
        char buf[32];
        int n = setcolor(buf, c.c);
        EXPECT_STREQ(buf, c.code);
        EXPECT_EQ(n, static_cast<int>(strlen(c.code))) << c.code;
    }
}

TEST(ExtendedCodes, EveryExtendedColourReadsBack) {
    std::vector<color_t> colours;
    const int rgbs[] = {0x000000, 0xff8700, 0x00ff00, 0x123456, 0xffffff, 0x808080};
    for (int n = 0; n < 256; ++n) {
        // The nibble has to be the true nearest colour, because getcolor computes it afresh from
        // the index. With any other nibble the value read back would differ although the code was
        // right.
        int nearest = rgb_foreground(rgb_from_256(n));
        colours.push_back(fgx(nearest, pal(n)));
        colours.push_back(3 | bgx(nearest, pal(n)) | 0x500);
    }
    for (int v : rgbs) {
        // Each cast keeps the low eight bits, so 0x123456 splits into 0x12, 0x34 and 0x56.
        int nearest = rgb_foreground(
            {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        colours.push_back(fgx(nearest, hex(v)) | NAVY_BG);
        colours.push_back(ORANGE | bgx(nearest, hex(v)) | 0xF00);
    }
    for (color_t c : colours) {
        char buf[32];
        setcolor(buf, c);
        const char *p = buf;
        // An arbitrary current colour with all three fields set; if a written code left out
        // something it needs, part of this value would leak into the result.
        color_t back = 0x5A5;
        ASSERT_EQ(getcolor(&p, &back, true), 1) << buf;
        EXPECT_EQ(back, c) << buf;
        EXPECT_EQ(p[1], '\0') << buf;
    }
}

// At 16 colours the nearest one is sent, bright marker included. At greater depths the basic
// colours still come first but without the 1, and the exact ones follow. At 256 colours an RGB
// value becomes its nearest entry, so #000080 is sent as 18. At full depth a palette colour is
// still sent by its index.
TEST_F(DepthTest, SgrOfExtendedColoursAtEachDepth) {
    const struct {
        color_depth_t depth;
        color_t c;
        const char *seq;
    } cases[] = {
        // 16 colours: the nearest only, as for any colour
        {DEPTH_16, ORANGE | NAVY_BG, ESC "[0;1;31;44m"},
        {DEPTH_16, ORANGE_RGB, ESC "[0;1;31;40m"},
        // the wider colours after the 16-colour part
        {DEPTH_256, ORANGE | NAVY_BG, ESC "[0;31;44;38;5;208;48;5;17m"},
        {DEPTH_256, ORANGE_RGB, ESC "[0;31;40;38;5;208m"},
        {DEPTH_256, 7 | bgx(1, hex(0x000080)), ESC "[0;37;44;48;5;18m"},
        {DEPTH_TRUE, ORANGE | NAVY_BG, ESC "[0;31;44;38;5;208;48;5;17m"},
        {DEPTH_TRUE, ORANGE_RGB | bgx(1, hex(0x80)) | 0x400,
         ESC "[0;31;44;4;38;2;255;135;0;48;2;0;0;128m"},
        // plain colours do not change with the depth
        {DEPTH_TRUE, 0x41C, ESC "[0;1;31;44;4m"},
        {DEPTH_256, 7, ESC "[0;37;40m"},
    };
    for (const auto &c : cases) {
        color_depth = c.depth;
        // The extra byte lies beyond the longest sequence allowed, so the X at the end pointer can
        // be checked even then.
        char buf[MAX_SGR + 1];
        memset(buf, 'X', sizeof buf);
        char *end = ansicolor(buf, c.c);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(end - buf)), c.seq) << c.depth;
        EXPECT_EQ(*end, 'X');
    }
    color_depth = DEPTH_TRUE;
    char buf[MAX_SGR + 1];
    // Two RGB colours with three digits in each channel plus all four attributes give the longest
    // sequence, which MAX_SGR must cover for callers that size their buffers by it.
    color_t widest = fgx(15, hex(0xffffff)) | bgx(15, hex(0xffffff)) | 0xF00;
    EXPECT_LE(static_cast<size_t>(ansicolor(buf, widest) - buf), MAX_SGR);
}

TEST(Nearest256, ExactEntriesAndTheNearestByDistance) {
    // Only entries from 16 up are used, because terminals let users redefine the first sixteen.
    // Black is therefore 16 and white 231, not 0 and 15. An exact grey wins where there is one:
    // 128 is 8 + 10 * 12, entry 244. But 250 is nearer to the cube's 255 than to the last grey,
    // 238.
    const struct {
        uint8_t r, g, b;
        int index;
    } cases[] = {
        {255, 135, 0, 208}, {0, 0, 0, 16},        {255, 255, 255, 231}, {0, 0, 128, 18},
        {8, 8, 8, 232},     {238, 238, 238, 255}, {128, 128, 128, 244}, {100, 100, 100, 241},
        {95, 95, 95, 59},   {1, 2, 3, 16},        {250, 250, 250, 231},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nearest_256({c.r, c.g, c.b}), c.index)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    // against every cube and grey entry, over a grid of colours
    auto dist = [](rgb a, rgb b) {
        int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
        return dr * dr + dg * dg + db * db;
    };
    // The three steps differ, so the grid visits many mixed colours instead of running along the
    // grey diagonal. It has 16 * 18 * 20 = 5760 points, each compared with 240 entries.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 13) {
                rgb c = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                int best = INT_MAX;
                for (int i = 16; i < 256; ++i)
                    best = std::min(best, dist(c, rgb_from_256(i)));
                int got = nearest_256(c);
                ASSERT_GE(got, 16);
                // Compares distances and not indexes, because two entries can be equally near and
                // either is then a correct answer.
                ASSERT_EQ(dist(c, rgb_from_256(got)), best) << r << "," << g << "," << b;
            }
}

TEST_F(DepthTest, ServerColoursAtEachDepth) {
    // A wider depth keeps the colour in the form the server sent. In the colon form, four numbers
    // after 38:2 start with a colour space, which is skipped, and an incomplete group has no
    // effect. Bold and 22 leave an extended foreground alone, a plain 31 replaces it, and reverse
    // moves it whole: orange on black becomes black on orange. Index 300 lies past the palette and
    // ends as grey 176, which is colour 7.
    const struct {
        color_depth_t depth;
        const char *input;
        const char *expected;
        color_t end;
    } cases[] = {
        // 16 colours: the nearest, and the colon forms are not read, exactly as ever
        {DEPTH_16, ESC "[38;5;208mX", "~12~X", 12},
        {DEPTH_16, ESC "[38;2;255;135;0mX", "~12~X", 12},
        {DEPTH_16, ESC "[48;5;17mX", "~7:1~X", 0x17},
        {DEPTH_16, ESC "[38:5:208mX", "[38:5:208mX", 7},
        // wider: kept as sent
        {DEPTH_256, ESC "[38;5;208mX", "~@208~X", ORANGE},
        {DEPTH_256, ESC "[38;2;255;135;0mX", "~#ff8700~X", ORANGE_RGB},
        {DEPTH_TRUE, ESC "[38;2;255;135;0mX", "~#ff8700~X", ORANGE_RGB},
        {DEPTH_256, ESC "[48;5;17mX", "~7:@17~X", 7 | NAVY_BG},
        {DEPTH_TRUE, ESC "[48;2;0;0;128mX", "~7:#000080~X", 7 | bgx(1, hex(0x80))},
        {DEPTH_256, ESC "[38;5;208;48;5;17;4mX", "~@208:@17:4~X", ORANGE | NAVY_BG | 0x400},
        {DEPTH_256, ESC "[31;38;5;300mX", "~7~X", 7}, // past the palette: its nearest grey
        // the colon forms
        {DEPTH_256, ESC "[38:5:208mX", "~@208~X", ORANGE},
        {DEPTH_TRUE, ESC "[38:2::255:135:0mX", "~#ff8700~X", ORANGE_RGB},
        {DEPTH_TRUE, ESC "[38:2:255:135:0mX", "~#ff8700~X", ORANGE_RGB},
        {DEPTH_TRUE, ESC "[48:2:1:0:0:128mX", "~7:#000080~X", 7 | bgx(1, hex(0x80))},
        {DEPTH_256, ESC "[1;48:5:17;4mX", "~15:@17:4~X", 15 | NAVY_BG | 0x400},
        {DEPTH_256, ESC "[4:3mX", "~7~X", 7},
        {DEPTH_256, ESC "[38:5mX", "~7~X", 7},
        {DEPTH_256, ESC "[38:2:1:2mX", "~7~X", 7},
        // what follows an extended colour
        {DEPTH_256, ESC "[38;5;208;31mX", "~12~X", 12},
        {DEPTH_256, ESC "[38;5;208;39mX", "~7~X", 7},
        {DEPTH_256, ESC "[38;5;208;0mX", "~7~X", 7},
        {DEPTH_256, ESC "[38;5;208;1mX", "~@208~X", ORANGE},
        {DEPTH_256, ESC "[38;5;208;22mX", "~@208~X", ORANGE},
        {DEPTH_256, ESC "[38;5;208;7mX", "~0:@208~X", bgx(12, pal(208))},
        {DEPTH_256, ESC "[38;5;208;48;5;17;7mX", "~@17:@208~X",
         fgx(1, pal(17)) | bgx(12, pal(208))},
        {DEPTH_256, ESC "[48;5;17;49mX", "~7~X", 7},
        {DEPTH_256, ESC "[48;5;17;44mX", "~7:1~X", 0x17},
        // server text that reads as an extended code is defused at every depth
        {DEPTH_16, "~@208~ ~#ff8700:@1~", "`@208` `#ff8700:@1`", 7},
        {DEPTH_256, "~@208~", "`@208`", 7},
    };
    for (const auto &c : cases) {
        color_depth = c.depth;
        ccolor = 7;
        // The message starts after the first character, so the ESC of a sequence does not reach
        // the terminal that shows the failure.
        EXPECT_EQ(in_colors(c.input, false), c.expected) << c.depth << " " << c.input + 1;
        EXPECT_EQ(ccolor, c.end) << c.depth << " " << c.input + 1;
    }
}

TEST_F(DepthTest, TooManyParametersWithColonGroupsDropTheSequence) {
    // Numbers inside a colon group count towards the same sixteen places: fifteen plus five does
    // not fit. A single group of ten is refused as well, although it would fit. Nothing is applied
    // in part; ESC goes and the rest stays as text.
    color_depth = DEPTH_TRUE;
    ccolor = 7;
    // fifteen parameters and a group that would need five places
    EXPECT_EQ(in_colors(ESC "[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;38:2:1:2:3mX", false),
              "[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;38:2:1:2:3mX");
    EXPECT_EQ(in_colors(ESC "[38:5:1:1:1:1:1:1:1:1mX", false), "[38:5:1:1:1:1:1:1:1:1mX");
}

TEST(ColorDepthFromEnvironment, TruecolorThen256ColourTerminalsElseSixteen) {
    // COLORTERM is looked at first and must match exactly, so TrueColor with capitals does not
    // count. Otherwise TERM has to end in 256color, which xterm-256colors does not. A null pointer
    // stands for an unset variable and is treated like an empty one.
    const struct {
        const char *colorterm, *term;
        color_depth_t depth;
    } cases[] = {
        {"truecolor", "xterm", DEPTH_TRUE},
        {"24bit", nullptr, DEPTH_TRUE},
        {"TrueColor", "xterm", DEPTH_16},
        {"yes", "xterm-256color", DEPTH_256},
        {nullptr, "screen-256color", DEPTH_256},
        {nullptr, "256color", DEPTH_256},
        {nullptr, "xterm-256colors", DEPTH_16},
        {nullptr, "xterm", DEPTH_16},
        {"", "", DEPTH_16},
        {nullptr, nullptr, DEPTH_16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(color_depth_from_env(c.colorterm, c.term), c.depth)
            << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
}

TEST_F(DepthTest, CommandSetsShowsAndRefuses) {
    // Gives auto a known answer, full colour, whatever the environment of the test run says.
    setenv("COLORTERM", "24bit", 1);
    const struct {
        const char *arg;
        color_depth_t depth;
        const char *name;
        const char *message;
    } cases[] = {
        {"", DEPTH_16, "16", "#Colordepth: 16 colours."},
        {"256", DEPTH_256, "256", "#Colordepth: 256 colours."},
        {"{truecolor}", DEPTH_TRUE, "truecolor", "#Colordepth: truecolor (24-bit)."},
        {"17", DEPTH_TRUE, "truecolor", "#Syntax: #colordepth {16|256|truecolor|auto}"},
        {"16", DEPTH_16, "16", "#Colordepth: 16 colours."},
        {"auto", DEPTH_TRUE, "auto", "#Colordepth: auto, truecolor (24-bit)."},
        {"", DEPTH_TRUE, "auto", "#Colordepth: auto, truecolor (24-bit)."},
        {"TrueColor", DEPTH_TRUE, "truecolor", "#Colordepth: truecolor (24-bit)."},
    };
    // The cases build on each other and must stay in this order. The refused 17 leaves the depth
    // from the line before it, and the second empty argument reports the auto mode set just above.
    // An explicit depth afterwards ends auto mode, even when the depth itself does not change.
    for (const auto &c : cases) {
        run(("#colordepth " + std::string(c.arg)).c_str());
        EXPECT_EQ(output(), std::string(c.message) + "\n") << c.arg;
        EXPECT_EQ(color_depth, c.depth) << c.arg;
        EXPECT_STREQ(color_depth_name(), c.name) << c.arg;
    }
    unsetenv("COLORTERM");
}

TEST(ExtendedColours, TextTheSameAsItsBackgroundIsMadeVisible) {
    // Equality is judged by the colour shown, not by the stored form: #ff8700 on palette 208
    // counts as the same. The text then becomes black, or grey 7 if the background is black, and
    // attributes such as the 0x400 here are dropped. Entries 208 and 196 share the nearest colour
    // 12 but look different, so they stay as they are.
    const struct {
        color_t c, shown;
    } cases[] = {
        // the same colour twice, or one that looks the same: the background and black or grey
        {ORANGE | bgx(12, pal(208)), bgx(12, pal(208))},
        {ORANGE_RGB | bgx(12, pal(208)) | 0x400, bgx(12, pal(208))},
        {fgx(0, pal(16)), 7},
        {fgx(0, pal(0)) | bgx(0, hex(0)), bgx(0, hex(0)) | 7},
        // colours that differ, even with the same nearest of the 16, stay
        {ORANGE | bgx(12, pal(196)), ORANGE | bgx(12, pal(196))},
        {ORANGE | 0xC0, ORANGE | 0xC0},
        {7 | NAVY_BG, 7 | NAVY_BG},
    };
    for (const auto &c : cases) {
        // The code is built just to label a failure, since a packed colour value is hard to read
        // as a number.
        char code[32];
        setcolor(code, c.c);
        EXPECT_EQ(visible_extended(c.c), c.shown) << code;
    }
}
