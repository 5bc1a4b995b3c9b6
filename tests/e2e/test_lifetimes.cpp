// Client messages that fire actions: an action may close the session the message was
// shown in (#zap) or clear the list the command is walking (#killall, #mark). Every
// command that shows such a message must go on only with what is still there, and a
// closed session must never come back as the active one.
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <string>

using vt::loopback_server;
using vt::run_varnel;
using vt::temp_tree;
using vt::varnel_process;

namespace {

const std::string FAREWELL = "#ZZZZZZZAAAAAAAAPPPP!!!!!!!!! LET'S GET OUTTA HERE!!!!!!!!\n";
// What #zap of the only session shows after the action's own line.
const std::string ZAPPED =
    "[ACTION: #zap]\n" + FAREWELL + "\n#SESSION 'x' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n";
const std::string CLEARED = "[ACTION: #killall]\n#Lists cleared.\n";
const std::string MARKED = "[ACTION: #mark]\n#Beginning of path marked.\n";
// What #end shows for session x when it is still open at the end.
const std::string ENDED = "\n#SESSION 'x' DIED.\n";

const char *const ACTIONS[] = {"#zap", "#killall", "#mark"};

// Everything shown after the "---" line.
std::string after_marker(const std::string &out) {
    size_t at = out.find("---\n");
    return at == std::string::npos ? "no marker in: " + out : out.substr(at + 4);
}

// A move long enough that fifty of them fill two lines of #path.
const std::string MOVE(100, 'm');

// A #path line of `count` moves.
std::string path_line(int count) {
    std::string line = "#Path:  ";
    for (int i = 0; i < count; i++)
        line += (i ? ";" : "") + MOVE;
    return line + "\n";
}

} // namespace

// Each place shows its message in session x, whose action on it runs #zap, #killall or
// #mark; the expected text is what follows the marker. An action that zaps leaves no
// session behind, so the program must then end by itself at the end of input; otherwise
// #end closes what is left.
TEST(Lifetimes, AnActionOnAClientMessageLeavesTheCommandOnSolidGround) {
    const std::string line1 = path_line(40), line2 = path_line(10);
    const struct {
        const char *message;
        std::string setup;
        const char *command;
        std::string after[3]; // for #zap, #killall, #mark
    } cases[] = {
        // The farewell's action cannot close the session a second time.
        {"ZZZ",
         "",
         "#zap",
         {ZAPPED, CLEARED + FAREWELL + "\n#SESSION 'x' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n",
          MARKED + FAREWELL + "\n#SESSION 'x' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n"}},
        // The entries are read after the heading's action: #killall has emptied them.
        {"THESE ANTI",
         "#antisubstitute {keep}\n",
         "#antisubstitute",
         {ZAPPED, CLEARED + "#THESE ANTISUBSTITUTES HAS BEEN DEFINED:\n" + ENDED,
          MARKED + "#THESE ANTISUBSTITUTES HAS BEEN DEFINED:\n{keep}={keep}\n" + ENDED}},
        // The path is shown as it was asked for, although the first line's action forgets it.
        {"Path:",
         "#pathdir {" + MOVE + "} {s}\n#loop {1,50} {#map {" + MOVE + "}}\n",
         "#path",
         {ZAPPED, CLEARED + line1 + line2 + ENDED, MARKED + line1 + MARKED + line2 + ENDED}},
        // A command whose session closed on its announcement is not run.
        {"EXECUTING SHELL",
         "",
         "#system echo ran",
         {ZAPPED, CLEARED + "#EXECUTING SHELL COMMAND.\nran\n#OK COMMAND EXECUTED.\n" + ENDED,
          MARKED + "#EXECUTING SHELL COMMAND.\nran\n#OK COMMAND EXECUTED.\n" + ENDED}},
        {"EXECUTING SHELL",
         "",
         "#shell echo ran",
         {ZAPPED, CLEARED + "#EXECUTING SHELL COMMAND.\nran\n#OK COMMAND EXECUTED.\n" + ENDED,
          MARKED + "#EXECUTING SHELL COMMAND.\nran\n#OK COMMAND EXECUTED.\n" + ENDED}},
        // The listings go on in the active session when theirs was closed.
        {"THESE SESSIONS",
         "",
         "#session",
         {ZAPPED,
          CLEARED + "#THESE SESSIONS HAS BEEN DEFINED:\nx         {127.0.0.1 PORT} (active)\n" +
              ENDED,
          MARKED + "#THESE SESSIONS HAS BEEN DEFINED:\nx         {127.0.0.1 PORT} (active)\n" +
              ENDED}},
        {"NOT DEFINED",
         "",
         "#session nosuch",
         {ZAPPED, CLEARED + "#THAT SESSION IS NOT DEFINED.\n" + ENDED,
          MARKED + "#THAT SESSION IS NOT DEFINED.\n" + ENDED}},
        {"THESE SESSIONS",
         "",
         "#run",
         {ZAPPED,
          CLEARED + "#THESE SESSIONS HAS BEEN DEFINED:\nx         {127.0.0.1 PORT} (active)\n" +
              ENDED,
          MARKED + "#THESE SESSIONS HAS BEEN DEFINED:\nx         {127.0.0.1 PORT} (active)\n" +
              ENDED}},
        {"NOT DEFINED",
         "",
         "#run nosuch",
         {ZAPPED, CLEARED + "#THAT SESSION IS NOT DEFINED.\n" + ENDED,
          MARKED + "#THAT SESSION IS NOT DEFINED.\n" + ENDED}},
        // Session y closes and x is activated; x's action on that closes x too. The null
        // session's activate hook then runs once, as it becomes active.
        {"ACTIVATED",
         "#session y 127.0.0.1 PORT\n#main {#hook activate {#showme on}}\n",
         "#zap",
         {FAREWELL + "\n#SESSION 'y' DIED.\n" + ZAPPED + "[HOOK: #showme on]\non\n",
          FAREWELL + "\n#SESSION 'y' DIED.\n" + CLEARED + "#SESSION 'x' ACTIVATED.\n" + ENDED,
          FAREWELL + "\n#SESSION 'y' DIED.\n" + MARKED + "#SESSION 'x' ACTIVATED.\n" + ENDED}},
    };
    for (const auto &c : cases)
        for (int a = 0; a < 3; a++) {
            loopback_server server;
            const std::string port = std::to_string(server.port());
            auto with_port = [&](std::string text) {
                for (size_t at; (at = text.find("PORT")) != std::string::npos;)
                    text.replace(at, 4, port);
                return text;
            };
            const std::string action = ACTIONS[a];
            std::string input = "#session x 127.0.0.1 " + port + "\n" + with_port(c.setup) +
                                "#x {#action {" + c.message + "} {" + action + "}}\n#showme ---\n" +
                                c.command + "\n";
            if (action != "#zap") input += "#end\n";
            temp_tree tree;
            auto r = run_varnel(tree, input);
            SCOPED_TRACE(std::string(c.command) + " with " + action);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(after_marker(r.out), with_port(c.after[a]));
            EXPECT_EQ(r.err, "");
        }
}

