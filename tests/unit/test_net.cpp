// Reading from a server: chunks cut into lines (committed, provisional and lone-CR lines),
// telnet commands taken out across reads, MCCP v2 streams made with zlib here, and the
// processing of each line on its way to the screen.
#include "net_fixture.h"
#include "net_support.h"

#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The program's telnet.h has the plain names.
namespace tn = vt::telnet;
constexpr int IAC_ = tn::IAC, WILL_ = tn::WILL, DO_ = tn::DO, SB_ = tn::SB, SE_ = tn::SE,
              GA_ = tn::GA;

class Net : public unit::net_test {
  protected:
    void SetUp() override {
        unit::net_test::SetUp();
        ccolor = 7;
    }
    // Each segment is sent and read by one read_mud call.
    void serve(const std::vector<std::string> &segments) {
        for (const std::string &s : segments) {
            server_sends(s);
            client_reads();
        }
    }
    void offer_mccp() {
        serve({bytes({IAC_, WILL_, 86})});
        ASSERT_EQ(answer(), bytes({IAC_, DO_, 86}));
    }
    static std::string start_mccp() { return bytes({IAC_, SB_, 86, IAC_, SE_}); }
};

using vt::deflater;

struct assembly_case {
    const char *name;
    std::vector<std::string> segments;
    std::string shown;
    std::string drafts;
};

