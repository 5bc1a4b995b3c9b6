// The setting commands through the real client: the toggles and their boolean values, the
// command character, message classes, the session's character set, and the settings the
// pipe driver cannot offer.
#include "misc_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vt::connected_client;
using vt::run_varnel;

namespace {

// `valid_booleans` puts the rejected word in place of `%s` by plain string replacement, so no
// printf rules apply here. The braces around it are part of the expected text.
const char VALID_BOOLEANS[] =
    "#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {%s}.";

// The refusal for "maybe" ends in `Got {maybe}.` plus a newline: the two characters of `%s` are
// cut out and the word put in. The template has to keep its `%s`, because `replace` throws when
// `find` returns npos.
std::string valid_booleans(const std::string &got) {
    std::string msg = VALID_BOOLEANS;
    msg.replace(msg.find("%s"), 2, got);
    return msg + "\n";
}

// `on` and `off` are the lines expected when the flag becomes true or false, whatever their
// wording says. When togglesubs becomes true, for example, the client reports that substitutes are
// ignored.
struct toggle {
    const char *command;
    bool start; // the null session's value under the pipe driver
    const char *on;
    const char *off;
};

// `start` has to match the client's own default. The first command has no argument, so the first
// expected message belongs to the opposite of `start`: echo begins with its ON line, blank with
// its "no longer" line.
const toggle toggles[] = {
    {"echo", false, "#ECHO IS NOW ON.", "#ECHO IS NOW OFF."},
    {"presub", false, "#ACTIONS ARE NOW PROCESSED ON SUBSTITUTED BUFFER.",
     "#ACTIONS ARE NO LONGER DONE ON SUBSTITUTED BUFFER."},
    {"blank", true, "#INCOMING BLANK LINES ARE NOW DISPLAYED.",
     "#INCOMING BLANK LINES ARE NO LONGER DISPLAYED."},
    {"togglesubs", false, "#SUBSTITUTES ARE NOW IGNORED.", "#SUBSTITUTES ARE NO LONGER IGNORED."},
    {"speedwalk", false, "#SPEEDWALK IS NOW ON.", "#SPEEDWALK IS NOW OFF."},
    {"verbatim", false, "#All text is now sent 'as is'.", "#Text is no longer sent 'as is'."},
    {"verbose", false, "#Output from #reads will now be shown.",
     "#The #read command will no longer output messages."},
};

} // namespace

// Each toggle flips without an argument, takes the six boolean words in any case, reports
// only a change, and leaves the flag alone for anything else.
TEST(Settings, TogglesFollowTheBooleanRule) {
    // From a false start the values run true, false, true, (ON is silent), false, (maybe is
    // refused), true, (2 is refused), false, true, (true is silent), false. That is eight reports,
    // two silences and two refusals. With blank, which starts true, the first "on" is silent too.
    const std::vector<std::string> args = {"",    "",  "on",    "ON", "off",  "maybe",
                                           "YES", "2", "false", "1",  "true", "{}"};
    for (const toggle &t : toggles) {
        std::string input, expected;
        bool value = t.start;
        for (const std::string &a : args) {
            // An empty argument adds no trailing space, so the bare command is tested. `{}` is
            // sent as typed, because the client must treat an empty braced argument like a missing
            // one.
            std::string line = std::string("#") + t.command + (a.empty() ? "" : " " + a);
            input += line + "\n";
            // Typed lines are echoed while echo is on.
            if (!strcmp(t.command, "echo") && value) expected += line + "\n";
            // `next` starts as the current value and is compared with it below, which is how a
            // repeated "on" comes to expect no message.
            bool next = value;
            if (a.empty() || a == "{}")
                next = !value;
            else if (a == "on" || a == "ON" || a == "YES" || a == "1" || a == "true")
                next = true;
            else if (a == "off" || a == "false")
                next = false;
            else {
                expected += valid_booleans(a);
                // Skips both the report and the assignment, so a refused word expects the error
                // line alone and the following argument starts from the old value.
                continue;
            }
            if (next != value) expected += std::string(next ? t.on : t.off) + "\n";
            // The value moves on after the echo check above has used it. The command that turns
            // echo off is therefore expected to be echoed itself, while the one that turns it on
            // is not.
            value = next;
        }
        // One client run per command, so a flag left changed by one toggle cannot affect the
        // expectations of the next.
        auto r = run_varnel(input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected) << t.command;
    }
}

// With no session the command is refused before its argument matters: the bare form and `on` give
// the same line.
TEST(Settings, IgnoreNeedsASession) {
    auto r = run_varnel("#ignore\n#ignore on\n");
    EXPECT_EQ(r.out, "#No session active => Nothing to ignore!\n"
                     "#No session active => Nothing to ignore!\n");
}

