// Expressions, lists, strings and time through the real client: #math and #if with their
// #elif/#else chains, the string and variable tests, every list command with #foreach,
// the string and clock commands.
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vt::run_options;
using vt::run_varnel;

namespace {

// One step of a test: what is typed and what must come back. expect_shown compares the shown text
// byte for byte, so a message's wording, its closing newline and an empty result all count.
struct shown_case {
    std::string input; // command lines, one or more
    std::string shown; // everything the client shows for them
};

// Typed as a command after each case. The client answers with the bare dashes on a line of their
// own, and expect_shown cuts the output at those lines.
const char SEPARATOR[] = "#showme ------";

// Runs all cases in one client (in UTC), one after the other, and checks what each
// showed. Cases run in order, so a case may use what an earlier one stored.
void expect_shown(const std::vector<shown_case> &cases) {
    std::string input;
    // The separator follows even a case that shows nothing, so such a case still gives a part, the
    // empty string, and the numbering stays in step.
    for (const auto &c : cases)
        input += c.input + "\n" + SEPARATOR + "\n";
    run_options opts;
    // #localtime and #ctime would otherwise give other values in another time zone.
    opts.env = {"TZ=UTC"};
    auto r = run_varnel(input, opts);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> parts;
    // Skips the 8 characters of "#showme ", which leaves the "------" line that the client prints.
    const std::string sep = std::string(SEPARATOR + 8) + "\n";
    size_t start = 0, at;
    // Each part is the text between two markers. Output after the last marker is not looked at,
    // and a case that itself showed "------" at a line's end would add a part and fail the count
    // below.
    while ((at = r.out.find(sep, start)) != std::string::npos) {
        parts.push_back(r.out.substr(start, at - start));
        start = at + sep.size();
    }
    // Must be fatal: with fewer parts than cases the loop below would index past the end of parts.
    // The whole output is printed, since one missing marker shifts every later part.
    ASSERT_EQ(parts.size(), cases.size()) << r.out;
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(parts[i], cases[i].shown) << cases[i].input;
}

// The confirmation the client shows when a command stores a result. An empty value appears as {},
// so storing nothing can be told from not storing at all.
std::string set(const std::string &var, const std::string &value) {
    return "#Ok. $" + var + " is now set to {" + value + "}.\n";
}

// A failed calculation still stores a value: 1/0 and an unknown inline command each show their
// error and then set x to 0. Arithmetic wraps at 32 bits, so 2147483647+1 becomes -2147483648. In
// the second case $hp is replaced first, giving 57*2-4 = 110.
TEST(Expressions, MathStoresValuesThatVariablesThenCarry) {
    expect_shown({
        {"#math x {2+3*4};#showme $x", set("x", "14") + "14\n"},
        {"#variable hp 57;#math x {$hp * 2 - 4}", set("hp", "57") + set("x", "110")},
        {"#math x {(#strlen {hello})+1}", set("x", "6")},
        {"#math x {1/0}", "#Error: Division by zero.\n" + set("x", "0")},
        {"#math x {(#foo)}", "#Unknown inline command [#foo]!\n" + set("x", "0")},
        {"#math x {2147483647+1}", set("x", "-2147483648")},
        {"#math x", "#Syntax: #math <variable> <expression>\n"},
        {"#math {} {1}", "#Syntax: #math <variable> <expression>\n"},
    });
}

// #el and a bare # both work as #else, and #eli as #elif, while an unrelated #foo or a second
// braced block after a false condition is silently ignored. The two bad conditions differ: an
// undefined variable shows its message and runs nothing, whereas unmatched parentheses count as
// false, so the #else branch runs after the error.
TEST(Expressions, IfRunsTheFirstBranchWhoseConditionHolds) {
    expect_shown({
        {"#if {1+1=2} {#showme yes} #else {#showme no}", "yes\n"},
        {"#if {0} {#showme a} #elif {1} {#showme b} #else {#showme c}", "b\n"},
        {"#if {0} {#showme a} #elif {0} {#showme b} #elif {2>1} {#showme c}", "c\n"},
        {"#if {0} {#showme a} #el {#showme c}", "c\n"},
        {"#if {0} {#showme a} # {#showme bare}", "bare\n"},
        {"#if {0} {#showme a} #eli {1} {#showme elif}", "elif\n"},
        {"#if {0} {#showme a} #foo {#showme b}", ""},
        {"#if {0} {#showme a} {#showme b}", ""},
        {"#if {0} {#showme a};#showme next", "next\n"},
        {"#if {1} #showme unbraced", "unbraced\n"},
        {"#variable hp 57;#if {$hp > 10} {#showme high}", set("hp", "57") + "high\n"},
        {"#if {$undefined} {#showme ran}", "#Undefined variable in {$undefined}.\n"},
        {"#if {(1} {#showme ran} #else {#showme else}",
         "#Unmatched parentheses error in {(1}.\nelse\n"},
        {"#if {1}", "#ERROR: valid syntax is: if <condition> <command> [#elif <condition> "
                    "<command>] [...] [#else <command>]\n"},
        {"#else {x}", "#ELSE WITHOUT IF.\n"},
    });
}

// #ifexists asks whether the variable is defined, not whether it has text: hp set to {} still
// exists. The case expecting "none" has to stay ahead of the one that defines hp, because both run
// in the same client.
TEST(Expressions, StringAndVariableTestsShareTheElseChain) {
    expect_shown({
        {"#strcmp {a} {a} {#showme x} #else {#showme y}", "x\n"},
        {"#strcmp {a} {b} {#showme x} #else {#showme y}", "y\n"},
        {"#ifstrequal {a b} {a b} {#showme same}", "same\n"},
        {"#strcmp {a} {b} {#showme x} #elif {1} {#showme elif}", "elif\n"},
        {"#strcmp {a} {b}", "#Syntax: #strcmp <a> <b> <command> [#else <command>]\n"},
        {"#ifexists {hp} {#showme x} #else {#showme none}", "none\n"},
        {"#variable {hp} {};#ifexists {hp} {#showme exists}", set("hp", "") + "exists\n"},
        {"#ifexists {hp}", "#Syntax: #ifexists <varname> <command> [#else <command>]\n"},
    });
}

// A trailing space adds an empty item, so {a b } has length 3 and {b a } sorts to {} a b.
// Positions start at 1, and #finditem gives 0 for no match. #getitem past the end empties the
// variable before its message, but index 0 stores nothing. #collate adds up neighbouring counts:
// in {a a b 2c c} the last two make 1+2 = 3c, and in {a 0b a 3 c} the 0b vanishes, so the two a's
// meet as 2a.
TEST(Lists, CommandsStoreTheirResults) {
    expect_shown({
        {"#listlength {n} {}", set("n", "0")},
        {"#listlength {n} {{a b} c}", set("n", "2")},
        {"#listlength {n} {a b }", set("n", "3")},
        {"#listlength", "#Error - Syntax: #listlength {dest var} {list}\n"},
        {"#finditem {n} {c*} {abc cde}", set("n", "2")},
        {"#finditem {n} {z} {a b}", set("n", "0")},
        {"#finditem {n} {*} {}", set("n", "1")},
        {"#getitem {x} {2} {a {b c} d}", set("x", "b c")},
        {"#getitem {x} {3} {a b}", set("x", "") + "#Item doesn't exist!\n"},
        {"#getitem {x} {0} {a}", "#Error getitem: index must be >0, got 0\n"},
        {"#getitem {x} {one} {a}",
         "#Error in #getitem - expected a _number_ as item number, got {one}.\n"},
        {"#getitem {x}", "#Error - Syntax: #getitem {destination variable} {item number} {list}\n"},
        {"#isatom {x} {a b}", set("x", "0")},
        {"#isatom {x} {}", set("x", "1")},
        {"#isatom", "#Syntax: #isatom <dest. var> <list>\n"},
        {"#deleteitems {x} {{a b} c {d e}} {c}", set("x", "{a b} {d e}")},
        {"#deleteitems {x} {ab ac b} {a*}", set("x", "b")},
        {"#sortlist {x} {b {a c} a}", set("x", "a {a c} b")},
        {"#sortlist {x} {b a }", set("x", "{} a b")},
        {"#collate {x} {a a b 2c c}", set("x", "2a b 3c")},
        {"#collate {x} {{x y} {x y}}", set("x", "2{x y}")},
        {"#collate {x} {a 0b a 3 c}", set("x", "2a c")},
        {"#expand {x} {2a b 3c}", set("x", "a a b c c c")},
        {"#expand {x} {0a b}", set("x", "b")},
        {"#expand {x} {2{a b}}", set("x", "{a b} {a b}")},
    });
}

// Without a size the head is one item and loses its braces: {a b} is stored as a b. With size 2
// the head is a list again and keeps them: {a b} c. A size beyond the end takes everything and
// leaves the tail empty. An empty variable name skips that half, but at least one name is
// required.
TEST(Lists, SplitlistCutsAHeadOfItems) {
    expect_shown({
        {"#splitlist {h} {t} {{a b} c d}", set("h", "a b") + set("t", "c d")},
        {"#splitlist {h} {t} {{a b} c d} {2}", set("h", "{a b} c") + set("t", "d")},
        {"#splitlist {h} {t} {{a b} c d} {0}", set("h", "") + set("t", "{a b} c d")},
        {"#splitlist {h} {t} {a b} {5}", set("h", "a b") + set("t", "")},
        {"#splitlist {} {t} {a b c}", set("t", "b c")},
        {"#splitlist {h} {t} {}", set("h", "") + set("t", "")},
        {"#splitlist {h} {t} {a} {x}",
         "#Error in #splitlist - head size has to be number>=0, got {x}.\n"},
        {"#splitlist {h} {t} {a} {-1}",
         "#Error in #splitlist - head size could not be negative, got {-1}.\n"},
        {"#splitlist {} {} {a}", "#Error - Syntax: #splitlist {head variable} {tail variable} "
                                 "{list} [{head size}]\n"},
    });
}

// Commands that mention no %0 or %1 get the item appended, hence "go north". %0 is the whole item
// and %1, %2 its parts, so c leaves %2 empty. In the nested case %0 belongs to the inner loop: the
// output is a b twice, not 1 and 2.
TEST(Lists, ForeachRunsItsCommandsOncePerItem) {
    expect_shown({
        {"#foreach {north east} {#showme go}", "go north\ngo east\n"},
        {"#foreach {{a b} c} {#showme %1-%2}", "a-b\nc-\n"},
        {"#foreach {x y} {#showme <%0>;#showme !}", "<x>\n!\n<y>\n!\n"},
        {"#forall {1 2} {#foreach {a b} {#showme %0}}", "a\nb\na\nb\n"},
        {"#foreach {} {#showme x}", ""},
        {"#foreach {a b} {}", "#SYNTAX: foreach {list} command\n"},
    });
}

// #strlen gives columns, not characters or bytes: the two wide characters in 中文 count 4, and a tab
// makes the result -1. #reverse moves whole characters, so multibyte text survives. #explode keeps
// empty fields, so {,a,} gives three items. The range {3,3} makes #random predictable.
TEST(Strings, CommandsStoreTheirResults) {
    expect_shown({
        {"#toupper {x} {straße}", set("x", "STRAßE")},
        {"#tolower {x} {ÉLAN Ω}", set("x", "élan ω")},
        {"#firstupper {x} {élan}", set("x", "Élan")},
        {"#firstlower {x} {ABC}", set("x", "aBC")},
        {"#toupper {x} {}", set("x", "")},
        {"#toupper", "#Syntax: #toupper <var> <text>\n"},
        {"#strlen {x} {a~7~b}", set("x", "5")},
        {"#strlen {x} {中文}", set("x", "4")},
        {"#strlen {x} {a\tb}", set("x", "-1")},
        {"#reverse {x} {ab中}", set("x", "中ba")},
        {"#reverse", "#Error - Syntax: #reverse {destination variable} {string}\n"},
        {"#explode {x} {,} {,a,}", set("x", "{} a {}")},
        {"#explode {x} {,} {a,b c,,d}", set("x", "a {b c} {} d")},
        {"#explode {x} {::} {a::b:c}", set("x", "a b:c")},
        {"#explode {x} {} {a}", "#Syntax: #explode <var> <delimiter> <text>\n"},
        {"#implode {x} {, } {a {b c} d}", set("x", "a, b c, d")},
        {"#implode {x} {-} {}", set("x", "")},
        {"#implode {x}", "#Syntax: #implode <var> <delimiter> <list>\n"},
        {"#random {x} {3,3}", set("x", "3")},
        {"#random {x} {1,5,7}", "#Wrong number of range arguments in #random: got {1,5,7}.\n"},
        {"#random {x} {1}", "#Wrong number of range arguments in #random: got {1}.\n"},
        {"#random {x} {-1,5}", "#Both arguments of range in #random should be >0, got -1,5.\n"},
        {"#random {x}", "#Syntax: #random <var> <low,high>\n"},
        {"#ctoi {x} {一千二百三十四}", set("x", "1234")},
        {"#ctoi {x}", "#Syntax: #ctoi <var> <text>\n"},
    });
}

// An empty variable name shows the value instead of storing it, and a bad length leaves the
// variable as it was. The #gmtime case is 86400+7200+5 seconds, which is 02:00:05 on 2 January
// 1970; it is shown as seconds, minutes, hours, then day, month, year, then weekday (5 is Friday),
// day of the year and the daylight saving flag.
TEST(Time, LengthsAndClockValues) {
    expect_shown({
        {"#time {x} {1d}", set("x", "86400")},
        {"#time {} {1h 30m}", "#5400.\n"},
        {"#variable x keep;#time {x} {1 fortnight};#showme $x",
         set("x", "keep") +
             "#time format should be: <#y[ears][, ] #w #d #h #m [and] #[s]> or just <#> of "
             "seconds.\n#got: {fortnight}.\nkeep\n"},
        {"#localtime {x} {0}", set("x", "00 00 00  01 01 1970  4 1 0")},
        {"#gmtime {} {1 day, 2 hours and 5s}", "#05 00 02  02 01 1970  5 2 0.\n"},
        {"#ctime {} {0}", "#Thu Jan  1 00:00:00 1970.\n"},
        {"#ctime {x} {-1}", set("x", "Wed Dec 31 23:59:59 1969")},
    });
}

TEST(Time, WithoutATimeTheClockIsNow) {
    run_options opts;
    opts.env = {"TZ=UTC"};
    // Read before the client starts, because the value is written into its input; together with
    // the later reading it brackets the client's own clock.
    time_t before = time(nullptr);
    auto r = run_varnel("#time {t}\n#math d {$t - " + std::to_string(before) + "}\n", opts);
    time_t after = time(nullptr);
    auto lines = vt::lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The line reads "#Ok. $d is now set to {N}.", so the number starts after the brace and stoi
    // stops at the closing one.
    int d = std::stoi(lines[1].substr(lines[1].find('{') + 1));
    EXPECT_GE(d, 0);
    // The client read its clock between the two readings here, so the bound grows with a slow run
    // instead of failing.
    EXPECT_LE(d, after - before);
}

} // namespace
