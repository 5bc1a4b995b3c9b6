// The utility commands through the real client: loops, reports, local shell commands,
// suspending, ending, and the commands that need a session refusing without one.
#include "files_support.h"
#include "misc_support.h"
#include "varnel_test.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>

using vt::connected_client;
using vt::run_options;
using vt::run_varnel;
using vt::temp_tree;
using vt::varnel_process;

namespace {

// The state letter of a process ('R', 'S', 'T', 'Z', ...) from /proc, or 0 when it is gone.
char process_state(pid_t pid) {
    std::string text = vt::proc_stat(pid);
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// The children of `parent` that have ended but were not reaped.
int zombie_children(pid_t parent) {
    int zombies = 0;
    DIR *d = opendir("/proc");
    while (dirent *e = readdir(d)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string text = vt::proc_stat(pid);
        size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            state == 'Z')
            zombies++;
    }
    closedir(d);
    return zombies;
}

} // namespace

TEST(Utilities, LoopCountsBothWaysAndReportsBadRanges) {
    const struct {
        const char *input;
        const char *shown;
    } cases[] = {
        {"#loop {3,1} {#showme %0}\n", "3\n2\n1\n"},
        {"#loop {1,3} {#showme %0}\n", "1\n2\n3\n"},
        {"#loop {1,1} {#showme once %0}\n", "once 1\n"},
        {"#loop { -1, 1} {#showme %0}\n", "-1\n0\n1\n"},
        {"#loop {1,2} {#showme a%0;#showme b%0}\n", "a1\nb1\na2\nb2\n"},
        // The inner loop's own counter is %0; the outer one is reached with one more %.
        {"#loop {1,2} {#loop {1,2} {#showme %%0.%0}}\n", "1.1\n1.2\n2.1\n2.2\n"},
        // At the ends of the int range the counter stops without overflowing.
        {"#loop {2147483646,2147483647} {#showme %0}\n", "2147483646\n2147483647\n"},
        {"#loop {-2147483647,-2147483648} {#showme %0}\n", "-2147483647\n-2147483648\n"},
        {"#loop {1} {#showme %0}\n", "#Wrong number of arguments in #loop: {1}.\n"},
        {"#loop {a,b} {#showme %0}\n", "#Wrong number of arguments in #loop: {a,b}.\n"},
        {"#loop {1 ,2} {#showme %0}\n", "#Wrong number of arguments in #loop: {1 ,2}.\n"},
        {"#loop {1,2147483648} {#showme %0}\n",
         "#Wrong number of arguments in #loop: {1,2147483648}.\n"},
        // Outside a loop %0 is plain text.
        {"#showme %0\n", "%0\n"},
    };
    for (const auto &c : cases) {
        auto r = run_varnel(c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.shown) << c.input;
    }
}

TEST(Utilities, SimpleCommands) {
    const struct {
        const char *input;
        const char *shown;
    } cases[] = {
        {"#version\n", "#You are using Varnel 1.0.0\n"},
        {"#bell\n", "\a"},
        {"#remark anything at all\n#nope {x} y\n", ""},
        {"#else\n#elif {1}\n", "#ELSE WITHOUT IF.\n#ELIF WITHOUT IF.\n"},
        {"#showme {a;b}\n#showme a  b\n", "a;b\na  b\n"},
        {"#killall\n", "#Lists cleared.\n"},
        {"#all {#showme x}\n", "#all: BUT THERE ISN'T ANY SESSION AT ALL!\n"},
        {"#send hello\n#sendchar a\n#cr\n",
         "#No session -> can't #send anything\n#No session -> can't #sendchar anything\n"},
        {"#zap now\n", "#ZAP <ses> is still unimplemented.\n"},
        {"#timecommands a b\n", "#Syntax: #timecommand <sec> <usec> <command>\n"},
    };
    for (const auto &c : cases) {
        auto r = run_varnel(c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.shown) << c.input;
    }
}

TEST(Utilities, EndAndZapInTheNullSessionEndTheProgram) {
    for (const char *input : {"#end\n#showme never\n", "#zap\n#showme never\n"}) {
        auto r = run_varnel(input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << input;
    }
    // "end" answers only to its full name.
    EXPECT_EQ(run_varnel("#en\n").out, "#UNKNOWN ZORVEK-COMMAND: [#en]\n");
}

TEST(Utilities, TimecommandsReportsTheElapsedTime) {
    auto r = run_varnel("#timecommands {} {} {#showme hi}\n");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("hi\n#Time elapsed: 0\\.[0-9]{6}\n"))) << r.out;
}

