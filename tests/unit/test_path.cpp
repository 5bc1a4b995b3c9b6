// Path recording in a session whose connection is one end of a socket pair, so the test
// reads exactly what the session sent: which commands are recorded, the 256-move limit,
// #return and its count, #path's line layout, #savepath and the $PATH list.
#include "unit_support.h"

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The session writes to fds[0] and the test reads the other end, fds[1]. The fixture owns both
// descriptors and the session record.
class Path : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Without this, sent() would block forever in read once the queue was empty. With it, read
        // returns -1 and the loop ends.
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        nullsession->mesvar[MSG_ALIAS] = false;
        ses = new_session("walker", "test 1", fds[0], true, nullptr, nullsession);
        ASSERT_EQ(ses, activesession);
    }
    void TearDown() override {
        // Taking ses off the list this way relies on it being the head. The list and activesession
        // must let go of the record before it is freed, or they would point to freed memory.
        sessionlist = ses->next;
        activesession = nullsession;
        free_session_record(ses);
        close(fds[0]);
        close(fds[1]);
        client_test::TearDown();
    }
    // Everything the session has sent since the last call.
    std::string sent() {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[1], buf, sizeof buf)) > 0)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }
    // Writes the table directly, so the confirmation that #pathdir prints does not appear.
    void define(const char *move, const char *reverse) { set_hash(ses->pathdirs, move, reverse); }
    std::string list() {
        char var[BUFFER_SIZE];
        path2var(var, ses);
        return var;
    }
    int fds[2] = {-1, -1};
    session *ses = nullptr;
};

TEST_F(Path, OnlyDefinedMovesAreRecordedAndReturnWalksThemBack) {
    define("n", "s");
    // All four commands are sent, but only the two "n" are in pathdirs and recorded; "north" does
    // not count as "n". #return without a number takes back one move, so "all" has a single move
    // left.
    run("n;n;e;north");
    EXPECT_EQ(sent(), "n\r\nn\r\ne\r\nnorth\r\n");
    EXPECT_EQ(ses->path_length, 2);
    EXPECT_EQ(run("#return"), "");
    EXPECT_EQ(sent(), "s\r\n");
    EXPECT_EQ(run("#return all"), "");
    EXPECT_EQ(sent(), "s\r\n");
    EXPECT_EQ(run("#return"), "#No place to return from!\n");
    EXPECT_EQ(sent(), "");
}

TEST_F(Path, ReturnCountsAndErrors) {
    define("n", "s");
    define("s", "n"); // the reverses are movements too, yet never recorded
    run("n;n;n;s");
    // Empties the socket so that the first step sees only its own output.
    sent();
    // The path is n n n s and is walked from its end: "#return 2" sends "n" for the s, then "s"
    // for the last n. A count above the length stops at the start of the path. Zero is silently
    // accepted while moves remain, but an empty path is reported even for zero.
    const struct {
        const char *line;
        const char *shown;
        const char *sent;
        int left;
    } steps[] = {
        {"#return 0", "", "", 4},
        {"#return -1", "#return [<num>|all], got {-1}\n", "", 4},
        {"#return 2x", "#return [<num>|all], got {2x}\n", "", 4},
        {"#return 2", "", "n\r\ns\r\n", 2},
        {"#return 99", "", "s\r\ns\r\n", 0},
        {"#return 0", "#No place to return from!\n", "", 0},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(run(s.line), s.shown) << s.line;
        EXPECT_EQ(sent(), s.sent) << s.line;
        EXPECT_EQ(ses->path_length, s.left) << s.line;
    }
}

TEST_F(Path, AReverseThatForgetsThePathEndsTheWalk) {
    // The reverse is itself a command that clears the path. "#return all" starts with three moves,
    // and after the first one it must notice that the list is empty instead of walking on through
    // removed nodes.
    define("n", "#mark");
    run("#map n;#map n;#map n");
    ses->mesvar[MSG_PATH] = false;
    EXPECT_EQ(run("#return all"), "");
    EXPECT_EQ(ses->path_length, 0);
    // The list has a head node without a move, so an empty path is a head whose next is null.
    EXPECT_EQ(ses->path->next, nullptr);
}

