// The argument readers, the boolean reader, the registry's abbreviations and the parts
// of command-line parsing that show without a connection.
#include "unit_support.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One reader call and its two results. Checking the rest as well as the copied text catches a
// reader that stops one character early or late: "{a{b}c}d" must give "a{b}c" and leave exactly
// "d".
struct reader_case {
    const char *input;
    const char *arg;  // what the reader copies
    const char *rest; // where it leaves the source
};

class ArgInBraces : public unit::client_test {};

TEST_F(ArgInBraces, WordsBracesAndEscapes) {
    // With false as the last argument the reader takes one word. Leading spaces are skipped and
    // one outer pair of braces or quotes is removed, but a tab or a semicolon does not end the
    // word. Inside braces a backslash is kept and does not protect a brace, so "{a\}b} c" closes
    // at the first '}' and leaves "b} c". Outside braces the backslash is dropped, even as the
    // last character.
    const reader_case words[] = {
        {"  hello world", "hello", " world"},
        {"{two words} x", "two words", " x"},
        {"{a{b}c}d", "a{b}c", "d"},
        {"{}", "", ""},
        {"\"quoted text\" x", "quoted text", " x"},
        {"a\\ b c", "a b", " c"},
        {"a;b c", "a;b", " c"},
        {"tab\there x", "tab\there", " x"},
        {"{a\\}b} c", "a\\", "b} c"},
        {"end\\", "end", ""},
    };
    for (const auto &c : words) {
        char arg[BUFFER_SIZE];
        const char *rest = get_arg_in_braces(c.input, arg, false);
        EXPECT_STREQ(arg, c.arg) << c.input;
        EXPECT_STREQ(rest, c.rest) << c.input;
    }
    // With true the argument runs over spaces up to a semicolon outside braces. In "a {b;c} d;e"
    // the first semicolon is at depth 1 and is copied, the second is at depth 0 and ends the
    // argument. Inner braces stay in the copy.
    const reader_case spaced[] = {
        {"hello world;next", "hello world", ";next"},
        {"a {b;c} d;e", "a {b;c} d", ";e"},
        {"a\\;b;c", "a;b", ";c"},
        {"x}y;z", "x}y;z", ""}, // a stray closing brace leaves depth 0 behind
    };
    for (const auto &c : spaced) {
        char arg[BUFFER_SIZE];
        const char *rest = get_arg_in_braces(c.input, arg, true);
        EXPECT_STREQ(arg, c.arg) << c.input;
        EXPECT_STREQ(rest, c.rest) << c.input;
    }
}

TEST_F(ArgInBraces, UnmatchedBracesAreReportedAndKeepWhatWasRead) {
    char arg[BUFFER_SIZE];
    // The only '}' closes the inner "{def", so the outer brace stays open and the reader runs to
    // the terminator. The copy lacks the opening brace, while the error message quotes the
    // argument with it.
    const char *in = "{abc {def}";
    const char *rest = get_arg_in_braces(in, arg, false);
    EXPECT_STREQ(arg, "abc {def}");
    EXPECT_EQ(*rest, '\0');
    EXPECT_EQ(output(), "#Unmatched braces error! Bad argument is \"{abc {def}\".\n");
}

TEST_F(ArgInBraces, OverlongArgumentIsCutButFullyConsumed) {
    // The characters past MAX_TEXT are dropped, but the reader must still walk to the closing
    // brace. If it stopped where the buffer was full, the remaining x's would be read as the next
    // argument.
    std::string in = "{" + std::string(5000, 'x') + "} next";
    char arg[BUFFER_SIZE];
    const char *rest = get_arg_in_braces(in.c_str(), arg, false);
    EXPECT_EQ(strlen(arg), static_cast<size_t>(MAX_TEXT));
    EXPECT_STREQ(rest, " next");
}

