// The expression tokenizer and reducer (values, precedence, signs, wrapping, errors and
// the token limit), the inline functions, time lengths, random ranges, and the column
// rules of #postpad, #prepad and #substring on double-width and zero-width characters.
#include "unit_support.h"

#include <climits>
#include <random>
#include <clocale>
#include <set>
#include <string>
#include <vector>

namespace {

class Expressions : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override {
        setlocale(LC_CTYPE, "C");
        client_test::TearDown();
    }
    // Evaluates and returns the value; what was shown is left in output().
    int eval(const std::string &expr) {
        unit::captured().clear();
        return eval_expression(expr.c_str(), nullsession);
    }
    // The one-pass evaluation gives `expr` the value and the messages the reducer gives it.
    void expect_as_the_reducer(const std::string &expr, const std::string &label) {
        const int fast = eval(expr);
        const std::string fast_shown = output();
        unit::captured().clear();
        const int reduced = eval_expression_by_reducer(expr.c_str(), nullsession);
        EXPECT_EQ(fast, reduced) << label << expr;
        EXPECT_EQ(fast_shown, output()) << label << expr;
    }
    // Runs a command line and returns the variable it stored (or "<unset>").
    std::string stored(const std::string &line, const char *var = "x") {
        run(line.c_str());
        const char *v = get_hash(nullsession->myvars, var);
        return v ? v : "<unset>";
    }
};

struct value_case {
    const char *expr;
    int value;
};

TEST_F(Expressions, ValuesFollowPrecedenceSignsAndComparisons) {
    const value_case cases[] = {
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"7/2", 3},
        {"-7/2", -3},
        {"10-2-3", 5},
        {"8/2/2", 2},
        {"(3)-2", 1},
        {"5--1", 6},
        {"2*-3", -6},
        {"!0", 1},
        {"!1+1", 1},
        {"!(1-1)", 1},
        {"((1+2)*(3+4))", 21},
        {"1 2", 1},
        {"(1)(2)", 1},
        {"  1 +\t2 ", 3},
        {"3>2=1", 1},
        {"1 != 2 = 0", 1},
        {"2>=2", 1},
        {"2>2", 0},
        {"2<=1", 0},
        {"1<2", 1},
        {"1=1", 1},
        {"1==2", 0},
        {"1!=1", 0},
        {"T&F", 0},
        {"T|F", 1},
        {"T&&T", 1},
        {"F||F", 0},
        {"3 & 2", 1},
        {"0 | 1 & 0", 0},
        {"1 | 0 & 0", 1},
        {"1+1 = 2 & 2 > 1", 1},
        {"[abc=abc]", 1},
        {"[abc==abd]", 0},
        {"[abc!=abd]", 1},
        {"[abc=~a*]", 1},
        {"[abc!~a*]", 0},
        {"[ abc = abc ]", 1},
        {"[ abc =abc]", 0},
        {"[a b=a b]", 1},
        {"[=]", 1},
        {"[x=y] | [y=y]", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.expr), c.value) << c.expr;
        EXPECT_EQ(output(), "") << c.expr;
    }
}

TEST_F(Expressions, ArithmeticWrapsAt32Bits) {
    const value_case cases[] = {
        {"2147483647+1", INT_MIN},   {"-2147483648-1", INT_MAX},  {"2147483647*2147483647", 1},
        {"-2147483648/-1", INT_MIN}, {"-2147483648*-1", INT_MIN}, {"65536*65536", 0},
        {"-2147483648", INT_MIN},    {"4294967297", 1},           {"99999999999999", 276447231},
        {"-4294967296", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.expr), c.value) << c.expr;
        EXPECT_EQ(output(), "") << c.expr;
    }
}

struct error_case {
    const char *expr;
    int value;
    const char *shown;
};

