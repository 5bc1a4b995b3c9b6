// What a server sends is data, however a trigger hands it on: captured text is never taken
// for variable or slot references again (same pass, alias arguments, deferred bodies,
// hooks), the marks that keep it so never show, a self-copying ${...} name cannot freeze
// the client, and $N text reaches /bin/sh (#system, #shell, #run) and log names as data.
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string TRYING = "#Trying to connect... (IPv4) (charset=ISO-8859-1)\n";

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Captures : public ::testing::Test {
  protected:
    void SetUp() override { client = std::make_unique<vt::varnel_process>(tree); }
    void TearDown() override {
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
        EXPECT_FALSE(exists(tree.work() + "/pwned")) << "the server's command ran";
    }

    // Defines `setup` in a fresh session to the loopback server and waits for the
    // connection; the server's own lines follow with say().
    void open(const std::vector<std::string> &setup) {
        std::string in = "#variable {secret} {hunter2}\n#action {^zz%1} {#showme #done %1}\n";
        for (const auto &l : setup)
            in += l + "\n";
        client->send(in + "#session mud 127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(client->wait_for(TRYING));
    }
    // Sends a server line, then a marker line whose echo tells that everything the first
    // one caused has been done (the client handles lines in order).
    void say(const std::string &line) {
        std::string n = std::to_string(++lines_said);
        std::string done = "#done " + n;
        server.send(line + "\r\nzz" + n + "\r\n");
        ASSERT_TRUE(client->wait_for(done + "\n", 10000));
    }

    vt::temp_tree tree;
    std::unique_ptr<vt::varnel_process> client;
    vt::loopback_server server;
    int lines_said = 0;
};

const std::string HOSTILE = "$secret ${secret} $HOME %0 $$secret %%1";

// Each way of handing captured text on; the server must get the captured text as it was
// sent (a ';' is dropped and braces balanced by $N, as always).
TEST_F(Captures, CapturedTextIsNeverExpandedAgain) {
    open({
        "#alias {myalias} {reply %0}",
        "#alias {viaslot} {reply %1}",
        "#action {^A %1} {reply $1}",
        "#action {^B %1} {reply %1}",
        "#action {^C %1} {myalias $1}",
        "#action {^D %1} {viaslot {%%1}}",
        "#action {^E %1} {#delay 0 {reply $$1}}",
        "#action {^F %1} {#all {reply $$1}}",
        "#action {^G %1} {#foreach {{$$1}} {reply %0}}",
        "#action {^H %1} {#if {1} {reply $1}}",
        "#action {^I %1} {#grep {^(.*)$} {%1} {reply %1}}",
        "#action {^J %1} {#match {%1} {%1} {reply %1}}",
        "#hooks {title} {reply %0}",
    });
    for (const char *letter : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}) {
        server.clear_received();
        say(std::string(letter) + " " + HOSTILE);
        // the #delay of E runs at the next pass of the main loop
        ASSERT_TRUE(server.wait_for("reply " + HOSTILE + "\r\n")) << letter << server.received();
        EXPECT_EQ(server.received().find("hunter2"), std::string::npos) << letter;
    }
    server.clear_received();
    say("\x1b]0;" + HOSTILE + "\x07title");
    ASSERT_TRUE(server.wait_for("reply " + HOSTILE + "\r\n")) << server.received();
}

TEST_F(Captures, ATypedArgumentIsStillSubstituted) {
    open({"#alias {s} {reply %1}"});
    client->send("s \\$secret\n");
    ASSERT_TRUE(server.wait_for("reply hunter2\r\n")) << server.received();
}

// Definitions made from captured text list and write the text itself, and stored patterns
// made from it match the lines it stands for.
TEST_F(Captures, MarksNeverShowInListingsOrWrittenFiles) {
    open({"#action {^Remember %1} {#alias {last} {reply $$1};#delay 100 {reply $$1};"
          "#action {$$1 waves} {reply saw it}}"});
    const std::string text = "a $secret b|c";
    say("Remember " + text);
    client->send("#alias {last}\n#delay\n#write {out.zrc}\n");
    ASSERT_TRUE(client->wait_for("\t {reply " + text + "}\n"));
    say(text + " waves");
    ASSERT_TRUE(server.wait_for("reply saw it\r\n")) << server.received();
    say("zz");
    const std::string out = client->out();
    EXPECT_NE(out.find("{last}={reply " + text + "}\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t {reply " + text + "}\n"), std::string::npos) << out;
    const std::string file = tree.read_file("out.zrc");
    EXPECT_NE(file.find("#alias {last} {reply " + text + "}\n"), std::string::npos) << file;
    EXPECT_NE(file.find("#action {" + text + " waves} {reply saw it}"), std::string::npos) << file;
    for (const std::string &shown : {out, file})
        for (char mark : {'\xFB', '\xFC', '\xFD', '\xFE'})
            EXPECT_EQ(shown.find(mark), std::string::npos);
}

