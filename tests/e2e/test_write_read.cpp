// Saving and loading state through the real client: #write of every kind of table read
// back by #read in a fresh client, #writesession against the null session, the counts
// #read reports, #textin and #unlink.
#include "files_support.h"
#include "varnel_test.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using vt::loopback_server;
using vt::temp_tree;

namespace {

// Key bindings, keypad and retain need the full-screen driver; its screen output is of no
// interest here, only the files written.
vt::run_options fullscreen() {
    vt::run_options o;
    o.args = {"-i"};
    return o;
}

// Entries are given out of the order expected back: {k} comes before {go}, {F1} before {Alt-x},
// and the hook for send before the one for open. One action has no priority and one route no
// distance, so defaults have to be filled in.
const char DEFINITIONS[] = "#keypad 1\n#retain 1\n#echo 0\n#speedwalk 1\n#presub 1\n"
                           "#togglesubs 1\n#verbose 1\n#blank 0\n#messages variables 0\n"
                           "#messages routes 0\n#ticksize 75\n#pretick 5\n#charset UTF-8\n"
                           "#logcharset remote\n"
                           "#alias {k} {kill %1}\n#alias {go} {north;east}\n"
                           "#action {%1 attacks you} {flee} {1}\n"
                           "#action {^You are hungry} {eat bread}\n"
                           "#antisubstitute {Your health}\n"
                           "#substitute {orc} {ORC}\n#gag {spam}\n"
                           "#variable {hp} {100}\n#variable {target} {big orc}\n"
                           "#highlight {1/2/3} {rainbow}\n#highlight {light red} {dragon}\n"
                           "#pathdir {n} {s}\n#pathdir {s} {n}\n"
                           "#route {inn} {gate} {s;s} 5 {$hp>10}\n#route {inn} {dock} {w}\n"
                           "#route {gate} {inn} {n;n} 5\n"
                           "#bind {F1} {cast heal}\n#bind {Alt-x} {#showme alt}\n"
                           "#hooks {send} {#showme sent %0}\n#hooks {open} {#showme opened}\n"
                           "#verbatim 1\n";

// Compared byte for byte, so a change to the writer's order, braces or defaults has to be made
// here too. Aliases, bindings and hooks come out in alphabetical order while routes stay as
// defined; the action without a priority gets {5}, the route without a distance 10.
const char WRITTEN[] = "#keypad {1}\n"
                       "#retain {1}\n"
                       "#echo {0}\n"
                       "#speedwalk {1}\n"
                       "#presub {1}\n"
                       "#togglesubs {1}\n"
                       "#verbose {1}\n"
                       "#blank {0}\n"
                       "#messages variables {0}\n"
                       "#messages routes {0}\n"
                       "#verbatim {1}\n"
                       "#ticksize {75}\n"
                       "#pretick {5}\n"
                       "#charset {UTF-8}\n"
                       "#logcharset {remote}\n"
                       "#alias {go} {north;east}\n"
                       "#alias {k} {kill %1}\n"
                       "#action {%1 attacks you} {flee} {1}\n"
                       "#action {^You are hungry} {eat bread} {5}\n"
                       "#antisub {Your health}\n"
                       "#sub {orc} {ORC}\n"
                       "#gag {spam}\n"
                       "#var {hp} {100}\n"
                       "#var {target} {big orc}\n"
                       "#highlight {light red} {dragon}\n"
                       "#highlight {1/2/3} {rainbow}\n"
                       "#pathdir {n} {s}\n"
                       "#pathdir {s} {n}\n"
                       "#route {inn} {gate} {s;s} 5 {$hp>10}\n"
                       "#route {inn} {dock} {w} 10\n"
                       "#route {gate} {inn} {n;n} 5\n"
                       "#bind {Alt-x} {#showme alt}\n"
                       "#bind {F1} {cast heal}\n"
                       "#hook {open} {#showme opened}\n"
                       "#hook {send} {#showme sent %0}\n";

// Two checks are needed. The fixed text catches a setting that #write drops, which a round trip
// alone would miss, as both files would then lack it. Writing again after #read catches what the
// reader loses or alters.
TEST(WriteRead, EveryTableSurvivesWriteAndReadInAFreshClient) {
    temp_tree tree;
    auto first =
        vt::run_varnel(tree, std::string(DEFINITIONS) + "#write saved\n#end\n", fullscreen());
    EXPECT_EQ(first.status, 0);
    std::string saved = tree.read_file("saved");
    EXPECT_EQ(saved, WRITTEN);

    auto second = vt::run_varnel(tree, "#read saved\n#write again\n#end\n", fullscreen());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(tree.read_file("again"), saved);
}

// Definitions made of what the reader substitutes or splits: '$' runs, backslashes,
// argument markers, semicolons, braces balanced and not, a CR, colour codes, multibyte
// characters, and values around the longest line the reader takes.
class hostile_definitions {
  public:
    // One seed repeats the same commands within one build. The standard leaves open both how
    // uniform_int_distribution maps its numbers and the order in which the operands of + are
    // evaluated, so another library or compiler may produce different texts.
    explicit hostile_definitions(unsigned seed) : rng_(seed) {}

