// Session logs through the real client and a loopback server: the three formats with line
// ends split across reads, compression by real compressors, pipes into real commands, log
// character sets, write errors, passwords kept out of every log, and the one-shot logs.
#include "files_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using vt::loopback_server;
using vt::temp_tree;
using vt::varnel_process;

namespace {

const char WRITE_ERROR[] = "#WRITE ERROR -- LOGGING DISABLED.  Disk full?\n";

// The permission bits of a file, or -1 when it is not there.
int mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) ? -1 : static_cast<int>(st.st_mode & 07777);
}

// The usual umask for the client the test starts, put back when the test ends.
class usual_umask {
  public:
    usual_umask() : old_(umask(022)) {}
    ~usual_umask() { umask(old_); }
    usual_umask(const usual_umask &) = delete;
    usual_umask &operator=(const usual_umask &) = delete;

  private:
    mode_t old_;
};

// A client with session "a" on a loopback server. Every line typed while a log is open is
// logged, commands included, so the tests that log synchronise on what the client shows
// or writes rather than on markers of their own.
class Logging : public ::testing::Test {
  protected:
    temp_tree tree;
    loopback_server server;
    std::unique_ptr<varnel_process> p;
    std::string shown;

    void start(const std::string &setup = "") {
        p = std::make_unique<varnel_process>(tree);
        p->send(setup + "#session a 127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(p->wait_for("#Trying to connect"));
    }
    // Sends lines and waits until the client shows `shows` after them; `shown` is all it
    // showed from then up to that text.
    void say(const std::string &lines, const std::string &shows) {
        size_t from = p->out().size();
        p->send(lines);
        ASSERT_TRUE(vt::wait_until([&] { return p->out().find(shows, from) != std::string::npos; }))
            << p->out().substr(from);
        shown = p->out().substr(from, p->out().find(shows, from) + shows.size() - from);
    }
    // The same with a marker line of its own, for when no log is open.
    void type(const std::string &lines) {
        std::string marker = "marker " + std::to_string(++markers) + "\n";
        say(lines + "#showme " + marker, marker);
        shown.resize(shown.size() - marker.size());
    }
    // Sends server bytes and waits until the client has shown `shows`.
    void serve(const std::string &bytes, const std::string &shows) {
        size_t from = p->out().size();
        server.send(bytes);
        ASSERT_TRUE(vt::wait_until([&] { return p->out().find(shows, from) != std::string::npos; }))
            << p->out().substr(from);
    }
    bool file_is(const std::string &name, const std::string &want) {
        return vt::wait_until([&] { return tree.read_file(name) == want; });
    }
    void TearDown() override {
        if (!p) return;
        p->send("#end\n");
        p->close_stdin();
        p->wait_exit();
    }
    int markers = 0;
};

TEST_F(Logging, LineFeedLogOfIncomingAndTypedLines) {
    start("#loginputformat {> } {}\n");
    say("#log game.log\n", "#OK. LOGGING TO {game.log} .....\n");
    // A CR at the end of one read and its LF at the start of the next make one line end.
    server.send("abc\r");
    ASSERT_TRUE(file_is("game.log", "abc"));
    server.send("\ndef\r\nx\ry\r\n");
    ASSERT_TRUE(file_is("game.log", "abc\ndef\nx\ry\n"));
    say("look\n#logcomment {a note}\n#log\n", "#OK. LOGGING TURNED OFF.\n");
    ASSERT_TRUE(server.wait_for("look\r\n"));
    serve("later\r\n", "later\n");
    EXPECT_EQ(tree.read_file("game.log"),
              "abc\ndef\nx\ry\n> look\n> #logcomment {a note}\na note\n> #log\n");
}

TEST_F(Logging, RawLogKeepsEveryByte) {
    start("#logtype raw\n");
    say("#log raw.log\n", "#OK. LOGGING TO {raw.log} .....\n");
    server.send("a\r\nb\r");
    ASSERT_TRUE(file_is("raw.log", "a\r\nb\r"));
    p->send("look\n");
    ASSERT_TRUE(server.wait_for("look\r\n"));
    EXPECT_TRUE(file_is("raw.log", "a\r\nb\rlook\r\n"));
}

TEST_F(Logging, TtyrecLogReplaysWithARealPlayer) {
    start("#logtype t\n");
    say("#log game.rec\n", "#OK. LOGGING TO {game.rec} .....\n");
    auto records = [&](size_t n) {
        return vt::wait_until([&] {
            bool whole;
            return vt::split_ttyrec(tree.read_file("game.rec"), &whole).size() == n && whole;
        });
    };
    server.send("one\r");
    ASSERT_TRUE(records(1));
    server.send("\ntwo\r");
    ASSERT_TRUE(records(2));
    server.send("three\r\n");
    ASSERT_TRUE(records(3));
    say("look\n#log\n", "#OK. LOGGING TURNED OFF.\n");

    bool whole;
    std::vector<vt::ttyrec_record> recs = vt::split_ttyrec(tree.read_file("game.rec"), &whole);
    EXPECT_TRUE(whole);
    std::vector<std::string> data;
    for (const auto &r : recs)
        data.push_back(r.data);
    // The CR held back after "two" opens the next record and is counted in its length.
    EXPECT_EQ(data, (std::vector<std::string>{"one", "\ntwo", "\rthree\n", "look\n", "#log\n"}));
    for (size_t i = 1; i < recs.size(); i++)
        EXPECT_LE(recs[i - 1].sec * 1000000ull + recs[i - 1].usec,
                  recs[i].sec * 1000000ull + recs[i].usec);
    int status;
    std::string played =
        vt::shell_output("ttyplay -n " + vt::shell_quote(tree.work() + "/game.rec"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(played, "one\ntwo\rthree\nlook\n#log\n");
}

// Every compressed log decompresses with the real tool to exactly what was logged; the
// ending alone decides, and a name that is nothing but the ending is a plain file.
TEST_F(Logging, CompressedLogsByFileEnding) {
    const struct {
        const char *name;
        const char *file;
        const char *reader; // null: a plain file
    } cases[] = {
        {"game.log.gz", "game.log.gz", "gzip -dc"},
        {"game.log.bz2", "game.log.bz2", "bzip2 -dc"},
        {"game.log.xz", "game.log.xz", "xz -dc"},
        {"game.log.zst", "game.log.zst", "zstd -dcq"},
        {"a.gz", "a.gz", "gzip -dc"},
        {"b.zst", "b.zst", "zstd -dcq"},
        {".gz", ".gz", nullptr},
        {">plain.gz", "plain.gz", nullptr},
        {"game.log.GZ", "game.log.GZ", nullptr},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    start();
    for (size_t i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        say(std::string("#log ") + cases[i].name + "\n",
            std::string("#OK. LOGGING TO {") + cases[i].file + "} .....\n");
        serve("from server " + n + "\r\n", "from server " + n + "\n");
        p->send("typed " + n + "\n#logcomment {note " + n + "}\n");
        ASSERT_TRUE(server.wait_for("typed " + n + "\r\n"));
    }
    say("#log\n", "#OK. LOGGING TURNED OFF.\n");
    for (size_t i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        std::string next = i + 1 < count ? std::string("#log ") + cases[i + 1].name : "#log";
        std::string want = "from server " + n + "\ntyped " + n + "\n#logcomment {note " + n +
                           "}\nnote " + n + "\n" + next + "\n";
        std::string path = tree.work() + "/" + cases[i].file;
        if (!cases[i].reader) {
            EXPECT_EQ(tree.read_file(path), want) << cases[i].name;
            continue;
        }
        // A compressor finishes on its own once its input is closed.
        std::string got;
        EXPECT_TRUE(vt::wait_until([&] {
            got = vt::shell_output(std::string(cases[i].reader) + " " + vt::shell_quote(path));
            return got == want;
        })) << cases[i].name
            << ": " << got;
        EXPECT_NE(tree.read_file(path), want) << cases[i].name << " is not compressed";
    }
}

TEST_F(Logging, AppendingAndHomeRelativeNames) {
    tree.write_file("old.log", "old line\n");
    start();
    say("#log >>old.log\n#logcomment new line\n#log ~/home.log.gz\n#logcomment in home\n#log\n",
        "#OK. LOGGING TURNED OFF.\n#OK. LOGGING TO {" + tree.home() +
            "/home.log.gz} .....\n#OK. LOGGING TURNED OFF.\n");
    EXPECT_EQ(shown.substr(0, shown.find('\n') + 1), "#OK. APPENDING LOG TO {old.log} .....\n");
    EXPECT_EQ(tree.read_file("old.log"),
              "old line\n#logcomment new line\nnew line\n#log ~/home.log.gz\n");
    std::string got;
    EXPECT_TRUE(vt::wait_until([&] {
        got = vt::shell_output("gzip -dc " + vt::shell_quote(tree.home() + "/home.log.gz"));
        return got == "#logcomment in home\nin home\n#log\n";
    })) << got;
}

TEST_F(Logging, PipedLogReachesTheCommand) {
    start();
    say("#log |\n#log |sed -e 's/^/got: /' > piped.txt\n",
        "#OK. PIPING LOG TO {sed -e 's/^/got: /' > piped.txt} .....\n");
    EXPECT_EQ(shown, "#ERROR: {|} IS NOT A VALID PIPE.\n"
                     "#OK. PIPING LOG TO {sed -e 's/^/got: /' > piped.txt} .....\n");
    serve("line one\r\nline two\r\n", "line two\n");
    say("typed\n#log\n", "#OK. LOGGING TURNED OFF.\n");
    EXPECT_TRUE(file_is("piped.txt", "got: line one\ngot: line two\ngot: typed\ngot: #log\n"))
        << tree.read_file("piped.txt");
}

TEST_F(Logging, LogCharsetRemoteKeepsServerBytesAndConvertsTypedLines) {
    // The user's own set is UTF-8; the server speaks the default ISO-8859-1.
    start();
    say("#log local.log\n", "#OK. LOGGING TO {local.log} .....\n");
    serve("caf\xe9\r\n", "caf\xc3\xa9\n");
    say("caf\xc3\xa9\n#logcharset remote\n#log remote.log\n",
        "#OK. LOGGING TO {remote.log} .....\n");
    serve("caf\xe9\r\n", "caf\xc3\xa9\n");
    say("caf\xc3\xa9\n#log\n", "#OK. LOGGING TURNED OFF.\n");
    EXPECT_EQ(tree.read_file("local.log"),
              "caf\xc3\xa9\ncaf\xc3\xa9\n#logcharset remote\n#log remote.log\n");
    EXPECT_EQ(tree.read_file("remote.log"), "caf\xe9\ncaf\xe9\n#log\n");
    ASSERT_TRUE(server.wait_for("caf\xe9\r\ncaf\xe9\r\n"));
}

// A full disk or a log command that died ends the log with one message; the session goes
// on and the next #log finds no log open.
TEST_F(Logging, WriteErrorsDisableTheLogAndTheSessionGoesOn) {
    const char *targets[] = {"/dev/full", ">/dev/full", "|/nonexistent/command"};
    start();
    for (const char *target : targets) {
        size_t from = p->out().size();
        type(std::string("#log ") + target + "\n");
        // A dead log command is only noticed once its process has gone.
        bool failed = false;
        for (int i = 0; i < 100 && !failed; i++) {
            std::string line = "tick " + std::to_string(i) + "\n";
            serve(line, line);
            failed = p->out().find(WRITE_ERROR, from) != std::string::npos;
        }
        EXPECT_TRUE(failed) << target;
        type("still here\n#log\n");
        EXPECT_EQ(shown, "#LOGGING ALREADY OFF.\n") << target;
        ASSERT_TRUE(server.wait_for("still here\r\n"));
        size_t first = p->out().find(WRITE_ERROR, from);
        EXPECT_EQ(p->out().find(WRITE_ERROR, first + 1), std::string::npos) << target;
        server.clear_received();
    }
}

// A line typed while the server has taken over echoing (a password) reaches the server but
// neither the session log nor the debug log; the debug log only notes that a line was hidden.
TEST_F(Logging, PasswordsNeverReachALog) {
    start();
    say("#log game.log\n#debuglog debug.log\n", "#OK. DEBUGLOG SET TO {debug.log} .....\n");
    server.send("Password: \xff\xfb\x01");
    ASSERT_TRUE(server.wait_for("\xff\xfd\x01"));
    p->send("s3cr3t\n");
    ASSERT_TRUE(server.wait_for("s3cr3t\r\n"));
    server.send("\xff\xfc\x01Welcome\r\n");
    ASSERT_TRUE(server.wait_for("\xff\xfe\x01"));
    ASSERT_TRUE(p->wait_for("Welcome\n"));
    say("visible\n#log\n#debuglog\n", "#OK. DEBUGLOG TURNED OFF.\n");
    std::string log = tree.read_file("game.log");
    std::string debug = tree.read_file("debug.log");
    EXPECT_EQ(log, "#debuglog debug.log\nPassword: Welcome\nvisible\n#log\n");
    EXPECT_EQ(debug.find("s3cr3t"), std::string::npos) << debug;
    EXPECT_NE(debug.find(": (input hidden: password mode)\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find(": visible\n"), std::string::npos) << debug;
}

TEST_F(Logging, DebugLogInTheNullSessionAndDeathLog) {
    p = std::make_unique<varnel_process>(tree);
    p->send("#var killer {a troll}\n#debuglog >>dbg\n#deathlog {~/deaths} {killed by $killer}\n"
            "#deathlog ~/deaths again\n#debuglog\n#showme done\n");
    ASSERT_TRUE(p->wait_for("done\n"));
    EXPECT_EQ(tree.read_file(tree.home() + "/deaths"), "killed by a troll\nagain\n");
    std::vector<std::string> lines = vt::lines_of(tree.read_file("dbg"));
    ASSERT_EQ(lines.size(), 6u) << tree.read_file("dbg");
    EXPECT_EQ(lines[0].substr(lines[0].find(": ")), ": #deathlog {~/deaths} {killed by $killer}");
    EXPECT_EQ(lines[5].substr(lines[5].find(": ")), ": #debuglog");
}

// Logs hold whole conversations: every file the client makes for one is its owner's alone
// under the usual umask, a compressor's output included. A file that is already there keeps
// its mode, and a command file follows the umask.
TEST_F(Logging, LogFilesAreMadeForTheirOwnerAlone) {
    usual_umask guard;
    tree.write_file("kept.log", "old\n");
    tree.write_file("kept2.log", "old\n");
    chmod((tree.work() + "/kept.log").c_str(), 0640);
    chmod((tree.work() + "/kept2.log").c_str(), 0640);
    start();
    say("#log plain.log\n#log >trunc.log\n#log >>new.log\n#log game.log.gz\n#log >>kept.log\n"
        "#log kept2.log\n#log\n#debuglog dbg.log\n#debuglog\n#debuglog >>dbg2.log\n"
        "#debuglog\n#deathlog deaths.txt died\n#write cmds\n",
        "#COMMANDS-FILE WRITTEN.\n");
    const struct {
        const char *file;
        int mode;
    } cases[] = {
        {"plain.log", 0600},  {"trunc.log", 0600}, {"new.log", 0600}, {"game.log.gz", 0600},
        {"kept.log", 0640},   {"kept2.log", 0640}, {"dbg.log", 0600}, {"dbg2.log", 0600},
        {"deaths.txt", 0600}, {"cmds", 0644},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mode_of(tree.work() + "/" + c.file), c.mode) << c.file;
}

} // namespace

namespace {

// The full-screen interface keeps a scrollback, which #condump writes out by the naming
// rules of the logs; the pipe interface has none.
TEST(Condump, WritesTheScrollbackOfTheFullScreenInterface) {
    temp_tree tree;
    auto plain = vt::run_varnel(tree, "#condump dump\n");
    EXPECT_EQ(plain.out, "#UI: No console buffer => can't dump it.\n");
    vt::run_options fullscreen;
    fullscreen.args = {"-i"};
    auto r = vt::run_varnel(tree,
                            "#showme first words\n#condump dump\n#showme more\n"
                            "#condump >>dump\n#condump {|cat > piped}\n#end\n",
                            fullscreen);
    EXPECT_EQ(r.status, 0);
    std::string dump = tree.read_file("dump");
    size_t first = dump.find("first words\n");
    ASSERT_NE(first, std::string::npos) << dump;
    // The appended dump repeats the first one and adds what came after it.
    size_t again = dump.find("first words\n", first + 1);
    ASSERT_NE(again, std::string::npos) << dump;
    EXPECT_NE(dump.find("#DUMPING CONSOLE TO {dump}\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("more\n"), dump.find("more\n", again)) << dump;
    EXPECT_TRUE(vt::wait_until([&] {
        return tree.read_file("piped").find("#APPENDING CONSOLE DUMP TO {dump}\n") !=
               std::string::npos;
    })) << tree.read_file("piped");
}

} // namespace

TEST(Condump, DumpIsMadeForItsOwnerAlone) {
    usual_umask guard;
    temp_tree tree;
    vt::run_options fullscreen;
    fullscreen.args = {"-i"};
    auto r = vt::run_varnel(tree, "#showme words\n#condump dump\n#end\n", fullscreen);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mode_of(tree.work() + "/dump"), 0600);
}