TEST_F(Expressions, ErrorsAreReportedAndGiveZero) {
    const error_case cases[] = {
        {"1/0", 0, "#Error: Division by zero.\n"},
        {"1/0+5", 5, "#Error: Division by zero.\n"}, // evaluation goes on
        {"!!1", 0, "#Invalid expression to evaluate in {!!1}\n"},
        {"1 +", 0, "#Invalid expression to evaluate in {1 +}\n"},
        {"+1", 0, "#Invalid expression to evaluate in {+1}\n"},
        {"2*(+3)", 0, "#Invalid expression to evaluate in {2*(+3)}\n"},
        {"(1+)2", 0, "#Invalid expression to evaluate in {(1+)2}\n"},
        {"()", 0, "#Invalid expression to evaluate in {()}\n"},
        {"1+()", 0, "#Invalid expression to evaluate in {1+()}\n"},
        {"(1", 0, "#Unmatched parentheses error in {(1}.\n"},
        {"1)", 0, "#Unmatched parentheses error in {1)}.\n"},
        {")(", 0, "#Unmatched parentheses error in {)(}.\n"},
        {"(#foo)", 0, "#Unknown inline command [#foo]!\n"},
        {"[abc]", 0, "#Compare abc to what ? (only one var between [ ])\n"},
        {"-(2)", 0, "#Error. Invalid expression in #if or #math in {-(2)}.\n"},
        {"--1", 0, "#Error. Invalid expression in #if or #math in {--1}.\n"},
        {"- 1", 0, "#Error. Invalid expression in #if or #math in {- 1}.\n"},
        {"1 + x", 0, "#Error. Invalid expression in #if or #math in {1 + x}.\n"},
        {"1 =~ 1", 0, "#Error. Invalid expression in #if or #math in {1 =~ 1}.\n"},
        // Broken string comparisons fail without a message of their own.
        {"[abc", 0, ""},
        {"[a!b]", 0, ""},
        {"[a=b", 0, ""},
        // An empty expression (an empty route condition) is simply false.
        {"", 0, ""},
        {"   ", 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.expr), c.value) << c.expr;
        EXPECT_EQ(output(), c.shown) << c.expr;
    }
}

// Chains of operands and binary operators take a one-pass evaluation; the general reducer
// must give every expression the same value and the same messages, errors included.
TEST_F(Expressions, OnePassChainsAgreeWithTheReducer) {
    std::vector<std::string> exprs = {
        "1+2*3-4/2",      "2*3+4*5",      "10-2-3", "8/2/2",   "1<2=1",  "1 != 2 = 0", "1=1!=0",
        "0|1&0",          "1|0&0",        "!0+1",   "!1+1",    "1+!0*3", "1/0+5",      "1/0*2/0",
        "-2147483648/-1", "2147483647+1", "5>=5<1", "T&F|T",   "3 - -2", "1 2",        "1 + + 2",
        "1 !0",           "!!1",          "1 +",    "(1+2)*3", "!",      "+",          "1<",
        "[a=a]+[b!=c]*2", "7 == 7 == 1",
    };
    // And random chains of the tokens the tokenizer takes, well formed or not.
    const char *const pieces[] = {"0",  "1", "7",  "-3", "2147483647", "+",  "-",  "*", "/",
                                  "<",  ">", "<=", ">=", "=",          "==", "!=", "!", "&",
                                  "&&", "|", "||", "T",  "F",          "(",  ")",  " "};
    std::mt19937 rng(42);
    for (int n = 0; n < 3000; n++) {
        std::string e;
        const int len = static_cast<int>(rng() % 9);
        for (int i = 0; i < len; i++) {
            // Mostly operands and operators in turn, so that many chains are well formed.
            size_t k = i % 2 == 0 && rng() % 4 ? rng() % 5 : rng() % std::size(pieces);
            e += pieces[k];
        }
        exprs.push_back(e);
    }
    for (const std::string &e : exprs)
        expect_as_the_reducer(e, "");
}