    // The two helper variables come first because the later lines refer to them. Random variable
    // names start with "v", so none of them can redefine $cr or $k.
    std::string commands(int n) {
        // $cr holds a CR for texts that take it in through substitution; $k 2000 bytes.
        std::string out = "#chr {cr} {13}\n#var {k} {" + std::string(2000, 'k') + "}\n";
        for (int i = 0; i < n; i++)
            out += command(i) + "\n";
        // $k$k stands for 4000 bytes and the x's supply the rest: 4070 gives 70 of them. The line
        // typed stays short, and only the substituted value, and the line written for it, come
        // near the limit.
        for (int len : {4070, 4079, 4084, 4090})
            out += "#var {long" + std::to_string(len) + "} {$k$k" + std::string(len - 4000, 'x') +
                   "}\n";
        return out;
    }

  private:
    std::mt19937 rng_;

    // Both ends of the distribution are inclusive, hence n - 1: below(4) gives 0 to 3. n must be
    // at least 1, as an empty range is not allowed.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string text() {
        // Pieces are joined without a separator, so neighbours make further cases: "$$" followed
        // by "$x" gives "$$$x", and a lone backslash before ";" gives an escaped semicolon.
        static const char *const pieces[] = {
            "a",   "b",        "xy",           "1",     "2",  " ",     ";",       "$",   "$$",
            "$$$", "\\",       "\\\\",         "\\$",   "%",  "%1",    "%%1",     "{",   "}",
            "{}",  "{a;b}",    "{$x}",         "{$$x}", "$x", "$HOME", "${HOME}", "$cr", "$$cr",
            "~7~", "\xc3\xa9", "\xe2\x82\xac", "\"",    "\t", "\\{",   "\\}",     "\\;"};
        std::string t;
        // The count is drawn once, before the loop: 0 to 8 pieces, where 0 gives an empty text.
        for (int i = below(9); i > 0; i--)
            t += pieces[below(sizeof pieces / sizeof *pieces)];
        return t;
    }
    // Mostly braced; sometimes bare, which lets unbalanced braces into the value.
    std::string arg() { return below(4) ? "{" + text() + "}" : "x" + text(); }
    // Only six base names, l0 to l5, so that routes share ends and #unroute has a chance of naming
    // one that exists. One location in five has random text after the name.
    std::string location() {
        return "{l" + std::to_string(below(6)) + (below(5) ? "" : text()) + "}";
    }

    // The index keeps alias and pathdir names apart, as in {a7} and {p7}, so a later definition of
    // either kind does not fall on an earlier one.
    std::string command(int i) {
        std::string n = std::to_string(i);
        // The kinds are drawn evenly, about 50 of each in 600 commands, and default stands for 11
        // alone. A new case needs a larger bound here, or it is not drawn.
        switch (below(12)) {
        case 0: return "#var {v" + n + (below(4) ? "" : text()) + "} " + arg();
        case 1: return "#alias {a" + n + "} " + arg();
        // Action patterns that no message of the client matches.
        case 2:
            return "#action {^zq" + text() + "} " + arg() + " {" + std::to_string(1 + below(9)) +
                   "}";
        case 3: return "#sub {^zq" + text() + "} " + arg();
        case 4: return "#gag {^zq" + text() + "}";
        case 5: return "#antisub {^zq" + text() + "}";
        case 6: return "#highlight {red} {^zq" + text() + "}";
        case 7: return "#pathdir {p" + n + "} " + arg();
        case 8: return "#unroute " + location() + " " + location();
        case 9: return "#hooks {open} " + arg();
        case 10: return "#secret {^zq" + text() + "}";
        default:
            // The distance is 0 to 29, and about half the routes get one more argument after it,
            // as in "#route {l0} {l3} {a} 17 {b}".
            return "#route " + location() + " " + location() + " " + arg() + " " +
                   std::to_string(below(30)) + (below(2) ? " " + arg() : "");
        }
    }
};

