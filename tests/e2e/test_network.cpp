// The real client against loopback servers in the test process: the exact bytes it sends
// (lines, escapes, every negotiation answer), exactly what it shows for what a server sends
// (line ends, chunk boundaries, telnet commands, MCCP v2 streams made here with zlib), several
// sessions at once, sessions that die, and the connection errors.
#include "net_support.h"
#include "varnel_test.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vt::bytes;

using namespace vt::telnet;

const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

// A text of exactly n bytes ending in a line end, to put a chunk boundary where a test wants
// it: the client reads at most 1536 bytes at a time.
std::string filler(size_t n) {
    return std::string(n - 1, 'f') + "\n";
}

class Network : public ::testing::Test {
  protected:
    void SetUp() override { client = std::make_unique<vt::varnel_process>(tree); }
    // Every test ends the client in order: a sanitizer report or a crash shows here.
    void TearDown() override {
        if (!client) return;
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
    }

    // Opens a session to `srv` and waits until the server has the connection.
    void open(vt::loopback_server &srv, const std::string &name) {
        size_t before = count_of(TRYING);
        client->send("#session " + name + " 127.0.0.1 " + std::to_string(srv.port()) + "\n");
        ASSERT_TRUE(srv.accept_client());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count_of(TRYING) == before && std::chrono::steady_clock::now() < deadline)
            client->wait_for("\x01never", 20);
        ASSERT_GT(count_of(TRYING), before);
        mark = client->out().size();
    }
    size_t count_of(const std::string &needle) {
        size_t n = 0;
        const std::string &out = client->out();
        for (size_t i = 0; (i = out.find(needle, i)) != std::string::npos; i += needle.size())
            n++;
        return n;
    }
    void open() { open(server, "mud"); }

    // Synchronising on the client's reads: an option request for an unused option rides at
    // the end of what a test sends, and its refusal comes back once the client has read it.
    // The command is taken out before lines are assembled, so the chunk still ends where the
    // data ends. Inside a compressed stream the request is compressed with the text.
    std::string sync_request() {
        pending_sync = next_sync++;
        if (next_sync == 230) next_sync = 100;
        return bytes({IAC, DO, pending_sync});
    }
    void await_sync(vt::loopback_server &srv) {
        // the client's output is collected meanwhile, so it never blocks writing it
        const std::string answer = bytes({IAC, WONT, pending_sync});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (srv.received().find(answer) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "client did not read " << pending_sync;
            client->out();
            srv.drain(20);
        }
    }
    void segment(const std::string &data, vt::loopback_server &srv) {
        srv.send(data + sync_request());
        await_sync(srv);
    }
    void segment(const std::string &data) { segment(data, server); }

    // What the server received, without the answers to the synchronising requests.
    static std::string wire(const vt::loopback_server &srv) {
        std::string w = srv.received();
        for (size_t i = 0; (i = w.find(bytes({IAC, WONT}), i)) != std::string::npos;) {
            unsigned char opt = static_cast<unsigned char>(i + 2 < w.size() ? w[i + 2] : 0);
            if (opt >= 100 && opt < 230)
                w.erase(i, 3);
            else
                i += 3;
        }
        return w;
    }
    std::string wire() const { return wire(server); }
    // Waits until what the server received (less the synchronising answers) holds `text`.
    bool wire_has(vt::loopback_server &srv, const std::string &text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (wire(srv).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            client->out();
            srv.drain(20);
        }
        return true;
    }

    // Waits until the client has shown as much as `expected` since the last check and tells
    // whether that is exactly it.
    std::string shown(size_t expected_size) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (client->out().size() - mark < expected_size &&
               std::chrono::steady_clock::now() < deadline)
            client->wait_for("\x01never", 20);
        std::string text = client->out().substr(mark);
        mark = client->out().size();
        return text;
    }
    void expect_shown(const std::string &expected) { EXPECT_EQ(shown(expected.size()), expected); }

    vt::temp_tree tree;
    vt::loopback_server server;
    std::unique_ptr<vt::varnel_process> client;
    size_t mark = 0;
    int next_sync = 100;
    int pending_sync = 0;
};