// Expressions written out as chains are read and evaluated without tokens, and everything
// else is left to the tokenizer: every text of the characters expressions hold, whatever
// the command character, must get the reducer's value and messages.
TEST_F(Expressions, WrittenChainsAgreeWithTheReducer) {
    std::vector<std::string> exprs = {
        "1234+1",
        "1235 < 0",
        "!-1",
        "! 1",
        "!=1",
        "1 ! 2",
        "1!=2",
        "1 !",
        "-",
        "- 1",
        "1 - -",
        "1 -1",
        "[dragon=orc]",
        "[a=a]|[b!=c]",
        "[dra=~d*]",
        "[dragon=~dra*n]",
        "[a]",
        "[a!b]",
        "[a=b",
        "1+[a==a]*3",
        "!4294967297",
        "99999999999+1",
        "1\r+2",
        "\t1\t<\t2",
        "1/0",
        "5+1/0",
        "1/0 2",
        "2 1/0",
        "T = T",
        "T F",
        "1&&0||1",
        "1&|0",
        "1 == == 1",
        "$hp+1",
        "1+$hp",
        "#s abc",
    };
    std::string sum = "1";
    for (int i = 0; i < 60; i++) {
        sum += i % 2 ? "*1" : "+2";
        exprs.push_back(sum);
        exprs.push_back("!" + sum);
        exprs.push_back(sum + "+!1");
    }
    // Random chains, mostly operands and operators in turn, with stray pieces among them.
    const char *const operands[] = {"0",          "1",  "7",   "-3",    "2147483647",
                                    "4294967296", "T",  "F",   "[a=a]", "[ab=~a*]",
                                    "[a!=b]",     "!1", "! 0", " 5 "};
    const char *const operators[] = {
        "+", "-", "*", "/", "<", "<=", ">", ">=", "=", "==", "!=", "&", "&&", "|", "||", " + "};
    const char *const strays[] = {" ",    "\t", "\r", "(", ")", "$x",
                                  "#s a", "[a", "]",  "!", "-", "~"};
    std::mt19937 rng(7);
    for (int n = 0; n < 6000; n++) {
        std::string e;
        const int len = static_cast<int>(rng() % 10);
        for (int i = 0; i < len; i++) {
            if (rng() % 8 == 0)
                e += strays[rng() % std::size(strays)];
            else if (i % 2 == 0)
                e += operands[rng() % std::size(operands)];
            else
                e += operators[rng() % std::size(operators)];
        }
        exprs.push_back(e);
    }
    for (char command_char : {'#', '!', '-', '[', '='}) {
        zorvek_char = command_char;
        for (const std::string &e : exprs)
            expect_as_the_reducer(e, std::string(1, command_char) + ' ');
    }
    zorvek_char = '#';
}

// The texts of a comparison are taken whole, spaces and all, and each as a buffer holds it:
// cut to MAX_TEXT characters.
TEST_F(Expressions, TextComparisonsTakeTheTextsAsABufferHoldsThem) {
    const std::string a4094(4094, 'a'), a4095(4095, 'a'), a5000(5000, 'a');
    const struct {
        std::string expr;
        int value;
    } cases[] = {
        {"[abc=abc]", 1},
        {"[abc=abd]", 0},
        {"[ab=abc]", 0},
        {"[abc=ab]", 0},
        {"[=]", 1},
        {"[a==a]", 1},
        {"[a!=b]", 1},
        {"[a != a]", 1},
        {"[a = a]", 0},
        {"[ a= a]", 1},
        {"[a =a]", 0},
        {"[" + a5000 + "=" + a4095 + "b]", 1},
        {"[" + a4095 + "b=" + a4095 + "c]", 1},
        {"[" + a4094 + "b=" + a4094 + "c]", 0},
        {"[" + a5000 + "!=" + a4094 + "]", 1},
        {"[" + a5000 + "=~a*]", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.expr), c.value) << c.expr.substr(0, 40);
        EXPECT_EQ(output(), "") << c.expr.substr(0, 40);
    }
}

TEST_F(Expressions, NinetyNineTokensFitAndMoreAreRefused) {
    std::string sum99;
    for (int i = 0; i < 49; i++)
        sum99 += "1+";
    sum99 += "1"; // 50 operands and 49 operators
    EXPECT_EQ(eval(sum99), 50);
    EXPECT_EQ(output(), "");

    std::string longer = sum99 + " 2"; // a 100th token
    EXPECT_EQ(eval(longer), 0);
    EXPECT_EQ(output(), "#Error. Invalid expression in #if or #math in {" + longer + "}.\n");
}