TEST_F(Path, KeepsTheLatest256Moves) {
    ses->mesvar[MSG_PATH] = false;
    char move[32];
    for (int i = 0; i < 300; i++) {
        str_format(move, sizeof move, "m%d", i);
        define(move, "back");
        // Records the move without sending it. The define before it is needed, as moves missing
        // from pathdirs are not recorded.
        check_insert_path(move, ses);
    }
    EXPECT_EQ(ses->path_length, MAX_PATH_LENGTH);
    EXPECT_EQ(count_list(ses->path), MAX_PATH_LENGTH);
    std::string moves = list();
    // 300 moves less the 256 kept drops m0 to m43, so the list starts at m44. rfind with position
    // 0 tests for a prefix.
    EXPECT_EQ(moves.rfind("m44 m45 ", 0), 0u) << moves;
    EXPECT_EQ(moves.substr(moves.size() - 9), "m298 m299");
}

TEST_F(Path, MapUnmapAndMark) {
    define("n", "s");
    EXPECT_EQ(run("#map n"), "");
    EXPECT_EQ(run("#map x"), ""); // not a movement: not recorded either
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(run("#path"), "#Path:  n\n");
    EXPECT_EQ(run("#unmap"), "#Ok.  Forgot that move.\n");
    EXPECT_EQ(run("#unmap"), "#No move to forget!\n");
    EXPECT_EQ(run("#path"), "#Path: \n");
    run("#map n;#map n");
    EXPECT_EQ(run("#mark"), "#Beginning of path marked.\n");
    EXPECT_EQ(ses->path_length, 0);
    // Turns off the replies of #unmap and #mark, so the last line expects no output.
    ses->mesvar[MSG_PATH] = false;
    run("#map n");
    EXPECT_EQ(run("#unmap;#mark"), "");
}

TEST_F(Path, PathLinesFillTheScreenWidthLessTen) {
    ses->mesvar[MSG_PATH] = false;
    for (const char *m : {"aaaa", "bbbb", "cccc"}) {
        define(m, "x");
        check_insert_path(m, ses);
    }
    EXPECT_EQ(run("#path"), "#Path:  aaaa;bbbb;cccc\n");
    COLS = 30; // 20 columns: "#Path:  aaaa;bbbb;" and a move would pass it
    // The head and two moves with their semicolons take 18 columns, and "cccc" would make 22, over
    // the 20 allowed.
    EXPECT_EQ(run("#path"), "#Path:  aaaa;bbbb\n#Path:  cccc\n");
    COLS = 20; // even the bare head and one move pass 10 columns
    // The head of 8 columns and a move of 4 make 12, over the limit of 10, so the head is printed
    // alone. Each later line still takes one move, however narrow the screen.
    EXPECT_EQ(run("#path"), "#Path: \n#Path:  aaaa\n#Path:  bbbb\n#Path:  cccc\n");
    // COLS is a global, so the narrow width must not outlast this test.
    COLS = 0;
}

TEST_F(Path, SavepathDefinesAnAliasThatWalksTheWayAgain) {
    EXPECT_EQ(run("#savepath walk"), "#No path to save!\n");
    ses->mesvar[MSG_ALIAS] = true;
    define("n", "s");
    define("e", "w");
    // #map records without sending, so what sent() returns below comes from the alias alone.
    run("#map n;#map e");
    EXPECT_EQ(run("#savepath"), "#Syntax: savepath <alias>\n");
    EXPECT_EQ(run("#savepath walk"), "#Ok. {walk} aliases {n;e}.\n");
    ASSERT_NE(get_hash(ses->aliases, "walk"), nullptr);
    // The moves are joined with semicolons, so the alias runs them as separate commands.
    EXPECT_STREQ(get_hash(ses->aliases, "walk"), "n;e");
    run("walk");
    EXPECT_EQ(sent(), "n\r\ne\r\n");
}

TEST_F(Path, SavepathStopsAtTheFirstMoveThatDoesNotFit) {
    ses->mesvar[MSG_ALIAS] = false;
    std::string big(2000, 'x'), small(100, 'y');
    define(big.c_str(), "b");
    define(small.c_str(), "b");
    // The two long moves and a separator take 4001 characters, and the third would bring it to
    // 4102. The alias is still defined, with the moves that fit.
    for (const std::string *m : {&big, &big, &small})
        check_insert_path(m->c_str(), ses);
    EXPECT_EQ(run("#savepath long"), "#Error - buffer too small to contain alias\n");
    // ASSERT is needed here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(get_hash(ses->aliases, "long"), nullptr);
    EXPECT_EQ(std::string(get_hash(ses->aliases, "long")), big + ";" + big);
}