TEST_F(Network, LinesGoOutWithCrLfInTheServersCharacterSet) {
    open();
    const struct {
        const char *typed;
        std::string sent;
    } cases[] = {
        {"look", "look\r\n"},
        {"", "\r\n"},
        {"say caf\xc3\xa9", "say caf\xe9\r\n"},
        {"say \xc3\xbf!", "say \xff\xff!\r\n"},
        {"n;s", "n\r\ns\r\n"},
        {"  two spaces", "  two spaces\r\n"},
    };
    for (const auto &c : cases) {
        server.clear_received();
        client->send(std::string(c.typed) + "\n");
        ASSERT_TRUE(server.wait_for(c.sent)) << c.typed;
        server.drain(50);
        EXPECT_EQ(server.received(), c.sent) << c.typed;
    }
}

TEST_F(Network, EveryNegotiationGetsItsAnswer) {
    open();
    vt::run_options version;
    version.args = {"--version"};
    std::string text = vt::run_varnel(tree, "", version).out; // "Varnel version X\n"
    const std::string versioned = "Varnel-" + text.substr(15, text.size() - 16);
    auto ttype = [](const std::string &name) {
        return bytes({IAC, SB, 24, 0}) + name + bytes({IAC, SE});
    };
    const std::string request = bytes({IAC, SB, 24, 1, IAC, SE});
    const struct {
        std::string from_server;
        std::string answer;
    } cases[] = {
        {bytes({IAC, WILL, 1}), bytes({IAC, DO, 1})},
        {bytes({IAC, WONT, 1}), bytes({IAC, DONT, 1})},
        {bytes({IAC, DO, 1}), bytes({IAC, WONT, 1})},
        {bytes({IAC, DO, 24}), bytes({IAC, WILL, 24})},
        {bytes({IAC, WILL, 24}), bytes({IAC, DONT, 24})},
        {request + request + request, ttype("Varnel") + ttype("hardcopy") + ttype("unknown")},
        {request + request + request, ttype(versioned) + ttype(versioned) + ttype("Varnel")},
        {bytes({IAC, WILL, 25}), bytes({IAC, DO, 25})},
        {bytes({IAC, DO, 25}), bytes({IAC, WONT, 25})},
        // without a terminal the window is 0 by 0
        {bytes({IAC, DO, 31}), bytes({IAC, WILL, 31, IAC, SB, 31, 0, 0, 0, 0, IAC, SE})},
        {bytes({IAC, WILL, 31}), bytes({IAC, DO, 31})},
        {bytes({IAC, WILL, 86}), bytes({IAC, DO, 86})},
        {bytes({IAC, DONT, 86}), bytes({IAC, WONT, 86})},
        {bytes({IAC, WILL, 42}), bytes({IAC, DONT, 42})},
        {bytes({IAC, DO, 42}), bytes({IAC, WONT, 42})},
        {bytes({IAC, 241, IAC, 246}), ""}, // NOP and AYT: removed without an answer
    };
    for (const auto &c : cases) {
        server.clear_received();
        segment(c.from_server);
        EXPECT_EQ(wire(), c.answer) << testing::PrintToString(c.from_server);
    }
    // nothing of it was text
    segment("end\n");
    expect_shown("end\n");
}

struct display_case {
    const char *name;
    std::vector<std::string> segments;
    std::string shown;
    std::string answer = "";
};