TEST_F(Expressions, UnresolvedVariableIsZeroAndReportedWhenVariableMessagesAreOn) {
    EXPECT_EQ(eval("$hp > 10"), 0);
    EXPECT_EQ(output(), "#Undefined variable in {$hp > 10}.\n");
    EXPECT_EQ(eval("${a b} = 0"), 1);
    EXPECT_EQ(output(), "#Undefined variable in {${a b} = 0}.\n");
    nullsession->mesvar[MSG_VARIABLE] = false;
    EXPECT_EQ(eval("$hp_2+3"), 3);
    EXPECT_EQ(output(), "");
}

TEST_F(Expressions, InlineFunctionsByAbbreviation) {
    const value_case cases[] = {
        {"(#strlen {hello})+1", 6},
        {"(#s hello)", 5},
        {"(#strlen 中文)", 4},
        {"(#strc {a} {a})", 1},
        {"(#strcmp a b)", 0},
        {"(#listlength {a b c})", 3},
        {"(#listlength a b c)", 1},
        {"(#l {})", 0},
        {"(#isatom a b)", 0},
        {"(#i a)", 1},
        {"(#finditem {c*} {abc cde})", 2},
        {"(# {z} {a b})", 0},
        {"(#ord A)", 65},
        {"(#o 中)", 0x4E2D},
        {"(#random {4,4})", 4},
        {"(#r 7, 7 and more)", 7},
        {"(#strlen {a)b})", 3},
        {"2*(#listlength {a {b c}})", 4},
        {"(#grep {^a.c$} {abc})", 1},
        {"(#g {^b} {abc})", 0},
        {"(#match {%1 hp} {57 hp})", 1},
        {"(#m {^hp} {57 hp})", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.expr), c.value) << c.expr;
        EXPECT_EQ(output(), "") << c.expr;
    }
}

TEST_F(Expressions, EveryInlineCommandRunsInOrderWhateverTheResult) {
    EXPECT_EQ(eval("0 & (#random {-1,2}) | (#ord {}) | (#random)"), 0);
    EXPECT_EQ(output(), "#Both arguments of range in #random should be >0, got -1,2.\n"
                        "#ord: no argument\n"
                        "#Syntax: #random <low,high>\n");
    EXPECT_EQ(eval("(#random 1)"), 0);
    EXPECT_EQ(output(), "#Wrong number of range arguments in #random: got {1}.\n");
}

TEST_F(Expressions, RandomStaysInItsRangeEvenWhenItsSizePassesTheIntRange) {
    std::set<std::string> seen;
    for (int i = 0; i < 300; i++) {
        std::string v = stored("#random x {5,1}");
        int n = std::stoi(v);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 5);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u);
    for (int i = 0; i < 50; i++) {
        long long n = std::stoll(stored("#random x {0,2147483647}"));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, INT_MAX);
        int m = eval("(#random {2147483647, 0})");
        EXPECT_GE(m, 0);
    }
    EXPECT_EQ(stored("#random x {2147483647,2147483647}"), "2147483647");
}

TEST_F(Expressions, MathStoresTheValueAndFailuresStoreZero) {
    EXPECT_EQ(stored("#math x {2+3*4}"), "14");
    EXPECT_EQ(stored("#math x {(#foo)}"), "0");
    EXPECT_EQ(output(), "#Unknown inline command [#foo]!\n#Ok. $x is now set to {0}.\n");
    EXPECT_EQ(run("#math x"), "#Syntax: #math <variable> <expression>\n");
}

struct time_case {
    const char *text;
    int secs;
    const char *got; // the rest shown after a failure, or null
};