TEST(OtherReaders, AllCommandAndInline) {
    // get_arg_all drops leading spaces but keeps braces and backslashes as written, so the copy
    // can be parsed again with the same meaning. "a\;b;c" gives "a\;b" with its backslash, where
    // get_arg_in_braces gives "a;b".
    const reader_case all[] = {
        {"  say hi;look", "say hi", ";look"},
        {"a {b;c};d", "a {b;c}", ";d"},
        {"a\\;b;c", "a\\;b", ";c"},
        {"end\\", "end\\", ""},
    };
    for (const auto &c : all) {
        char arg[BUFFER_SIZE];
        EXPECT_STREQ(get_arg_all(c.input, arg), c.rest) << c.input;
        EXPECT_STREQ(arg, c.arg) << c.input;
    }
    // get_command does not skip leading spaces: "  look" yields an empty word and leaves the
    // source where it was. Unlike in get_arg_in_braces, a tab or a semicolon ends the word, unless
    // quotes enclose it as in "\"a;b\" c".
    const reader_case command[] = {
        {"say hi", "say", " hi"},
        {"  look", "", "  look"},
        {"a;b", "a", ";b"},
        {"a\tb", "a", "\tb"},
        {"\"two words\";x", "two words", ";x"},
        {"\"a;b\" c", "a;b", " c"},
        {"a\\ b c", "a b", " c"},
    };
    for (const auto &c : command) {
        char arg[BUFFER_SIZE];
        EXPECT_STREQ(get_command(c.input, arg), c.rest) << c.input;
        EXPECT_STREQ(arg, c.arg) << c.input;
    }
    // get_inline ends at the first ')' outside braces and leaves that ')' unread. A semicolon is
    // ordinary text here, and braces are copied along with what they protect.
    const reader_case inl[] = {
        {"1+2) rest", "1+2", ") rest"},
        {"{a)b}) x", "{a)b}", ") x"},
        {"a;b)", "a;b", ")"},
    };
    for (const auto &c : inl) {
        char arg[BUFFER_SIZE];
        EXPECT_STREQ(get_inline(c.input, arg), c.rest) << c.input;
        EXPECT_STREQ(arg, c.arg) << c.input;
    }
}

// Runs of every short length are copied whole, nothing past what fits is written, and what
// did not fit is counted.
TEST(TextWriter, CopiesRunsOfEveryLengthExactly) {
    // Forty different characters, 'A' to 'h', so a byte that is lost, doubled or shifted shows up
    // in the comparison.
    std::string source;
    for (int i = 0; i < 40; i++)
        source += static_cast<char>('A' + i);
    // Limits 5 and 12 are crossed within the loop, first at n = 5 and n = 12, because the leading
    // '<' takes one place. MAX_TEXT covers the case where nothing is cut.
    for (size_t limit : {size_t{5}, size_t{12}, static_cast<size_t>(MAX_TEXT)}) {
        for (size_t n = 0; n <= source.size(); n++) {
            char buf[BUFFER_SIZE];
            // The source holds no '#', so a '#' that survives marks a byte the writer did not
            // touch.
            memset(buf, '#', sizeof buf);
            text_writer out(buf, limit);
            out.put('<');
            out.put(source.data(), n);
            out.done();
            // For limit 5 and n = 10 the buffer holds "<ABCD", the terminator is at index 5 and
            // index 6 must still be '#'. len() gives 11, the length asked for and not the length
            // kept, and cut() is true. At n = 4 the text fits exactly and cut() is false.
            const size_t kept = std::min(n + 1, limit);
            EXPECT_EQ(std::string(buf), ("<" + source.substr(0, n)).substr(0, kept)) << n;
            EXPECT_EQ(buf[kept + 1], '#') << n;
            EXPECT_EQ(out.len(), n + 1) << n;
            EXPECT_EQ(out.cut(), n + 1 > limit) << n;
        }
    }
}

