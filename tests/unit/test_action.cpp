// The trigger matcher (captures, anchors, stored-pattern variables), the action scan with
// priorities and deferred deletion, the nesting limit across nested scans, #match and its
// inline form.
#include "scripting_support.h"
#include "unit_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// ---- the matcher ----

struct capture {
    // An index from 0 to 9 into var_ptr and var_len, which hold the capture for the marker with
    // the same digit.
    int slot;
    const char *text;
};

// When matches is false the loop skips the position and capture checks, so start, end and captures
// are only fillers in those rows.
struct match_case {
    const char *pattern;
    const char *line;
    // Handed straight to the matcher. With it set, "^Bob" fails even at the first character of the
    // line, while the unanchored "you" still matches at 0.
    bool inside;
    bool matches;
    int start;                     // match_start - line
    int end;                       // match_end - line
    std::vector<capture> captures; // every other marker must be absent (length -1)
};

class Matcher : public unit::client_test {};

// check_a_action reports through globals: match_start and match_end point into the line it was
// given, and var_ptr and var_len describe the captures. Each row must therefore be checked before
// the next call overwrites them.
TEST_F(Matcher, CapturesAnchorsAndSpans) {
    // A capture ends where the literal text after it is first found: "hp %1/%2 mp" on "hp 10/20 mp
    // 5" gives "10" and "20" and ends at 11, before " 5". Of two adjacent markers the first gets
    // nothing and the second the rest, and a marker used twice keeps its later text. A '$' anchors
    // only at the end of the pattern, so "a$b" is literal, and "%1$" needs a real dollar: on "cost
    // $5" it captures "cost " and ends at 6.
    const match_case cases[] = {
        {"%1 tells you %2", "Bob tells you hi", false, true, 0, 16, {{1, "Bob"}, {2, "hi"}}},
        {"tells", "Bob tells you", false, true, 4, 9, {}},
        {"^tells", "Bob tells you", false, false, 0, 0, {}},
        {"^Bob", "Bob tells you", false, true, 0, 3, {}},
        {"^Bob", "Bob tells you", true, false, 0, 0, {}},
        {"you", "you and you", true, true, 0, 3, {}},
        {"you$", "tell you", false, true, 5, 8, {}},
        {"you$", "you there", false, false, 0, 0, {}},
        {"%1$", "cost $5", false, true, 0, 6, {{1, "cost "}}},
        {"%1$", "cost 5", false, false, 0, 0, {}},
        {"a$b", "xa$by", false, true, 1, 4, {}},
        {"a%1b", "ab", false, true, 0, 2, {{1, ""}}},
        {"a%1", "a", false, true, 0, 1, {{1, ""}}},
        {"%1%2", "xy", false, true, 0, 2, {{1, ""}, {2, "xy"}}},
        {"x", "", false, false, 0, 0, {}},
        {"", "", false, false, 0, 0, {}},
        {"", "abc", false, true, 0, 0, {}},
        {"^", "", false, true, 0, 0, {}},
        {"^", "abc", false, true, 0, 0, {}},
        {"%2 and %1", "a and b", false, true, 0, 7, {{2, "a"}, {1, "b"}}},
        {"%1 %1", "a b", false, true, 0, 3, {{1, "b"}}},
        {"100%", "it is 100% sure", false, true, 6, 10, {}},
        {"%%1", "%abc", false, true, 0, 4, {{1, "abc"}}},
        {"hp %1/%2 mp", "hp 10/20 mp 5", false, true, 0, 11, {{1, "10"}, {2, "20"}}},
        {"%1 foo", "bar baz", false, false, 0, 0, {}},
        {"orc", "an orc hits", false, true, 3, 6, {}},
        {"%0", "whole line", false, true, 0, 10, {{0, "whole line"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.line);
        // An assertion that stops the test, because everything below reads the globals this call
        // has just set, and they are compared only after a match.
        ASSERT_EQ(check_a_action(c.line, c.pattern, c.inside, nullsession), c.matches);
        if (!c.matches) continue;
        EXPECT_EQ(match_start - c.line, c.start);
        EXPECT_EQ(match_end - c.line, c.end);
        // All ten slots are visited, not just the listed ones, so a capture that should not be
        // there fails the test as well.
        for (int i = 0; i < 10; i++) {
            const char *want = nullptr;
            for (const auto &cap : c.captures)
                if (cap.slot == i) want = cap.text;
            if (!want) {
                EXPECT_EQ(var_len[i], -1) << "slot " << i;
                continue;
            }
            // Must hold before the cast below: a length of -1 turned into size_t would ask for an
            // enormous string.
            ASSERT_GE(var_len[i], 0) << "slot " << i;
            // The capture is a pointer and a length, not a terminated string, so the length has to
            // limit the copy.
            EXPECT_EQ(std::string(var_ptr[i], static_cast<size_t>(var_len[i])), want)
                << "slot " << i;
        }
    }
}

// The result is the number of characters matched before the pattern ends or reaches a marker, or
// -1 on a mismatch: "ab%1x" on "ab" gives 2 without looking at the x. A final '$' accepts the end
// of the text and adds nothing, but also matches a real dollar. A '%' with no digit after it is an
// ordinary character, so "a%" fails on "ab".
TEST(MatchAString, LiteralStretches) {
    const struct {
        const char *text, *pattern;
        int result;
    } cases[] = {
        {"abc", "ab", 2},   {"abc", "abd", -1}, {"ab", "abc", -1}, {"ab", "ab$", 2},
        {"ab", "ab%1x", 2}, {"x", "", 0},       {"", "$", 0},      {"", "x", -1},
        {"a$", "a$", 2},    {"ab", "a%", -1},   {"a%", "a%", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match_a_string(c.text, c.pattern), c.result) << c.text << " / " << c.pattern;
}

// The pattern text stays the same throughout; only the variable changes. Its value must be looked
// up on each match, not fixed when the pattern is first used.
TEST_F(Matcher, StoredPatternTakesVariableValuesAtMatchTime) {
    set_hash(nullsession->myvars, "who", "Bob");
    EXPECT_TRUE(check_a_action("Bob says hi", "$who says %1", false, nullsession));
    EXPECT_EQ(std::string(var_ptr[1], static_cast<size_t>(var_len[1])), "hi");
    // This assignment alone turns the match into a failure, because the pattern now stands for
    // "Ann says %1".
    set_hash(nullsession->myvars, "who", "Ann");
    EXPECT_FALSE(check_a_action("Bob says hi", "$who says %1", false, nullsession));
    // an escaped dollar is a literal one, and an unknown variable stays as typed
    EXPECT_TRUE(check_a_action("pay $5", "\\$5", false, nullsession));
    EXPECT_TRUE(check_a_action("costs $nothing", "$nothing", false, nullsession));
}

// The slots are filled with a known word first, so that a failed match which wrote to any of them
// would show. After a successful match the old words must not survive either: markers missing from
// the pattern leave empty strings, not "keep".
TEST_F(Matcher, CheckOneActionCopiesSlotsOnlyOnSuccess) {
    pvars_t slots;
    for (int i = 0; i < 10; i++)
        str_copy(slots[i], "keep", BUFFER_SIZE);
    EXPECT_FALSE(check_one_action("nothing here", "%1 says %2", &slots, false, nullsession));
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(slots[i], "keep");
    EXPECT_TRUE(check_one_action("Bob says hi", "%1 says %2", &slots, false, nullsession));
    EXPECT_STREQ(slots[0], "");
    EXPECT_STREQ(slots[1], "Bob");
    EXPECT_STREQ(slots[2], "hi");
    EXPECT_STREQ(slots[3], "");
}

// ---- actions ----

class Actions : public unit::client_test {
  protected:
    // Switches off the notices about defining and removing actions, so that most tests see only
    // what the fired commands print. Tests about the notices switch the flag on again themselves.
    void SetUp() override {
        client_test::SetUp();
        nullsession->mesvar[MSG_ACTION] = false;
    }
    static int count(const std::string &text, const std::string &needle) {
        int n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
            n++;
        return n;
    }
};

// The steps share one session and build on each other, so their order matters: the listings show
// what earlier lines defined, and the last listing is empty because of the removals before it.
TEST_F(Actions, MessagesListingsAndErrors) {
    nullsession->mesvar[MSG_ACTION] = true;
    // An action given without a priority gets 5, and listings go by priority, so {3} comes before
    // {5}. A bare #action prints a header even when nothing is defined, whereas a pattern prints
    // just the matching entries or a message that there are none. Actions and prompt actions are
    // separate lists: "#unaction {*}" leaves HP:%1 in place for the later #unpromptaction.
    const std::pair<const char *, const char *> steps[] = {
        {"#action {%1 hits} {#showme ouch} {3}",
         "#Ok. {%1 hits} now triggers {#showme ouch} @ {3}\n"},
        {"#action {bye} {#showme bye}", "#Ok. {bye} now triggers {#showme bye} @ {5}\n"},
        {"#promptaction {HP:%1} {#showme hp}", "#Ok. {HP:%1} now triggers {#showme hp} @ {5}\n"},
        {"#action", "#Defined actions:\n~7~{%1 hits~7~}={#showme ouch~7~} @ {3}\n"
                    "~7~{bye~7~}={#showme bye~7~} @ {5}\n"},
        {"#action {b*}", "~7~{bye~7~}={#showme bye~7~} @ {5}\n"},
        {"#action {zz*}", "#That action (zz*) is not defined.\n"},
        {"#promptaction {}", "#Defined prompts:\n~7~{HP:%1~7~}={#showme hp~7~} @ {5}\n"},
        {"#promptaction {zz}", "#That promptaction (zz) is not defined.\n"},
        {"#unaction", "#Syntax: #unaction <pattern>\n"},
        {"#unpromptaction", "#Syntax: #unpromptaction <pattern>\n"},
        {"#unaction {nothing}", "#No match(es) found for {nothing}\n"},
        {"#unaction {*}",
         "#Ok. {%1 hits} is no longer an action.\n#Ok. {bye} is no longer an action.\n"},
        {"#unpromptaction {HP*}", "#Ok. {HP:%1} is no longer a promptaction.\n"},
        {"#action", "#Defined actions:\n"},
    };
    for (const auto &[line, want] : steps)
        EXPECT_EQ(run(line), want) << line;
}

// The flag covers the "not defined" and "no match" notices as well as the confirmations, so
// scripts can remove something that may not exist without printing anything.
TEST_F(Actions, QuietWhenActionMessagesAreOff) {
    EXPECT_EQ(run("#action {a} {b}"), "");
    EXPECT_EQ(run("#action {zz}"), "");
    EXPECT_EQ(run("#unaction {zz}"), "");
    EXPECT_EQ(run("#unaction {a}"), "");
    EXPECT_EQ(run("#unaction"), "#Syntax: #unaction <pattern>\n"); // errors always show
}

// The counter is a global that earlier tests may have raised, so it starts from zero here. The
// second definition of {a} replaces the first but still counts, giving 2 with only one action in
// the list; the prompt action adds nothing.
TEST_F(Actions, CountsActionDefinitionsOnly) {
    acnum = 0;
    run("#action {a} {b};#action {a} {c};#promptaction {p} {q}");
    EXPECT_EQ(acnum, 2);
}

// The entry {a} starts ahead of {b} at priority 5. Defining it again with 9 removes the old entry
// and inserts the new one behind {b}, so the list still holds two entries.
TEST_F(Actions, RedefiningReplacesAndMovesWithThePriority) {
    run("#action {a} {one} {5};#action {b} {two} {5};#action {a} {three} {9}");
    EXPECT_EQ(run("#action"), "#Defined actions:\n~7~{b~7~}={two~7~} @ {5}\n"
                              "~7~{a~7~}={three~7~} @ {9}\n");
    EXPECT_EQ(count_list(nullsession->actions), 2);
}

// Definition order does not decide here: the action defined second has priority 1 and fires before
// the one with the default 5. Each command gets the captures of its own pattern, which is why
// "first" can print Bob and hi.
TEST_F(Actions, AllMatchingActionsFireInPriorityOrderWithTheirCaptures) {
    run("#action {says} {#showme second};#action {%1 says %2} {#showme first %1/%2} {1}");
    run("#action {nomatch} {#showme never}");
    EXPECT_EQ(run("#doactions {Bob says hi}"), "first Bob/hi\nsecond\n");
    // the captures are gone after the scan
    EXPECT_EQ(run("#showme {%1}"), "%1\n");
}

// The notice shows the command after both %1 and $w have been replaced, in other words exactly
// what is about to run, and it comes before the output of that command.
TEST_F(Actions, ShowsWhatRunsOnlyForTheActiveSession) {
    nullsession->mesvar[MSG_ACTION] = true;
    run("#action {%1 says %2} {#showme %1 said $w}");
    set_hash(nullsession->myvars, "w", "it");
    EXPECT_EQ(run("#doactions {Bob says hi}"), "[ACTION: #showme Bob said it]\nBob said it\n");
    run("#promptaction {HP:%1} {#showme hp %1}");
    EXPECT_EQ(run("#dopromptactions {HP:10}"), "[PROMPT-ACTION: #showme hp 10]\nhp 10\n");

    // A second session that is not the active one. Its message flag is on, so silence below cannot
    // be explained by the flag being off.
    session *other = scripting::add_session("other");
    other->mesvar[MSG_ACTION] = true;
    // Inserted straight into the list instead of through #action, because commands given to run()
    // act on the active session.
    insertnode_list(other->actions, "ping", "#nope", "5", PRIORITY);
    unit::captured().clear();
    check_all_actions("ping", other);
    EXPECT_EQ(unit::captured(), "");
    scripting::remove_session(other);
}

// The actions see a client message before it is displayed, so the output of the fired command
// comes out above the line that triggered it.
TEST_F(Actions, ClientMessagesPassThroughTheActions) {
    run("#action {^You feel %1} {#showme [felt %1]}");
    unit::captured().clear();
    zorvek_puts("You feel better", nullsession);
    EXPECT_EQ(unit::captured(), "[felt better]\nYou feel better\n");
    unit::captured().clear();
    zorvek_puts("You feel better", nullptr); // a message to no session runs no actions
    EXPECT_EQ(unit::captured(), "You feel better\n");
}

// The line "boom!" contains "boom", so both actions match. The first one unlists itself and the
// #action inside it no longer shows it, yet the rest of its command still runs to "done". The
// entry is only marked while the scan is using it, and freed when the scan ends.
TEST_F(Actions, AnActionRemovingItselfFiresFullyOnce) {
    run("#action {boom} {#unaction boom;#action;#showme done} {1}");
    run("#action {boom!} {#showme later} {2}");
    EXPECT_EQ(run("#doactions {boom!}"),
              "#Defined actions:\n~7~{boom!~7~}={#showme later~7~} @ {2}\ndone\nlater\n");
    EXPECT_EQ(count_list(nullsession->actions), 1) << "the marked entry is purged after the scan";
    // Both globals must be back at zero after the scan, or the next scan would start with the
    // state of this one.
    EXPECT_EQ(deletedActions, 0);
    EXPECT_EQ(inActions, 0);
}

// "hit" contains "hi", so the new action matches the same line. Its priority 9 puts it behind the
// running entry at 1, where the scan has yet to arrive; that is why "late" follows "first".
TEST_F(Actions, AnActionDefinedBehindTheCurrentOneFiresForTheSameLine) {
    run("#action {hit} {#action {hi} {#showme late} {9};#showme first} {1}");
    EXPECT_EQ(run("#doactions {hit}"), "first\nlate\n");
}

// The replacement has the same pattern and priority and would print "bang" too, so a second "bang"
// would reveal that it had fired on the line that created it.
TEST_F(Actions, AnActionRedefiningItselfDoesNotFireAgainForTheSameLine) {
    run("#action {boom} {#showme bang;#action {boom} {#showme bang;#action {boom} {x}}}");
    EXPECT_EQ(run("#doactions {boom}"), "bang\n");
    EXPECT_EQ(count_list(nullsession->actions), 1);
    // moving itself to a later priority is a new place in the list: it fires there once
    run("#unaction {*};#action {go} {#showme one;#action {go} {#showme two} {7}}");
    EXPECT_EQ(run("#doactions {go}"), "one\ntwo\n");
    EXPECT_EQ(count_list(nullsession->actions), 1);
}

// The action marks itself as deleted and then starts a scan inside its own command. If the end of
// that inner scan purged the list, the outer scan would go on with a freed entry. "after" shows
// that the rest of the command still runs, and the final count of one shows that the purge did
// happen at the end.
TEST_F(Actions, NestedScansPurgeOnlyWhenTheOutermostEnds) {
    run("#action {go} {#unaction go;#doactions inner;#showme after} {1}");
    run("#action {inner} {#showme inner} {2}");
    EXPECT_EQ(run("#doactions go"), "inner\nafter\n");
    EXPECT_EQ(count_list(nullsession->actions), 1);
}

// Each firing starts two more scans of the same line, so without a limit this would never end, and
// a limit that only stopped single branches would leave a doubling number of calls to unwind.
// Exactly one error line is expected for the whole tree.
TEST_F(Actions, TriggersThatTriggerEachOtherStopAtTheNestingLimit) {
    run("#action {^boom$} {#doactions boom;#doactions boom}");
    std::string out = run("#doactions boom");
    EXPECT_EQ(out, "#TOO DEEP RECURSION.\n");
    EXPECT_EQ(inActions, 0);

    // a scan at the top level (an incoming line) resets the counter when it is done
    unit::captured().clear();
    // Set by hand so that the zero checked after the scan can only come from the scan's own reset,
    // not from a value left by the run above.
    recursion = 0;
    check_all_actions("boom", nullsession);
    EXPECT_EQ(unit::captured(), "#TOO DEEP RECURSION.\n");
    EXPECT_EQ(recursion, 0);

    // a scan nested in a command line leaves the counter to that line
    run("#unaction {*};#action {ping} {#showme pong}");
    unit::captured().clear();
    recursion = 0;
    parse_input("#doactions ping;#showme still here", false, nullsession);
    EXPECT_EQ(unit::captured(), "pong\nstill here\n");
    EXPECT_EQ(recursion, 0);
}

// Both patterns match "x", the second with an empty capture. They are written differently because
// defining the same pattern again would replace the first action instead of adding another.
TEST_F(Actions, AFailingCommandDoesNotStopTheScan) {
    run("#action {x} {#nosuch} {1};#action {%1x} {#showme next} {2}");
    EXPECT_EQ(run("#doactions x"), "#UNKNOWN ZORVEK-COMMAND: [#nosuch]\nnext\n");
}

// What clearing all tables does to the action lists, from inside a fired command.
void clear_action_lists(const char *, session *ses) {
    // Each released list is replaced at once by a new empty one, so the session has valid lists
    // again when the command returns, although the running scan was started on the old one.
    release_action_list(ses->actions);
    ses->actions = init_list();
    release_action_list(ses->prompts);
    ses->prompts = init_list();
}

TEST_F(Actions, ClearingTheListsFromAFiredCommandEndsTheScanSafely) {
    // The command table is not part of the fixture and outlives the test, so the command is added
    // once per process even if this test is run repeatedly.
    static bool registered = false;
    if (!registered) {
        add_command("zzclearactions", clear_action_lists);
        registered = true;
    }
    // The rest of the command still runs after the lists are gone and prints "cleared". The second
    // action was in the released list, so the scan must stop without touching it, and "too late"
    // never appears.
    run("#action {x} {#zzclearactions;#showme cleared} {1}");
    run("#action {%1x} {#showme too late} {2}");
    EXPECT_EQ(run("#doactions x"), "cleared\n");
    EXPECT_EQ(count_list(nullsession->actions), 0);
    EXPECT_EQ(run("#doactions x"), "");
}

// The scan runs before the line is displayed, so #changeto replaces what is shown and #gagthis
// drops the line altogether. The parentheses come out empty because the pattern "orc" has no %0
// marker to fill. Typed outside an action there is no line to work on, and both commands report an
// error.
TEST_F(Actions, ChangetoAndGagthisWorkOnTheLineBeingShown) {
    run("#action {orc} {#changeto {an ORC (%0)}}");
    unit::captured().clear();
    zorvek_puts1("an orc", nullsession);
    EXPECT_EQ(unit::captured(), "an ORC ()\n");
    run("#unaction {*};#action {secret} {#gagthis}");
    unit::captured().clear();
    zorvek_puts1("the secret", nullsession);
    EXPECT_EQ(unit::captured(), "");
    EXPECT_EQ(run("#changeto {x}"),
              "#ERROR: #change is allowed only inside an action/promptaction\n");
    EXPECT_EQ(run("#gagthis"), "#ERROR: #gagthis is allowed only inside an action/promptaction\n");
}

// ---- scans over changing lists ----

// Scans a line that no test pattern matches. The first scan after a change checks every
// entry of the list; later ones go by what that scan learnt, until the next change.
void settle() {
    check_all_actions("\x01", nullsession);
    // Puts the depth counter back to zero, so that the command a test runs next does not start
    // with depth left by this scan.
    recursion = 0;
}

// The steps share one list and must run in this order. An empty change means that the step tests
// what a command fired in the step before left behind: {gone}, defined while "go beta gone" was
// scanned, must still fire on "beta gone", and {beta}, removed then, must stay silent.
TEST_F(Actions, ScansFollowChangesMadeBetweenAndDuringThem) {
    const struct {
        const char *change; // run from the keyboard, before the scans settle
        const char *line;
        const char *shown;
    } steps[] = {
        {"#action {alpha} {#showme a1}", "alpha", "a1\n"},
        {"#action {alpha} {#showme a2}", "alpha", "a2\n"},
        {"#unaction {alpha};#action {beta} {#showme b}", "alpha beta", "b\n"},
        // removed and defined by a fired command: the removed entry stays silent, the new one
        // behind the running entry fires
        {"#action {go} {#unaction {beta};#action {gone} {#showme new} {9}} {1}", "go beta gone",
         "new\n"},
        {"", "beta gone", "new\n"},
        // defined in front of the running entry: it fires from the next line on, and the
        // entries behind still fire once
        {"#unaction {*};#action {b} {#action {a} {#showme a} {1};#showme b};"
         "#action {c} {#showme c} {9}",
         "a b c", "b\nc\n"},
        {"", "a b c", "a\nb\nc\n"},
        {"#action {ping} {#showme old}", "ping", "old\n"},
        {"#killall;#action {ping} {#showme new}", "ping", "new\n"},
        // a pattern that is a single character
        {"#action {:} {#showme colon}", "a:b", "colon\n"},
    };
    for (const auto &s : steps) {
        run(s.change);
        // Uses up the full check on a line that matches nothing, so the line of the step is
        // scanned with what was learnt. A stale conclusion about the changed list would show up as
        // a missing or extra command.
        settle();
        EXPECT_EQ(run((std::string("#doactions {") + s.line + "}").c_str()), s.shown)
            << s.change << " then " << s.line;
    }
    EXPECT_EQ(inActions, 0);
    EXPECT_EQ(deletedActions, 0);
}

// All entries have the same priority and fire in the order they were defined. The space after the
// number keeps "t1 " from matching inside "t127 ", and it is also why the scanned line ends with a
// space. The numbers lie on both sides of 64 and 128 and include the last entry, and three scans
// cover the full check as well as the later ones.
TEST_F(Actions, LongListsFireTheSameEntriesInTheSameOrderOnEveryScan) {
    for (int i = 1; i <= 130; i++) {
        std::string n = std::to_string(i);
        run(("#action {t" + n + " %0} {#showme " + n + "}").c_str());
    }
    for (int scan = 0; scan < 3; scan++)
        EXPECT_EQ(run("#doactions {t1 t63 t64 t127 t128 t130 }"), "1\n63\n64\n127\n128\n130\n")
            << "scan " << scan;
}

// Changing a variable does not change the list, but it does change what "$who says %1" matches.
// With "Al" the line from Bob must stop matching and the one from Al must start, even after a
// settled scan.
TEST_F(Actions, PatternsWithVariablesTakeTheValuesOfTheMoment) {
    run("#action {$who says %1} {#showme heard %1};#action {you$} {#showme end}");
    const struct {
        const char *who, *line, *shown;
    } cases[] = {
        {"Bob", "Bob says hi", "heard hi\n"},
        {"Al", "Bob says hi", ""},
        {"Al", "Al says yo", "heard yo\n"},
        {"Al", "tell you", "end\n"},
    };
    for (const auto &c : cases) {
        set_hash(nullsession->myvars, "who", c.who);
        settle();
        EXPECT_EQ(run((std::string("#doactions {") + c.line + "}").c_str()), c.shown)
            << c.who << ": " << c.line;
    }
    // a final '$' names the variable with the empty name, when one exists
    set_hash(nullsession->myvars, "", "z");
    EXPECT_EQ(run("#doactions {tell you}"), "");
    EXPECT_EQ(run("#doactions {tell youz!}"), "end\n");
}

// The first action turns "alpha" into "omega" in the middle of the scan. The entry at 5 then
// matches the new text, while "alph" at 9 no longer finds the old one, although it would have
// matched the line as it arrived. The changed line is what gets displayed at the end.
TEST_F(Actions, LaterEntriesSeeTheLineAsAFiredCommandChangedIt) {
    run("#action {alpha} {#changeto {omega}} {1};#action {omega} {#showme saw omega} {5}");
    run("#action {alph} {#showme saw alpha} {9}");
    settle();
    unit::captured().clear();
    zorvek_puts1("alpha", nullsession);
    EXPECT_EQ(unit::captured(), "saw omega\nomega\n");
}

// ---- #match ----

TEST_F(Actions, MatchWithElseElifAndCruft) {
    // These two feed the cases with $l as the line and $unit inside the pattern, which show that
    // variables are replaced in both arguments.
    set_hash(nullsession->myvars, "l", "57 hp");
    set_hash(nullsession->myvars, "unit", "hp");
    // "#el" and a bare "#" are accepted as short forms of #else. When the match succeeds, the
    // whole else part is skipped, even an #elif whose condition is true. Leftover text is reported
    // only after the command has run, so "x" comes before the error. The captures last just for
    // the command: a later "#showme %1" prints the marker itself.
    const std::pair<const char *, const char *> cases[] = {
        {"#match {%1 hp} {57 hp} {#showme %1} #else {#showme none}", "57\n"},
        {"#match {%1 hp} {57 mp} {#showme %1} #else {#showme none}", "none\n"},
        {"#match {a} {b} {#showme x} #el {#showme y}", "y\n"},
        {"#match {a} {b} {#showme x} # {#showme y}", "y\n"},
        {"#match {a} {a} {#showme x} #else {#showme y}", "x\n"},
        {"#match {a} {a} {#showme x} #elif {1} {#showme y}", "x\n"},
        {"#match {a} {b} {#showme x}", ""},
        {"#match {a} {a} {#showme x} junk", "x\n#ERROR: cruft after #match: {junk}\n"},
        {"#match {%1 hp} {$l} {#showme %1}", "57\n"},
        {"#match {%1 $unit} {57 hp} {#showme %1}", "57\n"},
        {"#match {%1} {x} {#showme %1};#showme %1", "x\n%1\n"},
        {"#match {} {a} {x}",
         "#ERROR: valid syntax is: #match <pattern> <line> <command> [#else ...]\n"},
        {"#match {a} {a}",
         "#ERROR: valid syntax is: #match <pattern> <line> <command> [#else ...]\n"},
    };
    for (const auto &[line, want] : cases)
        EXPECT_EQ(run(line), want) << line;
}

// The inline form gives 1 or 0 and prints nothing for either. Bad syntax also gives 0, so only the
// message tells it from a failed match; the output is therefore checked to be empty before that
// case.
TEST_F(Actions, InlineMatch) {
    set_hash(nullsession->myvars, "l", "57 hp");
    EXPECT_EQ(match_inline("{%1 hp} {57 hp}", nullsession), 1);
    EXPECT_EQ(match_inline("{%1 hp} {$l}", nullsession), 1);
    EXPECT_EQ(match_inline("{^hp} {57 hp}", nullsession), 0);
    EXPECT_EQ(unit::captured(), "");
    EXPECT_EQ(match_inline("{} {57 hp}", nullsession), 0);
    EXPECT_EQ(unit::captured(), "#ERROR: valid syntax is: (#match <pattern> <line>)\n");
}

} // namespace