TEST(Utilities, InfoReportsTheNullSession) {
    const std::string report = "Session : {main}  (null session)\n"
                               "You have defined the following:\n"
                               "Actions : 0  Promptactions: 0\n"
                               "Aliases : 0\n"
                               "Substitutes : 0  Antisubstitutes : 0\n"
                               "Variables : %VARS%\n"
                               "Highlights : 0\n"
                               "Routes : 0 between 0 locations\n"
                               "Binds : 0\n"
                               "Pathdirs : 0\n"
                               "Flags: echo=0, speedwalking=%SW%, blank=%BLANK%, verbatim=0\n"
                               " toggle subs=%TS%, ignore actions=0, PreSub=0, verbose=%VERB%\n"
                               "Ticker is disabled (ticksize=60, pretick=10)\n"
                               "Non-fullscreen mode\n"
                               "Local charset: UTF-8, remote charset: %CS%\n"
                               "Log type: lf, log charset: local\n"
                               "Not logging\n";
    auto fill = [&](const char *vars, const char *sw, const char *blank, const char *ts,
                    const char *verb, const char *cs) {
        std::string s = report;
        const std::pair<const char *, const char *> keys[] = {{"%VARS%", vars},   {"%SW%", sw},
                                                              {"%BLANK%", blank}, {"%TS%", ts},
                                                              {"%VERB%", verb},   {"%CS%", cs}};
        for (auto [k, v] : keys)
            s.replace(s.find(k), strlen(k), v);
        return s;
    };
    auto r = run_varnel("#info\n");
    EXPECT_EQ(r.out, fill("0", "0", "1", "0", "0", "ISO-8859-1"));

    // The figures follow the session's state.
    r = run_varnel("#messages variables off\n"
                   "#speedwalk;#blank;#togglesubs;#verbose;#charset UTF-8;#atoi a 1;#chr b 65\n"
                   "#info\n");
    EXPECT_EQ(r.out, "#Ok. messages concerning variables are now OFF.\n"
                     "#SPEEDWALK IS NOW ON.\n#INCOMING BLANK LINES ARE NO LONGER DISPLAYED.\n"
                     "#SUBSTITUTES ARE NOW IGNORED.\n#Output from #reads will now be shown.\n"
                     "#Charset set to UTF-8\n" +
                         fill("2", "1", "0", "1", "1", "UTF-8"));
}

TEST(Utilities, SystemShowsTheCommandsOutput) {
    auto r = run_varnel("#system {printf 'one\\ntwo\\n'}\n");
    EXPECT_EQ(r.out, "#EXECUTING SHELL COMMAND.\none\ntwo\n#OK COMMAND EXECUTED.\n");

    // The child reads /dev/null, not the client's own input; its standard error is read.
    r = run_varnel("#messages #system off\n#system cat\n#system {ls /no/such/dir}\n"
                   "#showme after\n");
    EXPECT_EQ(r.out, "#Ok. messages concerning #system are now OFF.\n"
                     "ls: cannot access '/no/such/dir': No such file or directory\nafter\n");

    // Colours become colour codes (shown as nothing here), and a colour code the command
    // prints stays literal text.
    r = run_varnel("#messages #system off\n#system {printf '\\033[31mred\\033[0m ~1~ \\n'}\n");
    EXPECT_EQ(r.out, "#Ok. messages concerning #system are now OFF.\nred ~1~ \n");

    r = run_varnel("#system\n#system {}\n");
    EXPECT_EQ(r.out, "#EXECUTE WHAT COMMAND?\n#EXECUTE WHAT COMMAND?\n");
}

TEST(Utilities, SystemColoursReachATerminal) {
    run_options opts;
    opts.stdout_tty = true;
    opts.args = {"-c", "#messages #system off"};
    auto r = run_varnel("#system {printf '\\033[1;32mgreen\\033[0m\\n'}\n", opts);
    // Bright green is colour 10: bold and foreground 2.
    EXPECT_NE(r.out.find("\x1b[0;1;32;40mgreen"), std::string::npos) << r.out;
}