TEST_F(Expressions, TimeLengths) {
    const time_case cases[] = {
        {"90", 90, nullptr},
        {"1h 30m", 5400, nullptr},
        {"1h30m", 5400, nullptr},
        {"1 day, 2 hours and 5s", 93605, nullptr},
        {"2days", 172800, nullptr},
        {"1 Hour", 3600, nullptr},
        {"3 months", 180, nullptr},
        {"1y 1w", 32140800, nullptr},
        {"1h -30m", 1800, nullptr},
        {" 7", 7, nullptr},
        {"1h,", 3600, nullptr},
        {"2147483647y", -31536000, nullptr}, // 32-bit arithmetic wraps
        {"2147483647s 2s", -2147483647, nullptr},
        {"99999999999999999999s", -1, nullptr}, // read as the largest long, then wrapped
        {"2x", INVALID_TIME, "x"},
        {"5 6", INVALID_TIME, "6"},
        {"1h 2", 3602, nullptr},
        {"1h x", INVALID_TIME, "x"},
        {"", INVALID_TIME, ""},
        {"fortnight", INVALID_TIME, "fortnight"},
        // A sum that lands on the reserved value cannot be told from an invalid text.
        {"2147483648", INVALID_TIME, "2147483648"},
        {"2147483647s 1s", INVALID_TIME, "2147483647s 1s"},
    };
    const std::string format = "#time format should be: <#y[ears][, ] #w #d #h #m [and] #[s]> "
                               "or just <#> of seconds.\n";
    for (const auto &c : cases) {
        unit::captured().clear();
        EXPECT_EQ(time2secs(c.text, nullsession), c.secs) << c.text;
        EXPECT_EQ(output(), c.got ? format + "#got: {" + c.got + "}.\n" : "") << c.text;
    }
}

struct column_case {
    const char *line;
    const char *result; // null: the command refused (x unchanged)
};

TEST_F(Expressions, PaddingAndSubstringCountDisplayColumns) {
    const column_case cases[] = {
        {"#postpad x {5} {ab}", "ab   "},
        {"#prepad x {5} {ab}", "   ab"},
        {"#prepad x {2} {abcd}", "ab"},
        {"#postpad x {2} {abcd}", "ab"},
        {"#postpad x {3} {中文}", "中 "}, // 文 would cross the limit: its column is a space
        {"#prepad x {3} {中文}", " 中"},
        {"#postpad x {4} {中文}", "中文"},
        {"#postpad x {3} {e\u0301bcd}", "e\u0301bc"}, // no width: kept, counts nothing
        {"#postpad x {1} {}", " "},
        {"#substring x {2,3} {abcd}", "bc"},
        {"#substring x {3} {abcd}", "c"},
        {"#substring x {5} {abc}", ""},
        {"#substring x {0,2} {abc}", "ab"},
        {"#substring x {-3,1} {abc}", "a"},
        {"#substring x {1,2} {中文}", "中"},
        {"#substring x {3,4} {中文}", "文"},
        {"#substring x {2,4} {中文}", " 文"}, // 中 straddles column 2
        {"#substring x {1,3} {中文}", "中 "}, // 文 starts at the last column
        {"#substring x {2,3} {中文}", "  "},
        {"#substring x {1} {中}", " "},
        {"#substring x {1,2} {e\u0301ab}", "e\u0301a"},
        {"#substring x {2,3} {e\u0301ab}", "ab"},
        {"#postpad x {0} {a}", nullptr},
        {"#postpad x {4087} {a}", nullptr},
        {"#postpad x {two} {a}", nullptr},
        {"#prepad x {} {a}", nullptr},
        {"#substring x {x} {abc}", nullptr},
        {"#substring x {2,} {abc}", nullptr},
        {"#substring x {2,3x} {abc}", nullptr},
        {"#substring x {2,-1} {abc}", nullptr},
        {"#substring {} {2} {abc}", nullptr},
    };
    for (const auto &c : cases) {
        set_variable("x", "<unchanged>", nullsession);
        EXPECT_EQ(stored(c.line), c.result ? c.result : "<unchanged>") << c.line;
    }
}

TEST_F(Expressions, PaddingErrorsNameTheirCommand) {
    EXPECT_EQ(run("#postpad x {0} {a}"),
              "#Error in #postpad - length has to be a positive number >0, got {0}.\n");
    EXPECT_EQ(run("#prepad x {}"), "#Error - Syntax: #prepad {dest var} {length} {text}\n");
    EXPECT_EQ(run("#substring x {2,-1} {abc}"), "#SYNTAX: substr <var> <l>[,<r>] <string>\n");
}