TEST_F(Network, WhatTheServerSendsIsShownExactly) {
    const std::string f1532 = filler(1532), f1535 = filler(1535), f1533 = filler(1533);
    const std::string fline = std::string(1531, 'f') + "\n";
    const display_case cases[] = {
        {"CR LF and LF", {"one\r\ntwo\nthree\r\n"}, "one\ntwo\nthree\n"},
        {"a lone CR starts the line again", {"abc\rdef\r\n"}, "def\n"},
        {"CR LF split across reads", {f1532 + "abc\r", "\ndef\n"}, fline + "abc\ndef\n"},
        {"a lone CR split across reads", {f1532 + "abc\r", "xyz\n"}, fline + "xyz\n"},
        {"a chunk of exactly 1536 bytes ends inside a line",
         {filler(1500) + std::string(36, 't'), "end\n"},
         std::string(1499, 'f') + "\n" + std::string(36, 't') + "end\n"},
        {"a line longer than a chunk",
         {std::string(2000, 'x') + "\n"},
         std::string(2000, 'x') + "\n"},
        {"NUL bytes disappear", {std::string("a\0b\0\0c\n", 7)}, "abc\n"},
        {"IAC IAC is the byte 255",
         {bytes({'a', IAC, IAC, 'b', '\n'})},
         "a\xc3\xbf"
         "b\n"},
        {"GA ends a prompt", {"HP:10> " + bytes({IAC, GA}), "You hit.\n"}, "HP:10> You hit.\n"},
        {"EOR inside a line is removed", {bytes({'a', IAC, EOR, 'b', '\n'})}, "ab\n"},
        {"an IAC split across reads",
         {f1535 + bytes({IAC, DO, 24}) + "x\n"},
         std::string(1534, 'f') + "\nx\n",
         bytes({IAC, WILL, 24})},
        {"a subnegotiation split across reads",
         {f1533 + bytes({IAC, SB, 24, 1, IAC, SE}) + "x\n"},
         std::string(1532, 'f') + "\nx\n",
         bytes({IAC, SB, 24, 0}) + "Varnel" + bytes({IAC, SE})},
        {"an over-long subnegotiation is text",
         {bytes({IAC, SB}) + std::string(70, 'p') + "\n"},
         "#error: unterminated TELNET subnegotiation received.\n" + std::string(70, 'p') + "\n"},
        {"ANSI colours become colour codes, shown plain", {"\x1b[1;31mred\x1b[0m\r\n"}, "red\n"},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_received();
        for (const std::string &s : c.segments)
            segment(s);
        expect_shown(c.shown);
        EXPECT_EQ(wire(), c.answer);
    }
}

TEST_F(Network, AFloodWithoutLineEndsIsShownInPieces) {
    open();
    const size_t total = 65536;
    server.send(std::string(total, 'z'));
    segment("\nafter\n");
    ASSERT_TRUE(client->wait_for("after\n"));
    std::string out = client->out().substr(mark);
    size_t zs = 0;
    for (const std::string &line : vt::lines_of(out.substr(0, out.size() - 6))) {
        EXPECT_EQ(line.find_first_not_of('z'), std::string::npos);
        EXPECT_LE(line.size(), 2u * 1536);
        zs += line.size();
    }
    EXPECT_EQ(zs, total);
}

TEST_F(Network, BytesOfAnyValueNeverStopTheClient) {
    open();
    std::string all;
    for (int i = 1; i < 255; i++)
        all += static_cast<char>(i);
    segment(all + "\n" + all + all + "\r\n");
    segment("still here\n");
    ASSERT_TRUE(client->wait_for("still here\n"));
}

TEST_F(Network, CompressedStreamsStartMidReadEndAndStartAgain) {
    open();
    segment(bytes({IAC, WILL, 86}));
    EXPECT_EQ(wire(), bytes({IAC, DO, 86}));
    server.clear_received();

    vt::deflater first;
    // the start with compressed data in the same read, and a negotiation inside the stream
    server.send("plain\n" + bytes({IAC, SB, 86, IAC, SE}) +
                first.put("packed\n" + bytes({IAC, DO, 24}) + "more\n" + sync_request()));
    await_sync(server);
    expect_shown("plain\npacked\nmore\n");
    EXPECT_EQ(wire(), bytes({IAC, WILL, 24}));
    // a clean end of the stream and plain text in the same read
    segment(first.finish("last packed\n") + "plain again\n");
    expect_shown("last packed\nplain again\n");
    // a new start after the end; more text than one read inflates to
    vt::deflater second;
    std::string big;
    for (int i = 0; i < 300; i++)
        big += "The orc hits you. HP " + std::to_string(i) + "\n";
    server.send(bytes({IAC, SB, 86, IAC, SE}) + second.put(big + sync_request()));
    await_sync(server);
    expect_shown(big);
    client->send("#session\n");
    expect_shown("#THESE SESSIONS HAS BEEN DEFINED:\nmud       {127.0.0.1 " +
                 std::to_string(server.port()) + "} (active)\n");
}