TEST(Utilities, SystemLeavesNoZombies) {
    temp_tree tree;
    varnel_process p(tree);
    p.send("#messages #system off\n#system {true}\n#system {echo x}\n#showme done\n");
    ASSERT_TRUE(p.wait_for("done\n")) << p.out();
    int zombies = -1;
    for (int i = 0; i < 100 && (zombies = zombie_children(p.pid())) != 0; i++)
        usleep(20000);
    EXPECT_EQ(zombies, 0);
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Utilities, ShellRunsTheCommandOnTheClientsOutput) {
    auto r = run_varnel("#shell {echo from shell}\n#showme back\n");
    EXPECT_EQ(r.out, "#EXECUTING SHELL COMMAND.\nfrom shell\n#OK COMMAND EXECUTED.\nback\n");
    r = run_varnel("#shell\n");
    EXPECT_EQ(r.out, "#EXECUTE WHAT COMMAND?\n");
}

TEST(Utilities, SuspendStopsTheClientUntilContinued) {
    temp_tree tree;
    varnel_process p(tree);
    p.send("#suspend\n");
    char state = 0;
    for (int i = 0; i < 250 && (state = process_state(p.pid())) != 'T'; i++)
        usleep(20000);
    EXPECT_EQ(state, 'T');
    p.signal(SIGCONT);
    p.send("#showme back\n");
    EXPECT_TRUE(p.wait_for("back\n"));
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}

// ---- with sessions ----

namespace {

const char ZAP[] = "#ZZZZZZZAAAAAAAAPPPP!!!!!!!!! LET'S GET OUTTA HERE!!!!!!!!\n";

// Waits for the client to show `mark` and returns everything it showed up to there.
std::string shown_until(connected_client &c, const std::string &mark) {
    c.send("#showme " + mark + "\n");
    EXPECT_TRUE(c.wait_for(mark + "\n")) << mark;
    std::string out = c.take_output();
    size_t at = out.rfind(mark + "\n");
    return at == std::string::npos ? out : out.substr(0, at);
}

} // namespace