// Letters of two bytes and one column: kept letters and the spaces must still fit the
// buffer together, so fewer letters are kept and the result is still 4086 columns wide.
TEST_F(Expressions, WidePaddingOfMultibyteTextStaysInTheBuffer) {
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "\u00e9";
    for (const char *cmd : {"#postpad", "#prepad"}) {
        std::string v = stored(std::string(cmd) + " x {4086} {" + text + "}");
        EXPECT_LE(v.size(), static_cast<size_t>(MAX_TEXT)) << cmd;
        EXPECT_EQ(utf8_width(v.c_str()), 4086) << cmd;
        size_t letters = 0;
        for (size_t i = 0; i + 1 < v.size(); i++)
            letters += v.compare(i, 2, "\u00e9") == 0;
        EXPECT_EQ(letters, 9u) << cmd;
    }
    std::string v = stored("#postpad x {4086} {a}");
    EXPECT_EQ(v, "a" + std::string(4085, ' '));
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// Results written into fixed buffers stop at them: lists at 4095 characters, exploded and
// imploded texts at 4086 (with their messages), expanded lists are refused.
TEST_F(Expressions, ListAndStringResultsStopAtTheirLimits) {
    // Escaped spaces make items that come out braced, one character longer each.
    std::string escaped = repeat("a\\ b ", 800);
    std::string braced = repeat("{a b} ", 800).substr(0, MAX_TEXT);
    // The list's trailing space gives an empty item, which sorts first.
    EXPECT_EQ(stored("#sortlist {x} {" + escaped + "}"), ("{} " + braced).substr(0, MAX_TEXT));
    EXPECT_EQ(stored("#deleteitems {x} {" + escaped + "} {z}"), braced);

    EXPECT_EQ(stored("#expand {x} {2047z}"), repeat("z ", 2046) + "z");
    set_variable("x", "kept", nullsession);
    EXPECT_EQ(stored("#expand {x} {2048z}"), "kept");
    EXPECT_EQ(output(), "#ERROR: expanded line too long in {2048z}\n");

    std::string commas(3000, ',');
    EXPECT_EQ(stored("#explode {x} {,} {" + commas + "}"), repeat("{} ", 1362).substr(0, 4086));
    EXPECT_EQ(
        output().rfind("#ERROR: exploded line too long in #explode {x} {,} {" + commas + "}\n", 0),
        0u);

    std::string items = repeat("ab ", 1100);
    EXPECT_EQ(stored("#implode {x} {--} {" + items + "}"), "ab" + repeat("--ab", 1021));
    EXPECT_EQ(
        output().rfind("#ERROR: imploded line too long in #implode {x} {--} {" + items + "}\n", 0),
        0u);
}

} // namespace

namespace {

// A run of repetition operators compiles into a machine that doubles with each '+' in the C
// library; the run is folded to the one operator it means, so such patterns compile at once
// and match exactly what they did.
TEST_F(Expressions, RepetitionRunsInRegularExpressionsMatchAsBefore) {
    const struct {
        std::string pattern;
        const char *text;
        bool matches;
    } cases[] = {
        {"^1" + std::string(40, '+') + "$", "111", true},
        {"^1" + std::string(40, '+') + "$", "", false},
        {"^a+?b$", "b", true},
        {"^a?+b$", "aab", true},
        {"^a*+b$", "aaab", true},
        {"^[+*?]++$", "+*?", true},
        {"^\\+\\+$", "++", true},
        {"^\\++$", "+++", true},
        {"^x[[:digit:]]+$", "x12", true},
        {"^x[[:digit:]]+$", "x1a", false},
        {"^(ab)++c$", "ababc", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check_regexp(c.text, c.pattern.c_str(), nullptr, nullsession), c.matches)
            << c.pattern << " on " << c.text;
    EXPECT_EQ(output(), "");
}

} // namespace