TEST_F(Network, ACorruptCompressedStreamEndsTheSession) {
    open();
    segment(bytes({IAC, WILL, 86}));
    vt::deflater d;
    server.send(bytes({IAC, SB, 86, IAC, SE}) + d.put("good\n") + std::string(16, '\xff'));
    expect_shown("good\n#COMPRESSION ERROR\n\n#SESSION 'mud' DIED.\n"
                 "#THERE'S NO ACTIVE SESSION NOW.\n");
    client->close_stdin();
    EXPECT_EQ(client->wait_exit(), 0);
}

TEST_F(Network, ServerClosingShowsTheUnfinishedLineBeforeTheSessionDies) {
    open();
    server.send("bye\r\nunfinished \x1b[32mprompt");
    server.close_client();
    expect_shown("bye\nunfinished prompt\n#SESSION 'mud' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    client->send("#session\n");
    expect_shown("#THESE SESSIONS HAS BEEN DEFINED:\n");
}

// The server goes away at every byte of a stream full of telnet commands and compressed
// data: the client shows what it had, ends the session and carries on.
TEST_F(Network, DisconnectingAtAnyByteNeverHurtsTheClient) {
    vt::deflater d;
    const std::string head = "hello\r\n" + bytes({IAC, WILL, 1, IAC, SB, 24, 1, IAC, SE}) +
                             bytes({IAC, WILL, 86}) + "pre\n" + bytes({IAC, SB, 86, IAC, SE});
    std::string stream = head + d.put("inside\nmore\n");
    stream += d.finish("end\n") + "after\n";
    client.reset();
    for (size_t cut = 1; cut < stream.size(); cut++) {
        SCOPED_TRACE(cut);
        vt::varnel_process p(tree);
        p.send("#session mud 127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
        server.send(stream.substr(0, cut));
        server.close_client();
        ASSERT_TRUE(p.wait_for("#SESSION 'mud' DIED.\n"));
        p.send("#showme alive\n");
        p.close_stdin();
        EXPECT_EQ(p.wait_exit(), 0);
        const std::string &out = p.out();
        EXPECT_NE(out.find("DIED.\n#THERE'S NO ACTIVE SESSION NOW.\nalive\n"), std::string::npos);
        if (cut >= 7) {
            EXPECT_NE(out.find("hello\n"), std::string::npos);
        }
        if (cut >= 23) {
            EXPECT_NE(out.find("pre\n"), std::string::npos);
        }
        if (cut == stream.size() - 1) {
            // The client's own negotiation answers may still be unread when the server
            // closes, and the kernel then resets the connection: the read error may come
            // before the last, unfinished line, which must be shown all the same.
            std::string seen = out;
            const std::string reset = "#Connection reset by peer\n";
            if (size_t at = seen.find(reset); at != std::string::npos) seen.erase(at, reset.size());
            EXPECT_NE(seen.find("inside\nmore\nend\nafter\n#SESSION"), std::string::npos) << out;
        }
    }
}

// A session from the command line ends the program when it closes; what the server sent
// of its last line is still shown.
TEST_F(Network, ACommandLineSessionEndsTheProgramWithItsLastLineShown) {
    client.reset();
    vt::run_options opts;
    opts.args = {"-s", "127.0.0.1", std::to_string(server.port())};
    vt::varnel_process p(tree, opts);
    ASSERT_TRUE(server.accept_client());
    server.send("hi there\r\nbye");
    server.close_client();
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.out(), TRYING + "hi there\nbye\n");
    EXPECT_EQ(p.err(), "");
}

TEST_F(Network, SeveralSessionsSwitchingAndCommandsForAnother) {
    vt::loopback_server other;
    open(server, "one");
    open(other, "two");
    // the newest session is the active one
    client->send("say hi\n");
    ASSERT_TRUE(wire_has(other, "say hi\r\n"));
    // a command for another session leaves the active one as it is
    client->send("#one say yo\n");
    ASSERT_TRUE(wire_has(server, "say yo\r\n"));
    client->send("look\n");
    ASSERT_TRUE(wire_has(other, "say hi\r\nlook\r\n"));
    // lines of a background session are not shown
    segment("from one\n", server);
    segment("from two\n", other);
    expect_shown("from two\n");
    client->send("#session\n");
    const std::string p1 = std::to_string(server.port()), p2 = std::to_string(other.port());
    expect_shown("#THESE SESSIONS HAS BEEN DEFINED:\ntwo       {127.0.0.1 " + p2 +
                 "} (active)\none       {127.0.0.1 " + p1 + "}\n");
    client->send("#one\nx\n");
    ASSERT_TRUE(wire_has(server, "say yo\r\nx\r\n"));
    segment("now shown\n", server);
    expect_shown("now shown\n");
    // the active session dies: the other one takes over
    server.send("gone");
    server.close_client();
    expect_shown("gone\n#SESSION 'one' DIED.\n#SESSION 'two' ACTIVATED.\n");
    client->send("still\n");
    ASSERT_TRUE(wire_has(other, "look\r\nstill\r\n"));
    EXPECT_EQ(wire(other), "say hi\r\nlook\r\nstill\r\n");
}

TEST_F(Network, ABackgroundSessionDiesQuietly) {
    vt::loopback_server other;
    open(server, "one");
    open(other, "two");
    server.send("pending");
    server.close_client();
    expect_shown("#SESSION 'one' DIED.\n");
    client->send("#session\n");
    expect_shown("#THESE SESSIONS HAS BEEN DEFINED:\ntwo       {127.0.0.1 " +
                 std::to_string(other.port()) + "} (active)\n");
}

// A write to a connection the server has reset fails; that ends nothing but the session.
TEST_F(Network, WritingToAResetConnectionDoesNotStopTheClient) {
    open();
    std::string fifo = tree.work() + "/gate";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The client blocks opening the fifo with the lines after it already read; meanwhile
    // the server goes away, so the first line sent draws a reset and the next ones fail.
    client->send("#read " + fifo + "\nsay one\nsay two\nsay three\n#showme alive\n");
    server.close_client();
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(client->wait_for("alive\n"));
    ASSERT_TRUE(client->wait_for("#SESSION 'mud' DIED.\n"));
    client->close_stdin();
    EXPECT_EQ(client->wait_exit(), 0);
    EXPECT_EQ(client->err(), "");
}

TEST_F(Network, ConnectionErrorsHaveTheirMessages) {
    int free_port;
    {
        vt::loopback_server closed_later;
        free_port = closed_later.port();
    }
    const struct {
        std::string args;
        std::string out;
    } cases[] = {
        {"127.0.0.1 " + std::to_string(free_port), TRYING + "#Connection refused\n"},
        {"a..b 23", "#Unknown host: {a..b}\n"},
        {"127.0.0.1 no-such-service", "#ERROR: Servname not supported for ai_socktype\n"},
        {" ", "#session: HEY! SPECIFY AN ADDRESS WILL YOU?\n"},
        {"127.0.0.1", "#session: HEY! SPECIFY A PORT NUMBER WILL YOU?\n"},
    };
    client.reset();
    for (const auto &c : cases) {
        auto r = vt::run_varnel(tree, "#session x {" + c.args + "}\n#session\n");
        EXPECT_EQ(r.out, c.out + "#THESE SESSIONS HAS BEEN DEFINED:\n") << c.args;
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Network, ConnectsOverIPv6) {
    vt::ipv6_listener six;
    addrinfo hints{}, *list = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    bool resolvable = getaddrinfo("::1", "23", &hints, &list) == 0;
    if (resolvable) freeaddrinfo(list);
    if (six.port() < 0 || !resolvable) GTEST_SKIP() << "no IPv6 here";
    client->send("#session six ::1 " + std::to_string(six.port()) + "\nhello\n");
    int fd = six.accept_one();
    ASSERT_GE(fd, 0);
    std::string got;
    char buf[64];
    while (got.size() < 7) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    EXPECT_EQ(got, "hello\r\n");
    ASSERT_TRUE(client->wait_for("#Trying to connect... (IPv6) (charset=ISO-8859-1)\n"));
}

// A name with an IPv6 and an IPv4 address, of which only the IPv4 one listens: one
// message per attempt, then the connection.
TEST_F(Network, TheNextAddressIsTriedWhenOneRefuses) {
    addrinfo hints{}, *list = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    bool v6_first = false;
    if (!getaddrinfo("localhost", "23", &hints, &list)) {
        v6_first =
            list->ai_family == AF_INET6 && list->ai_next && list->ai_next->ai_family == AF_INET;
        freeaddrinfo(list);
    }
    if (!v6_first) GTEST_SKIP() << "localhost does not resolve to ::1 and then 127.0.0.1 here";
    client->send("#session l localhost " + std::to_string(server.port()) + "\n");
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(client->wait_for(TRYING));
    EXPECT_EQ(client->out(), "#Trying to connect... (IPv6) (charset=ISO-8859-1)\n"
                             "#Connection refused\n" +
                                 TRYING);
}

// A listener whose queue is full never answers: the attempt gives up after 15 seconds.
TEST_F(Network, AnAttemptTimesOutAfterFifteenSeconds) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(lfd, 0), 0);
    getsockname(lfd, reinterpret_cast<sockaddr *>(&addr), &len);
    int filler_fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    auto start = std::chrono::steady_clock::now();
    client->send("#session slow 127.0.0.1 " + std::to_string(ntohs(addr.sin_port)) +
                 "\n#showme done\n");
    ASSERT_TRUE(client->wait_for("done\n", 30000));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client->out(), TRYING + "#CONNECTION TIMED OUT\ndone\n");
    EXPECT_GE(took, std::chrono::seconds(14));
    EXPECT_LT(took, std::chrono::seconds(25));
    close(filler_fd);
    close(lfd);
}

