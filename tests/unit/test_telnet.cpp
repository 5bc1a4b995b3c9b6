// The telnet state machine fed byte strings: what each command returns, what the client
// answers on the wire and which session flags it changes; the terminal-type cycle, window
// sizes, and the escaping of outgoing text.
#include "net_fixture.h"

#include <ctime>
#include <string>

namespace {

// The program's telnet.h has the plain names.
namespace tn = vt::telnet;
// Plain int enumerators, so that they can stand beside option numbers and characters in the lists
// given to bytes() and print as numbers when a check fails.
enum : int {
    IAC_ = tn::IAC,
    DONT_ = tn::DONT,
    DO_ = tn::DO,
    WONT_ = tn::WONT,
    WILL_ = tn::WILL,
    SB_ = tn::SB,
    GA_ = tn::GA,
    SE_ = tn::SE,
    EOR_ = tn::EOR,
};

// Incoming bytes go straight into the state machine through feed, while replies really travel over
// the socket and are collected with answer(). Replies that aren't collected pile up, so a test
// either takes them after each command or compares them all joined together. Settings and flags
// are read from ses directly.
class Telnet : public unit::net_test {
  protected:
    // Returns the code the reader acts on: a positive number is the length of a finished command,
    // -1 asks for more data, -2 is a prompt mark, -3 an escaped 255 and -4 the start of
    // compression. The length is passed along, so a zero byte wouldn't end the data.
    int feed(const std::string &data) {
        return do_telnet_protocol(data.data(), static_cast<int>(data.size()), ses);
    }
};

struct command_case {
    std::string in;
    int result;
    std::string reply;
};

TEST_F(Telnet, CommandsReturnWhatTheReaderNeeds) {
    // The trailing x in some rows is ordinary text behind the command and must not be counted. The
    // terminal-type request with an x, for instance, returns 6 for its seven bytes.
    const command_case cases[] = {
        {bytes({IAC_}), -1, ""},
        {bytes({IAC_, WILL_}), -1, ""},
        {bytes({IAC_, DO_}), -1, ""},
        {bytes({IAC_, SB_}), -1, ""},
        {bytes({IAC_, SB_, 24, 1}), -1, ""},
        {bytes({IAC_, SB_, 24, 1, IAC_}), -1, ""},
        {bytes({IAC_, GA_, 'x'}), -2, ""},
        {bytes({IAC_, EOR_}), -2, ""},
        {bytes({IAC_, IAC_, 'x'}), -3, ""},
        {bytes({IAC_, 241}), 2, ""},      // NOP
        {bytes({IAC_, 246, 'x'}), 2, ""}, // AYT gets no answer
        {bytes({IAC_, SE_}), 2, ""},
        {bytes({IAC_, 17}), 2, ""},
        {bytes({IAC_, SB_, IAC_, SE_, 'x'}), 4, ""}, // an empty payload is ignored
        {bytes({IAC_, SB_, 42, 1, 2, IAC_, SE_}), 7, ""},
        // without an offer the start sequence is an ordinary subnegotiation
        {bytes({IAC_, SB_, 86, IAC_, SE_}), 5, ""},
        {bytes({IAC_, SB_, 24, 1, IAC_, SE_, 'x'}), 6,
         bytes({IAC_, SB_, 24, 0}) + "Varnel" + bytes({IAC_, SE_})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(feed(c.in), c.result) << testing::PrintToString(c.in);
        // Taking the reply after every row keeps a late or extra answer from being blamed on a
        // later command.
        EXPECT_EQ(answer(), c.reply) << testing::PrintToString(c.in);
    }
    EXPECT_EQ(shown(), "");
}

// A reply repeats the option byte, so a row needs only the command that goes in and the command
// that comes back.
struct option_case {
    int cmd, opt;
    int answer;
};

TEST_F(Telnet, EveryOptionGetsItsAnswer) {
    // WONT is met with DONT and DONT with WONT whatever the option; only offers and requests
    // depend on it. DO for option 31 is missing here because its reply also carries the window
    // size, which has a test of its own.
    const option_case cases[] = {
        {WILL_, 1, DO_},     {WONT_, 1, DONT_},  {DO_, 1, WONT_},     {DONT_, 1, WONT_},
        {WILL_, 24, DONT_},  {WONT_, 24, DONT_}, {DO_, 24, WILL_},    {DONT_, 24, WONT_},
        {WILL_, 25, DO_},    {WONT_, 25, DONT_}, {DO_, 25, WONT_},    {DONT_, 25, WONT_},
        {WILL_, 31, DO_},    {WONT_, 31, DONT_}, {DONT_, 31, WONT_},  {WILL_, 86, DO_},
        {WONT_, 86, DONT_},  {DO_, 86, WONT_},   {DONT_, 86, WONT_},  {WILL_, 200, DONT_},
        {WONT_, 200, DONT_}, {DO_, 200, WONT_},  {DONT_, 200, WONT_}, {DO_, 255, WONT_},
    };
    for (const auto &c : cases) {
        // The x isn't consumed, and an option byte of 255 counts as a single byte here: it is not
        // taken for the start of an escape.
        EXPECT_EQ(feed(bytes({IAC_, c.cmd, c.opt, 'x'})), 3);
        EXPECT_EQ(answer(), bytes({IAC_, c.answer, c.opt})) << c.cmd << " " << c.opt;
    }
}

TEST_F(Telnet, EchoNegotiationSetsTheServerEchoState) {
    // The state is 0 until the server says something about echo, 1 after its WILL and 2 after its
    // WONT.
    EXPECT_EQ(ses->server_echo, 0);
    feed(bytes({IAC_, WILL_, 1}));
    EXPECT_EQ(ses->server_echo, 1);
    feed(bytes({IAC_, WONT_, 1}));
    EXPECT_EQ(ses->server_echo, 2);
    feed(bytes({IAC_, DO_, 1})); // the server asking us to echo changes nothing
    EXPECT_EQ(ses->server_echo, 2);
    // a repeated WILL is answered again
    feed(bytes({IAC_, WILL_, 1}));
    feed(bytes({IAC_, WILL_, 1}));
    // No answer was taken along the way, so this is the reply to all five commands in order, with
    // WONT for the server's DO.
    EXPECT_EQ(answer(),
              bytes({IAC_, DO_, 1, IAC_, DONT_, 1, IAC_, WONT_, 1, IAC_, DO_, 1, IAC_, DO_, 1}));
}

TEST_F(Telnet, PromptMarksAreRemembered) {
    EXPECT_FALSE(ses->gas);
    feed(bytes({IAC_, EOR_}));
    EXPECT_TRUE(ses->gas);
}

TEST_F(Telnet, DoNawsAnswersWithTheWindowSize) {
    // A size is width and then height, two bytes each with the high byte first, and a 255 is
    // doubled as everywhere in the stream. The height is LINES less one, and one less again with
    // the status line: 25 gives 24 or 23. A width of 300 is 1 and 44, since 256 + 44 = 300.
    struct {
        int cols, lines;
        bool status;
        std::string size;
        bool naws;
    } cases[] = {
        {80, 25, true, bytes({0, 80, 0, 23}), true},
        {80, 25, false, bytes({0, 80, 0, 24}), true},
        {255, 50, false, bytes({0, 255, 255, 0, 49}), true},
        {300, 256, false, bytes({1, 44, 0, 255, 255}), true},
        {511, 300, false, bytes({1, 255, 255, 1, 43}), true},
        {0, 0, false, bytes({0, 0, 0, 0}), false}, // no terminal: a negative height is 0
        {80, 1, false, bytes({0, 80, 0, 0}), false},
    };
    for (const auto &c : cases) {
        COLS = c.cols;
        LINES = c.lines;
        isstatus = c.status;
        EXPECT_EQ(feed(bytes({IAC_, DO_, 31})), 3);
        EXPECT_EQ(answer(), bytes({IAC_, WILL_, 31, IAC_, SB_, 31}) + c.size + bytes({IAC_, SE_}))
            << c.cols << "x" << c.lines;
        // The request is answered even when the height comes out as 0, but the session isn't
        // marked for later window sizes then.
        EXPECT_EQ(ses->naws, c.naws) << c.cols << "x" << c.lines;
    }
    // WILL, WONT and DONT all stop the window sizes
    for (int cmd : {WILL_, WONT_, DONT_}) {
        // The last row above left LINES at 1, with which naws would stay false, so a usable size
        // is set before each DO.
        COLS = 80;
        LINES = 25;
        feed(bytes({IAC_, DO_, 31}));
        ASSERT_TRUE(ses->naws);
        feed(bytes({IAC_, cmd, 31}));
        EXPECT_FALSE(ses->naws) << cmd;
    }
}

TEST_F(Telnet, TerminalTypesCycleWithTheLastNameRepeated) {
    const std::string request = bytes({IAC_, SB_, 24, 1, IAC_, SE_});
    const std::string versioned = std::string("Varnel-") + VERSION_TEXT;
    // Seven requests go through the whole cycle of five answers and into the next. The repeated
    // name is how a client tells the server that the list has ended, after which it starts over.
    const std::string names[] = {"Varnel",  "hardcopy", "unknown", versioned,
                                 versioned, "Varnel",   "hardcopy"};
    EXPECT_EQ(feed(bytes({IAC_, DO_, 24})), 3);
    EXPECT_EQ(answer(), bytes({IAC_, WILL_, 24}));
    for (const std::string &name : names) {
        EXPECT_EQ(feed(request), 6);
        EXPECT_EQ(answer(), bytes({IAC_, SB_, 24, 0}) + name + bytes({IAC_, SE_}));
    }
}

TEST_F(Telnet, CompressionStartsOnlyAfterAnOfferInTheFirstMinute) {
    const std::string start = bytes({IAC_, SB_, 86, IAC_, SE_, 'x'});
    feed(bytes({IAC_, WILL_, 86}));
    EXPECT_TRUE(ses->can_mccp);
    // Compression start has its own negative code because the bytes after it are no longer plain
    // and the reader must treat them differently.
    EXPECT_EQ(feed(start), -4);
    // a payload with more than the option byte is no start sequence
    EXPECT_EQ(feed(bytes({IAC_, SB_, 86, 1, IAC_, SE_})), 6);
    feed(bytes({IAC_, WONT_, 86}));
    EXPECT_FALSE(ses->can_mccp);
    // Once the offer is withdrawn the same bytes are just a five-byte subnegotiation to skip.
    EXPECT_EQ(feed(start), 5);

    // Moves the start of the session back, so the next offer falls just outside the first minute.
    // It is still answered with DO, but the flag stays off and the start sequence isn't honoured.
    ses->sessionstart = time(nullptr) - 60;
    feed(bytes({IAC_, WILL_, 86}));
    EXPECT_EQ(answer(), bytes({IAC_, DO_, 86, IAC_, DONT_, 86, IAC_, DO_, 86}));
    EXPECT_FALSE(ses->can_mccp);
    EXPECT_EQ(feed(start), 5);
}

TEST_F(Telnet, TheReaderIsToldTheLengthOfEveryCompleteCommand) {
    feed(bytes({IAC_, WILL_, 86}));
    answer();
    // The negative codes say what was found but not how long it was, so the length comes back
    // through the last argument. An unfinished command uses 0 bytes, and an overlong one only the
    // two bytes of IAC SB.
    const struct {
        std::string in;
        int result, used;
    } cases[] = {
        {bytes({IAC_, SB_, 86, IAC_, SE_, 'x'}), -4, 5},
        // the option byte escaped: one byte longer, the same start
        {bytes({IAC_, SB_, IAC_, 86, IAC_, SE_, 'x'}), -4, 6},
        {bytes({IAC_, GA_, 'x'}), -2, 2},
        {bytes({IAC_, IAC_, 'x'}), -3, 2},
        {bytes({IAC_, DO_, 42, 'x'}), 3, 3},
        {bytes({IAC_, SB_, 42, IAC_, IAC_, IAC_, SE_, 'x'}), 7, 7},
        {bytes({IAC_, SB_}) + std::string(70, 'p'), 2, 2},
        {bytes({IAC_, SB_, IAC_, 86, IAC_}), -1, 0},
    };
    for (const auto &c : cases) {
        // Starts at a value that no row expects, so a call that left it unwritten would fail, even
        // in the row that wants 0.
        int used = -1;
        EXPECT_EQ(do_telnet_protocol(c.in.data(), static_cast<int>(c.in.size()), ses, &used),
                  c.result)
            << testing::PrintToString(c.in);
        EXPECT_EQ(used, c.used) << testing::PrintToString(c.in);
    }
}

TEST_F(Telnet, SubnegotiationPayloadIsBounded) {
    // IAC IAC inside a payload is one byte: 64 + 1 bytes still fit
    std::string fits = bytes({IAC_, SB_}) + std::string(64, 'p') + bytes({IAC_, IAC_, IAC_, SE_});
    // The result counts bytes as they came in, 70 here, while the limit counts the 65 that are
    // left after unescaping.
    EXPECT_EQ(feed(fits), static_cast<int>(fits.size()));
    EXPECT_EQ(shown(), "");

    std::string too_long = bytes({IAC_, SB_}) + std::string(66, 'p') + bytes({IAC_, SE_});
    // Only IAC SB is skipped, so the reader goes on with the payload that follows.
    EXPECT_EQ(feed(too_long), 2);
    EXPECT_EQ(shown(), "#error: unterminated TELNET subnegotiation received.\n");

    // the bound applies before the data runs out: no endless waiting for IAC SE
    unit::captured().clear();
    EXPECT_EQ(feed(bytes({IAC_, SB_}) + std::string(70, 'p')), 2);
    EXPECT_EQ(shown(), "#error: unterminated TELNET subnegotiation received.\n");
    unit::captured().clear();
    // At 65 bytes the payload may still end properly, so the answer is to wait, with no message.
    EXPECT_EQ(feed(bytes({IAC_, SB_}) + std::string(65, 'p')), -1);
    EXPECT_EQ(shown(), "");
}

TEST_F(Telnet, OutgoingTextDoublesEvery255) {
    // The literal is split because a hex escape takes every hex digit that follows, and b is one:
    // unsplit, \xffb would be a single escape.
    telnet_write_line("a\xff"
                      "b\xff\xff",
                      ses, true);
    EXPECT_EQ(answer(), bytes({'a', IAC_, IAC_, 'b', IAC_, IAC_, IAC_, IAC_, '\r', '\n'}));
    // With false as the last argument no line ending is added.
    telnet_write_line("raw", ses, false);
    EXPECT_EQ(answer(), "raw");
    // a whole buffer of 255 still goes out complete
    std::string full(MAX_TEXT, '\xff');
    telnet_write_line(full.c_str(), ses, true);
    std::string got;
    // The doubled text and its line ending come to 8192 bytes, which may arrive in several pieces,
    // so reading goes on until all are there or the peer gets nothing more.
    while (got.size() < 2 * full.size() + 2 && poll_peer(1000))
        got += answer();
    EXPECT_EQ(got, std::string(2 * full.size(), '\xff') + "\r\n");
}

TEST_F(Telnet, ResizeSendsToSessionsThatAskedForIt) {
    feed(bytes({IAC_, DO_, 31}));
    answer();
    COLS = 100;
    LINES = 40;
    telnet_resize_all();
    // A resize sends only the size, without another WILL. The height is 39 for 40 lines.
    EXPECT_EQ(answer(), bytes({IAC_, SB_, 31, 0, 100, 0, 39, IAC_, SE_}));
    feed(bytes({IAC_, DONT_, 31}));
    answer();
    telnet_resize_all();
    // After DONT the session is passed over and nothing goes out.
    EXPECT_EQ(answer(), "");
}

} // namespace
