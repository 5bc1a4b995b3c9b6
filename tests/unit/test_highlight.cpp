// Highlights: the span finder and its fastener, colour arguments, applying highlights to
// lines (word test, cyclic colours, normalised colour codes, the length cut) and the
// #highlight/#unhighlight/#dohighlights commands.
#include "unit_support.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Spans are inclusive at both ends: `foo*` in `xx foo bar` gives 3 to 9, the index of the last
// character. A star takes as much as it can, so `a*b` in `aXbYb` ends at the second b (4). A bare
// `^` matches an empty span, written as 0 to -1.
TEST(Find, SpansOfHighlightPatterns) {
    const struct {
        const char *text, *pattern;
        bool found;
        int from, to;
    } cases[] = {
        {"xx foo bar", "foo*", true, 3, 9},
        {"foo bar bar", "*bar", true, 0, 10},
        {"a c b c", "a*b*c", true, 0, 6},
        {"a c c", "a*b*c", false, 0, 0},
        {"hello", "ell", true, 1, 3},
        {"hello", "xyz", false, 0, 0},
        {"hello", "^he", true, 0, 1},
        {"hello", "^el", false, 0, 0},
        {"he", "^hello", false, 0, 0},
        {"hello", "^h*o", true, 0, 4},
        {"hello", "^h*", true, 0, 4},
        {"hello", "^", true, 0, -1},
        {"abcabc", "b*", true, 1, 5},
        {"xaybzc", "a*b*", true, 1, 5},
        {"ab", "a**b", true, 0, 1},
        {"aXbYb", "a*b", true, 0, 4},
        {"ba", "a*b", false, 0, 0},
        {"abab", "*ab*ab", true, 0, 3},
        {"ab", "*ab*ab", false, 0, 0},
        {"one two one", "*", true, 0, 10},
        {"", "x", false, 0, 0},
    };
    for (const auto &c : cases) {
        char buffer[BUFFER_SIZE];
        const char *fastener = get_fastener(c.pattern, buffer);
        // No case expects -7, so a span that find reports as found but leaves unset fails the
        // comparisons below.
        int from = -7, to = -7;
        bool found = find(c.text, c.pattern, from, to, fastener);
        EXPECT_EQ(found, c.found) << c.pattern << " in " << c.text;
        if (found && c.found) {
            EXPECT_EQ(from, c.from) << c.pattern << " in " << c.text;
            EXPECT_EQ(to, c.to) << c.pattern << " in " << c.text;
        }
        // the full search agrees with the fastener shortcut
        if (fastener) {
            // A null fastener makes find work from the pattern alone. This must give the same
            // answer and the same span, or the shortcut would change what gets coloured.
            int f2 = -7, t2 = -7;
            EXPECT_EQ(find(c.text, c.pattern, f2, t2, nullptr), found) << c.pattern;
            if (found) {
                EXPECT_EQ(std::make_pair(f2, t2), std::make_pair(from, to)) << c.pattern;
            }
        }
    }
}

// Null and the empty string mean different things here: an empty pattern yields an empty fastener,
// while `*` yields null. An anchor, an inner star or a second star also rules the shortcut out.
TEST(GetFastener, OnlyPlainTextOrOneTrailingStar) {
    const std::pair<const char *, const char *> cases[] = {
        {"abc", "abc"},    {"abc*", "abc"},  {"", ""},         {"^abc", nullptr},
        {"*abc", nullptr}, {"a*c", nullptr}, {"a**", nullptr}, {"*", nullptr},
    };
    for (const auto &[pattern, want] : cases) {
        char buffer[BUFFER_SIZE];
        const char *got = get_fastener(pattern, buffer);
        if (!want) {
            EXPECT_EQ(got, nullptr) << pattern;
        } else {
            EXPECT_STREQ(got, want) << pattern;
        }
    }
}