TEST(Settings, PipeDriverRefusesKeypadAndRetain) {
    // Both commands are refused with and without a boolean, and the refusal does not change the
    // exit status.
    auto r = run_varnel("#keypad\n#keypad on\n#retain\n#retain off\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "#UI: no access to keyboard => no keybindings\n"
                     "#UI: no access to keyboard => no keybindings\n"
                     "#UI: no managed windows => no input bar\n"
                     "#UI: no managed windows => no input bar\n");
}

// Whatever character is in force must begin the next command, so the input changes its own prefix
// as it goes: `#`, then `/`, then `~`, then `;`.
TEST(Settings, CommandCharacterMustBeAsciiPunctuation) {
    const char REFUSED[] = "#SPECIFY A PROPER ZORVEK-CHAR! SOMETHING LIKE # OR /!\n";
    // After `/` takes over, `#showme hash` is ordinary text and needs a session to go to. The five
    // refused arguments are a letter, nothing, a digit, a two-byte UTF-8 letter and empty braces.
    // They leave `/` in force, which the accepted `/char ~` after them proves.
    auto r = run_varnel("#char /\n/showme slash\n#showme hash\n/char a\n/char\n/char 5\n"
                        "/char \xC3\xA9\n/char {}\n/char ~\n~showme tilde\n~char {;}\n"
                        "say\n");
    // The no-session message spells its hint with the current command character: `/SESSION` at
    // first, `;SESSION` at the end.
    EXPECT_EQ(r.out, std::string("#OK. ZORVEK-CHAR is now {/}\n"
                                 "slash\n"
                                 "#NO SESSION ACTIVE. USE THE /SESSION COMMAND TO START ONE.\n") +
                         REFUSED + REFUSED + REFUSED + REFUSED + REFUSED +
                         "#OK. ZORVEK-CHAR is now {~}\n"
                         "tilde\n"
                         "#OK. ZORVEK-CHAR is now {;}\n"
                         "#NO SESSION ACTIVE. USE THE ;SESSION COMMAND TO START ONE.\n");
}

TEST(Settings, MessagesListsAndSwitchesClasses) {
    // The order is that of the client's listing, and it decides abbreviations: `a` means aliases
    // and not actions, `e` means events and not errors. The indexes 0 and 3 used below depend on
    // it.
    const char *names[] = {"aliases",   "actions", "substitutes", "events", "highlights",
                           "variables", "routes",  "gotos",       "binds",  "#system",
                           "paths",     "errors",  "hooks",       "logging"};
    // Builds one complete listing from a vector of flags, which needs an entry for each of the 14
    // names.
    auto listing = [&](const std::vector<bool> &on) {
        std::string s;
        for (int i = 0; i < 14; i++)
            s += std::string("#Messages concerning ") + names[i] + " are " +
                 (on[i] ? "ON." : "OFF.") + "\n";
        return s;
    };
    std::vector<bool> all_on(14, true), all_off(14, false);
    // The state after `a off` and the bare `e`, which flips events from on to off.
    std::vector<bool> some = all_on;
    some[0] = false; // aliases
    some[3] = false; // "e" is events, the first class it begins

    // A bare `all` on a mixed state turns everything off, and a second one turns everything on.
    // `al` is still an abbreviation of aliases, and the boolean words `no` and `TRUE` work in
    // either case. Class names do depend on case: `A` is refused although `a` is accepted.
    auto r = run_varnel("#messages\n"
                        "#messages a off\n#messages e\n#messages\n"
                        "#messages all\n#messages\n"
                        "#messages all\n"
                        "#messages al no\n#messages #s\n#messages #s\n#messages all off\n"
                        "#messages all TRUE\n"
                        "#messages x on\n#messages A\n#messages all maybe\n#messages hooks 2\n");
    EXPECT_EQ(r.out, listing(all_on) +
                         "#Ok. messages concerning aliases are now OFF.\n"
                         "#Ok. messages concerning events are now OFF.\n" +
                         listing(some) + "#Ok. All messages are now OFF.\n" + listing(all_off) +
                         "#Ok. All messages are now ON.\n"
                         "#Ok. messages concerning aliases are now OFF.\n"
                         "#Ok. messages concerning #system are now OFF.\n"
                         "#Ok. messages concerning #system are now ON.\n"
                         "#Ok. All messages are now OFF.\n"
                         "#Ok. All messages are now ON.\n"
                         "#Invalid message type to toggle: {x}\n"
                         "#Invalid message type to toggle: {A}\n"
                         "#messages: Hey! What should I do with all messages? Specify a boolean, "
                         "not {maybe}.\n"
                         "#messages: Hey! What should I do with hooks? Specify a boolean value, "
                         "not {2}.\n");
}

