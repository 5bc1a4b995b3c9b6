// Session logs and command files without a connection: ttyrec records byte for byte, line
// ends across chunks, log character sets, write errors, the line shapes of #write and
// #writesession, tilde expansion and the debug log.
#include "unit_support.h"
#include "files_support.h"
#include "varnel_test.h"

#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

using unit::captured;

// Splits a ttyrec file into records; fails the test when the file is not a whole number of
// well-formed records.
std::vector<vt::ttyrec_record> parse_ttyrec(const std::string &file) {
    // EXPECT rather than ASSERT marks the test as failed but still returns the records that could
    // be parsed, so the caller's own comparison shows what the file held.
    bool whole;
    std::vector<vt::ttyrec_record> out = vt::split_ttyrec(file, &whole);
    EXPECT_TRUE(whole);
    return out;
}

// A connected-looking session of our own (no descriptor), logging into a temporary tree.
class LogTest : public unit::client_test {
  protected:
    // Owned by the fixture: SetUp allocates it and TearDown frees it, so a test must not free it
    // or leave activesession pointing elsewhere at a record that is gone.
    session *ses = nullptr;
    vt::temp_tree tree;
    std::string path;

    void SetUp() override {
        client_test::SetUp();
        // The user's set must differ from the session's ISO-8859-1, or a missing conversion would
        // not show: the same é is C3 A9 on one side and E9 on the other.
        replace_str(user_charset_name, "UTF-8");
        ses = new session{};
        ses->name = mystrdup("game");
        ses->charset = mystrdup("ISO-8859-1");
        // The field holds either a marker such as LOGCS_LOCAL or LOGCS_REMOTE, or an allocated
        // charset name, as some tests below set it.
        ses->logcharset = LOGCS_LOCAL;
        ses->logtype = LOG_LF;
        ses->loginputprefix = mystrdup("");
        ses->loginputsuffix = mystrdup("");
        ses->actions = init_list();
        ses->prompts = init_list();
        ses->subs = init_list();
        ses->highs = init_list();
        ses->antisubs = init_list();
        ses->path = init_list();
        ses->aliases = init_hash();
        ses->myvars = init_hash();
        ses->pathdirs = init_hash();
        ses->binds = init_hash();
        ses->tick_size = 60;
        ses->pretick = 10;
        ses->blank = true;
        for (int i = 0; i < MAX_MESVAR; i++)
            ses->mesvar[i] = true;
        // The conversion for the connection follows the session's charset. The one for the log
        // starts out empty, since no log is open yet.
        new_conv(&ses->c_io, ses->charset, 0);
        nullify_conv(&ses->c_log);
        ses->sessionstart = time(nullptr);
        // Commands given through run() act on the active session, so this is what lets
        // "#logcharset" below report this record's setting.
        activesession = ses;
        path = tree.work() + "/game.log";
    }
    void TearDown() override {
        // Some tests end with their log still open and others have none, so this has to work in
        // both states. It comes before the record is freed because it needs the record's log
        // fields.
        log_off(ses);
        // Moved off the record before it is freed, so that the global never points at released
        // memory.
        activesession = nullsession;
        free_session_record(ses);
        client_test::TearDown();
    }
    // Opens the log with #log and returns what it said.
    std::string open_log(const std::string &name) {
        // Dropping earlier output makes the returned text exactly what this one command said.
        captured().clear();
        log_command(name.c_str(), ses);
        return output();
    }
    // Tests call this while the log is still open, so they also depend on the log functions
    // leaving nothing behind in a stdio buffer.
    std::string log_contents() { return tree.read_file(path); }
};

// In an lf log a CR directly before LF is dropped and a lone CR is kept. A CR at the end of a
// chunk can't be judged yet, so it is held back until the next chunk. For "\r", "\r", "\n": the
// first is held, the second releases it and is held in turn, the LF swallows the second, which
// leaves "\r\n".
TEST_F(LogTest, LineEndsOfIncomingChunks) {
    const struct {
        logtype_t type;
        std::vector<std::string> chunks;
        std::string logged;
    } cases[] = {
        {LOG_LF, {"a\r\nb\r\n"}, "a\nb\n"},
        {LOG_LF, {"a\r", "\nb"}, "a\nb"},
        {LOG_LF, {"a\rb"}, "a\rb"},
        {LOG_LF, {"a\r", "b"}, "a\rb"},
        {LOG_LF, {"a\r"}, "a"},
        {LOG_LF, {"\r", "\r", "\n"}, "\r\n"},
        {LOG_LF, {"x\n\r", "\r\n"}, "x\n\r\n"},
        {LOG_RAW, {"a\r", "\nb\r\n"}, "a\r\nb\r\n"},
    };
    // The rounds share one file and one session. The case {"a\r"} ends with a CR still held back,
    // and the next one expects just "\r\n", so closing and reopening the log must forget that CR.
    for (const auto &c : cases) {
        ses->logtype = c.type;
        ASSERT_EQ(open_log(path), "#OK. LOGGING TO {" + path + "} .....\n");
        ses->logcharset = LOGCS_REMOTE;
        for (const std::string &chunk : c.chunks)
            write_log(ses, chunk.data(), static_cast<int>(chunk.size()));
        // Read before log_off, while a trailing CR is still pending; that is why "a\r" is expected
        // as "a".
        EXPECT_EQ(log_contents(), c.logged) << c.logged;
        log_off(ses);
    }
}