// The end of a text for a failure message: the whole text of a flood is too long to print.
std::string tail_of(const std::string &text) {
    return text.size() > 300 ? "..." + text.substr(text.size() - 300) : text;
}

// A script ends the session while a chunk is being cut into lines. The chunk began by
// completing the unfinished line of the read before, and that line has been shown whole: it
// must not come back as the session's unfinished text when the session goes.
TEST_F(Network, ASessionEndedFromALineNeverShowsAnEarlierLineAgain) {
    std::string flood;
    for (int i = 0; i < 20000; i++)
        flood += "flood line " + std::to_string(i) + "\n";
    const std::string after =
        "[ACTION: #zap]\n#ZZZZZZZAAAAAAAAPPPP!!!!!!!!! LET'S GET OUTTA "
        "HERE!!!!!!!!\n\n#SESSION 'mud' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n";
    client.reset();
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        client = std::make_unique<vt::varnel_process>(tree);
        client->send("#action {^END-OF-FLOOD} {#zap}\n");
        open();
        // The flood ends inside a line, so its last read leaves that piece unfinished.
        const std::string head = flood + "cut-off li", rest = "ne\nEND-OF-FLOOD\n";
        vt::deflater d;
        if (compressed) {
            segment(bytes({IAC, WILL, 86}));
            server.send(bytes({IAC, SB, 86, IAC, SE}) + d.put(head + sync_request()));
            await_sync(server);
            server.send(d.put(rest));
        } else {
            segment(head);
            server.send(rest);
        }
        const std::string expected = flood + "cut-off line\n" + after;
        std::string got = shown(expected.size());
        EXPECT_TRUE(got == expected) << tail_of(got);
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
        client.reset();
        server.close_client();
    }
}

