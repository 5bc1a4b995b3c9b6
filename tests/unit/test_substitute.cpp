// Substitutes, gags and antisubstitutes: how lines are rewritten, the commands' messages
// and listings, and the order of actions, substitutes and highlights on shown text.
#include "unit_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The tests set up definitions by running commands in nullsession, then check the outcome by one
// of two routes. apply hands a line straight to do_all_sub, while shown sends it down the display
// path, where actions, antisubstitutes and highlights take part too. Definitions made in a test
// stay in the session until a command removes or replaces them.
class Substitutes : public unit::client_test {
  protected:
    // Turns off the notices for definitions, so that captured output holds only shown text and
    // what actions print. Tests that check the notices themselves don't call it.
    void quiet() {
        nullsession->mesvar[MSG_SUBSTITUTE] = false;
        nullsession->mesvar[MSG_ACTION] = false;
        nullsession->mesvar[MSG_HIGHLIGHT] = false;
        nullsession->mesvar[MSG_VARIABLE] = false;
    }
    // do_all_sub rewrites its buffer in place and the result may be longer than the input, so the
    // text is copied into a full-size buffer first.
    static std::string apply(const char *text) {
        char line[BUFFER_SIZE];
        str_copy(line, text, BUFFER_SIZE);
        do_all_sub(line, nullsession);
        return line;
    }
    // Capture is cleared first, so the result is what this one line caused: the output of any
    // action it fired, then the line itself. An empty string means the line was hidden.
    static std::string shown(const char *text) {
        unit::captured().clear();
        zorvek_puts1(text, nullsession);
        return unit::captured();
    }
};

TEST_F(Substitutes, RewritingLines) {
    // The {b} row is defined before the {a} row, yet a becomes b and then c, so the outcome
    // doesn't follow the order of definition. A trailing %1 takes the rest of the line, which is
    // why "x1 x2" gives one Z. The empty gag pattern hits a line with text but leaves an empty
    // line empty.
    const struct {
        std::vector<const char *> definitions;
        const char *line;
        const char *result;
    } cases[] = {
        {{"#substitute {orc} {ORC}"}, "orc hits orc", "ORC hits ORC"},
        {{"#substitute {^orc} {ORC}"}, "orc hits orc", "ORC hits orc"},
        {{"#substitute {%1 hits you} {%1 HITS YOU}"},
         "The orc hits you hard",
         "The orc HITS YOU hard"},
        {{"#substitute {b} {c}", "#substitute {a} {b}"}, "a", "c"},
        {{"#gag {an}", "#substitute {orc} {ORC}"}, "an orc", "-gag-"},
        {{"#gag {}"}, "anything", "-gag-"},
        {{"#gag {}"}, "", ""},
        {{"#substitute {} {>> }"}, "hello", ">> hello"},
        {{"#variable {x} {Y}", "#substitute {a} {$x}"}, "a-a", "Y-Y"},
        {{"#substitute {%1 says %2} {%2 <- %1}"}, "Bob says hi", "hi <- Bob"},
        {{"#substitute {<%1>} {[%1]}"}, "<a> and <b>!", "[a] and [b]!"},
        {{"#substitute {x%1} {Z}"}, "x1 x2", "Z"},
        {{"#substitute {nothing} {Z}"}, "orc", "orc"},
    };
    quiet();
    for (const auto &c : cases) {
        // Each row starts with no substitutes, gags or variables; otherwise the empty patterns of
        // earlier rows would match every later line.
        run("#unsubstitute {*};#unvariable {*}");
        for (const char *d : c.definitions)
            run(d);
        EXPECT_EQ(apply(c.line), c.result) << c.definitions.back() << " on " << c.line;
    }
}

TEST_F(Substitutes, RewritingFollowsChangesOfTheList) {
    // after each change the first line checks every entry, and the next goes by what it learnt
    const struct {
        const char *change;
        const char *line;
        const char *result;
    } steps[] = {
        {"#substitute {orc} {ORC}", "an orc", "an ORC"},
        {"#substitute {orc} {Orc}", "an orc", "an Orc"},
        {"#unsubstitute {orc};#substitute {elf} {ELF}", "an orc elf", "an orc ELF"},
        {"#gag {elf}", "an orc elf", "-gag-"},
        {"#ungag {elf}", "an orc elf", "an orc elf"},
        {"#substitute {o} {0}", "an orc", "an 0rc"},
        {"#unsubstitute {*};#substitute {a} {b};#substitute {b} {c}", "a", "c"},
    };
    quiet();
    for (const auto &s : steps) {
        run(s.change);
        // "--" matches none of the patterns, so this pass goes over the list without rewriting
        // anything.
        EXPECT_EQ(apply("--"), "--");
        EXPECT_EQ(apply(s.line), s.result) << s.change;
        // The same line once more, so a rewrite that has just happened must not alter the next
        // one.
        EXPECT_EQ(apply(s.line), s.result) << s.change << " (again)";
    }
}