// A code is foreground + 16 * background + 256 * attributes: `1:2` is 1 + 32 = 33 and `1:2:1` is
// 33 + 256 = 289. Values stop at 4095, and -1 marks an element that is refused. Short names
// resolve to a fixed choice, so `b` and `bl` are black (0) while `blu` is blue (1).
TEST(ColourArguments, NamesPrefixesAndCodes) {
    const std::pair<const char *, int> cases[] = {
        {"red", 4},          {"b", 0},         {"bl", 0},
        {"blu", 1},          {"l", 9},         {"light", 9},
        {"light red", 12},   {"pink", 13},     {"gray", 7},
        {"12", 12},          {"1:2", 33},      {"1:2:1", 289},
        {":4", -1},          {"pur", -1},      {"", -1},
        {"16:0", -1},        {"4095", 4095},   {"4096", -1},
        {"blink", 135},      {"italic", 263},  {"underline", 519},
        {"underlined", 519}, {"inverse", 112}, {"1x", -1},
        {"Red", -1},
    };
    for (const auto &[element, value] : cases) {
        // The expected values assume this starting colour: blink is 128 + 7 = 135, italic 256 + 7
        // = 263, and inverse moves the 7 to the background, 7 * 16 = 112.
        highcolor = 7;
        EXPECT_EQ(get_high_num(element), value) << element;
    }
}

TEST(ColourArguments, SequencesAreCyclicListsOfElements) {
    // get_high leaves its result in the globals highpattern and nhighpattern, so they are read
    // straight after a call that must have succeeded.
    ASSERT_TRUE(get_high("1/2/3"));
    EXPECT_EQ(std::vector<int>(highpattern, highpattern + nhighpattern),
              (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(get_high("red, blue"));
    EXPECT_EQ(std::vector<int>(highpattern, highpattern + nhighpattern), (std::vector<int>{4, 1}));
    EXPECT_FALSE(get_high(""));
    EXPECT_FALSE(get_high("red/pur"));
    // A trailing separator leaves an empty last element, which is refused like an empty argument.
    EXPECT_FALSE(get_high("red/"));
    std::string many;
    for (int i = 0; i < 70; i++)
        many += i ? "/1" : "1";
    // `pur` is no colour and would fail the list if it were parsed, as in `red/pur` above. As the
    // 71st element it lies past the limit and does no harm.
    ASSERT_TRUE(get_high((many + "/pur").c_str())) << "elements after the 64th are ignored";
    EXPECT_EQ(nhighpattern, MAX_HIGHPATTERN);
}

class Highlights : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        // With the messages off, definitions print nothing. Tests that compare the messages switch
        // the flag back on themselves.
        nullsession->mesvar[MSG_HIGHLIGHT] = false;
    }
    // do_all_high rewrites the line in place and may make it longer, so it gets a full BUFFER_SIZE
    // buffer instead of the caller's text.
    static std::string apply(const char *text) {
        char line[BUFFER_SIZE];
        str_copy(line, text, BUFFER_SIZE);
        do_all_high(line, nullsession);
        return line;
    }
};

// Colour codes stand in the text as `~n~`. After a highlight the line returns to the colour set
// before it (`~2~` in the green case), or to `~-1~` when none was set. Text coloured by one
// highlight is not coloured again by another, as `big orc` with `orc` shows. Repeated codes merge
// even where nothing matches.
TEST_F(Highlights, ColouringLines) {
    const struct {
        std::vector<const char *> definitions;
        const char *line;
        // Numeric colours come out split into their parts: 1000 is 8 + 14 * 16 + 3 * 256, hence
        // `~8:14:3~`.
        const char *result;
    } cases[] = {
        {{"#highlight {red} {orc}"}, "An orc and orcs", "An ~4~orc~-1~ and orcs"},
        {{"#highlight {red} {orc}"}, "xorc", "xorc"},
        {{"#highlight {red} {orc}"}, "orc-orc", "~4~orc~-1~-~4~orc~-1~"},
        {{"#highlight {light red} {hit*}"}, "you hit me hit", "you ~12~hit me hit~-1~"},
        {{"#highlight {yellow} {*dies}"}, "it dies and dies now", "~14~it dies and dies~-1~ now"},
        {{"#highlight {1/2/3} {rainbow}"}, "rainbow", "~1~r~2~a~3~i~1~n~2~b~3~o~1~w~-1~"},
        {{"#highlight {b} {x}"}, "a x", "a ~0~x~-1~"},
        {{"#highlight {red} {orc}"}, "~2~green orc here~7~", "~2~green ~4~orc~2~ here~7~"},
        {{"#highlight {blue} {big orc}", "#highlight {red} {orc}"},
         "a big orc",
         "a ~1~big orc~-1~"},
        {{"#highlight {red} {^-}"}, "--- x", "~4~---~-1~ x"},
        {{"#highlight {red} {^}"}, "abc", "abc"},
        {{"#highlight {red} {zz}"}, "~7~~7~x~2~", "~7~x~2~"},
        {{"#highlight {red} {gag}"}, "-gag-", "-gag-"},
        {{"#highlight {red} {x}"}, "~3~", "~3~"},
        {{"#highlight {red, blue} {ab}"}, "ab", "~4~a~1~b~-1~"},
        {{"#highlight {pur, blue} {ab}"}, "ab", "ab"},
        // a colour sequence steps once per character, however many bytes it takes
        {{"#highlight {1000/1001} {*}"},
         "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC"
         "ab",
         "~8:14:3~\xC3\xA9~9:14:3~\xF0\x9F\x98\x80~8:14:3~\xE2\x82\xAC~9:14:3~a~8:14:3~b~-1~"},
        {{"#highlight {1/2/3} {caf*}"},
         "un caf\xC3\xA9 noir",
         "un ~1~c~2~a~3~f~1~\xC3\xA9~2~ ~3~n~1~o~2~i~3~r~-1~"},
    };
    for (const auto &c : cases) {
        // Definitions pile up in nullsession, so those of the previous case must go before the
        // next one is tried.
        run("#unhighlight {*}");
        for (const char *d : c.definitions)
            run(d);
        EXPECT_EQ(apply(c.line), c.result) << c.definitions.back() << " on " << c.line;
    }
}

