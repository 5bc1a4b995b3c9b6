// Delayed events, the ticker and hooks in the real program: events run later in the order
// given while the main loop sleeps, ticks and warnings come on time, every hook fires with
// its data, and hooks or events that close their session leave the program sound.
#include "varnel_test.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>

using vt::loopback_server;
using vt::run_varnel;
using vt::temp_tree;
using vt::varnel_process;

namespace {

// CPU time (user plus system) the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::string text = vt::proc_stat(pid);
    // The process name stands in parentheses and may itself hold spaces or a `)`, so the fields
    // are counted from the last one.
    size_t pos = text.rfind(')');
    if (pos == std::string::npos) return -1;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    std::string rest = text.substr(pos + 2);
    // Indexed by field number, hence 16 entries for fields up to 15. Fields missing from a short
    // text stay zero.
    long fields[16] = {};
    size_t at = 0;
    for (int f = 3; f <= 15 && at < rest.size(); f++) {
        size_t end = rest.find(' ', at);
        // Only the two times are converted: field 3 is a letter, on which `stol` would throw.
        if (f >= 14) fields[f] = std::stol(rest.substr(at, end - at));
        // When no space follows, `at` moves to the end of the text and the loop stops.
        at = end == std::string::npos ? rest.size() : end + 1;
    }
    return fields[14] + fields[15];
}

// A missing marker gives a text that names it, so the comparison fails with a readable message and
// not with an exception.
std::string after(const std::string &text, const std::string &marker) {
    size_t pos = text.find(marker);
    return pos == std::string::npos ? "<" + marker + " not found>"
                                    : text.substr(pos + marker.size());
}

std::string connect_line(const loopback_server &server, const char *name = "a") {
    return std::string("#session ") + name + " 127.0.0.1 " + std::to_string(server.port()) + "\n";
}

TEST(Events, RunLaterInTheOrderGivenWhileTheLoopSleeps) {
    temp_tree tree;
    varnel_process p(tree);
    // Given in reverse order of time, so the output has to be sorted by when events are due. The
    // two with delay 0 are due together and must keep the order in which they were typed. A delay
    // may be written with or without braces.
    p.send("#delay 2 {#showme two}\n#delay 1 {#showme one}\n"
           "#delay 0 {#showme zero-a}\n#delay {0} {#showme zero-b}\n");
    ASSERT_TRUE(p.wait_for("two\n", 6000)) << p.out();
    // Each event is announced by an EVENT line before its own output, since event messages are on
    // by default.
    EXPECT_EQ(p.out(), "[EVENT: #showme zero-a]\nzero-a\n[EVENT: #showme zero-b]\nzero-b\n"
                       "[EVENT: #showme one]\none\n[EVENT: #showme two]\ntwo\n");
    // Two seconds of waiting took far less than a second of processor time.
    long used = cpu_ticks(p.pid());
    // -1 would mean that the process entry could not be read, and it would pass the upper bound
    // below unnoticed.
    EXPECT_GE(used, 0);
    // `_SC_CLK_TCK` is the number of ticks in a second, so the limit is one second of processor
    // time. The process must still be running when it is measured.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK));
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Events, ListRemoveAndRefuse) {
    // The delays of 100 and 200 seconds are far longer than the run, so no event fires and the
    // output holds nothing but answers to commands. Patterns select by the event's text: `say b*`
    // finds the second one alone.
    auto r = run_varnel("#delay 100 {say hi}\n#delay 200 {say bye}\n#delay\n#delay {say b*}\n"
                        "#delay {x*}\n#undelay {say h*}\n#delay\n#undelay\n#undelay {zz}\n"
                        "#messages events off\n#undelay {*}\n#delay\n"
                        "#delay -1 {x}\n#delay 1.5 {x}\n#delay {} {x}\n#delay 5s {x}\n");
    EXPECT_EQ(r.status, 0);
    // The seconds left may be one less if the clock's second turns during the run.
    std::string out = std::regex_replace(r.out, std::regex("\\((99|199)\\)"), "($1+1)");
    // The replacements work in two steps: `(99)` has become `(99+1)` and now becomes `(100)`. The
    // removal message has its seconds outside parentheses and needs a replacement of its own.
    out = std::regex_replace(out, std::regex("\\(99\\+1\\)"), "(100)");
    out = std::regex_replace(out, std::regex("\\(199\\+1\\)"), "(200)");
    out = std::regex_replace(out, std::regex(" at 99 "), " at 100 ");
    // A pattern gives the matching lines without the heading. After event messages are switched
    // off `#undelay {*}` says nothing, but the empty listing behind it shows that it worked. The
    // same refusal answers a negative delay, a fraction, an empty one and one with a unit.
    EXPECT_EQ(out, "#Defined events:\n"
                   "(100)\t {say hi}\n"
                   "(200)\t {say bye}\n"
                   "(200)\t {say bye}\n"
                   "#THAT EVENT (x*) IS NOT DEFINED.\n"
                   "#Ok. Event {say hi} at 100 won't be executed.\n"
                   "#Defined events:\n"
                   "(200)\t {say bye}\n"
                   "#ERROR: valid syntax is: #undelay {event pattern}\n"
                   "#THAT EVENT IS NOT DEFINED.\n"
                   "#Ok. messages concerning events are now OFF.\n"
                   "#Defined events:\n"
                   "#EVENT IGNORED (DELAY={-1}), NEGATIVE DELAY\n"
                   "#EVENT IGNORED (DELAY={1.5}), NEGATIVE DELAY\n"
                   "#EVENT IGNORED (DELAY={}), NEGATIVE DELAY\n"
                   "#EVENT IGNORED (DELAY={5s}), NEGATIVE DELAY\n");
}