TEST_F(Substitutes, AntisubstitutesFollowChangesOfTheList) {
    quiet();
    run("#antisubstitute {safe}");
    for (int scan = 0; scan < 2; scan++) {
        EXPECT_TRUE(do_one_antisub("a safe orc", nullsession));
        EXPECT_FALSE(do_one_antisub("a sure orc", nullsession));
    }
    // One pattern goes and another comes, so the list holds one entry before and after. Anything
    // remembered about the old list has to be dropped although its length is the same.
    run("#unantisubstitute {safe};#antisubstitute {sure}");
    for (int scan = 0; scan < 2; scan++) {
        EXPECT_FALSE(do_one_antisub("a safe orc", nullsession));
        EXPECT_TRUE(do_one_antisub("a sure orc", nullsession));
    }
}

TEST_F(Substitutes, ARewrittenLineIsCutAt4095Characters) {
    quiet();
    run(("#substitute {a} {" + std::string(3000, 'r') + "}").c_str());
    std::string out = apply("aa");
    // Both letters match, which would give 6000 characters: the first replacement fits whole and
    // the second stops after 1095.
    EXPECT_EQ(out, std::string(MAX_TEXT, 'r'));
    EXPECT_EQ(pvars, nullptr) << "the capture set is restored";
}

// The cut takes whole characters, and nothing from after the cut fills the byte or two that
// a split character would have taken: the line stays the start of the full result.
TEST_F(Substitutes, TheCutOfARewrittenLineKeepsWholeCharacters) {
    quiet();
    // Characters of two, three and four bytes in UTF-8. Each replacement comes to exactly 3000
    // bytes, so one fits in the line and the second has to be cut.
    for (const std::string unit : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        std::string replacement;
        while (replacement.size() + unit.size() <= 3000)
            replacement += unit;
        // The pattern is the same on every round, so the new replacement takes the place of the
        // old one and no cleanup is needed.
        run(("#substitute {a} {" + replacement + "}").c_str());
        // The extra byte shifts where the limit falls. Two-byte characters fill 4094 bytes without
        // it and all 4095 with it; three-byte ones fill 4095 without it and 4093 with it.
        for (const std::string before : {"", "x"}) {
            SCOPED_TRACE(std::to_string(unit.size()) + " bytes after " +
                         std::to_string(before.size()));
            std::string whole = before;
            while (whole.size() + unit.size() <= static_cast<size_t>(MAX_TEXT))
                whole += unit;
            // The z after the matches is what could wrongly slip into a leftover byte, for
            // instance the one free after 4094.
            EXPECT_EQ(apply((before + "aaz").c_str()), whole);
        }
    }
}

TEST_F(Substitutes, MessagesAndListings) {
    // Both counters are global, so they are zeroed to make the totals checked below depend on this
    // test alone.
    subnum = antisubnum = 0;
    // The steps share one list and must stay in order. Gags live among the substitutes with -gag-
    // as their replacement: #substitute lists them and #unsubstitute removes them, while #ungag
    // refuses an entry that is an ordinary substitute.
    const std::pair<const char *, const char *> steps[] = {
        {"#substitute {orc} {ORC}", "#Ok. {ORC} now replaces {orc}.\n"},
        {"#gag {elf}", "#Ok. {elf} is now gagged.\n"},
        {"#substitute", "#THESE SUBSTITUTES HAVE BEEN DEFINED:\n~7~{elf~7~}={-gag-~7~}\n"
                        "~7~{orc~7~}={ORC~7~}\n"},
        {"#gag", "#THESE GAGS HAVE BEEN DEFINED:\n{elf~7~}\n"},
        {"#substitute {o*}", "#THESE SUBSTITUTES HAVE BEEN DEFINED:\n~7~{orc~7~}={ORC~7~}\n"},
        {"#substitute {zz}", "#THAT SUBSTITUTE IS NOT DEFINED.\n"},
        {"#ungag {orc}", "#THAT SUBSTITUTE (orc) IS NOT DEFINED.\n"},
        {"#ungag {*}", "#Ok. {elf} is no longer gagged.\n"},
        {"#gag {elf}", "#Ok. {elf} is now gagged.\n"},
        {"#unsubstitute {*}",
         "#Ok. {elf} is no longer gagged.\n#Ok. {orc} is no longer substituted.\n"},
        {"#substitute", "#NO SUBSTITUTES HAVE BEEN DEFINED.\n"},
        {"#gag", "#NO GAGS HAVE BEEN DEFINED.\n"},
        {"#unsubstitute {zz}", "#THAT SUBSTITUTE (zz) IS NOT DEFINED.\n"},
        {"#antisubstitute {safe}", "Ok. Any line with {safe} will not be subbed.\n"},
        {"#antisubstitute", "#THESE ANTISUBSTITUTES HAS BEEN DEFINED:\n~7~{safe~7~}={safe~7~}\n"},
        {"#unantisubstitute {s*}", "#Ok. Lines with {safe} will now be subbed.\n"},
        {"#unantisubstitute {s*}", "#THAT ANTISUBSTITUTE (s*) IS NOT DEFINED.\n"},
    };
    for (const auto &[line, want] : steps)
        EXPECT_EQ(run(line), want) << line;
    // The counter goes up with each definition and doesn't go down on removal: orc, elf and elf
    // again make 3, though the list is empty by now.
    EXPECT_EQ(subnum, 3);
    EXPECT_EQ(antisubnum, 1);

    unit::captured().clear();
    // #gag with one argument defines a gag, so the failed lookup in its gag wording is reached by
    // calling parse_sub directly.
    parse_sub("{zz}", true, nullsession);
    EXPECT_EQ(output(), "#THAT GAG IS NOT DEFINED.\n");

    nullsession->mesvar[MSG_SUBSTITUTE] = false;
    // The one switch silences definitions, removals, failed lookups and the notice for an empty
    // list alike.
    EXPECT_EQ(run("#substitute {a} {b};#gag {c};#substitute {zz};#unsubstitute {*};#gag"), "");
}