TEST_F(LogTest, TtyrecRecordsAreExactAndAHeldBackCrGoesIntoTheNextRecord) {
    ses->logtype = LOG_TTYREC;
    open_log(path);
    struct timeval before, after;
    // The two clock readings bracket the writes, so each record's time can be checked without
    // knowing it exactly.
    gettimeofday(&before, nullptr);
    // "abc\r" gives "abc" and holds the CR, which disappears because the next chunk begins with
    // LF. The CR after "def" is followed by "g", so it is put in front of "ghi".
    const char *chunks[] = {"abc\r", "\ndef\r", "ghi", "\r"};
    for (const char *chunk : chunks)
        write_log(ses, chunk, static_cast<int>(strlen(chunk)));
    std::string big(300, 'x');
    write_log(ses, big.data(), static_cast<int>(big.size()));
    // A typed line becomes a record of its own and ends in a bare LF in a ttyrec log.
    write_logf(ses, "typed", "", "");
    gettimeofday(&after, nullptr);

    std::string file = log_contents();
    std::vector<vt::ttyrec_record> recs = parse_ttyrec(file);
    std::vector<std::string> data;
    for (const auto &r : recs) {
        data.push_back(r.data);
        // The bounds compare whole seconds only, because the microseconds start again from zero
        // with each second.
        EXPECT_GE(r.sec, static_cast<uint32_t>(before.tv_sec));
        EXPECT_LE(r.sec, static_cast<uint32_t>(after.tv_sec));
        EXPECT_LT(r.usec, 1000000u);
    }
    // The lone CR chunk writes nothing of its own; its CR opens the 300-byte record.
    EXPECT_EQ(data, (std::vector<std::string>{"abc", "\ndef", "\rghi", "\r" + big, "typed\n"}));
    // The length field of the 301-byte record, little-endian whatever the machine.
    size_t at = 12 + 3 + 12 + 4 + 12 + 4;
    // The offset skips three records, each a 12-byte header plus 3, 4 and 4 bytes of data, which
    // makes 47. The length sits after two 4-byte time fields, hence the 8. 301 is 0x12d, so its
    // bytes are 2d 01 00 00, and the explicit size 4 keeps the string from ending at the first
    // zero byte.
    EXPECT_EQ(file.substr(at + 8, 4), std::string("\x2d\x01\x00\x00", 4));
}

// The largest record: a held-back CR in front of a whole 1536-byte read, converted too.
TEST_F(LogTest, AHeldBackCrInFrontOfAFullChunk) {
    // Each E9 byte is one é in Latin-1 and grows to two bytes in UTF-8, so the converted record
    // holds 1 + 2 * 1536 = 3073 bytes. A buffer sized for the incoming chunk alone would be too
    // small.
    std::string full(INPUT_CHUNK, '\xe9');
    for (const char *cs : {"remote", "local"}) {
        logcharset_command(cs, ses);
        ses->logtype = LOG_TTYREC;
        open_log(path);
        // Leaves the CR held back, so the full chunk that follows has one byte more to write than
        // it brought.
        write_log(ses, "x\r", 2);
        write_log(ses, full.data(), INPUT_CHUNK);
        std::vector<vt::ttyrec_record> recs = parse_ttyrec(log_contents());
        // Must stop the test on failure, since recs[1] is read below.
        ASSERT_EQ(recs.size(), 2u);
        std::string latin = "\r" + full, utf8 = "\r";
        for (int i = 0; i < INPUT_CHUNK; i++)
            utf8 += "\xc3\xa9";
        // strcmp gives zero for "remote", so that round expects the bytes as they came and the
        // "local" round expects the UTF-8 form.
        EXPECT_EQ(recs[1].data, strcmp(cs, "remote") ? utf8 : latin) << cs;
        log_off(ses);
    }
}

TEST_F(LogTest, TypedLinesEndAsTheLogTypeSays) {
    const struct {
        logtype_t type;
        const char *logged;
    } cases[] = {{LOG_RAW, "> look <\r\n"}, {LOG_LF, "> look <\n"}};
    for (const auto &c : cases) {
        ses->logtype = c.type;
        open_log(path);
        // open_log leaves its own message in the capture, which would otherwise stand in front of
        // the one checked here.
        captured().clear();
        // The braces keep the blanks: the prefix is "> " and the suffix " <". The reply shows them
        // around %0, which stands for the typed line.
        loginputformat_command("{> } { <}", ses);
        EXPECT_EQ(output(), "#OK. INPUT LOG FORMAT NOW: > %0 <\n");
        write_logf(ses, "look", ses->loginputprefix, ses->loginputsuffix);
        EXPECT_EQ(log_contents(), c.logged);
        log_off(ses);
    }
}