TEST_F(Net, ChunksAreCutIntoLines) {
    const std::string full_head = std::string(1000, 'a') + "\r\n";
    const std::string tail_534(534, 'b'), tail_533(533, 'b');
    const assembly_case cases[] = {
        {"CR LF ends lines", {"abc\r\ndef\r\n"}, "abc\ndef\n", ""},
        {"LF alone ends a line", {"abc\ndef\n\n"}, "abc\ndef\n\n", ""},
        {"CR LF split across reads", {"abc\r", "\ndef\n"}, "abc\ndef\n", "[weak:abc]"},
        {"lone CR split across reads", {"abc\r", "xyz\n"}, "xyz\n", "[weak:abc][weak:abc]"},
        {"lone CR", {"abc\rdef\n"}, "def\n", "[weak:abc]"},
        {"CR CR LF", {"abc\r\r\n"}, "\n", "[weak:abc]"},
        {"prompt completed later", {"Name> ", "Bob\n"}, "Name> Bob\n", "[strong:Name> ]"},
        {"prompt growing", {"Na", "me", ":\n"}, "Name:\n", "[weak:Na][weak:Name]"},
        {"NUL bytes disappear", {std::string("a\0b\0\n", 5)}, "ab\n", ""},
        {"IAC IAC is one 255",
         {bytes({'a', IAC_, IAC_, 'b', '\n'})},
         "a\xc3\xbf"
         "b\n",
         ""},
        {"IAC GA in the middle is removed", {bytes({'a', IAC_, GA_, 'b', '\n'})}, "ab\n", ""},
        {"IAC split across reads",
         {bytes({'x', IAC_}), bytes({241, 'y', '\n'})},
         "xy\n",
         "[weak:x]"},
        {"full chunk keeps its tail back",
         {full_head + tail_534, "c\n"},
         std::string(1000, 'a') + "\n" + tail_534 + "c\n",
         ""},
        {"short chunk shows its tail",
         {full_head + tail_533, "c\n"},
         std::string(1000, 'a') + "\n" + tail_533 + "c\n",
         "[weak:" + tail_533 + "]"},
        {"an unfinished line beyond a chunk goes on as a line",
         {std::string(1536, 'x'), std::string(10, 'y'), "z\n"},
         std::string(1536, 'x') + std::string(10, 'y') + "\nz\n",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unit::captured().clear();
        unit::drafts().clear();
        serve(c.segments);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(unit::drafts(), c.drafts);
        EXPECT_STREQ(ses->last_line, "");
    }
}

TEST_F(Net, TelnetCommandsSplitAcrossReadsAreAnsweredWhole) {
    serve({bytes({'a', IAC_, SB_, 24}), bytes({1, IAC_}), bytes({SE_, 'b', '\n'})});
    EXPECT_EQ(answer(), bytes({IAC_, SB_, 24, 0}) + "Varnel" + bytes({IAC_, SE_}));
    EXPECT_EQ(shown(), "ab\n");
    serve({bytes({IAC_}), bytes({DO_}), bytes({24})});
    EXPECT_EQ(answer(), bytes({IAC_, WILL_, 24}));
    EXPECT_EQ(ses->telnet_buflen, 0);
}

TEST_F(Net, AnOverlongSubnegotiationBecomesText) {
    serve({bytes({IAC_, SB_}) + std::string(70, 'p') + "\n"});
    EXPECT_EQ(shown(), "#error: unterminated TELNET subnegotiation received.\n" +
                           std::string(70, 'p') + "\n");
}

TEST_F(Net, PromptMarksMakeStrongDrafts) {
    serve({bytes({'N', 'a', 'm', 'e', IAC_, GA_})});
    EXPECT_TRUE(ses->ga);
    EXPECT_TRUE(ses->gas);
    serve({bytes({'\n', 'P', 'a', 's', 's', '>'})});
    EXPECT_FALSE(ses->ga);
    // once a server marks its prompts, only the mark makes a prompt strong
    EXPECT_EQ(unit::drafts(), "[strong:Name][weak:Pass>]");
    EXPECT_EQ(shown(), "Name\n");
}

TEST_F(Net, ReverseVideoInAProvisionalPassCountsOnce) {
    serve({"x\x1b[7m", "y\r\n"});
    EXPECT_EQ(shown(), "x~0:7~y\n");
    EXPECT_EQ(ccolor, 0x70);
    // a lone CR line is final: its colours stay in force
    serve({"\x1b[7mz\rw\n"});
    EXPECT_EQ(ccolor, 7);
}

TEST_F(Net, PasswordPromptsAreGuessedWhenTheServerNeverNegotiatedEcho) {
    gotpassword = 0;
    term_echoing = true;
    serve({"Password: "});
    EXPECT_EQ(gotpassword, 1);
    EXPECT_FALSE(term_echoing);
    serve({"\nWelcome\n"});
    EXPECT_EQ(gotpassword, 0);
    // the guess takes any case, and a question mark too
    serve({"PASSWORD? "});
    EXPECT_EQ(gotpassword, 1);
    serve({"\nEnter your passphrase: "});
    EXPECT_EQ(gotpassword, 1);
    serve({"\n"});
    EXPECT_EQ(gotpassword, 0);
    term_echoing = true;
    // with the server echoing, a pager line gives the typed text back to the user
    got_more_kludge = false;
    ses->server_echo = 1;
    serve({"-- line 5 of 20 --\n"});
    EXPECT_TRUE(got_more_kludge);
    got_more_kludge = false;
}

TEST_F(Net, BlankLinesFollowTheBlankSetting) {
    serve({"\n\x1b[32m\n"});
    EXPECT_EQ(shown(), "\n~2~\n");
    unit::captured().clear();
    ses->blank = false;
    serve({"\n\x1b[32m \nx\n"});
    EXPECT_EQ(shown(), "x\n");
}

TEST_F(Net, BackgroundSessionsAreShownOnlyWhenSnooped) {
    activesession = nullsession;
    serve({"hi\n"});
    EXPECT_EQ(shown(), "");
    ses->snoopstatus = true;
    serve({"hi\n"});
    EXPECT_EQ(shown(), "mud% hi\n\n");
}

TEST_F(Net, LineTimeIsARunningAverage) {
    // the first line sets it to its own time, which is far below a tenth of a second
    ses->line_time = {0, 0};
    serve({"a\n"});
    EXPECT_EQ(ses->line_time.tv_sec, 0);
    EXPECT_LT(ses->line_time.tv_usec, 100000);
    // then each line weighs a tenth: 9/10 of the old value plus a tenth of a tiny time
    const struct {
        timeval old;
        long low, high;
    } cases[] = {
        {{1, 0}, 900000, 910000}, {{0, 500000}, 450000, 460000}, {{2, 500000}, 2250000, 2260000}};
    for (const auto &c : cases) {
        ses->line_time = c.old;
        serve({"b\n"});
        long got = static_cast<long>(ses->line_time.tv_sec) * 1000000 + ses->line_time.tv_usec;
        EXPECT_GE(got, c.low);
        EXPECT_LT(got, c.high);
    }
    // an unfinished line does not count
    ses->line_time = {1, 0};
    serve({"prompt> "});
    EXPECT_EQ(ses->line_time.tv_sec, 1);
    EXPECT_EQ(ses->line_time.tv_usec, 0);
}

TEST_F(Net, EveryLineOfAReadCountsInTheLineTime) {
    // two lines in one read: 9/10 of 9/10 of the old value, plus their tiny times
    ses->line_time = {1, 0};
    serve({"a\nb\n"});
    long got = static_cast<long>(ses->line_time.tv_sec) * 1000000 + ses->line_time.tv_usec;
    EXPECT_GE(got, 810000);
    EXPECT_LT(got, 820000);
    // and the lines before an unfinished one
    ses->line_time = {1, 0};
    serve({"a\nb\nc\nprompt> "});
    got = static_cast<long>(ses->line_time.tv_sec) * 1000000 + ses->line_time.tv_usec;
    EXPECT_GE(got, 729000);
    EXPECT_LT(got, 739000);
}

// A read that fills the whole chunk is followed at once by the next one, without a wait in
// the main loop between them; a read that finds nothing ends it, even on a socket that would
// wait for data.
TEST_F(Net, AFloodIsReadWithoutWaitingBetweenFullChunks) {
    std::string flood;
    for (int i = 0; flood.size() < 4 * INPUT_CHUNK; ++i)
        flood += "line " + std::to_string(i) + " of the flood\n";
    server_sends(flood + "last");
    client_reads();
    EXPECT_EQ(shown(), flood);
    EXPECT_EQ(unit::drafts(), "[weak:last]");
    serve({"\n"});
    EXPECT_EQ(shown(), flood + "last\n");
}

TEST_F(Net, ServerClosingShowsTheUnfinishedLineFirst) {
    serve({"bye\nlast words"});
    close(peer);
    peer = -1;
    client_reads();
    EXPECT_EQ(shown(), "bye\nlast words\n#SESSION 'mud' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_EQ(activesession, nullsession);
    EXPECT_EQ(sessionlist, nullsession);
}

TEST_F(Net, CompressionStartsMidReadWithDataInTheSameRead) {
    offer_mccp();
    deflater d;
    serve({"before\n" + start_mccp() + d.put("compressed\nline\n")});
    EXPECT_EQ(shown(), "before\ncompressed\nline\n");
    EXPECT_NE(ses->mccp, nullptr);
    // telnet commands inside the compressed stream are answered
    serve({d.put(bytes({IAC_, DO_, 24}) + "more\n")});
    EXPECT_EQ(answer(), bytes({IAC_, WILL_, 24}));
    EXPECT_EQ(shown(), "before\ncompressed\nline\nmore\n");
}

TEST_F(Net, CompressedStreamSplitAcrossReads) {
    offer_mccp();
    deflater d;
    std::string z = d.put("one two three four five six\n");
    serve({start_mccp() + z.substr(0, 5), z.substr(5, 4), z.substr(9)});
    EXPECT_EQ(shown(), "one two three four five six\n");
}

TEST_F(Net, InflatedTextLargerThanAChunkIsReadAtOnce) {
    offer_mccp();
    deflater d;
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "The goblin hits you. HP:" + std::to_string(i) + "\n";
    server_sends(start_mccp() + d.put(text));
    client_reads();
    EXPECT_EQ(shown(), text);
    EXPECT_FALSE(ses->mccp_more);
}

TEST_F(Net, PlainTextAfterTheEndOfAStreamIsShown) {
    offer_mccp();
    deflater d1;
    serve({start_mccp() + d1.finish("packed\n") + "plain\n"});
    EXPECT_EQ(shown(), "packed\nplain\n");
    EXPECT_EQ(ses->mccp, nullptr);
    // and a new start after the end compresses again
    deflater d2;
    serve({"x" + start_mccp() + d2.put("again\n")});
    EXPECT_EQ(shown(), "packed\nplain\nxagain\n");
    EXPECT_NE(ses->mccp, nullptr);
}

TEST_F(Net, AStartInsideARunningStreamKeepsTheTextAfterIt) {
    offer_mccp();
    deflater d;
    serve({start_mccp() + d.put("a\n" + start_mccp() + "b\n")});
    EXPECT_EQ(shown(), "a\nb\n");
}

TEST_F(Net, NoCompressionAfterTheFirstMinute) {
    ses->sessionstart = time(nullptr) - 61;
    serve({bytes({IAC_, WILL_, 86})});
    EXPECT_EQ(answer(), bytes({IAC_, DO_, 86}));
    serve({start_mccp() + "plain\n"});
    EXPECT_EQ(shown(), "plain\n");
    EXPECT_EQ(ses->mccp, nullptr);
}

TEST_F(Net, ACorruptStreamClosesTheSession) {
    offer_mccp();
    deflater d;
    std::string good = d.put("good\n");
    serve({start_mccp() + good + std::string(8, '\xff')});
    EXPECT_EQ(shown(), "good\n#COMPRESSION ERROR\n\n#SESSION 'mud' DIED.\n"
                       "#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_EQ(sessionlist, nullsession);
}

TEST_F(Net, ServerClosingInsideAStreamKeepsWhatArrived) {
    offer_mccp();
    deflater d;
    std::string z = d.put("first\nhalf");
    serve({start_mccp() + z});
    close(peer);
    peer = -1;
    client_reads();
    EXPECT_EQ(shown(), "first\nhalf\n#SESSION 'mud' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
}

TEST_F(Net, LinesSentAreConvertedAndCoalesced) {
    write_line_mud("say caf\xc3\xa9 \xc3\xbf", ses);
    // ISO-8859-1 on the wire: 0xff doubled for telnet
    EXPECT_EQ(answer(), "say caf\xe9 \xff\xff\r\n");
    EXPECT_EQ(ses->nagle, 1);
    flush_socket(ses);
    EXPECT_EQ(ses->nagle, 0);
    write_raw_mud("a\0b", 3, ses);
    EXPECT_EQ(answer(), std::string("a\0b", 3));
}

TEST_F(Net, NothingIsSentToTheNullSession) {
    write_line_mud("look", nullsession);
    EXPECT_EQ(shown(), "#spurious output: look\n");
    unit::captured().clear();
    write_raw_mud("x", 1, nullsession);
    EXPECT_EQ(shown(), "#spurious output: x\n");
}

} // namespace
