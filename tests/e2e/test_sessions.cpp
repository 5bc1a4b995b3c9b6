// Sessions that lose nothing, through the real client and loopback servers: what a background
// session receives is kept, counted in $ACTIVITY and shown on switching under #replay; closed
// sessions come back with #reconnect (TCP, TLS, local programs) with all their definitions,
// and by themselves under #autoreconnect unless the user closed them or cancelled.
#include "files_support.h"
#include "net_support.h"
#include "tls_support.h"
#include "varnel_test.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using vt::bytes;
using namespace vt::telnet;

const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

class Sessions : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    void TearDown() override {
        if (!client) return;
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
    }
    void start(const vt::run_options &opts) {
        client = std::make_unique<vt::varnel_process>(tree, opts);
        mark = 0;
    }

    // Opens `#session name` to `srv` and waits until the client said it is connecting.
    void open(vt::recording_server &srv, const std::string &name,
              const std::string &command = "session") {
        client->send("#" + command + " " + name + " 127.0.0.1 " + std::to_string(srv.port()) +
                     "\n");
        ASSERT_TRUE(srv.accept_client());
        until(TRYING);
    }
    // Sends `data` and waits until the client has read it: an unused option request rides at
    // its end, and the refusal comes back once the client has taken the whole chunk.
    void segment(vt::recording_server &srv, const std::string &data) {
        int opt = next_sync++;
        srv.send(data + bytes({IAC, DO, static_cast<unsigned char>(opt)}));
        ASSERT_TRUE(srv.wait_for(bytes({IAC, WONT, static_cast<unsigned char>(opt)})));
    }
    // Waits for `needle` and returns everything shown since the last call up to it.
    std::string until(const std::string &needle, int timeout_ms = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (client->out().find(needle, mark) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            client->wait_for("\x01never", 20);
        size_t end = client->out().find(needle, mark);
        EXPECT_NE(end, std::string::npos) << needle << " in " << client->out().substr(mark);
        if (end == std::string::npos) return "";
        std::string s = client->out().substr(mark, end + needle.size() - mark);
        mark = end + needle.size();
        return s;
    }
    // Runs the commands and returns what they showed, up to a marker shown after them.
    std::string shown(const std::string &commands) {
        const std::string done = "-- done " + std::to_string(++rounds) + " --";
        client->send(commands + "\n#showme {" + done + "}\n");
        std::string s = until(done + "\n");
        return s.substr(0, s.size() - std::min(s.size(), done.size() + 1));
    }

    vt::temp_tree tree;
    vt::loopback_server server;
    std::unique_ptr<vt::varnel_process> client;
    size_t mark = 0;
    int next_sync = 100;
    int rounds = 0;
};

TEST_F(Sessions, BackgroundLinesAreKeptCountedAndShownOnSwitching) {
    vt::loopback_server other;
    open(server, "one");
    open(other, "two");
    // nothing kept yet; the settings of a session in the background are set from here
    EXPECT_EQ(shown("#showme {[$ACTIVITY]};#one {#backlog 2};#one {#replay on}"), "[]\n");
    EXPECT_EQ(shown("#one {#backlog}"), "");
    // three lines, the first dropped beyond the bound and not counted
    segment(server, "l1\r\nl2\r\nl3\r\n");
    segment(other, "shown\r\n");
    EXPECT_EQ(shown("#showme {[$ACTIVITY]}"), "shown\n[{one 2}]\n");
    EXPECT_EQ(shown("#one"), "#--- 2 lines while 'one' was in the background ---\nl2\nl3\n"
                             "#--- end of the background lines of 'one' ---\n");
    // seen now: nothing left to count or show
    EXPECT_EQ(shown("#showme {[$ACTIVITY]};#two;#one"), "[]\n");

    // without #replay the lines are only counted, and forgotten on switching
    segment(other, "m1\r\nm2\r\n");
    EXPECT_EQ(shown("#showme {$ACTIVITY}"), "{two 2}\n");
    EXPECT_EQ(shown("#two;#showme {[$ACTIVITY]}"), "[]\n");

    // a snooped session shows its lines at once and keeps none of them
    EXPECT_EQ(shown("#snoop one"), "#SNOOPING SESSION 'one'\n");
    segment(server, "snooped\r\n");
    EXPECT_EQ(shown("#showme {[$ACTIVITY]};#snoop one"),
              "one% snooped\n\n[]\n#UNSNOOPING SESSION 'one'\n");

    // the next session made active when the active one dies shows its lines too
    segment(server, "while two died\r\n");
    other.close_client();
    const std::string replayed = "#SESSION 'two' DIED.\n#SESSION 'one' ACTIVATED.\n"
                                 "#--- 1 lines while 'one' was in the background ---\n"
                                 "while two died\n#--- end of the background lines of 'one' ---\n";
    EXPECT_EQ(until(replayed), "\n" + replayed);
}