// The ticker's messages come from the main loop, outside any command.
TEST(Lifetimes, AnActionOnATickLeavesTheTickerOnSolidGround) {
    const std::string on = "#TICKER IS NOW ON.\n";
    const struct {
        const char *action;
        std::string shown; // what follows the marker up to the first tick
    } cases[] = {
        {"#zap", on + ZAPPED},
        {"#killall", on + CLEARED + "#TICK!!!\n"},
        {"#mark", on + MARKED + "#TICK!!!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        loopback_server server;
        temp_tree tree;
        varnel_process p(tree);
        p.send("#session x 127.0.0.1 " + std::to_string(server.port()) +
               "\n#ticksize 1\n#action {TICK!!!} {" + c.action + "}\n#showme ---\n#tickon\n");
        const bool zaps = std::string(c.action) == "#zap";
        ASSERT_TRUE(p.wait_for(zaps ? "NO ACTIVE SESSION NOW.\n" : "#TICK!!!\n"));
        if (!zaps) p.send("#end\n");
        p.close_stdin();
        EXPECT_EQ(p.wait_exit(), 0);
        std::string shown = after_marker(p.out());
        EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(p.err(), "");
    }
}

// A command run in a session by name may close the very session it was typed in: the line
// goes on in the session left active, and the program ends at the end of its input.
TEST(Lifetimes, ASessionClosedByACommandSentToItByNameIsNotKeptActive) {
    loopback_server server;
    temp_tree tree;
    auto r = run_varnel(tree, "#session x 127.0.0.1 " + std::to_string(server.port()) +
                                  "\n#showme ---\n#x {#zap}\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_marker(r.out),
              FAREWELL + "\n#SESSION 'x' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_EQ(r.err, "");
}

// #end from an action ends the program inside the scan that runs it: nothing the scan still
// holds is lost (the sanitizer build checks for leaks at exit).
TEST(Lifetimes, EndFromAnActionEndsInOrder) {
    loopback_server server;
    temp_tree tree;
    varnel_process client(tree);
    client.send("#session x 127.0.0.1 " + std::to_string(server.port()) +
                "\n#action {^END-OF-GAME} {#end}\n#showme ready\n");
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(client.wait_for("ready\n"));
    server.send("last words\r\nEND-OF-GAME\r\n");
    EXPECT_EQ(client.wait_exit(), 0);
    EXPECT_NE(client.out().find("last words\n"), std::string::npos) << client.out();
    EXPECT_EQ(client.err(), "");
}