TEST_F(Path, PathListBracesMovesWithSpacesAndNeverOverflows) {
    define("n", "s");
    define("go in", "out");
    EXPECT_EQ(list(), "");
    run("#map n;#map {go in};#map n");
    EXPECT_EQ(list(), "n {go in} n");

    // 256 moves of 14 characters with a space: 15 counted each, 17 written each.
    run("#mark");
    ses->mesvar[MSG_PATH] = false;
    std::string spaced = "walk aaaaaaaaa";
    define(spaced.c_str(), "back");
    for (int i = 0; i < MAX_PATH_LENGTH; i++)
        check_insert_path(spaced.c_str(), ses);
    // path2var is given no size and must itself keep within BUFFER_SIZE. The 64 extra bytes filled
    // with '#' make a write past that point visible.
    char var[BUFFER_SIZE + 64];
    memset(var, '#', sizeof var);
    unit::captured().clear();
    path2var(var, ses);
    EXPECT_EQ(output(), "#Error - buffer too small to contain alias\n");
    size_t len = strlen(var);
    EXPECT_LE(len, static_cast<size_t>(MAX_TEXT));
    // Each item is 16 characters, "{walk aaaaaaaaa}", plus a space between items. k whole items
    // take 17k - 1 characters, which leaves 16 modulo 17; all 256 would need 4351.
    EXPECT_EQ(len % 17, 16u); // whole items only
    EXPECT_EQ(var[BUFFER_SIZE], '#');
}

TEST_F(Path, NullSessionRefusesExceptForPathdirs) {
    activesession = nullsession;
    const struct {
        const char *line;
        const char *shown;
    } cases[] = {
        {"#mark", "#No session active => NO PATH!\n"},
        {"#map n", "#No session active => NO PATH!\n"},
        {"#unmap", "#No session active => NO PATH!\n"},
        {"#path", "#No session active => NO PATH!\n"},
        {"#return", "#No session active => NO PATH!\n"},
        {"#savepath x", "#No session active => NO PATH TO SAVE!\n"},
        {"#pathdir {n} {s}", "#Ok.  {n} is marked in #path. {s} is it's #return.\n"},
    };
    for (const auto &c : cases) {
        unit::captured().clear();
        parse_input(c.line, false, nullsession);
        // parse_input is called directly here, so the test itself sets the nesting count back
        // before the next line.
        recursion = 0;
        EXPECT_EQ(output(), c.shown) << c.line;
    }
    char var[BUFFER_SIZE];
    unit::captured().clear();
    path2var(var, nullsession);
    EXPECT_EQ(output(), "#No session active => NO PATH!\n");
    // Even when refused, path2var leaves an empty string, so the caller never reads an unset
    // buffer.
    EXPECT_STREQ(var, "");
}

TEST_F(Path, PathdirListAndRemoval) {
    EXPECT_EQ(run("#pathdir {n} {s}"), "#Ok.  {n} is marked in #path. {s} is it's #return.\n");
    run("#pathdir {ne} {sw}");
    EXPECT_EQ(run("#pathdir"), "#These PATHDIRS have been defined:\n"
                               "~7~{n~7~}={s~7~}\n"
                               "~7~{ne~7~}={sw~7~}\n");
    // A pattern lists its matches without the heading, and "n*" also matches plain "n".
    EXPECT_EQ(run("#pathdir {n*}"), "~7~{n~7~}={s~7~}\n~7~{ne~7~}={sw~7~}\n");
    EXPECT_EQ(run("#pathdir {w}"), "#That PATHDIR (w) is not defined.\n");
    EXPECT_EQ(run("#unpathdir {n}"), "#Ok. $n is no longer recognized as a pathdir.\n");
    EXPECT_EQ(run("#unpathdir {x*}"), "#THAT PATHDIR (x*) IS NOT DEFINED.\n");
    ses->mesvar[MSG_PATH] = false;
    EXPECT_EQ(run("#unpathdir {*}"), "");
    // "n" was removed by name above, so "ne" is the entry that shows the wildcard removal worked.
    EXPECT_EQ(get_hash(ses->pathdirs, "ne"), nullptr);
}

} // namespace