TEST(Utilities, SendcharPutsRawBytesOnTheWire) {
    const struct {
        const char *command;
        std::string bytes;
    } cases[] = {
        {"#sendchar ^[[2J", "\x1b[2J"},
        {"#sendchar a b", "ab"},
        {"#sendchar \\x41 {\\x42 \\x43}", "AB C"},
        {"#sendchar ^a^Z\\r\\n", "\x01\x1a\r\n"},
        {"#sendchar a\\0b", std::string("a\0b", 3)},
        {"#sendchar \\\"\\\\", "\"\\"},
        // Text goes out in the session's character set: Latin-1 here, telnet doubles 255.
        {"#sendchar \\xe9\\xff", "\xe9\xff\xff"},
        {"#sendchar U+263A", "?"},
        {"#charset UTF-8;#sendchar U+263A", "\xE2\x98\xBA"},
        {"#sendchar \\xe9", "\xC3\xA9"},
    };
    connected_client c;
    auto &server = c.connect("a");
    c.take_output();
    for (const auto &k : cases) {
        server.clear_received();
        c.send(std::string(k.command) + ";#send end\n");
        ASSERT_TRUE(server.wait_for("end\r\n")) << k.command;
        EXPECT_EQ(server.received(), k.bytes + "end\r\n") << k.command;
    }
    // A bad item is reported and skipped; the rest still goes out.
    server.clear_received();
    c.send("#sendchar x\\q ^1 U+110000 y;#send end\n");
    ASSERT_TRUE(server.wait_for("end\r\n"));
    EXPECT_EQ(server.received(), "xyend\r\n");
    EXPECT_EQ(shown_until(c, "m1"), "#Charset set to UTF-8\n"
                                    "#sendchar: unknown escape at {\\q}\n"
                                    "#sendchar: invalid ^ char at {^1}\n"
                                    "#sendchar: code 110000 out of Unicode at {U+110000}\n");
    c.send("#sendchar\n#sendchar {}\n#send end\n");
    ASSERT_TRUE(server.wait_for("end\r\nend\r\n"));
    EXPECT_EQ(shown_until(c, "m2"), "#sendchar what?\n");
    c.send("#end\n");
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Utilities, SendAndCrWriteLines) {
    connected_client c;
    auto &server = c.connect("a");
    // #send bypasses aliases and keeps what the line reader left.
    c.send("#alias k kill\n#send k\n#send {x;y}\n#cr\n#send\n#send end\n");
    ASSERT_TRUE(server.wait_for("end\r\n"));
    EXPECT_EQ(server.received(), "k\r\nx;y\r\n\r\nend\r\n");
    EXPECT_NE(shown_until(c, "m").find("#send what?\n"), std::string::npos);
    c.send("#end\n");
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Utilities, AllRunsInEverySessionAndKeepsTheCurrentOne) {
    connected_client c;
    auto &a = c.connect("a");
    auto &b = c.connect("b");
    c.send("#all {#send hi %0;#send there}\nplain\n");
    ASSERT_TRUE(a.wait_for("there\r\n"));
    ASSERT_TRUE(b.wait_for("plain\r\n"));
    EXPECT_EQ(a.received(), "hi %0\r\nthere\r\n");
    EXPECT_EQ(b.received(), "hi %0\r\nthere\r\nplain\r\n");

    // Commands that close the sessions as they go do not trip the walk.
    c.take_output();
    c.send("#all #zap\n");
    std::string out = shown_until(c, "after");
    EXPECT_NE(out.find("#SESSION 'a' DIED.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("#SESSION 'b' DIED.\n"), std::string::npos) << out;
    a.drain(2000);
    b.drain(2000);
    EXPECT_TRUE(a.client_closed());
    EXPECT_TRUE(b.client_closed());
    c.send("#all {#showme x}\n");
    EXPECT_EQ(shown_until(c, "end"), "#all: BUT THERE ISN'T ANY SESSION AT ALL!\n");
    c.client().close_stdin();
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Utilities, ZapClosesTheSessionAndChoosesAnother) {
    connected_client c;
    auto &a = c.connect("a");
    auto &b = c.connect("b");
    c.take_output();
    // Zapping a background session leaves the active one alone.
    c.send("#a #zap\n");
    EXPECT_EQ(shown_until(c, "m1"), "#SESSION 'a' DIED.\n");
    a.drain(2000);
    EXPECT_TRUE(a.client_closed());
    c.send("still b\n");
    ASSERT_TRUE(b.wait_for("still b\r\n"));
    // The active one: the next session, here none, takes over.
    c.send("#zap\n");
    std::string out = shown_until(c, "m2");
    EXPECT_EQ(out.rfind(ZAP, 0), 0u) << out;
    EXPECT_NE(out.find("#SESSION 'b' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n"), std::string::npos)
        << out;
    b.drain(2000);
    EXPECT_TRUE(b.client_closed());
    c.client().close_stdin();
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Utilities, ZapIsRefusedInsideAHookThatBlocksIt) {
    connected_client c;
    auto &server = c.connect("a");
    // (The hook's data would be appended to a lone #zap: "#nope" keeps it off.)
    c.send("#messages hooks off\n#hooks send {#zap;#nope}\nlook\n");
    ASSERT_TRUE(server.wait_for("look\r\n"));
    EXPECT_NE(shown_until(c, "m1").find("#You can't use #ZAP from here.\n"), std::string::npos);
    // The zap hook itself runs with zapping blocked, and the session still closes.
    c.send("#unhook send\n#hooks zap {#zap;#showme in hook}\n#zap\n");
    std::string out = shown_until(c, "m2");
    EXPECT_NE(out.find(std::string(ZAP) + "#You can't use #ZAP from here.\nin hook\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#SESSION 'a' DIED.\n"), std::string::npos) << out;
    c.client().close_stdin();
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Utilities, LoopAndTimecommandsStopWhenTheirSessionCloses) {
    connected_client c;
    c.connect("a");
    c.connect("b");
    c.take_output();
    // The rest of the line, and the next one, go on in the session that took over.
    c.send("#loop {1,3} {#zap};#showme still here\n#info\n");
    std::string out = shown_until(c, "m1");
    EXPECT_EQ(out.find(ZAP), 0u) << out;
    EXPECT_EQ(out.find(ZAP, 1), std::string::npos) << out; // one zap, not three
    EXPECT_NE(out.find("#SESSION 'b' DIED.\n#SESSION 'a' ACTIVATED.\nstill here\n"
                       "Session : {a}"),
              std::string::npos)
        << out;
    c.send("#timecommands s u {#zap}\n#info\n");
    out = shown_until(c, "m2");
    EXPECT_NE(out.find("Session : {main}  (null session)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Variables : 0\n"), std::string::npos) << out;
    c.client().close_stdin();
    EXPECT_EQ(c.client().wait_exit(), 0);
}

TEST(Utilities, InfoReportsANetworkSession) {
    connected_client c;
    auto &server = c.connect("a");
    c.send("#alias k kill;#alias j jump;#speedwalk\n");
    shown_until(c, "m0");
    c.send("#info\n");
    std::string out = shown_until(c, "m");
    std::string port = std::to_string(server.port());
    EXPECT_TRUE(std::regex_match(
        out, std::regex("Session : \\{a\\}  Type: TCP/IP  Address : \\{127\\.0\\.0\\.1 " + port +
                        "\\}\n"
                        "MCCP compression : disabled\n"
                        "You have defined the following:\n"
                        "Actions : 0  Promptactions: 0\n"
                        "Aliases : 2\n"
                        "(.*\n){6}"
                        "Flags: echo=0, speedwalking=1, blank=1, verbatim=0\n"
                        "(.*\n){5}"
                        "Not logging\n"
                        "Idle time: [01], server idle: [01]\n")))
        << out;
    c.send("#end\n");
    EXPECT_EQ(c.client().wait_exit(), 0);
}

// Thirteen stars against sixty letters: trying every split at every star would not end
// within any test's time, so each command that selects by pattern must decide directly.
TEST(Utilities, PatternsWithManyStarsAreDecidedOnLongTexts) {
    const std::string letters(60, 'a');
    const std::string pattern = std::string(13, '*') + "b";
    const struct {
        std::string input;
        std::string shown;
    } cases[] = {
        {"#finditem {n} {" + pattern + "} {" + letters + "}\n", "#Ok. $n is now set to {0}.\n"},
        {"#deleteitems {x} {" + letters + " b} {" + pattern + "}\n",
         "#Ok. $x is now set to {" + letters + "}.\n"},
        {"#math m {[" + letters + "=~" + pattern + "]}\n", "#Ok. $m is now set to {0}.\n"},
        {"#action {" + letters + "} {x}\n#unaction {" + pattern + "}\n",
         "#Ok. {" + letters + "} now triggers {x} @ {5}\n#No match(es) found for {" + pattern +
             "}\n"},
    };
    for (const auto &c : cases) {
        auto r = run_varnel(c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.shown) << c.input;
    }
}

namespace {

// Descriptor number to what it refers to, from the output of `ls -l /proc/self/fd`; the
// directory that ls opens to make the listing is left out.
std::map<int, std::string> listed_descriptors(const std::string &listing) {
    static const std::regex entry(R"( (\d+) -> (.*)$)");
    static const std::regex own_listing(R"(/proc/\d+/fd)");
    std::map<int, std::string> fds;
    for (const std::string &line : vt::lines_of(listing)) {
        std::smatch m;
        if (!std::regex_search(line, m, entry) || std::regex_match(m[2].str(), own_listing))
            continue;
        fds[std::stoi(m[1].str())] = m[2].str();
    }
    return fds;
}

} // namespace

// While a command file is read, with a connection, a session log and a debug
// log open, a #system command and a log pipe get only the three descriptors meant for them.
TEST(Utilities, ChildrenInheritOnlyTheirOwnDescriptors) {
    temp_tree tree;
    vt::loopback_server server;
    tree.write_file("setup", "#session a 127.0.0.1 " + std::to_string(server.port()) +
                                 "\n#log game.log\n#debuglog dbg.log\n"
                                 "#system {ls -l /proc/self/fd}\n"
                                 "#log {|ls -l /proc/self/fd >piped.txt}\n");
    varnel_process p(tree);
    p.send("#read setup\n#showme done\n");
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(p.wait_for("done\n")) << p.out();

    std::map<int, std::string> shell = listed_descriptors(p.out());
    EXPECT_EQ(shell.size(), 3u) << p.out();
    EXPECT_EQ(shell[0], "/dev/null");
    EXPECT_EQ(shell[1].rfind("pipe:", 0), 0u) << shell[1];
    EXPECT_EQ(shell[2], shell[1]);

    // The log command has ended once its listing is complete.
    std::map<int, std::string> piped;
    EXPECT_TRUE(vt::wait_until([&] {
        piped = listed_descriptors(tree.read_file("piped.txt"));
        return piped.size() >= 3;
    }));
    EXPECT_EQ(piped.size(), 3u) << tree.read_file("piped.txt");
    EXPECT_EQ(piped[0].rfind("pipe:", 0), 0u) << piped[0];
    EXPECT_TRUE(piped[1].ends_with("/piped.txt")) << piped[1];
    EXPECT_EQ(piped[2], "/dev/null");
    p.send("#end\n");
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);
}