TEST_F(Substitutes, ARedefinitionReplacesTheEntry) {
    quiet();
    run("#substitute {orc} {ORC};#substitute {orc} {Orc};#gag {orc}");
    // A gag and a substitute with the same pattern share one entry, so the last of the three
    // definitions wins.
    EXPECT_EQ(count_list(nullsession->subs), 1);
    EXPECT_EQ(apply("an orc"), "-gag-");
}

TEST_F(Substitutes, AntisubstitutesProtectLinesFromSubstitutesAndGags) {
    quiet();
    run("#antisubstitute {safe};#gag {orc};#substitute {elf} {ELF}");
    EXPECT_TRUE(do_one_antisub("a safe orc", nullsession));
    EXPECT_FALSE(do_one_antisub("an orc", nullsession));
    // Without the antisubstitute this line would be gagged for its orc, and its elf would be
    // rewritten.
    EXPECT_EQ(shown("a safe orc and elf"), "a safe orc and elf\n");
    EXPECT_EQ(shown("an orc"), "");
    EXPECT_EQ(shown("an elf"), "an ELF\n");
}

TEST_F(Substitutes, ShownTextFollowsPresubTogglesubsAndIgnore) {
    quiet();
    run("#substitute {orc} {ORC};#highlight {red} {ORC}");
    run("#action {ORC} {#showme action saw ORC};#action {orc} {#showme action saw orc}");
    // By default actions see the line as it came, so only {orc} fires. The highlight is made for
    // ORC and still applies, so it works on the substituted text.
    EXPECT_EQ(shown("an orc"), "action saw orc\nan ~4~ORC~-1~\n");
    nullsession->presub = true;
    // With presub on, actions get the substituted line and the other action fires; what is shown
    // stays the same.
    EXPECT_EQ(shown("an orc"), "action saw ORC\nan ~4~ORC~-1~\n");
    nullsession->togglesubs = true;
    // togglesubs stops the substitution even while presub is on, so the actions see orc again and
    // the highlight finds no ORC.
    EXPECT_EQ(shown("an orc"), "action saw orc\nan orc\n");
    nullsession->ignore = true;
    // ignore keeps the actions from firing, and the line is still shown.
    EXPECT_EQ(shown("an orc"), "an orc\n");
    nullsession->togglesubs = false;
    nullsession->presub = false;
    EXPECT_EQ(shown("an orc"), "an ~4~ORC~-1~\n");
}

TEST_F(Substitutes, AGaggedLineStaysHiddenWhateverTheHighlights) {
    quiet();
    // The highlight pattern occurs inside the -gag- marker itself. Were the marker coloured before
    // the check for it, the line would no longer read as gagged and would appear.
    run("#gag {x};#highlight {red} {gag}");
    EXPECT_EQ(shown("x marks"), "");
    nullsession->presub = true;
    run("#action {-gag-} {#showme action saw the marker}");
    // With presub on the marker is what actions see, so one can fire on a gagged line that stays
    // hidden.
    EXPECT_EQ(shown("x marks"), "action saw the marker\n");
}

TEST_F(Substitutes, DosubstitutesStoresTheResult) {
    run("#substitute {orc} {ORC}");
    EXPECT_EQ(run("#dosubstitutes {v} {an orc}"), "#Ok. $v is now set to {an ORC}.\n");
    EXPECT_EQ(run("#dosubstitutes {v}"), "#Syntax: #dosubstitutes <var> <text>\n");
    EXPECT_EQ(run("#dosubstitutes"), "#Syntax: #dosubstitutes <var> <text>\n");
    // The two refused calls in between leave the stored value alone, including the one that names
    // v but gives no text.
    EXPECT_STREQ(get_hash(nullsession->myvars, "v"), "an ORC");
}

} // namespace