// The list carries over from step to step: the fourth still relies on the `elf*` entry of the
// third. Defining `orc` a second time replaces its colour.
TEST_F(Highlights, ColouringFollowsChangesOfTheList) {
    // after each change the first line checks every entry, and the next goes by what it learnt
    const struct {
        const char *change;
        const char *line;
        const char *result;
    } steps[] = {
        {"#highlight {red} {orc}", "an orc", "an ~4~orc~-1~"},
        {"#highlight {blue} {orc}", "an orc", "an ~1~orc~-1~"},
        {"#unhighlight {orc};#highlight {red} {elf*}", "an orc elf", "an orc ~4~elf~-1~"},
        {"#highlight {green} {*orc}", "an orc elf", "~2~an orc~-1~ ~4~elf~-1~"},
        {"#unhighlight {*}", "an orc elf", "an orc elf"},
    };
    for (const auto &s : steps) {
        run(s.change);
        // This line matches no entry, so it can take the full check after a change without being
        // coloured itself.
        EXPECT_EQ(apply("--"), "--");
        EXPECT_EQ(apply(s.line), s.result) << s.change;
        // The repeat shows that colouring a line leaves nothing behind that alters the next
        // result.
        EXPECT_EQ(apply(s.line), s.result) << s.change << " (again)";
    }
}

TEST_F(Highlights, ALongRebuiltLineIsCutWithRoomForTheTrailingCode) {
    run("#highlight {red} {b}");
    std::string text;
    // Each `b ` of two bytes grows to the nine of `~4~b~-1~ `, so the rebuilt line outgrows the
    // buffer long before the text is used up.
    while (text.size() + 2 <= static_cast<size_t>(MAX_TEXT))
        text += "b ";
    char line[BUFFER_SIZE];
    str_copy(line, text.c_str(), BUFFER_SIZE);
    do_all_high(line, nullsession);
    std::string out = line;
    EXPECT_LE(out.size(), static_cast<size_t>(BUFFER_SIZE - 9));
    // The lower bound catches a cut that comes much too early, which the upper bound alone would
    // let pass.
    EXPECT_GT(out.size(), 4070u);
    EXPECT_EQ(out.substr(0, 9), "~4~b~-1~ ");
    // what is left without its codes is the start of the text
    std::string plain;
    // The text holds no tilde of its own, so dropping these two codes gives back exactly the
    // characters that were kept. The steps of 2 and 3 leave the last character of the code to the
    // loop's own increment.
    for (size_t i = 0; i < out.size(); i++) {
        if (out.compare(i, 3, "~4~") == 0)
            i += 2;
        else if (out.compare(i, 4, "~-1~") == 0)
            i += 3;
        else
            plain += out[i];
    }
    EXPECT_EQ(text.compare(0, plain.size(), plain), 0);
    // Strictly shorter, which proves that the cut really took place.
    EXPECT_LT(plain.size(), text.size());
}

