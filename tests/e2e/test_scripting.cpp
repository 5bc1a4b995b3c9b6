// The scripting core through the real client on pipes: aliases with their argument slots,
// variables, actions fired by #doactions, #match and #grep, substitutes, gags and
// highlights with their listings, and the limits on nesting and on substituted length.
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vt::run_varnel;

namespace {

// Runs the lines and returns everything the client showed.
std::string session_of(const std::vector<std::string> &lines) {
    std::string input;
    // The lines are joined into one input and handed over in a single call, so a test cannot react
    // to output midway; whatever it wants to check must be set up by earlier lines.
    for (const auto &l : lines)
        input += l + "\n";
    auto r = run_varnel(input);
    // Checked here so that each test using the helper also demands a zero exit status and an empty
    // error stream. These must be EXPECT and not ASSERT, because the fatal googletest macros only
    // work in functions returning void.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Counts the places where needle starts. The search resumes one character after the last hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
int count(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        n++;
    return n;
}

TEST(Aliases, DefineListInvokeAndRemove) {
    // %1 and %2 lose their grouping braces while %0 keeps the arguments as typed. The body of sh
    // has no slot, so orc is appended to it; two has no slot either but drops fast. A pattern
    // lists its matches without the heading, and #unalias {s*} removes both s and sh but leaves
    // two.
    EXPECT_EQ(session_of({
                  "#alias {s} {#showme [%1] [%2] [%0]}",
                  "#alias {sh} {#showme}",
                  "#alias {two} {#showme a;#showme b}",
                  "#alias",
                  "#alias {t*}",
                  "#alias {x*}",
                  "s {hello there} friend",
                  "sh orc",
                  "two fast",
                  "#unalias {s*}",
                  "#unalias {nothing}",
                  "#alias",
              }),
              "#Ok. {s} aliases {#showme [%1] [%2] [%0]}.\n"
              "#Ok. {sh} aliases {#showme}.\n"
              "#Ok. {two} aliases {#showme a;#showme b}.\n"
              "#Defined aliases:\n"
              "{s}={#showme [%1] [%2] [%0]}\n"
              "{sh}={#showme}\n"
              "{two}={#showme a;#showme b}\n"
              "{two}={#showme a;#showme b}\n"
              "#No match(es) found for {x*}.\n"
              "[hello there] [friend] [{hello there} friend]\n"
              "orc\n"
              "a\n"
              "b\n"
              "#Ok. {s} is no longer an alias.\n"
              "#Ok. {sh} is no longer an alias.\n"
              "#No match(es) found for {nothing}\n"
              "#Defined aliases:\n"
              "{two}={#showme a;#showme b}\n");
}

TEST(Aliases, NamesWithSpaces) {
    // A name is cut at its first space: {a b} becomes a and is still defined, as the last line
    // proves by invoking it. { x} has nothing before the space, so it is refused outright.
    EXPECT_EQ(session_of({"#alias { x} {y}", "#alias {a b} {#showme ab}", "a"}),
              "#ERROR: aliases cannot contain spaces! Bad alias: { x}\n"
              "#ERROR: aliases cannot contain spaces! Bad alias: {a b}\n"
              "#Converted offending alias to {a}.\n"
              "#Ok. {a} aliases {#showme ab}.\n"
              "ab\n");
}

// A slot reference needs one more sign than the number of braces around it within the body: %1 at
// the top level, %%1 inside one pair. The alias p therefore writes {%%1}.
TEST(Aliases, ArgumentAppendRuleAndSlotReferences) {
    // Arguments are not appended when the body holds a semicolon (k shows an empty line) or a
    // percent sign (pct shows 100%). With {a;b}, %%1 in deep pastes a live separator: #showme gets
    // a, and b is run as a line of its own, which fails without a session. The $ forms in d and
    // deepd keep it one command. A backslash keeps %1 literal in lit.
    EXPECT_EQ(session_of({
                  "#alias {k} {#showme;}",
                  "#alias {pct} {#showme 100%}",
                  "#alias {d} {#showme $1}",
                  "#alias {p} {#showme {%%1}}",
                  "#alias {deep} {#match {x} {x} {#showme %%1}}",
                  "#alias {deepd} {#match {x} {x} {#showme $$1}}",
                  "#alias {lit} {#showme {\\%1 and %%1}}",
                  "k orc",
                  "pct orc",
                  "d {a;b}",
                  "p {a;b}",
                  "deep {a;b}",
                  "deepd {a;b}",
                  "lit orc",
              }),
              "#Ok. {k} aliases {#showme;}.\n"
              "#Ok. {pct} aliases {#showme 100%}.\n"
              "#Ok. {d} aliases {#showme $1}.\n"
              "#Ok. {p} aliases {#showme {%%1}}.\n"
              "#Ok. {deep} aliases {#match {x} {x} {#showme %%1}}.\n"
              "#Ok. {deepd} aliases {#match {x} {x} {#showme $$1}}.\n"
              "#Ok. {lit} aliases {#showme {\\%1 and %%1}}.\n"
              "\n"
              "100%\n"
              "ab\n"
              "a;b\n"
              "a\n"
              "#NO SESSION ACTIVE. USE THE #SESSION COMMAND TO START ONE.\n"
              "ab\n"
              "%1 and orc\n");
}

TEST(Aliases, AnAliasDefiningAnActionKeepsTheActionsOwnReferences) {
    // Calling guard with orc fills only %%1, which stands inside one pair of braces. The single %1
    // at that depth is left alone, so the action can fill it with troll when it fires.
    std::string out = session_of({
        "#alias {guard} {#action {%1 attacks} {#showme kill %%1 for %1}}",
        "guard orc",
        "#doactions {troll attacks}",
    });
    EXPECT_NE(out.find("#Ok. {%1 attacks} now triggers {#showme kill orc for %1} @ {5}\n"),
              std::string::npos)
        << out;
    // The leading newline ties the match to the start of a shown line, so the text cannot be found
    // inside the definition's reply or an echo of the fired command.
    EXPECT_NE(out.find("\nkill orc for troll\n"), std::string::npos) << out;
}

TEST(Aliases, RecursionStopsWithOneMessage) {
    // Each typed loop gives one message, not one per nesting level, and the second loop and
    // #showme prove that the depth is back to normal for the next line.
    EXPECT_EQ(session_of({"#alias {loop} {loop}", "loop", "loop", "#showme alive"}),
              "#Ok. {loop} aliases {loop}.\n"
              "#TOO DEEP RECURSION.\n"
              "#TOO DEEP RECURSION.\n"
              "alive\n");
}

TEST(Aliases, AppendedArgumentsTooLongDropTheCommand) {
    // the body's argument, a space and the typed arguments pass 4086 characters
    std::string arg(4083, 'x');
    // The body's abc, one space and 4083 characters make 4087, one more than fits.
    std::string out = session_of({"#alias {sh} {#showme abc}", "sh " + arg, "#showme next line"});
    const std::string message = "#ERROR: arguments too long in #showme abc " + arg;
    // The message is cut to 4093 characters and closed with ">". Its fixed part is 42 characters
    // long, so 4051 of the 4083 x's remain. Nothing of the command itself is shown, and the next
    // line runs normally.
    EXPECT_EQ(out, "#Ok. {sh} aliases {#showme abc}.\n" + message.substr(0, 4093) + ">\n" +
                       "next line\n");
}

TEST(Variables, SetSubstituteListAndRemove) {
    // Braces defer $ as they defer %: {$hp} stays as typed and {$$hp} gives 100. $hpx is read as a
    // longer, undefined name and left alone, while ${hp}x ends the name early. In ${hp_$who} the
    // inner variable goes first, giving hp_bob and then 55. #initvariable says nothing for hp
    // because it already has a value. The full listing is sorted by name, not by order of
    // definition.
    EXPECT_EQ(session_of({
                  "#variable {hp} {100}",
                  "#variable {who} {bob}",
                  "#variable {hp_bob} {55}",
                  "#showme $hp {$hp} {$$hp} $hpx ${hp}x ${hp_$who} $nosuch",
                  "#variable {hp}",
                  "#variable",
                  "#variable {zz}",
                  "#initvariable {hp} {1}",
                  "#initvariable {mp} {7}",
                  "#initvariable",
                  "#unvariable {hp*} {mp}",
                  "#unvariable {zz}",
                  "#showme [$SESSION] [$SESSIONS] [$LINE]",
              }),
              "#Ok. $hp is now set to {100}.\n"
              "#Ok. $who is now set to {bob}.\n"
              "#Ok. $hp_bob is now set to {55}.\n"
              "100 {$hp} {100} $hpx 100x 55 $nosuch\n"
              "{hp}={100}\n"
              "#THESE VARIABLES HAVE BEEN SET:\n"
              "{hp}={100}\n"
              "{hp_bob}={55}\n"
              "{who}={bob}\n"
              "#THAT VARIABLE IS NOT DEFINED.\n"
              "#Ok. $mp is now set to {7}.\n"
              "#Syntax: #initvar <var> <value>\n"
              "#Ok. $hp is no longer a variable.\n"
              "#Ok. $hp_bob is no longer a variable.\n"
              "#Ok. $mp is no longer a variable.\n"
              "#THAT VARIABLE (zz) IS NOT DEFINED.\n"
              "[main] [] [$LINE]\n");
}

TEST(Variables, ATooLongSubstitutionAbandonsTheRestOfTheLine) {
    std::string big(3000, 'v');
    // One copy of 3000 characters fits but two do not. The error abandons the second command after
    // the semicolon as well, so "same line" must not appear.
    std::string out = session_of({"#variable {big} {" + big + "}",
                                  "#showme $big$big;#showme same line", "#showme next line"});
    EXPECT_EQ(out, "#Ok. $big is now set to {" + big +
                       "}.\n"
                       "#ERROR: command+variables too long while substituting $big.\n"
                       "next line\n");
}

TEST(Actions, FireOnDoactionsInPriorityOrder) {
    // Both actions match the line, and the one with priority 1 runs before the one with the
    // default 5 without stopping it. The pattern says matches in the middle of the line. Prompt
    // actions are a separate set: #action does not list the HP one, and only #dopromptactions
    // fires it here.
    EXPECT_EQ(session_of({
                  "#action {%1 says %2} {#showme first %1} {1}",
                  "#action {says} {#showme second}",
                  "#promptaction {HP:%1>} {#showme hp is %1}",
                  "#action",
                  "#doactions {Bob says hi}",
                  "#dopromptactions {HP:57>}",
                  "#unaction {says}",
                  "#action {zz}",
                  "#unaction {zz}",
              }),
              "#Ok. {%1 says %2} now triggers {#showme first %1} @ {1}\n"
              "#Ok. {says} now triggers {#showme second} @ {5}\n"
              "#Ok. {HP:%1>} now triggers {#showme hp is %1} @ {5}\n"
              "#Defined actions:\n"
              "{%1 says %2}={#showme first %1} @ {1}\n"
              "{says}={#showme second} @ {5}\n"
              "[ACTION: #showme first Bob]\n"
              "first Bob\n"
              "[ACTION: #showme second]\n"
              "second\n"
              "[PROMPT-ACTION: #showme hp is 57]\n"
              "hp is 57\n"
              "#Ok. {says} is no longer an action.\n"
              "#That action (zz) is not defined.\n"
              "#No match(es) found for {zz}\n");
}

TEST(Actions, TriggersThatTriggerEachOtherStopAtTheNestingLimit) {
    // The action calls itself twice, so if only the innermost call were abandoned, the calls would
    // double at every level and the message would repeat. A count of one shows that reaching the
    // limit ends the whole tree.
    std::string out = session_of(
        {"#action {^boom$} {#doactions boom;#doactions boom}", "#doactions boom", "#showme alive"});
    EXPECT_EQ(count(out, "#TOO DEEP RECURSION.\n"), 1) << out.substr(0, 400);
    // The last six characters are exactly "alive" and its newline, so the client still takes
    // commands afterwards.
    EXPECT_EQ(out.substr(out.size() - 6), "alive\n");
}

TEST(Match, ElseCruftAndSyntax) {
    // Leftover text after the command is reported only once the command has run, so x comes before
    // the error. Without a command, nothing runs and the syntax is shown.
    EXPECT_EQ(session_of({
                  "#match {%1 hp} {57 hp} {#showme %1} #else {#showme none}",
                  "#match {%1 hp} {57 mp} {#showme %1} #else {#showme none}",
                  "#match {a} {a} {#showme x} junk",
                  "#match {a} {a}",
              }),
              "57\nnone\nx\n#ERROR: cruft after #match: {junk}\n"
              "#ERROR: valid syntax is: #match <pattern> <line> <command> [#else ...]\n");
}

TEST(Grep, CapturesElseAndInvalidExpressions) {
    // %0 is the matched text and %1 and %2 are the groups. An invalid expression is reported and
    // then treated as no match, so its #else branch runs.
    EXPECT_EQ(session_of({
                  "#grep {^([A-Za-z]+) says (.*)$} {Bob says hi} {#showme %1:%2:%0}",
                  "#grep {^[0-9]+$} {abc} {#showme digits} #else {#showme no digits}",
                  "#grep {(} {x} {#showme never} #else {#showme else after error}",
                  "#grep {a} {a} {#showme yes} more",
                  "#grep {a}",
              }),
              "Bob:hi:Bob says hi\n"
              "no digits\n"
              "#invalid regular expression: {(}\n"
              "else after error\n"
              "yes\n"
              "#ERROR: cruft after #grep: {more}\n"
              "#ERROR: valid syntax is: #grep <pattern> <line> <command> [#else ...]\n");
}

TEST(Substitutes, DefineApplyListAndRemove) {
    // #dosubstitutes stores its result in the named variable. Both occurrences of orc are replaced
    // in the first line, and two substitutes combine in the second. A gag is kept as a substitute
    // with the text -gag-, so it appears in both listings, yet #ungag {*} removes only spam.
    EXPECT_EQ(session_of({
                  "#substitute {orc} {ORC}",
                  "#substitute {%1 hits you} {%1 HITS YOU}",
                  "#gag {spam}",
                  "#antisubstitute {safe}",
                  "#dosubstitutes {a} {orc hits orc}",
                  "#dosubstitutes {b} {The orc hits you hard}",
                  "#dosubstitutes {c} {buy spam now}",
                  "#showme $a|$b|$c",
                  "#substitute",
                  "#gag",
                  "#ungag {*}",
                  "#unsubstitute {orc}",
                  "#unsubstitute {orc}",
                  "#antisubstitute",
              }),
              "#Ok. {ORC} now replaces {orc}.\n"
              "#Ok. {%1 HITS YOU} now replaces {%1 hits you}.\n"
              "#Ok. {spam} is now gagged.\n"
              "Ok. Any line with {safe} will not be subbed.\n"
              "#Ok. $a is now set to {ORC hits ORC}.\n"
              "#Ok. $b is now set to {The ORC HITS YOU hard}.\n"
              "#Ok. $c is now set to {-gag-}.\n"
              "ORC hits ORC|The ORC HITS YOU hard|-gag-\n"
              "#THESE SUBSTITUTES HAVE BEEN DEFINED:\n"
              "{%1 hits you}={%1 HITS YOU}\n"
              "{orc}={ORC}\n"
              "{spam}={-gag-}\n"
              "#THESE GAGS HAVE BEEN DEFINED:\n"
              "{spam}\n"
              "#Ok. {spam} is no longer gagged.\n"
              "#Ok. {orc} is no longer substituted.\n"
              "#THAT SUBSTITUTE (orc) IS NOT DEFINED.\n"
              "#THESE ANTISUBSTITUTES HAS BEEN DEFINED:\n"
              "{safe}={safe}\n");
}

TEST(Substitutes, ChangetoAndGagthisNeedALine) {
    // Typed directly, both commands have no received line to work on, so they answer with an
    // error.
    EXPECT_EQ(session_of({"#changeto {x}", "#gagthis"}),
              "#ERROR: #change is allowed only inside an action/promptaction\n"
              "#ERROR: #gagthis is allowed only inside an action/promptaction\n");
}

TEST(Highlights, DefineListRemoveAndTheColourTable) {
    // Highlights are listed in order of definition, unlike substitutes. A colour without a pattern
    // and an unknown colour get different errors. {*orc} matches both patterns, so the second
    // #unhighlight finds nothing left.
    std::string out = session_of({
        "#highlight {red} {orc}",
        "#highlight {light red} {big orc}",
        "#highlight",
        "#highlight {red}",
        "#highlight {pur} {x}",
        "#dohighlights {v} {a big orc}",
        "#unhighlight {*orc}",
        "#unhighlight {*orc}",
    });
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check.
    EXPECT_EQ(out.rfind("#Ok. {orc} is now highlighted red.\n"
                        "#Ok. {big orc} is now highlighted light red.\n"
                        "#THESE HIGHLIGHTS HAVE BEEN DEFINED:\n"
                        "{orc}={red}\n"
                        "{big orc}={light red}\n"
                        "#Highlight WHAT?\n"
                        "#Invalid highlighting color, valid colors are:\n",
                        0),
              0u)
        << out;
    // Only one row in the middle of the colour table is compared, which leaves the other rows free
    // to change.
    EXPECT_NE(
        out.find("\nblack,            blue,             green,            cyan,             \n"),
        std::string::npos);
    // Starting at the table's last row ties the replies that follow to it, in this order and with
    // nothing between them.
    EXPECT_NE(out.find("\nunderlined,       italic,           or 0..15:0..7:0..1\n"
                       "#Ok. $v is now set to {a big orc}.\n"
                       "Ok. {orc} is no longer red.\n"
                       "Ok. {big orc} is no longer light red.\n"
                       "#THAT HIGHLIGHT IS NOT DEFINED.\n"),
              std::string::npos)
        << out;
}

} // namespace