TEST_F(Sessions, TheBacklogSettingIsCheckedAndWritten) {
    EXPECT_EQ(shown("#backlog"), "#THE BACKLOG KEEPS 2000 LINES.\n");
    EXPECT_EQ(shown("#backlog -1;#backlog 100001;#backlog 12x"),
              "#backlog: SPECIFY A NUMBER OF LINES FROM 0 TO 100000, NOT {-1}.\n"
              "#backlog: SPECIFY A NUMBER OF LINES FROM 0 TO 100000, NOT {100001}.\n"
              "#backlog: SPECIFY A NUMBER OF LINES FROM 0 TO 100000, NOT {12x}.\n");
    EXPECT_EQ(shown("#backlog 50;#replay on;#autoreconnect on;#replay on"),
              "#OK. THE BACKLOG NOW KEEPS 50 LINES.\n"
              "#BACKGROUND LINES WILL BE SHOWN ON SWITCHING.\n"
              "#AUTOMATIC RECONNECTION IS NOW ON.\n");
    shown("#write saved");
    EXPECT_EQ(tree.read_file(tree.work() + "/saved"),
              "#backlog {50}\n#replay {1}\n#autoreconnect {1}\n");
    // a session made now has them, and #writesession writes none of them
    open(server, "mud");
    shown("#writesession mine");
    EXPECT_EQ(tree.read_file(tree.work() + "/mine"), "");
    EXPECT_EQ(shown("#replay;#autoreconnect off"),
              "#BACKGROUND LINES WILL ONLY BE COUNTED.\n#AUTOMATIC RECONNECTION IS NOW OFF.\n");
}

// The definitions a session had when its server went come back with it, and its log goes on
// in the same file.
TEST_F(Sessions, ReconnectOpensAClosedSessionWithEverythingItHad) {
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(shown("#reconnect;#reconnect {list};#reconnect nosuch"),
              "#THERE'S NO CLOSED SESSION TO RECONNECT.\n"
              "#THERE'S NO CLOSED SESSION TO RECONNECT.\n"
              "#THERE'S NO CLOSED SESSION NAMED 'nosuch'.\n");
    open(server, "mud");
    shown("#alias k {kill %1};#action {^hit %1} {say ouch %1};#var hp 10;#gag {spam};"
          "#hook send {#nope};#log game.log;#ticksize 30;#highlight {red} {dragon};"
          "#route {a} {b} {n};#secret {connect *};#pathdir n s;n;#writesession before");
    segment(server, "first\r\n");
    server.close_client();
    EXPECT_EQ(until("ACTIVE SESSION NOW.\n"),
              "first\n\n#SESSION 'mud' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_EQ(shown("#reconnect list"),
              "#THESE CLOSED SESSIONS CAN BE RECONNECTED:\nmud       {127.0.0.1 " + port + "}\n");

    client->send("#reconnect\n");
    ASSERT_TRUE(server.accept_client());
    EXPECT_EQ(until(TRYING), TRYING);
    until("#OK. APPENDING LOG TO {game.log} .....\n");
    server.clear_received();
    EXPECT_EQ(shown("k orc"), "[HOOK: #nope]\n");
    EXPECT_TRUE(server.wait_for("kill orc\r\n"));
    segment(server, "hit 7\r\nspam\r\n");
    EXPECT_EQ(shown("#showme {$hp $PATH}"), "[ACTION: say ouch 7]\n[HOOK: #nope]\nhit 7\n10 n\n");
    // everything a command file can hold is as it was
    shown("#writesession after");
    const std::string before = tree.read_file(tree.work() + "/before");
    EXPECT_NE(before.find("#ticksize {30}\n"), std::string::npos) << before;
    EXPECT_EQ(tree.read_file(tree.work() + "/after"), before);
    EXPECT_TRUE(server.wait_for("say ouch 7\r\n"));
    EXPECT_EQ(shown("#reconnect list"), "#THERE'S NO CLOSED SESSION TO RECONNECT.\n");
    // the log holds both connections
    EXPECT_EQ(shown("#log"), "#OK. LOGGING TURNED OFF.\n");
    const std::string log = tree.read_file(tree.work() + "/game.log");
    EXPECT_NE(log.find("first\n"), std::string::npos) << log;
    EXPECT_NE(log.find("hit 7\n"), std::string::npos) << log;

    // a closed name that a live session took in the meantime is refused
    shown("#zap");
    vt::loopback_server other;
    open(other, "mud");
    EXPECT_EQ(shown("#reconnect mud"), "#SESSION 'mud' IS ALREADY OPEN.\n");
}