TEST(YesNo, ReadsTheBooleanWords) {
    // Case is ignored but the whole word must match, so "01" and "yes!" are refused. An empty text
    // gives -2 and a wrong word -1, which lets a caller tell a missing argument from a bad one.
    const struct {
        const char *text;
        int value;
    } cases[] = {{"0", 0},     {"1", 1},    {"no", 0}, {"YES", 1}, {"Off", 0},   {"oN", 1},
                 {"false", 0}, {"TRUE", 1}, {"", -2},  {"2", -1},  {"yes!", -1}, {"01", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(yes_no(c.text), c.value) << c.text;
}

TEST(Whitespace, CarriageReturnIsNotWhitespace) {
    EXPECT_TRUE(isaspace(' ') && isaspace('\t') && isaspace('\n') && isaspace('\v') &&
                isaspace('\f'));
    EXPECT_FALSE(isaspace('\r'));
    // The skip ends at the carriage return, so the space behind it is kept too.
    EXPECT_STREQ(space_out(" \t\v\f\r x"), "\r x");
}

class Registry : public unit::client_test {
  protected:
    static const command_entry *lookup(const char *name) { return find_command(name); }
};

TEST_F(Registry, AbbreviationsBelongToTheFirstCommandRegistered) {
    // A prefix does not always find a command: "en" and "unl" give null although "end" and
    // "unlink" start with them. Where several commands share a prefix, one of them owns it: "t"
    // and "te" are textin, and time needs "ti".
    const struct {
        const char *abbrev;
        const char *command; // null: not a command at all
    } cases[] = {
        {"a", "all"},         {"al", "all"},         {"ali", "alias"},
        {"e", "event"},       {"en", nullptr},       {"end", "end"},
        {"m", "map"},         {"un", "undelay"},     {"t", "textin"},
        {"ti", "time"},       {"v", "verbatim"},     {"unl", nullptr},
        {"unlink", "unlink"}, {"s", "session"},      {"ss", "sslsession"},
        {"r", "read"},        {"ses", "session"},    {"sslses", "sslsession"},
        {"hi", "highlight"},  {"ho", "hooks"},       {"initv", "initvariable"},
        {"sea", "search"},    {"spl", "splitlist"},  {"splits", "splitscroll"},
        {"te", "textin"},     {"ter", "termcolors"}, {"", nullptr},
    };
    for (const auto &c : cases) {
        // Entries are compared by address, so an abbreviation must lead to the very same table
        // entry as the full name.
        if (c.command)
            EXPECT_EQ(lookup(c.abbrev), lookup(c.command)) << c.abbrev;
        else
            EXPECT_EQ(lookup(c.abbrev), nullptr) << c.abbrev;
    }
}

TEST_F(Registry, EveryCommandResolvesToItselfAndTheTablesAreRight) {
    // A fixed number: adding or removing a built-in command means changing it here.
    EXPECT_EQ(command_count, 160);
    // The commands whose handler is a t_c_command. The loop checks both directions, so a command
    // missing from this list fails if it has such a handler, and a listed one fails if it has
    // another kind.
    const char *session_commands[] = {"all",      "session",    "sslsession", "read", "run",
                                      "zap",      "foreach",    "forall",     "if",   "strcmp",
                                      "ifexists", "ifstrequal", "reconnect"};
    for (int i = 0; i < command_count; i++) {
        const char *name = command_name(i);
        bool in_c = false;
        for (const char *sc : session_commands)
            in_c = in_c || !strcmp(sc, name);
        const command_entry *c = find_command(name);
        // ASSERT rather than EXPECT, because the next checks dereference the entry.
        ASSERT_NE(c, nullptr) << name;
        EXPECT_STREQ(c->name, name);
        EXPECT_EQ(std::holds_alternative<t_c_command>(c->handler), in_c) << name;
    }
}

class Parser : public unit::client_test {};

TEST_F(Parser, CommandsAndErrorsInTheNullSession) {
    // Command names are matched without regard to case, but an unknown one is quoted as typed.
    // Empty commands between semicolons are skipped silently, while a wholly empty line counts as
    // text to send and draws the no-session message. A number repeats its argument, and zero is
    // refused.
    const struct {
        const char *line;
        const char *shown;
    } cases[] = {
        {"#nosuch", "#UNKNOWN ZORVEK-COMMAND: [#nosuch]\n"},
        {"#NoSuch x", "#UNKNOWN ZORVEK-COMMAND: [#NoSuch]\n"},
        {"#VERSION", "#You are using Varnel 1.0.0\n"},
        {"#showme a;;  ;#showme b", "a\nb\n"},
        {"#showme {a;b}", "a;b\n"},
        {"#showme a\\;b", "a;b\n"},
        {"#3 {#showme x}", "x\nx\nx\n"},
        {"#2 {#showme a;#showme b}", "a\nb\na\nb\n"},
        {"#0 #showme x", "#Cannot repeat a command a non-positive number of times.\n"},
        {"look", "#NO SESSION ACTIVE. USE THE #SESSION COMMAND TO START ONE.\n"},
        {"", "#NO SESSION ACTIVE. USE THE #SESSION COMMAND TO START ONE.\n"},
        {"#main #showme in main", "in main\n"},
        {">b", "#Cannot goto from $loc, it is not set!\n"},
        {"#else", "#ELSE WITHOUT IF.\n"},
        {"#elif", "#ELIF WITHOUT IF.\n"},
        {"#remark anything {at all}", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.line), c.shown) << c.line;
}

// The parser keeps the split of the texts it parsed last: a kept split must serve only its
// own text, and the rest of a line must still run after its commands parsed many others.
TEST_F(Parser, TextsParsedAgainRunAsWritten) {
    nullsession->mesvar[MSG_ALIAS] = false;
    // Thirty bodies under way at once, each with a command left to run after the call.
    std::string want;
    for (int i = 0; i < 30; i++) {
        std::string n = std::to_string(i), next = std::to_string(i + 1);
        // Alias a0 shows "in0", calls a1 and then shows "out0"; the chain goes on to a30. Each
        // body must find its own remaining command after the call returns, however many texts were
        // parsed in between.
        run(("#alias a" + n + " {#showme in" + n + ";a" + next + ";#showme out" + n + "}").c_str());
        want += "in" + n + "\n";
    }
    run("#alias a30 {#showme bottom}");
    want += "bottom\n";
    // The innermost body finishes first, so the "out" lines come back from 29 down to 0.
    for (int i = 29; i >= 0; i--)
        want += "out" + std::to_string(i) + "\n";
    EXPECT_EQ(run("a0"), want);
    EXPECT_EQ(run("a0"), want);

    // Texts of the same length, many more of them than are kept, each run again in turn.
    for (int round = 0; round < 3; round++) {
        // Starting at 10 keeps the numbers at two digits, so the 40 texts have equal length and
        // differ only in content. A kept split found by length alone would show the wrong number.
        for (int i = 10; i < 50; i++) {
            std::string n = std::to_string(i);
            EXPECT_EQ(run(("#showme t" + n).c_str()), "t" + n + "\n");
        }
    }
    // A text far longer than a buffer, twice.
    std::string line, shown;
    for (int i = 0; i < 3000; i++) {
        line += "#showme " + std::to_string(i) + ";";
        shown += std::to_string(i) + "\n";
    }
    EXPECT_EQ(run(line.c_str()), shown);
    EXPECT_EQ(run(line.c_str()), shown);
}

// An alias's words fill %1..%9 in order and the slots after the last word are empty, also
// when an earlier call filled them.
TEST_F(Parser, AliasWordsFillTheSlotsInOrder) {
    nullsession->mesvar[MSG_ALIAS] = false;
    run("#alias w {#showme [%1][%2][%3][%4][%5][%6][%7][%8][%9]}");
    // The call that fills all nine slots comes first, so anything left over from it would show in
    // the shorter calls below. The tenth word is dropped. Empty braces still count as a word: "w a
    // {} b" leaves %2 empty and puts "b" in %3.
    const struct {
        const char *line;
        const char *shown;
    } cases[] = {
        {"w 1 2 3 4 5 6 7 8 9 10", "[1][2][3][4][5][6][7][8][9]\n"},
        {"w a b c", "[a][b][c][][][][][][]\n"},
        {"w   a   b  ", "[a][b][][][][][][][]\n"},
        {"w {x y} z", "[x y][z][][][][][][][]\n"},
        {"w a {} b", "[a][][b][][][][][][]\n"},
        {"w \"q r\" s", "[q r][s][][][][][][][]\n"},
        {"w", "[][][][][][][][][]\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.line), c.shown) << c.line;
}

// Prints its argument in braces, so the expected text shows exactly what the handler was given.
void show_late(const char *arg, session *ses) {
    zorvek_printf(ses, "late {%s}", arg);
}

// A text keeps what its command words named when it was first parsed only while that
// still holds: the command character may change, and commands may be registered later.
TEST_F(Parser, CommandWordsOfATextParsedAgainAreLookedUpAnew) {
    const char *line = "#zzlate one;#showme two";
    EXPECT_EQ(run(line), "#UNKNOWN ZORVEK-COMMAND: [#zzlate]\ntwo\n");
    static bool registered = false;
    if (!registered) {
        add_command("zzlate", show_late);
        registered = true;
    }
    // The same text as before: its first word was unknown then and must now reach the new handler.
    EXPECT_EQ(run(line), "late {one}\ntwo\n");
    run("#char /");
    // With '/' as the command character both halves are plain text, so each draws the no-session
    // message. That message names the new character before SESSION but still starts with '#'.
    EXPECT_EQ(run(line), "#NO SESSION ACTIVE. USE THE /SESSION COMMAND TO START ONE.\n"
                         "#NO SESSION ACTIVE. USE THE /SESSION COMMAND TO START ONE.\n");
    EXPECT_EQ(run("/zzlate one;/showme two"), "late {one}\ntwo\n");
    // The lines below start with '#' again.
    zorvek_char = '#';
    // The word a substitution makes is looked up as it reads then.
    set_hash(nullsession->myvars, "cmd", "showme");
    // One text, two commands: $cmd is replaced before the lookup, so the unchanged line must
    // follow the variable's new value.
    const char *built = "#$cmd three";
    EXPECT_EQ(run(built), "three\n");
    set_hash(nullsession->myvars, "cmd", "zzlate");
    EXPECT_EQ(run(built), "late {three}\n");
}

// What a handler reads is plain text, whether or not a substitution pass ran on it: inert
// signs are signs again and argument marks are gone.
TEST_F(Parser, HandlerArgumentsArePlainText) {
    set_hash(nullsession->myvars, "v", "val");
    // Only the copied argument is cleaned; the rest keeps its marks, as " -rf\xFE x" shows. The
    // literals are split after \xFB and \xFC because a following 'b' or '1' is a hex digit and
    // would be read as part of the escape.
    const reader_case cases[] = {
        {"{a\xFB"
         "b} rest",
         "a$b", " rest"},
        {"\xFDrm -rf\xFE x", "rm", " -rf\xFE x"},
        {"{\xFDrm -rf\xFE}", "rm -rf", ""},
        {"{x\xFC"
         "1 $v}",
         "x%1 val", ""},
        {"{plain text}", "plain text", ""},
    };
    for (const auto &c : cases) {
        char arg[BUFFER_SIZE];
        const char *rest = get_arg(c.input, arg, false, nullsession);
        EXPECT_STREQ(arg, c.arg) << c.input;
        EXPECT_STREQ(rest, c.rest) << c.input;
    }
}

TEST_F(Parser, CommandCharacterAloneTogglesVerbatim) {
    // A lone command character and #verbatim without an argument both flip the flag, so the second
    // call undoes the first.
    EXPECT_EQ(run("#"), "#All text is now sent 'as is'.\n");
    EXPECT_TRUE(nullsession->verbatim);
    EXPECT_EQ(run("#verb"), "#Text is no longer sent 'as is'.\n");
    EXPECT_FALSE(nullsession->verbatim);
    // The null session parses even in verbatim mode.
    run("#verbatim on");
    EXPECT_EQ(run("#showme still parsed"), "still parsed\n");
}

TEST_F(Parser, NestingStopsAtTheLimitWithOneMessage) {
    // 200 nested repeats pass the limit and must give one message, not one for each level on the
    // way out. The 100 levels further down must still run.
    std::string line;
    for (int i = 0; i < 200; i++)
        line += "#1 {";
    line += "#showme deep";
    line += std::string(200, '}');
    EXPECT_EQ(run(line.c_str()), "#TOO DEEP RECURSION.\n");
    // The next top-level line runs normally again.
    EXPECT_EQ(run("#showme after"), "after\n");
    std::string ok;
    for (int i = 0; i < 100; i++)
        ok += "#1 {";
    ok += "#showme fine" + std::string(100, '}');
    EXPECT_EQ(run(ok.c_str()), "fine\n");
}

TEST_F(Parser, LongMessagesAreCutAndMarked) {
    std::string text(5000, 'a');
    zorvek_printf(nullptr, "%s", text.c_str());
    std::string shown = output();
    // ASSERT guards the substr calls, which throw when the start lies past the end. The 4095
    // characters are 4093 of the text, the '>' that marks the cut, and the newline.
    ASSERT_EQ(shown.size(), 4095u);
    EXPECT_EQ(shown.substr(0, 4093), std::string(4093, 'a'));
    EXPECT_EQ(shown.substr(4093), ">\n");
}

TEST_F(Parser, ErrorsFollowTheErrorClassOnlyWhileMessagesAreOff) {
    // With puts_echoing off, the plain message is lost. An error without a session is still shown,
    // and one with a session depends on its MSG_ERROR. With it on again, the error appears
    // although MSG_ERROR is still false. output() gathers text across calls, so the second
    // expectation repeats the first.
    puts_echoing = false;
    zorvek_printf(nullptr, "info");
    zorvek_eprintf(nullptr, "to nobody");
    zorvek_eprintf(nullsession, "error on");
    nullsession->mesvar[MSG_ERROR] = false;
    zorvek_eprintf(nullsession, "error off");
    EXPECT_EQ(output(), "to nobody\nerror on\n");
    puts_echoing = true;
    zorvek_eprintf(nullsession, "shown again");
    EXPECT_EQ(output(), "to nobody\nerror on\nshown again\n");
}

TEST_F(Parser, CommandCharacterCanChange) {
    // The reply starts with '#' even though the character has changed. A letter or a missing
    // argument is refused and leaves '/' in force, while ';' is accepted although it also
    // separates commands.
    EXPECT_EQ(run("#char /"), "#OK. ZORVEK-CHAR is now {/}\n");
    EXPECT_EQ(run("/showme slash"), "slash\n");
    EXPECT_EQ(run("/char a"), "#SPECIFY A PROPER ZORVEK-CHAR! SOMETHING LIKE # OR /!\n");
    EXPECT_EQ(run("/char"), "#SPECIFY A PROPER ZORVEK-CHAR! SOMETHING LIKE # OR /!\n");
    EXPECT_EQ(run("/char {;}"), "#OK. ZORVEK-CHAR is now {;}\n");
    // Tests that follow start their commands with '#'.
    zorvek_char = '#';
}

TEST_F(Parser, TogglesReportOnlyChanges) {
    // Without an argument #echo flips the setting, and setting it to what it already is prints
    // nothing. Any word that is not a boolean is refused with the same message and changes
    // nothing, so the later FALSE still reports a change.
    EXPECT_EQ(run("#echo"), "#ECHO IS NOW ON.\n");
    EXPECT_EQ(run("#echo on"), "");
    EXPECT_EQ(run("#echo maybe"),
              "#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {maybe}.\n");
    EXPECT_EQ(run("#echo 2"),
              "#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {2}.\n");
    EXPECT_EQ(run("#echo FALSE"), "#ECHO IS NOW OFF.\n");
    EXPECT_EQ(run("#ignore"), "#No session active => Nothing to ignore!\n");
    EXPECT_EQ(run("#keypad"), "#UI: no access to keyboard => no keybindings\n");
    EXPECT_EQ(run("#retain"), "#UI: no managed windows => no input bar\n");
}

} // namespace