TEST(Ticker, WarnsThenTicksThroughActionsAndHooks) {
    temp_tree tree;
    varnel_process p(tree);
    // The hook and the action react to the same tick, which shows which comes first.
    p.send("#ticksize 3\n#pretick 1\n#action {#TICK!!!} {#showme reacted}\n"
           "#hooks tick {#showme hook %0.}\n#tickon\n");
    ASSERT_TRUE(p.wait_for("#TICK!!!\n", 8000)) << p.out();
    // On a tick the hook runs first, then the action on the tick text, and the text itself is
    // shown last. The tick has no data, so `%0` is empty and the hook prints `hook .`.
    EXPECT_EQ(after(p.out(), "#TICKER IS NOW ON.\n"),
              "#10 SECONDS TO TICK!!!\n[HOOK: #showme hook .]\nhook .\n"
              "[ACTION: #showme reacted]\nreacted\n#TICK!!!\n");
    // The four seconds of silence are longer than the tick size of three, so a ticker that was
    // still running would show up before `quiet`.
    p.send("#tickoff\n#delay 4 {#showme quiet}\n");
    ASSERT_TRUE(p.wait_for("quiet\n", 8000));
    EXPECT_EQ(after(p.out(), "#TICKER IS NOW OFF.\n"), "[EVENT: #showme quiet]\nquiet\n");
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Hooks, DefineShowAndRemove) {
    // Names may be abbreviated, and the first match wins: `t` and `ti` both mean title, and `tic`
    // is needed to reach tick. A second definition replaces the first, so title ends with `#showme
    // y`.
    auto r = run_varnel("#hooks\n#hooks {open}\n#hooks {t} {#showme x}\n#hooks {ti} {#showme y}\n"
                        "#hooks {tic} {#showme z}\n#hooks\n#hooks {t}\n#hooks {o}\n"
                        "#hooks {foo} {x}\n#unhook {foo}\n#unhook {open}\n#unhook {t}\n"
                        "#unhook\n#messages hooks off\n#unhook {ti}\n#hooks {p} {x}\n#unhook\n");
    EXPECT_EQ(r.status, 0);
    // A bare `#unhook` lists the hooks just as `#hooks` does. An unknown name is invalid, while
    // `open` is a valid name that merely has no hook. Once hook messages are off, removing and
    // defining are silent and the last listing alone shows that pretick was set.
    EXPECT_EQ(r.out, "#No hooks defined.\n"
                     "#No such hook.\n"
                     "#Ok, will do {#showme x} on title.\n"
                     "#Ok, will do {#showme y} on title.\n"
                     "#Ok, will do {#showme z} on tick.\n"
                     "#Defined hooks:\n"
                     "title     : {#showme y}\n"
                     "tick      : {#showme z}\n"
                     "title     : {#showme y}\n"
                     "#No such hook.\n"
                     "#Invalid hook: {foo}\n"
                     "#Invalid hook: {foo}\n"
                     "#There was no hook on {open} anyway\n"
                     "#Removing hook on {title}\n"
                     "#Defined hooks:\n"
                     "tick      : {#showme z}\n"
                     "#Ok. messages concerning hooks are now OFF.\n"
                     "#Defined hooks:\n"
                     "tick      : {#showme z}\n"
                     "pretick   : {x}\n");
}