TEST(Settings, CharsetOfTheNullSession) {
    // A query follows each change. The one after NO-SUCH-SET still shows UTF-8, so an unknown name
    // leaves the earlier character set in place.
    auto r = run_varnel("#charset\n#charset UTF-8\n#charset\n#charset NO-SUCH-SET\n#charset\n"
                        "#charset KOI8-R\n#charset\n");
    EXPECT_EQ(r.out, "#Remote charset: ISO-8859-1\n"
                     "#Charset set to UTF-8\n"
                     "#Remote charset: UTF-8\n"
                     "#No such charset: {NO-SUCH-SET}\n"
                     "#Remote charset: UTF-8\n"
                     "#Charset set to KOI8-R\n"
                     "#Remote charset: KOI8-R\n");
}

TEST(Settings, SnoopNeedsASession) {
    // The answer is the same with a name as without, even for `main`, which is a valid name once a
    // session is open.
    auto r = run_varnel("#snoop\n#snoop main\n");
    EXPECT_EQ(r.out, "#NO SESSION ACTIVE => NO SNOOPING\n#NO SESSION ACTIVE => NO SNOOPING\n");
}

namespace {

// Waits for the client to show `mark` and returns everything it showed up to there.
std::string shown_until(connected_client &c, const std::string &mark) {
    // The mark is sent behind the commands under test in the same input, so by the time it appears
    // their output has been shown.
    c.send("#showme " + mark + "\n");
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(c.wait_for(mark + "\n")) << mark;
    // Takes the output away as well as reading it: the exact comparison after `m1` relies on
    // nothing from before `m0` being left.
    std::string out = c.take_output();
    // Cuts at the last occurrence of the mark. If it never came, the whole output is returned, so
    // that the caller's failure message shows what did arrive.
    size_t at = out.rfind(mark + "\n");
    return at == std::string::npos ? out : out.substr(0, at);
}

} // namespace

TEST(Settings, SnoopTogglesTheNamedSession) {
    connected_client c;
    auto &a = c.connect("a");
    c.connect("b");
    // Discards what the two connections printed, so that the next comparison can be exact.
    shown_until(c, "m0");
    // A new session starts unsnooped, the null session snooped.
    c.send("#snoop\n#snoop\n#snoop a\n#snoop main\n#snoop zz\n#ignore\n#ignore\n");
    // The bare commands act on b, the session opened last, and flip it on and off again. Session a
    // goes on, main goes off, and the unknown zz changes nothing. `#ignore` is accepted here
    // because a session is active.
    EXPECT_EQ(shown_until(c, "m1"), "#SNOOPING SESSION 'b'\n"
                                    "#UNSNOOPING SESSION 'b'\n"
                                    "#SNOOPING SESSION 'a'\n"
                                    "#UNSNOOPING SESSION 'main'\n"
                                    "#There is no session named {zz}!\n"
                                    "#ACTIONS ARE IGNORED FROM NOW ON.\n"
                                    "#ACTIONS ARE NO LONGER IGNORED.\n");
    // Lines of the snooped background session now reach the screen.
    a.send("from a\r\n");
    EXPECT_TRUE(c.wait_for("from a\n"));
    c.send("#snoop a\n");
    std::string out = shown_until(c, "m2");
    EXPECT_NE(out.find("#UNSNOOPING SESSION 'a'\n"), std::string::npos) << out;
    c.send("#end\n");
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Settings, CharsetOfASessionConvertsTheWire) {
    connected_client c;
    // Has to come before the connection, because the new session takes its character set when it
    // is opened.
    c.send("#charset UTF-8\n");
    auto &a = c.connect("a"); // inherits the null session's character set
    // The same two typed bytes C3 A9 are sent three times. Under UTF-8 they reach the server
    // unchanged, under ISO-8859-1 as the single byte E9, and after the refused name still as E9.
    c.send("#send caf\xC3\xA9\n#charset ISO-8859-1\n#send caf\xC3\xA9\n#charset NO-SUCH-SET\n"
           "#send caf\xC3\xA9\n#charset\n#send end\n");
    // `end` is sent last, so once it has arrived the three lines before it have too and
    // `received()` can be compared as a whole.
    ASSERT_TRUE(a.wait_for("end\r\n"));
    EXPECT_EQ(a.received(), "caf\xC3\xA9\r\ncaf\xE9\r\ncaf\xE9\r\nend\r\n");
    std::string out = shown_until(c, "m");
    EXPECT_NE(out.find("(charset=UTF-8)"), std::string::npos) << out;
    EXPECT_NE(out.find("#Charset set to ISO-8859-1\n#No such charset: {NO-SUCH-SET}\n"
                       "#Remote charset: ISO-8859-1\n"),
              std::string::npos)
        << out;
    c.send("#end\n");
    EXPECT_EQ(c.client().wait_exit(), 0);
}