// The cut takes whole characters: the line before it never ends in a piece of one.
TEST_F(Highlights, TheCutOfALongLineKeepsWholeCharacters) {
    const size_t limit = BUFFER_SIZE - 19; // what a rebuilt line may hold before its last code
    for (const std::string unit : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        // The extra byte shifts the character boundaries against the limit. With two-byte
        // characters one variant fills the limit exactly and the other leaves a byte over, which
        // must stay unused.
        for (const std::string before : {"", "a"}) {
            SCOPED_TRACE(std::to_string(unit.size()) + " bytes after " +
                         std::to_string(before.size()));
            std::string text = before;
            while (text.size() + unit.size() <= static_cast<size_t>(MAX_TEXT))
                text += unit;
            std::string whole = before;
            while (whole.size() + unit.size() <= limit)
                whole += unit;
            // No highlight is defined in this test, so the expected line is bare text without
            // codes.
            EXPECT_EQ(apply(text.c_str()), whole);
        }
    }
}

// Builds one cell of the colour table: the name, the return to colour 7 and a comma are filled to
// 20 characters, then a space follows. The `~7~` counts towards the 20, and the max keeps resize
// from shortening a longer cell.
static std::string padded(const char *name) {
    std::string s = std::string(name) + "~7~, ";
    s.resize(std::max<size_t>(s.size(), 20), ' ');
    return s + " ";
}

TEST_F(Highlights, CommandsMessagesAndTheColourTable) {
    nullsession->mesvar[MSG_HIGHLIGHT] = true;
    hinum = 0;
    const std::string first_row = "~7~" + padded("black") + "~1~" + padded("blue") + "~2~" +
                                  padded("green") + "~3~" + padded("cyan") + "\n";
    const std::string last_row =
        "~519~" + padded("underlined") + "~263~" + padded("italic") + "or 0..15:0..7:0..1\n";
    // The steps build on each other: the listing shows both earlier definitions in the order they
    // were made, and `*orc` then removes both through its wildcard.
    const std::pair<const char *, std::string> steps[] = {
        {"#highlight {red} {orc}", "#Ok. {orc} is now highlighted red.\n"},
        {"#highlight {light red} {big orc}", "#Ok. {big orc} is now highlighted light red.\n"},
        {"#highlight", "#THESE HIGHLIGHTS HAVE BEEN DEFINED:\n~7~{orc~7~}={red~7~}\n"
                       "~7~{big orc~7~}={light red~7~}\n"},
        {"#highlight {red}", "#Highlight WHAT?\n"},
        {"#unhighlight {*orc}",
         "Ok. {orc} is no longer red.\nOk. {big orc} is no longer light red.\n"},
        {"#unhighlight {x}", "#THAT HIGHLIGHT IS NOT DEFINED.\n"},
    };
    for (const auto &[line, want] : steps)
        EXPECT_EQ(run(line), want) << line;
    // Both highlights are gone by now, so hinum counts definitions made and is not lowered by
    // removals.
    EXPECT_EQ(hinum, 2);

    std::string table = run("#highlight {list}");
    EXPECT_EQ(table.substr(0, first_row.size()), first_row);
    EXPECT_EQ(table.substr(table.size() - last_row.size()), last_row);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 8);
    EXPECT_EQ(run("#highlight {pur} {x}"),
              "#Invalid highlighting color, valid colors are:\n" + table);
    // The refused definition must not leave an entry behind.
    EXPECT_EQ(count_list(nullsession->highs), 0);

    puts_echoing = false; // a file read quietly
    EXPECT_EQ(run("#highlight {pur} {x}"), "#Invalid highlighting color: {pur}\n");
    // The flag is a global, so it is put back. The check above is an EXPECT, which lets this line
    // run even when it fails.
    puts_echoing = true;
}

// The variables are set directly in the table. Braces do not protect their names: the stored
// highlight has colour `red` and pattern `orc`.
TEST_F(Highlights, ArgumentsAreSubstitutedOnceMore) {
    set_hash(nullsession->myvars, "col", "red");
    set_hash(nullsession->myvars, "foe", "orc");
    run("#highlight {$col} {$foe}");
    EXPECT_EQ(apply("an orc"), "an ~4~orc~-1~");
}