TEST(Hooks, OpenSendAndCloseFireWithTheirData) {
    loopback_server server;
    temp_tree tree;
    varnel_process p(tree);
    // The hooks are defined before the session exists and still fire in it, so a new session takes
    // them over. With hook messages off the HOOK lines do not get in the way of the comparison.
    p.send("#messages hooks off\n#hooks open {#showme opened $SESSION}\n"
           "#hooks send {#showme sent [%0] [%1]}\n#hooks close {#showme closing $SESSION}\n" +
           connect_line(server));
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(p.wait_for("opened a\n")) << p.out();
    // A typed line and an explicit `#send` must both reach the send hook, with the text in `%0`
    // and in `%1`.
    p.send("look around\n#send {raw}\n");
    // Both lines have to arrive before the server hangs up, or the close could overtake them.
    ASSERT_TRUE(server.wait_for("look around\r\nraw\r\n"));
    ASSERT_TRUE(p.wait_for("sent [raw] [raw]\n")) << p.out();
    server.close_client();
    ASSERT_TRUE(p.wait_for("#THERE'S NO ACTIVE SESSION NOW.\n")) << p.out();
    // The close hook runs before the session is reported dead, while `$SESSION` still gives its
    // name.
    EXPECT_EQ(after(p.out(), "opened a\n"), "sent [look around] [look around]\n"
                                            "sent [raw] [raw]\n"
                                            // the (empty) unfinished line comes first
                                            "\nclosing a\n"
                                            "#SESSION 'a' DIED.\n"
                                            "#THERE'S NO ACTIVE SESSION NOW.\n");
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Hooks, ZapIsRefusedWhereBlockedAndAllowedInTheOpenHook) {
    loopback_server server;
    temp_tree tree;
    varnel_process p(tree);
    // A hook of one command without %0 gets its data appended: this one names it.
    p.send("#messages hooks off\n#hooks send {#nope %0;#zap}\n" + connect_line(server));
    ASSERT_TRUE(server.accept_client());
    p.send("look\n#showme still here\n");
    ASSERT_TRUE(p.wait_for("still here\n")) << p.out();
    // The hook's `#zap` was refused, and the checks that follow show that the line that set it off
    // still went out and that the session stayed open.
    EXPECT_NE(p.out().find("#You can't use #ZAP from here.\n"), std::string::npos) << p.out();
    ASSERT_TRUE(server.wait_for("look\r\n"));
    EXPECT_FALSE(server.client_closed());

    loopback_server second;
    // `#main {...}` sets the hook in the null session, from which b takes it when it is opened. In
    // an open hook `#zap` is allowed, so b is closed as soon as it is connected.
    p.send("#main {#hooks open {#zap}}\n#main\n" + connect_line(second, "b"));
    ASSERT_TRUE(second.accept_client());
    ASSERT_TRUE(p.wait_for("#SESSION 'b' DIED.\n")) << p.out();
    second.drain(200);
    EXPECT_TRUE(second.client_closed());
    p.send("#end\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

// The session left is no longer active when its deactivate hook runs, so that hook shows
// nothing: it speaks to its server instead.
TEST(Hooks, ActivateAndDeactivateFollowTheSwitch) {
    loopback_server one, two;
    temp_tree tree;
    varnel_process p(tree);
    // The activate hook prints, which works because its session is active by then. The deactivate
    // hook holds plain text, which goes to its session's server as a line.
    p.send("#messages hooks off\n#hooks activate {#showme up $SESSION}\n"
           "#hooks deactivate {left}\n" +
           connect_line(one, "a"));
    ASSERT_TRUE(one.accept_client());
    p.send("#main\n" + connect_line(two, "b"));
    ASSERT_TRUE(two.accept_client());
    // `mark` separates the switches made while setting up from the one under test, so the earlier
    // `up` lines are left out of the comparison.
    p.send("#showme mark\n#a\n#showme done\n");
    ASSERT_TRUE(p.wait_for("done\n")) << p.out();
    EXPECT_EQ(after(p.out(), "mark\n"), "up a\ndone\n");
    EXPECT_TRUE(two.wait_for("left\r\n"));
    // Gives a second, wrong `left` 100 ms to arrive before the exact comparison.
    one.drain(100);
    EXPECT_EQ(one.received(), "left\r\n"); // from the switch to main, not the one back to a
    p.send("#end\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

// A tick hook and an event that close their own session: the walk over the sessions starts
// again, the closed session's other events are gone, and the other sessions go on.
TEST(Hooks, ClosingTheSessionFromATickOrAnEventIsSafe) {
    loopback_server one, two;
    temp_tree tree;
    varnel_process p(tree);
    p.send("#messages hooks off\n#messages events off\n" + connect_line(one, "a"));
    ASSERT_TRUE(one.accept_client());
    // With a tick size of one second and no warning, the first tick runs the hook, and that closes
    // the session whose ticker is being handled.
    p.send("#ticksize 1\n#pretick 0\n#hooks tick {#zap}\n#tickon\n");
    ASSERT_TRUE(p.wait_for("#SESSION 'a' DIED.\n", 6000)) << p.out();
    one.drain(200);
    EXPECT_TRUE(one.client_closed());

    p.send(connect_line(two, "b"));
    ASSERT_TRUE(two.accept_client());
    // The first two events belong to b and are due together: the first closes b, so the second
    // must vanish with it. The third is placed in main and has to survive.
    p.send("#delay 1 {#zap}\n#delay 1 {#showme never}\n#main {#delay 2 {#showme main goes on}}\n");
    ASSERT_TRUE(p.wait_for("main goes on\n", 6000)) << p.out();
    EXPECT_NE(p.out().find("#SESSION 'b' DIED.\n"), std::string::npos) << p.out();
    // The event in main is due a second after the dropped one, so by now `never` would have been
    // shown if it had run.
    EXPECT_EQ(p.out().find("never"), std::string::npos) << p.out();
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Hooks, TitleHookGetsTheTitleAndCannotZap) {
    loopback_server server;
    temp_tree tree;
    varnel_process p(tree);
    p.send("#messages hooks off\n#hooks title {#showme title [%0];#zap}\n" + connect_line(server));
    ASSERT_TRUE(server.accept_client());
    // The terminal sequence that sets a title: ESC ] 0 ; the text and a BEL. The hook gets the
    // bare text without this frame, and the `hello` after it tells the test that the title has
    // been handled.
    server.send("\x1b]0;The Inn\x07hello\r\n");
    ASSERT_TRUE(p.wait_for("hello\n")) << p.out();
    EXPECT_NE(p.out().find("title [The Inn]\n#You can't use #ZAP from here.\n"), std::string::npos)
        << p.out();
    EXPECT_FALSE(server.client_closed());
    p.send("#end\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

// A session opened from the command line ends the program when it closes.
TEST(Hooks, LastSessionFromTheCommandLineEndsTheProgram) {
    loopback_server server;
    temp_tree tree;
    vt::run_options opts;
    // No start-up commands are given, so the close hook found below was put there by the client
    // itself for a session opened with `-s`.
    opts.args = {"-s", "127.0.0.1", std::to_string(server.port())};
    varnel_process p(tree, opts);
    ASSERT_TRUE(server.accept_client());
    p.send("#hooks\n");
    // The hook ends the program if the closing session is the last one in the list, where it is
    // still counted: hence the comparison with 1 and not 0.
    ASSERT_TRUE(p.wait_for("close     : {#if {1==#listlength {$SESSIONS}} #end}\n")) << p.out();
    server.close_client();
    // Neither `#end` nor a closed input is sent, so the exit can only come from that hook.
    EXPECT_EQ(p.wait_exit(), 0);
    // The program's own hook has to run without the announcement that users' hooks get by default.
    EXPECT_EQ(p.out().find("[HOOK:"), std::string::npos) << p.out();
}

} // namespace