TEST_F(Sessions, TlsAndProgramSessionsAreReconnected) {
    const time_t now = time(nullptr);
    vt::tls_server tls(vt::make_identity(now - 86400, now + 30 * 86400));
    client->send("#sslsession secure 127.0.0.1 " + std::to_string(tls.port()) + "\n");
    ASSERT_TRUE(tls.accept_client());
    tls.send("over tls\r\n");
    until("over tls\n");
    tls.close_client();
    until("#SESSION 'secure' DIED.\n");
    EXPECT_NE(shown("#reconnect list").find("} (ssl)\n"), std::string::npos);
    client->send("#reconnect secure\n");
    ASSERT_TRUE(tls.accept_client());
    tls.send("again\r\n");
    until("again\n");
    client->send("up\n");
    EXPECT_TRUE(tls.wait_for("up\r\n"));
    shown("#zap");

    // a program that ended is started again with the same command line
    client->send("#run prog {sh -c 'echo started; read x; echo got $x'}\n");
    until("started\n");
    client->send("bye\n");
    EXPECT_EQ(until("DIED.\n"), "got bye\n\n#SESSION 'prog' DIED.\n");
    EXPECT_NE(shown("#reconnect list").find("} (run)\n"), std::string::npos);
    client->send("#reconnect\n");
    until("started\n");
    client->send("again\n");
    EXPECT_EQ(until("DIED.\n"), "got again\n\n#SESSION 'prog' DIED.\n");
}

// The first automatic attempt comes 5 s after the server went; the command-line session's
// hidden close hook waits for it instead of ending the program, and ends it once nothing is
// pending.
TEST_F(Sessions, ACommandLineSessionReconnectsByItself) {
    client.reset();
    vt::run_options opts;
    opts.args = {"-c", "#autoreconnect on;#alias k kill", "-s", "127.0.0.1",
                 std::to_string(server.port())};
    start(opts);
    ASSERT_TRUE(server.accept_client());
    until(TRYING);
    server.close_client();
    until("#SESSION 'a' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_NE(shown("#reconnect list").find("} (attempt 1 in "), std::string::npos);
    ASSERT_TRUE(server.accept_client(15000));
    EXPECT_EQ(until(TRYING), "#RECONNECTING 'a' (attempt 1)...\n" + TRYING);
    server.clear_received();
    client->send("k\n");
    EXPECT_TRUE(server.wait_for("kill\r\n"));
    // with nothing pending, the session's end ends the program as before
    shown("#autoreconnect off");
    server.close_client();
    EXPECT_EQ(client->wait_exit(), 0);
    EXPECT_EQ(client->err(), "");
    client.reset();
}

// #zap means the user wanted the session closed; #reconnect cancel stops what is pending.
// Both leave the session to reconnect by hand.
TEST_F(Sessions, ZapAndCancelStopTheAutomaticReconnection) {
    vt::loopback_server other;
    open(server, "zapped");
    shown("#autoreconnect on");
    EXPECT_EQ(shown("#zap"), "#ZZZZZZZAAAAAAAAPPPP!!!!!!!!! LET'S GET OUTTA HERE!!!!!!!!\n\n"
                             "#SESSION 'zapped' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_EQ(shown("#reconnect cancel"), "#NO AUTOMATIC RECONNECTION IS PENDING.\n");
    open(other, "lost");
    shown("#autoreconnect on");
    other.close_client();
    until("#SESSION 'lost' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    const std::string lost = "lost      {127.0.0.1 " + std::to_string(other.port()) + "}";
    const std::string zapped = "zapped    {127.0.0.1 " + std::to_string(server.port()) + "}";
    std::string list = shown("#reconnect {list}");
    EXPECT_EQ(list.find("#THESE CLOSED SESSIONS CAN BE RECONNECTED:\n" + lost + " (attempt 1 in "),
              0u)
        << list;
    EXPECT_NE(list.find(zapped + "\n"), std::string::npos) << list;
    EXPECT_EQ(shown("#reconnect {cancel};#reconnect list"),
              "#AUTOMATIC RECONNECTION CANCELLED.\n"
              "#THESE CLOSED SESSIONS CAN BE RECONNECTED:\n" +
                  lost + "\n" + zapped + "\n");
    // by hand it still comes back
    client->send("#reconnect zapped\n");
    ASSERT_TRUE(server.accept_client());
    until(TRYING);
}

} // namespace