// The option byte of the start of compression may come escaped (IAC 86): the sequence is one
// byte longer, and what follows it is the compressed stream.
TEST_F(Network, AnEscapedCompressionStartKeepsTheSession) {
    open();
    segment(bytes({IAC, WILL, 86}));
    vt::deflater d;
    server.send("plain\n" + bytes({IAC, SB, IAC, 86, IAC, SE}) +
                d.put("packed\n" + sync_request()));
    await_sync(server);
    server.send(d.put("still packed\n" + sync_request()));
    await_sync(server);
    expect_shown("plain\npacked\nstill packed\n");
}

// A server that asks for terminal types without end and never reads what it is sent: its
// answers pile up until the client gives the session up, and nothing else waits for it.
TEST_F(Network, AServerThatNeverReadsLosesItsSessionAndNothingElse) {
    vt::loopback_server calm;
    // a timer of no session: its text shows whichever session is active
    client->send("#delay {1} {#showme the timer fired}\n");
    open(calm, "calm");
    open(server, "flood");
    std::string flood;
    const std::string request = bytes({IAC, SB, 24, 1, IAC, SE});
    flood.reserve(request.size() * 1000000);
    for (int i = 0; i < 1000000; i++)
        flood += request;
    // The send returns once the client has gone from the connection.
    std::thread sender([&] { server.send(flood); });
    const std::string closed = "#SESSION 'flood' CLOSED: THE SERVER STOPPED READING.\n";
    bool gave_up = client->wait_for(closed, 60000);
    if (!gave_up) client.reset(); // a client stuck writing is killed, so the sender ends
    sender.join();
    ASSERT_TRUE(gave_up);
    ASSERT_TRUE(client->wait_for("#SESSION 'calm' ACTIVATED.\n"));
    std::string since = client->out().substr(mark);
    size_t timer = since.find("the timer fired\n");
    if (timer != std::string::npos) since.erase(timer, 16);
    EXPECT_EQ(since, closed + "\n#SESSION 'flood' DIED.\n#SESSION 'calm' ACTIVATED.\n");
    mark = client->out().size();
    ASSERT_TRUE(client->wait_for("the timer fired\n")) << client->out();
    mark = client->out().size();
    segment("calm goes on\n", calm);
    expect_shown("calm goes on\n");
    client->send("say still here\n");
    EXPECT_TRUE(wire_has(calm, "say still here\r\n"));
}