TEST_F(Highlights, DohighlightsStoresTheResult) {
    // Otherwise storing the variable could print a message, and the empty output expected below
    // would not hold.
    nullsession->mesvar[MSG_VARIABLE] = false;
    run("#highlight {red} {orc}");
    EXPECT_EQ(run("#dohighlights {v} {an orc}"), "");
    EXPECT_STREQ(get_hash(nullsession->myvars, "v"), "an ~4~orc~-1~");
    EXPECT_EQ(run("#dohighlights {v}"), "#Syntax: #dohighlights <var> <text>\n");
}

} // namespace

// ---- extended colours in highlights ----

TEST(ColourArguments, ExtendedColours) {
    // The low bits hold a basic colour, here 12, beside the extended one. The cast comes before
    // the shift so that the shift is done in color_t and not in int.
    const color_t orange = 12 | static_cast<color_t>(EXT_PALETTE | 208) << EXT_FG_SHIFT;
    const color_t navy_bg = 0x10 | static_cast<color_t>(EXT_PALETTE | 17) << EXT_BG_SHIFT;
    const color_t orange_rgb = 12 | static_cast<color_t>(EXT_RGB | 0xff8700) << EXT_FG_SHIFT;
    const std::pair<const char *, color_t> cases[] = {
        {"@208", orange},
        {"#ff8700", orange_rgb},
        {"#FF8700", orange_rgb},
        {"@208:@17", orange | navy_bg},
        {"@208:@17:4", orange | navy_bg | 0x400},
        {"7:@17", 7 | navy_bg},
        {"@256", -1},
        {"@", -1},
        {"#fff", -1},
        {"@208x", -1},
    };
    for (const auto &[element, value] : cases) {
        highcolor = 7;
        EXPECT_EQ(get_high_num(element), value) << element;
    }
    ASSERT_TRUE(get_high("@208/red, #ff8700"));
    // The elements are compared as color_t, since an int could not be relied on to hold the
    // extended bits.
    EXPECT_EQ(std::vector<color_t>(highpattern, highpattern + nhighpattern),
              (std::vector<color_t>{orange, 4, orange_rgb}));
}

// Extended codes already in a line must survive the rebuilding, both as the colour to return to
// after a highlight and where nothing matches.
TEST_F(Highlights, ExtendedColoursColourAndSurvive) {
    const struct {
        const char *definition;
        const char *line;
        const char *result;
    } cases[] = {
        {"#highlight {@208} {orc}", "An orc", "An ~@208~orc~-1~"},
        {"#highlight {@208/#ff0000:@17} {ab}", "ab", "~@208~a~#ff0000:@17~b~-1~"},
        {"#highlight {red} {orc}", "~@208:@17~big orc here", "~@208:@17~big ~4~orc~@208:@17~ here"},
        {"#highlight {red} {zz}", "~#ff8700~x~@17:@18:4~", "~#ff8700~x~@17:@18:4~"},
    };
    for (const auto &c : cases) {
        run("#unhighlight {*}");
        run(c.definition);
        EXPECT_EQ(apply(c.line), c.result) << c.definition << " on " << c.line;
    }
    run("#unhighlight {*}");
    nullsession->mesvar[MSG_HIGHLIGHT] = true;
    EXPECT_EQ(run("#highlight {#ff8700:@17} {orc}"),
              "#Ok. {orc} is now highlighted #ff8700:@17.\n");
}

TEST_F(Highlights, ALongLineKeepsRoomForAnExtendedTrailingCode) {
    run("#highlight {1/2} {*}");
    const std::string tail = "~#ff8700:#000080:15~";
    // The text and its 20-character closing code fill MAX_TEXT exactly. Every x then gains a
    // three-character code, so the line must be cut while the closing code is kept whole.
    std::string text(static_cast<size_t>(MAX_TEXT) - tail.size(), 'x');
    char line[BUFFER_SIZE];
    str_copy(line, (text + tail).c_str(), BUFFER_SIZE);
    do_all_high(line, nullsession);
    std::string out = line;
    EXPECT_LE(out.size(), static_cast<size_t>(MAX_TEXT));
    EXPECT_GT(out.size(), 4070u);
    EXPECT_EQ(out.substr(0, 8), "~1~x~2~x");
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}