// The first file is the reference, not the commands, since some definitions are refused. Whatever
// did get into f1 must load without complaint and come out in f2 byte for byte.
TEST(WriteRead, WritingWhatWasReadGivesTheSameFile) {
    temp_tree tree;
    hostile_definitions defs(20240613);
    auto first = vt::run_varnel(tree, defs.commands(600) + "#write f1\n");
    EXPECT_EQ(first.status, 0);
    std::string written = tree.read_file("f1");
    // Both ways out are taken: texts written escaped, and entries left out with a warning.
    EXPECT_NE(written.find("\\$"), std::string::npos);
    // A raw CR in the file shows that $cr was substituted before the value was stored. Without
    // this check the generator could stop covering that case unnoticed.
    EXPECT_NE(written.find('\r'), std::string::npos);
    EXPECT_NE(first.out.find("cannot be written so that it reads back unchanged."),
              std::string::npos);

    auto second = vt::run_varnel(tree, "#read f1\n#write f2\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out.find("cannot be written"), std::string::npos) << second.out;
    // "rror" matches both "Error" and "error".
    EXPECT_EQ(second.out.find("rror"), std::string::npos) << second.out;
    EXPECT_EQ(tree.read_file("f2"), written);
}

TEST(WriteRead, AnotherCommandCharacterIsTakenFromTheFile) {
    temp_tree tree;
    vt::run_varnel(tree, "#char /\n/alias {a} {b;c}\n/write f\n");
    EXPECT_EQ(tree.read_file("f"), "/alias {a} {b;c}\n");
    // This client starts with '#', so /alias works only because reading the file switched the
    // command character to '/'. The client's own messages keep their '#'.
    auto r = vt::run_varnel(tree, "#read f\n/alias\n");
    EXPECT_EQ(r.out, "#OK. ZORVEK-CHAR is now {/}\n#OK. 1 ALIASES LOADED.\n"
                     "#Defined aliases:\n{a}={b;c}\n");
}

TEST(WriteRead, ReadReportsWhatItLoaded) {
    temp_tree tree;
    // Arguments come with and without braces. The #gag is counted among the substitutes, which
    // makes 2, and the #alias behind the unknown #nope is not counted, so the aliases stay at 2.
    // The exact comparison also shows that #nope brings no message.
    tree.write_file("f", "#alias a b\n#alias c d\n#action {x} {y}\n#antisub {p}\n#sub {q} {r}\n"
                         "#gag {s}\n#var v 1\n#highlight red t\n#route a b n\n#route b a s\n"
                         "#pathdir n s\n#pathdir s n\n#hooks open {#nope}\n#nope #alias x y\n");
    auto r = vt::run_varnel(tree, "#read f\n");
    EXPECT_EQ(r.out, "#OK. ZORVEK-CHAR is now {#}\n"
                     "#OK. 2 ALIASES LOADED.\n"
                     "#OK. 1 ACTIONS LOADED.\n"
                     "#OK. 1 ANTISUBS LOADED.\n"
                     "#OK. 2 SUBSTITUTES LOADED.\n"
                     "#OK. 1 VARIABLES LOADED.\n"
                     "#OK. 1 HIGHLIGHTS LOADED.\n"
                     "#OK. 2 ROUTES LOADED.\n"
                     "#OK. 2 PATHDIRS LOADED.\n"
                     "#OK. 1 HOOKS LOADED.\n");
}

// A client with session "a" on a loopback server.
class SessionFiles : public ::testing::Test {
  protected:
    temp_tree tree;
    loopback_server server;
    // Null until start() has run, which TearDown() checks. Declared last, it is destroyed before
    // the server and the directory tree.
    std::unique_ptr<vt::varnel_process> p;
    // The setup goes out ahead of #session, so its definitions belong to the null session and are
    // what #writesession compares with. The function returns void because a failing ASSERT leaves
    // by a plain return, which ends this helper and not the test that called it.
    void start(const std::string &setup) {
        p = std::make_unique<vt::varnel_process>(tree);
        p->send(setup + "#session a 127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(p->wait_for("#Trying to connect"));
    }
    void say(const std::string &lines, const std::string &shows) {
        // Taken before sending, so that a quick reply is not missed and the same message from an
        // earlier call does not count. Two calls in one test wait for the same "WRITTEN" line.
        size_t from = p->out().size();
        p->send(lines);
        ASSERT_TRUE(vt::wait_until([&] { return p->out().find(shows, from) != std::string::npos; }))
            << p->out().substr(from);
    }
    // Runs after a failed test too, so the client is told to end and its input closed before the
    // wait for its exit.
    void TearDown() override {
        if (!p) return;
        p->send("#end\n");
        p->close_stdin();
        p->wait_exit();
    }
};

TEST_F(SessionFiles, WritesessionWritesOnlyWhatTheSessionAdded) {
    start("#alias {k} {kill}\n#action {a} {b} {3}\n#route {x} {y} {n}\n#hooks {send} {#nope}\n"
          "#ticksize 40\n");
    say("#alias {extra} {x}\n#writesession one\n", "#COMMANDS-FILE WRITTEN.\n");
    EXPECT_EQ(tree.read_file("one"), "#alias {extra} {x}\n");
    // {a} differs from the null session's action only in its priority, 3 to 7, and is expected to
    // be left out. The route differs only in its distance, the default 10 to 3, and is expected in
    // the file. {extra} is still there from the first step.
    say("#alias {k} {kick}\n#action {a} {b} {7}\n#action {new} {c}\n#route {x} {y} {n} 3\n"
        "#hooks {send} {#showme x}\n#ticksize 30\n#charset UTF-8\n#antisubstitute {p}\n"
        "#writesession two\n",
        "#COMMANDS-FILE WRITTEN.\n");
    EXPECT_EQ(tree.read_file("two"), "#ticksize {30}\n"
                                     "#charset {UTF-8}\n"
                                     "#alias {extra} {x}\n"
                                     "#alias {k} {kick}\n"
                                     "#action {new} {c} {5}\n"
                                     "#antisubstitute {p}\n"
                                     "#route {x} {y} {n} 3\n"
                                     "#hook {send} {#showme x}\n");
}

// The screen's settings belong to the program: #write has them, a session's file does not.
TEST_F(SessionFiles, ScreenSettingsAreWrittenByWriteOnly) {
    const std::string settings = "#splitscroll {6}\n#termcolors {on}\n";
    start(settings);
    // Both replies are awaited as one text; waiting for the first alone could let the test read
    // the second file before it is written.
    say("#writesession mine\n#write all\n", "#COMMANDS-FILE WRITTEN.\n#COMMANDS-FILE WRITTEN.\n");
    EXPECT_EQ(tree.read_file("mine"), "");
    std::string all = tree.read_file("all");
    EXPECT_EQ(all.substr(all.size() - settings.size()), settings) << all;

    // Read back in a fresh client, they are written again the same; the defaults not at all.
    auto again = vt::run_varnel(tree, "#read all\n#write again\n#end\n");
    EXPECT_EQ(tree.read_file("again"), all);
    // Without an argument the two commands report their state and leave the defaults in place for
    // #write.
    auto plain = vt::run_varnel(tree, "#splitscroll\n#termcolors\n#write plain\n#end\n");
    EXPECT_EQ(plain.out, "#Splitscroll: 0 rows.\n"
                         "#Termcolors: off, light grey on black for the plain text.\n"
                         "#COMMANDS-FILE WRITTEN.\n");
    EXPECT_EQ(tree.read_file("plain").find("splitscroll"), std::string::npos);
    EXPECT_EQ(tree.read_file("plain").find("termcolors"), std::string::npos);
}

TEST_F(SessionFiles, TextinSendsTheLinesAsTheyAre) {
    // Each line tests one rule: a command is sent and not run, the two-byte UTF-8 character
    // reaches the server as the single byte E9, an empty line is sent, a CR stays in front of the
    // added CR LF, and a last line without a newline gets one.
    tree.write_file("text", "#alias not a command\nsay caf\xc3\xa9\n\ncr kept\r\nlast");
    start("");
    say("#textin missing\n#textin text\n", "#File read - Success.\n");
    EXPECT_NE(p->out().find("ERROR: File {missing} doesn't exist.\n"), std::string::npos);
    // The client's success message can come before the server has read everything, so the last
    // line is awaited before the whole text is compared.
    ASSERT_TRUE(server.wait_for("last\r\n"));
    EXPECT_EQ(server.received(),
              "#alias not a command\r\nsay caf\xe9\r\n\r\ncr kept\r\r\nlast\r\n");
}

TEST(WriteRead, UnlinkDeletesAndIsQuiet) {
    temp_tree tree;
    tree.write_file("doomed", "x");
    tree.write_file(tree.home() + "/in home", "x");
    auto r =
        vt::run_varnel(tree, "#unlink doomed\n#unlink doomed\n#unlink {~/in home}\n#unl doomed\n");
    EXPECT_FALSE(std::filesystem::exists(tree.work() + "/doomed"));
    EXPECT_FALSE(std::filesystem::exists(tree.home() + "/in home"));
    // The whole output is this one line, so the second #unlink of a file already gone printed
    // nothing either. The command has to be spelled out: #unl is refused.
    EXPECT_EQ(r.out, "#UNKNOWN ZORVEK-COMMAND: [#unl]\n");
}

} // namespace