TEST_F(LogTest, AnOverlongComposedLineKeepsItsLineEnd) {
    open_log(path);
    std::string text(4000, 'a'), prefix(4000, 'p'), suffix(4000, 's');
    write_logf(ses, text.c_str(), prefix.c_str(), suffix.c_str());
    std::string logged = log_contents();
    // Prefix and text take 8000 bytes and the LF one, so 191 bytes of the suffix remain. The
    // suffix is cut rather than the line end, because otherwise the next entry would run on in the
    // same line.
    EXPECT_EQ(logged.size(), 8192u);
    EXPECT_EQ(logged.back(), '\n');
    EXPECT_EQ(logged.substr(0, 8000), prefix + text);
}

TEST_F(LogTest, LogCharsets) {
    // The server speaks Latin-1 (é is E9); the user's own set is UTF-8 (é is C3 A9).
    const struct {
        const char *logcharset;
        // Incoming text is converted from the session's Latin-1 and typed text from the user's
        // UTF-8, yet both must arrive in the log's set. With "remote" the incoming E9 passes
        // unchanged while the typed C3 A9 becomes E9; with "local" it is the other way round.
        std::string incoming_logged, typed_logged;
    } cases[] = {
        {"local", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        {"remote", "caf\xe9\n", "caf\xe9\n"},
        {"ISO-8859-1", "caf\xe9\n", "caf\xe9\n"},
        {"IBM850", "caf\x82\n", "caf\x82\n"},
    };
    for (const auto &c : cases) {
        logcharset_command(c.logcharset, ses);
        open_log(path);
        write_log(ses, "caf\xe9\n", 5);
        EXPECT_EQ(log_contents(), c.incoming_logged) << c.logcharset;
        // Closing and reopening the same path empties the file, so the typed line is checked
        // without the incoming one in front of it.
        log_off(ses);
        open_log(path);
        write_logf(ses, "caf\xc3\xa9", "", "");
        EXPECT_EQ(log_contents(), c.typed_logged) << c.logcharset;
        log_off(ses);
    }
}

TEST_F(LogTest, LogcharsetCommand) {
    EXPECT_EQ(run("#logcharset"), "#Log charset: local\n");
    captured().clear();
    // The keyword is accepted in any case and shown in lower case. An empty argument just reports
    // the setting, and an unknown name leaves the previous one in force, which the second "remote"
    // line proves.
    logcharset_command("REMOTE", ses);
    logcharset_command("", ses);
    logcharset_command("no-such-set", ses);
    logcharset_command("", ses);
    logcharset_command("KOI8-R", ses);
    logcharset_command("", ses);
    EXPECT_EQ(output(), "#Log charset set to remote\n#Log charset: remote\n"
                        "#No such charset: {no-such-set}\n#Log charset: remote\n"
                        "#Log charset set to KOI8-R\n#Log charset: KOI8-R\n");
    // A change while logging applies to the open log at once.
    open_log(path);
    // The set was KOI8-R when the log was opened, and that set has no é. The E9 below can
    // therefore only come from a conversion that was switched together with the setting.
    logcharset_command("remote", ses);
    write_logf(ses, "caf\xc3\xa9", "", "");
    EXPECT_EQ(log_contents(), "caf\xe9\n");
}

// Any leading part of a type name will do, but in lower case and no longer than the name, so "T"
// and "rawer" are refused. The rows build on each other: the refused ones expect lf because the
// row before them set it.
TEST_F(LogTest, LogtypeCommand) {
    const struct {
        const char *arg, *shown;
        logtype_t after;
    } cases[] = {
        {"", "#The log type is: lf\n", LOG_LF},
        {"t", "#Ok, log type is now ttyrec.\n", LOG_TTYREC},
        {"r", "#Ok, log type is now raw.\n", LOG_RAW},
        {"lf", "#Ok, log type is now lf.\n", LOG_LF},
        {"x", "#No such logtype: {x}\n\n", LOG_LF},
        {"T", "#No such logtype: {T}\n\n", LOG_LF},
        {"rawer", "#No such logtype: {rawer}\n\n", LOG_LF},
    };
    for (const auto &c : cases) {
        captured().clear();
        logtype_command(c.arg, ses);
        EXPECT_EQ(output(), c.shown) << c.arg;
        EXPECT_EQ(ses->logtype, c.after) << c.arg;
    }
}

// The first characters choose how the log is opened: "|" for a pipe, ">" to write, ">>" to append.
// Each way has its own error text, so each is tried with a target that must fail.
TEST_F(LogTest, LogCommandMessages) {
    EXPECT_EQ(open_log(""), "#LOGGING ALREADY OFF.\n");
    EXPECT_EQ(open_log("|"), "#ERROR: {|} IS NOT A VALID PIPE.\n");
    EXPECT_EQ(open_log(tree.work() + "/no/such/dir/x"),
              "#ERROR: COULDN'T OPEN FILE {" + tree.work() + "/no/such/dir/x}.\n");
    EXPECT_EQ(open_log(">" + tree.work() + "/no/x"),
              "ERROR: COULDN'T OPEN FILE: {" + tree.work() + "/no/x}.\n");
    EXPECT_EQ(open_log(">>" + tree.work() + "/no/x"),
              "ERROR: COULDN'T APPEND TO FILE: {" + tree.work() + "/no/x}.\n");
    EXPECT_EQ(open_log(tree.work() + "/no/x.gz"), "#ERROR: COULDN'T CREATE FILE {" + tree.work() +
                                                      "/no/x.gz}: No such file or directory\n");
    // None of the failed attempts may leave a half-open log behind, or the next command would
    // first report that logging was turned off.
    EXPECT_EQ(ses->logfile, nullptr);
    EXPECT_EQ(open_log(path), "#OK. LOGGING TO {" + path + "} .....\n");
    EXPECT_STREQ(ses->logname, path.c_str());
    // Opening a log while another is open closes the old one first, and so gives two messages in
    // this order.
    EXPECT_EQ(open_log(">>" + path),
              "#OK. LOGGING TURNED OFF.\n#OK. APPENDING LOG TO {" + path + "} .....\n");
    EXPECT_EQ(open_log(""), "#OK. LOGGING TURNED OFF.\n");
    EXPECT_EQ(ses->logname, nullptr);
    // Silences the messages and nothing else: the log must still open, which the pointer check
    // after the empty output shows.
    ses->mesvar[MSG_LOG] = false;
    EXPECT_EQ(open_log(path), "");
    EXPECT_NE(ses->logfile, nullptr);
    EXPECT_EQ(open_log(""), "");
    captured().clear();
    log_command("x", nullsession);
    EXPECT_EQ(output(), "#THERE'S NO SESSION TO LOG.\n");
}

TEST_F(LogTest, AnOpenLogKeepsTheWarningWhenItsCharsetIsGone) {
    // Stored directly because logcharset_command refuses an unknown name and would never leave it
    // in the field.
    ses->logcharset = mystrdup("no-such-set");
    EXPECT_EQ(open_log(path), "#OK. LOGGING TO {" + path +
                                  "} .....\n"
                                  "#Warning: can't open charset: no-such-set\n");
    EXPECT_NE(ses->logfile, nullptr);
}

// A full disk and a pipe whose reader died both end the log with one message; the session
// keeps going without a log and nothing of the log is left behind.
TEST_F(LogTest, WriteErrorsDisableTheLog) {
    // Writing to a pipe without a reader raises SIGPIPE, which would kill the test program.
    // Ignored, it turns into an ordinary write error that the log code can handle.
    signal(SIGPIPE, SIG_IGN);
    // /dev/full can be opened but fails writes as a full disk does, and the shell behind the pipe
    // exits at once.
    const char *targets[] = {"/dev/full", ">/dev/full", "|exit 0"};
    for (const char *target : targets) {
        for (logtype_t type : {LOG_LF, LOG_TTYREC}) {
            ses->logtype = type;
            open_log(target);
            // Opening has to succeed here; without a log the loop below would not run and no write
            // error would be tried.
            ASSERT_NE(ses->logfile, nullptr) << target;
            captured().clear();
            // The dead reader is seen once the pipe's child has exited.
            for (int i = 0; i < 200 && ses->logfile; i++) {
                // Alternates log comments with server data, so that the pipe can be found dead by
                // either way of writing.
                if (i % 2)
                    write_log(ses, "data\r\n", 6);
                else
                    logcomment_command("comment", ses);
                // Until the child has exited, the pipe still accepts data. The loop gives it up to
                // 200 * 10 ms, about two seconds, and stops as soon as the log is gone.
                usleep(10000);
            }
            EXPECT_EQ(output(), "#WRITE ERROR -- LOGGING DISABLED.  Disk full?\n") << target;
            EXPECT_EQ(ses->logfile, nullptr);
            EXPECT_EQ(ses->logname, nullptr);
            // A flag left set would put a stray CR at the start of the next log.
            EXPECT_FALSE(ses->halfcr_log);
        }
    }
}

TEST_F(LogTest, LogcommentErrors) {
    captured().clear();
    // With no log open, the missing text is still what gets reported, so the argument is checked
    // before the log.
    logcomment_command("", ses);
    logcomment_command("hello", ses);
    EXPECT_EQ(output(), "#Logcomment what?\n#You're not logging.\n");
    open_log(path);
    logcomment_command("{hello there}", ses);
    EXPECT_EQ(log_contents(), "hello there\n");
}

// Adds nothing to the fixture; it gives the debug log tests a suite name of their own.
class DebugLog : public LogTest {};

TEST_F(DebugLog, LinesAreStampedAndLongOnesEndInAMark) {
    std::string name = tree.work() + "/debug";
    captured().clear();
    debuglog_command("", ses);
    debuglog_command(name.c_str(), ses);
    EXPECT_EQ(output(), "#DEBUGLOG ALREADY OFF.\n#OK. DEBUGLOG SET TO {" + name + "} .....\n");
    debuglog(ses, "short %d", 7);
    std::string longer(5000, 'q');
    debuglog(ses, "%s", longer.c_str());
    // The longest text that is kept whole. Anything longer is cut to 4093 characters plus ">", so
    // a marked line has the same length of 4094.
    debuglog(ses, "%s", std::string(4094, 'z').c_str());
    captured().clear();
    debuglog_command("", ses);
    EXPECT_EQ(output(), "#OK. DEBUGLOG TURNED OFF.\n");
    EXPECT_EQ(ses->debuglogfile, nullptr);
    std::vector<std::string> lines = vt::lines_of(tree.read_file(name));
    ASSERT_EQ(lines.size(), 3u);
    // "%4ld.%06d: ": seconds since the session began, right-aligned, and microseconds.
    for (const std::string &l : lines) {
        // The stamp takes 4 digits or blanks, a dot, 6 digits, a colon and a blank: 13 characters,
        // after which the text starts.
        ASSERT_GE(l.size(), 13u);
        // Three blanks mean a single-digit number of seconds, so this expects the lines to be
        // written within ten seconds of the session start that SetUp recorded.
        EXPECT_EQ(l.substr(0, 3), "   ");
        EXPECT_TRUE(l[3] >= '0' && l[3] <= '9');
        EXPECT_EQ(l[4], '.');
        EXPECT_EQ(l.substr(5, 6).find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(l.substr(11, 2), ": ");
    }
    EXPECT_EQ(lines[0].substr(13), "short 7");
    EXPECT_EQ(lines[1].substr(13), std::string(4093, 'q') + ">");
    EXPECT_EQ(lines[2].substr(13), std::string(4094, 'z'));
}

TEST(ExpandFilename, TildeForms) {
    // getpwnam returns static storage that a later call may overwrite. The table below copies the
    // directory into a std::string before expand_filename runs.
    const passwd *root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    // Copied, because the pointer from getenv may not survive the setenv that follows.
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/tester", 1);
    const struct {
        // The tilde counts only as the first character and only with a slash somewhere after it:
        // "~" and "~root" stay as they are, and so does a name whose user does not exist.
        const char *in;
        std::string out;
    } cases[] = {
        {"~/x.log", "/home/tester/x.log"},
        {"~root/x.log", std::string(root->pw_dir) + "/x.log"},
        {"~nosuchuser_varnel/x", "~nosuchuser_varnel/x"},
        {"~", "~"},
        {"~root", "~root"},
        {"a~/b", "a~/b"},
        {"plain", "plain"},
    };
    for (const auto &c : cases) {
        char result[BUFFER_SIZE], lstr[BUFFER_SIZE];
        // The function fills two buffers, and for these names both must hold the same text.
        expand_filename(c.in, result, lstr);
        EXPECT_EQ(result, c.out) << c.in;
        EXPECT_EQ(lstr, c.out) << c.in;
    }
    std::string home(5000, 'h');
    setenv("HOME", home.c_str(), 1);
    char result[BUFFER_SIZE], lstr[BUFFER_SIZE];
    expand_filename("~/x", result, lstr);
    // The directory and "/x" come to 5002 characters. The result is cut to MAX_TEXT instead of
    // running past the buffer.
    EXPECT_EQ(strlen(result), static_cast<size_t>(MAX_TEXT));
    setenv("HOME", saved_home.c_str(), 1);
}

TEST(PrepareForWrite, LineShapes) {
    zorvek_char = '#';
    const struct {
        // A null right or pr leaves the argument out. An empty right still gives "{}", as a
        // variable may be empty, whereas an empty pr is left out like a null one.
        const char *command, *left, *right, *pr, *line;
    } cases[] = {
        {"alias", "k", "kill %1", nullptr, "#alias {k} {kill %1}\n"},
        {"action", "%1 hits", "flee", "3", "#action {%1 hits} {flee} {3}\n"},
        {"action", "%1 hits", "flee", "", "#action {%1 hits} {flee}\n"},
        {"antisub", "safe", nullptr, nullptr, "#antisub {safe}\n"},
        {"var", "x", "", nullptr, "#var {x} {}\n"},
    };
    for (const auto &c : cases) {
        char line[WRITE_LINE_SIZE];
        prepare_for_write(c.command, c.left, c.right, c.pr, line);
        EXPECT_STREQ(line, c.line);
    }
    // Three full texts still fit whole.
    std::string big(MAX_TEXT, 'b');
    char line[WRITE_LINE_SIZE];
    prepare_for_write("action", big.c_str(), big.c_str(), big.c_str(), line);
    // The fixed part is 17 characters, so WRITE_LINE_SIZE must be at least 3 * MAX_TEXT + 18,
    // counting the final zero byte.
    EXPECT_EQ(strlen(line), strlen("#action {} {} {}\n") + 3 * big.size());
}

// #write against tables filled directly: every line shape, in the order the file needs.
class WriteTest : public unit::client_test {
  protected:
    vt::temp_tree tree;
    // Calls the command's function directly and returns the file. Since the whole output must be
    // the one closing message, a warning about any entry also fails the test. Each call reuses the
    // same file name, so the command has to replace the old contents.
    std::string written(session *ses, const char *command) {
        std::string name = tree.work() + "/out";
        std::string line = std::string(command) + " " + name;
        captured().clear();
        if (!strcmp(command, "#write"))
            write_command(name.c_str(), ses);
        else
            writesession_command(name.c_str(), ses);
        EXPECT_EQ(output(), "#COMMANDS-FILE WRITTEN.\n");
        return tree.read_file(name);
    }
    static void add_route(session *ses, int from, int to, const char *way, int distance,
                          const char *cond) {
        // The new node goes in front of the list for `from`, with the old head as its successor.
        // Both numbers are indexes into locations, and the texts are copied so that the node has
        // its own.
        ses->routes[from] =
            new routenode{ses->routes[from], to, mystrdup(way), distance, mystrdup(cond)};
    }
};

TEST_F(WriteTest, EverySavedTableInOrder) {
    session *s = nullsession;
    // A global rather than a session field, so it has to be put back at the end of the test.
    keypad = true;
    s->ignore = true;
    s->blank = false;
    s->mesvar[MSG_ALIAS] = false;
    s->mesvar[MSG_HOOK] = false;
    s->mesvar[MSG_LOG] = false; // never written
    s->tick_size = 75;
    replace_str(s->charset, "UTF-8");
    s->logcharset = LOGCS_REMOTE;
    // Entered in reverse order on purpose: the file must list "aa" before "zz", however the hash
    // stores them.
    set_hash(s->aliases, "zz", "last");
    set_hash(s->aliases, "aa", "first;second");
    insertnode_list(s->actions, "%1 hits", "flee", "1", PRIORITY);
    insertnode_list(s->actions, "you die", "#showme oops", "5", PRIORITY);
    // A deleted action stays in the list under this marker, and the expected text has no line for
    // it.
    insertnode_list(s->actions, DELETED_ACTION_MARKER, "gone", "5", PRIORITY);
    insertnode_list(s->antisubs, "safe", "safe", nullptr, ALPHA);
    // A substitution whose replacement is "-gag-" is written as a gag with the pattern alone. It
    // also comes after "orc", as the list is alphabetical.
    insertnode_list(s->subs, "spam", "-gag-", nullptr, ALPHA);
    insertnode_list(s->subs, "orc", "ORC", nullptr, ALPHA);
    set_hash(s->myvars, "hp", "100");
    // The list keeps the pattern first and the colour second, while the written command takes them
    // the other way round.
    insertnode_list(s->highs, "dragon", "light red", nullptr, LENGTH);
    set_hash(s->pathdirs, "n", "s");
    s->locations[0] = mystrdup("inn");
    s->locations[1] = mystrdup("gate");
    s->locations[2] = mystrdup("dock");
    add_route(s, 0, 1, "s;s", 10, "");
    // Added last, so it is at the head of the list, yet the file has the route to "gate" first.
    // The order in the file is not the order of the list. The condition appears as a fourth
    // argument here and is left out where it is empty.
    add_route(s, 0, 2, "w", 7, "$boat==1");
    set_hash(s->binds, "F1", "cast heal");
    replace_str(s->hooks[HOOK_SEND], "#showme sent %0");
    replace_str(s->hooks[HOOK_OPEN], "say hi");
    // Written commands start with the current command character. The "#showme" inside the action
    // and the hook is stored text and must keep its own.
    zorvek_char = '/';

    EXPECT_EQ(written(s, "#write"), "/keypad {1}\n"
                                    "/ignore {1}\n"
                                    "/blank {0}\n"
                                    "/messages aliases {0}\n"
                                    "/messages hooks {0}\n"
                                    "/ticksize {75}\n"
                                    "/charset {UTF-8}\n"
                                    "/logcharset {remote}\n"
                                    "/alias {aa} {first;second}\n"
                                    "/alias {zz} {last}\n"
                                    "/action {%1 hits} {flee} {1}\n"
                                    "/action {you die} {#showme oops} {5}\n"
                                    "/antisub {safe}\n"
                                    "/sub {orc} {ORC}\n"
                                    "/gag {spam}\n"
                                    "/var {hp} {100}\n"
                                    "/highlight {light red} {dragon}\n"
                                    "/pathdir {n} {s}\n"
                                    "/route {inn} {gate} {s;s} 10\n"
                                    "/route {inn} {dock} {w} 7 {$boat==1}\n"
                                    "/bind {F1} {cast heal}\n"
                                    "/hook {open} {say hi}\n"
                                    "/hook {send} {#showme sent %0}\n");
    keypad = false;
    // Global like keypad; later tests expect lines that start with "#".
    zorvek_char = '#';
}

TEST_F(WriteTest, AFreshSessionWritesNothingAndANamedCharsetIsKept) {
    // Settings that still have their default value produce no line, so an untouched session gives
    // an empty file.
    EXPECT_EQ(written(nullsession, "#write"), "");
    nullsession->logcharset = mystrdup("KOI8-R");
    EXPECT_EQ(written(nullsession, "#write"), "#logcharset {KOI8-R}\n");
}

TEST_F(WriteTest, WritesessionWritesOnlyWhatDiffersFromTheNullSession) {
    // The same entries in the null session and in a record made as every session's is.
    session *base = nullsession;
    session *s = make_session_record("game");
    // Both records get equal but separate copies, so the comparison has to look at the texts and
    // not at the pointers.
    for (session *t : {base, s}) {
        set_hash(t->aliases, "k", "kill");
        insertnode_list(t->actions, "a", "b", "5", PRIORITY);
        insertnode_list(t->subs, "x", "y", nullptr, ALPHA);
        t->locations[0] = mystrdup("a");
        t->locations[1] = mystrdup("b");
        add_route(t, 0, 1, "n", 10, "");
        replace_str(t->hooks[HOOK_OPEN], "say hi");
    }
    activesession = s;

    // The same tables: nothing to write.
    EXPECT_EQ(written(s, "#writesession"), "");
    // One alias more: exactly one line.
    set_hash(s->aliases, "extra", "x");
    // The shared alias "k" must not turn up here, only the one the null session lacks.
    EXPECT_EQ(written(s, "#writesession"), "#alias {extra} {x}\n");
    // Changed values and settings; the action's priority alone is no difference.
    set_hash(s->aliases, "k", "kick");
    delete_hash(s->aliases, "extra");
    // The list is replaced as a whole so that its single action differs from the null session's in
    // nothing but the priority, 9 against 5. No action line is expected below.
    kill_list(s->actions);
    s->actions = init_list();
    insertnode_list(s->actions, "a", "b", "9", PRIORITY);
    insertnode_list(s->antisubs, "p", "p", nullptr, ALPHA);
    // For a route the distance does count: 3 against 10 is enough to have it written.
    s->routes[0]->distance = 3;
    replace_str(s->hooks[HOOK_OPEN], "say hello");
    s->speedwalk = true;
    s->mesvar[MSG_ROUTE] = false;
    replace_str(s->charset, "UTF-8");
    s->logcharset = LOGCS_REMOTE;
    keypad = true; // global: never written by #writesession
    EXPECT_EQ(written(s, "#writesession"), "#speedwalk {1}\n"
                                           "#messages routes {0}\n"
                                           "#charset {UTF-8}\n"
                                           "#logcharset {remote}\n"
                                           "#alias {k} {kick}\n"
                                           "#antisubstitute {p}\n"
                                           "#route {a} {b} {n} 3\n"
                                           "#hook {open} {say hello}\n");
    keypad = false;
    // The record is about to be freed, so the active session must be another one first.
    activesession = nullsession;
    free_session_record(s);
}

// One entry alone in a fresh null session, written: either its line, which the real reader
// in another fresh session turns back into the same entry (so writing again gives the same
// file), or no line and the warning naming the entry.
TEST_F(WriteTest, EachTextIsWrittenSoThatItReadsBackOrNamedInAWarning) {
    const struct {
        const char *kind, *left;
        std::string right;
        std::string line; // empty: refused
    } cases[] = {
        // Texts the command substitutes once more after the parser: \$ where a reference
        // could start, or where a backslash in front would escape the '$'.
        {"var", "v", "$HOME", R"(#var {v} {\$HOME})"},
        {"var", "v", "$$HOME and ${HOME}", R"(#var {v} {\$\$HOME and \${HOME}})"},
        {"var", "v", R"(a\$HOME)", R"(#var {v} {a\\$HOME})"},
        {"var", "v", R"(5$ and 5\$ each)", R"(#var {v} {5$ and 5\\$ each})"},
        {"var", "$v", "x", R"(#var {\$v} {x})"},
        {"var", "v", R"({$HOME} %1;\)", R"(#var {v} {{$HOME} %1;\})"},
        {"var", "v", "a\rb", "#var {v} {a\rb}"},
        {"highlight", "$HOME*", "red", R"(#highlight {red} {\$HOME*})"},
        {"route", "$here", "n", R"(#route {\$here} {x} {n} 10)"},
        // Texts the parser alone substitutes: inside braces nothing can be escaped.
        {"alias", "a", "say $x;{$$y}", "#alias {a} {say $x;{$$y}}"},
        {"alias", "a", R"(x\)", R"(#alias {a} {x\})"},
        {"alias", "a", "say $$x", ""},
        {"route", "a", "b$$x", ""},
        // A backslash in front of a brace makes the parser end the argument at the ';'.
        {"alias", "a", R"(#showme \{x};y)", ""},
        {"var", "v", "{$$HOME}", ""},
        {"var", "y", "c}d", ""},
        {"action", "{", "x", ""},
        {"var", "v", "a\nb", ""},
        {"var", "v", std::string(4090, 'x'), ""},
    };
    std::string name = tree.work() + "/out";
    // Used instead of written(), which accepts no warnings. It leaves the command's messages in
    // the capture for the checks that follow.
    auto write = [&] {
        captured().clear();
        write_command(name.c_str(), nullsession);
        return tree.read_file(name);
    };
    // Replaces the null session by a new one, so pointers taken from it earlier are no longer
    // valid. The loop fetches `s` again after each call for that reason.
    auto fresh = [] {
        free_session_record(nullsession);
        init_nullsession();
    };
    for (const auto &c : cases) {
        fresh();
        session *s = nullsession;
        std::string kind = c.kind;
        if (kind == "var")
            set_hash(s->myvars, c.left, c.right.c_str());
        else if (kind == "alias")
            set_hash(s->aliases, c.left, c.right.c_str());
        else if (kind == "action")
            insertnode_list(s->actions, c.left, c.right.c_str(), "5", PRIORITY);
        else if (kind == "highlight")
            insertnode_list(s->highs, c.left, c.right.c_str(), nullptr, LENGTH);
        else { // a route from `left` to x along `right`
            s->locations[0] = mystrdup(c.left);
            s->locations[1] = mystrdup("x");
            add_route(s, 0, 1, c.right.c_str(), 10, "");
        }
        // A route has no single name, so the warning shows it as "from->to", for example "a->x".
        std::string shown = kind == "route" ? std::string(c.left) + "->x" : c.left;
        std::string first = write();
        // A refused entry is left out, but the command still finishes: the file is empty, and the
        // warning comes before the usual closing message.
        if (c.line.empty()) {
            EXPECT_EQ(first, "") << c.right;
            EXPECT_EQ(output(), "#Warning: {" + shown +
                                    "} cannot be written so that it reads back unchanged.\n"
                                    "#COMMANDS-FILE WRITTEN.\n")
                << c.right;
            continue;
        }
        EXPECT_EQ(output(), "#COMMANDS-FILE WRITTEN.\n") << c.right;
        EXPECT_EQ(first, c.line + "\n") << c.right;
        fresh();
        // Reads into an empty session, so whatever the second write finds can only have come from
        // the file. What #read prints does not matter, as write() clears the capture.
        run(("#read " + name).c_str());
        EXPECT_EQ(write(), first) << c.right;
    }
}

TEST_F(WriteTest, Errors) {
    EXPECT_EQ(run("#write"), "#ERROR: syntax is: #write <filename>\n");
    // The directories in between do not exist, so opening fails whatever rights the tests run
    // with.
    std::string bad = tree.work() + "/no/such/f";
    EXPECT_EQ(run(("#write " + bad).c_str()), "#ERROR - COULDN'T OPEN FILE {" + bad + "}.\n");
    // In the null session #writesession is #write.
    EXPECT_EQ(run("#writesession"), "#ERROR: syntax is: #write <filename>\n");
    EXPECT_EQ(run("#unlink"), "#ERROR: valid syntax is: #unlink <filename>\n");
    EXPECT_EQ(run("#textin x"), "#You can't read any text in without a session being active.\n");
    EXPECT_EQ(run("#deathlog"), "#ERROR: valid syntax is: #deathlog <file> <text>\n");
    EXPECT_EQ(run(("#deathlog " + bad + " text").c_str()),
              "#ERROR: COULDN'T OPEN FILE {" + bad + "}.\n");
}

TEST_F(WriteTest, CondumpNeedsAConsoleBufferAndLeavesNothingOpen) {
    // The missing buffer is reported even though a file name is given; the syntax message further
    // down appears only once a buffer is there.
    EXPECT_EQ(run("#condump x"), "#UI: No console buffer => can't dump it.\n");
    ui_con_buffer = true;
    void (*saved)(FILE *) = user_condump;
    // A lambda without captures converts to the plain function pointer that the hook needs. It
    // stands in for the user interface and writes two known lines.
    user_condump = [](FILE *f) { fputs("line one\nline two\n", f); };
    EXPECT_EQ(run("#condump"), "#Syntax: #condump <file>\n");
    std::string name = tree.work() + "/dump";
    EXPECT_EQ(run(("#condump " + name).c_str()), "#DUMPING CONSOLE TO {" + name + "}\n");
    EXPECT_EQ(run(("#condump >>" + name).c_str()), "#APPENDING CONSOLE DUMP TO {" + name + "}\n");
    // The second dump must follow the first instead of replacing it. Both being readable right
    // after the commands shows that their output has reached the file.
    EXPECT_EQ(tree.read_file(name), "line one\nline two\nline one\nline two\n");
    // The hook and the flag are globals, so both are put back for the tests that run later in the
    // same program.
    user_condump = saved;
    ui_con_buffer = false;
}

} // namespace