// A name that writes itself back twice used to cost 2^32 expansions.
TEST_F(Captures, SelfCopyingNamesFinishPromptly) {
    open({"#action {%1 enters.} {#showme Hello $1}", "#alias {k} {#showme ${$1 $1}}"});
    say("${$1 $1} enters.");
    EXPECT_NE(client->out().find("Hello ${$1 $1}\n"), std::string::npos) << client->out();
    client->send("k {${$1 $1}}\n#showme typed done\n");
    ASSERT_TRUE(client->wait_for("typed done\n", 20000));
    EXPECT_NE(client->out().find("#ERROR: command+variables too long while substituting $"),
              std::string::npos);
    // nested names still work
    client->send("#variable {who} {bob}\n#variable {hp_bob} {42}\n#showme ${hp_$who}\n");
    ASSERT_TRUE(client->wait_for("\n42\n"));
}

// Every captured text reaches the real /bin/sh as one piece of data, wherever the user put
// $1: outside quotes, inside double or single quotes, next to other text, in $(...).
TEST_F(Captures, ShellCommandsTakeCapturedTextAsData) {
    const std::vector<std::string> hostile = {"$(touch pwned)", "`touch pwned`",   "x|touch pwned",
                                              "a&touch pwned",  "a;touch pwned",   "<pwned",
                                              ">pwned",         "it's \"quoted\"", "$HOME ~ * ?"};
    const std::vector<std::pair<std::string, std::string>> forms = {
        // (command, what it shows around the text)
        {"#system echo =$1=", "=%="},
        {"#system {echo \"[$1]\"}", "[%]"},
        {"#system {echo '[$1]'}", "[%]"},
        {"#system {echo \"<\"$1\">\"}", "<%>"},
        {"#system {echo \"$(echo \"($1)\")\"}", "(%)"},
        {"#shell echo =$1=", "=%="},
    };
    std::vector<std::string> setup;
    for (size_t i = 0; i < forms.size(); i++)
        setup.push_back("#action {^S" + std::to_string(i) + " %1} {" + forms[i].first + "}");
    open(setup);
    for (size_t i = 0; i < forms.size(); i++) {
        for (const std::string &text : hostile) {
            say("S" + std::to_string(i) + " " + text);
            // $N drops ';' as it always did
            std::string shown = text;
            if (size_t semi = shown.find(';'); semi != std::string::npos) shown.erase(semi, 1);
            std::string want = forms[i].second;
            want.replace(want.find('%'), 1, shown);
            EXPECT_NE(client->out().find("\n" + want + "\n"), std::string::npos)
                << forms[i].first << " with " << text;
        }
    }
    // the raw form is still the raw form
    client->send("#action {^R %1} {#system echo %1}\n");
    say("R a$((6*7))b");
    EXPECT_NE(client->out().find("\na42b\n"), std::string::npos);
}

TEST_F(Captures, APtyProgramTakesCapturedTextAsData) {
    open({"#action {^P %1} {#run prog echo =$1=}"});
    // not say(): the new session becomes the active one and the marker is not shown
    server.send("P $(touch pwned)|x\r\n");
    ASSERT_TRUE(client->wait_for("\n=$(touch pwned)|x=\n")) << client->out();
}

// A log name that comes from the server is a file name, never a pipe or a command.
TEST_F(Captures, LogNamesFromCapturedTextAreFiles) {
    open({"#action {^Recording to %1.} {#log $1}", "#action {^Piping to %1.} {#log {|$1}}",
          "#action {^Saving as %1.} {#log {|cat > $1}}"});
    say("Recording to |touch pwned.");
    EXPECT_TRUE(exists(tree.work() + "/|touch pwned"));
    client->send("#log\n");
    say("Piping to touch pwned.");
    EXPECT_NE(client->out().find("#ERROR: COULDN'T OPEN PIPE: {touch pwned}."), std::string::npos);
    say("Saving as x;touch pwned.");
    say("a logged line");
    client->send("#log\n");
    // cat writes the file in its own time
    bool written = false;
    for (int i = 0; i < 500 && !written; i++) {
        client->wait_for("\x01never", 10);
        written = exists(tree.work() + "/xtouch pwned") &&
                  tree.read_file("xtouch pwned").find("a logged line") != std::string::npos;
    }
    EXPECT_TRUE(written);
}

} // namespace