// A server that goes away with many answers still to come: the failed write is reported once.
TEST_F(Network, AFailedWriteIsReportedOncePerSession) {
    open();
    std::string requests;
    for (int i = 0; i < 2000; i++)
        requests += bytes({IAC, SB, 24, 1, IAC, SE});
    server.send(requests + "last\n");
    server.close_client();
    ASSERT_TRUE(client->wait_for("#SESSION 'mud' DIED.\n"));
    size_t failures = count_of("#Broken pipe\n") + count_of("#Connection reset by peer\n");
    EXPECT_LE(failures, 1u) << tail_of(client->out());
}

// A server that stops reading for a while: everything typed meanwhile waits in the client,
// which goes on serving the keyboard, its timers and its other sessions; once the server reads
// again every byte arrives, in order.
TEST_F(Network, OutputWaitsForAServerThatPausesAndArrivesInOrder) {
    vt::loopback_server calm;
    open(calm, "calm");
    client->send("#snoop calm\n");
    open(server, "mud");
    if (vt::tcp_queued(server.port()) < 0) GTEST_SKIP() << "no /proc/net/tcp here";
    std::string expected;
    bool held = false; // the client holds output the kernel did not take
    for (int step = 0; step < 400 && !held; step++) {
        std::string typed = vt::numbered_lines(step * 64, 64, expected);
        const std::string marker = "step " + std::to_string(step) + " typed\n";
        client->send(typed + "#showme " + marker);
        ASSERT_TRUE(client->wait_for(marker, 10000)) << "the keyboard stopped at step " << step;
        held = static_cast<long>(expected.size()) > vt::tcp_queued(server.port());
    }
    ASSERT_TRUE(held);
    client->send("#delay {0} {#showme the timer fired}\n");
    ASSERT_TRUE(client->wait_for("the timer fired\n"));
    calm.send("calm goes on\n");
    ASSERT_TRUE(client->wait_for("calm% calm goes on\n"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.received().size() < expected.size() &&
           std::chrono::steady_clock::now() < deadline) {
        client->out();
        server.drain(20);
    }
    EXPECT_TRUE(server.received() == expected)
        << server.received().size() << " of " << expected.size() << " bytes";
}

} // namespace
