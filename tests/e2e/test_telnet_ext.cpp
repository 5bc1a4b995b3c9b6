// The telnet extensions from a player's start-up file to a game: switched on before #session,
// agreed when the server offers them, the server's data in variables, and the switches (not
// the server's variables) written to command files and read back.
#include "net_support.h"
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using vt::bytes;
constexpr int IAC = 255, DO = 253, WILL = 251, SB = 250, SE = 240, GMCP = 201, MSDP = 69;

// Frames a payload as a telnet subnegotiation. A byte of 255 inside the payload is not doubled as
// the protocol demands, so callers must pass text without one.
std::string sb(int opt, const std::string &payload) {
    return bytes({IAC, SB, opt}) + payload + bytes({IAC, SE});
}

TEST(TelnetExtensions, AStartUpFileTurnsThemOnForTheGame) {
    vt::temp_tree tree;
    // The client below is started without arguments, the condition under which it reads this file.
    tree.write_file(tree.home() + "/.zorvekrc", "#telnet {gmcp} {on}\n#telnet {msdp} {on}\n"
                                                "#gmcp {supports} {Char 1;Room 1}\n");
    vt::varnel_process client(tree);
    vt::loopback_server server;
    client.send("#version\n");
    const std::string using_varnel = "#You are using Varnel ";
    // The version is read from the client's own answer, so the handshake expected below need not
    // be edited for a new release.
    ASSERT_TRUE(client.wait_for(using_varnel));
    ASSERT_TRUE(client.wait_for("\n"));
    // The version is what stands between the fixed prefix and the next newline.
    size_t at = client.out().find(using_varnel) + using_varnel.size();
    const std::string version = client.out().substr(at, client.out().find('\n', at) - at);
    client.send("#session mud 127.0.0.1 " + std::to_string(server.port()) + "\n");
    ASSERT_TRUE(server.accept_client());
    // Both offers go out in one write, so the client has to answer the first completely and still
    // find the second.
    server.send(bytes({IAC, WILL, GMCP, IAC, WILL, MSDP}));
    // The list `{Char 1;Room 1}` from the start-up file goes out as a JSON array of two strings.
    const std::string supports = sb(GMCP, "Core.Supports.Set [\"Char 1\",\"Room 1\"]");
    ASSERT_TRUE(server.wait_for(supports)) << server.received();
    // Fixes the order as well as the content: GMCP is accepted, then come the greeting and the
    // supported list, and only then is MSDP accepted.
    EXPECT_EQ(server.received(),
              bytes({IAC, DO, GMCP}) +
                  sb(GMCP, "Core.Hello {\"client\":\"Varnel\",\"version\":\"" + version + "\"}") +
                  supports + bytes({IAC, DO, MSDP}));
    // The two objects become variables: the JSON member `hp` is reached as `gmcp.Char.Vitals.hp`,
    // and the MSDP pair, marked by bytes 1 and 2, as `msdp.ROOM_NAME`. The plain text comes last,
    // so once it is shown the data before it has been handled.
    server.send(sb(GMCP, "Char.Vitals {\"hp\":90,\"maxhp\":120}") +
                sb(MSDP, "\x01ROOM_NAME\x02The Hall") + "You see a hall.\n");
    ASSERT_TRUE(client.wait_for("You see a hall.\n"));
    client.send("#showme ${gmcp.Char.Vitals.hp}/${gmcp.Char.Vitals.maxhp} in ${msdp.ROOM_NAME}\n"
                "#variable mine 1\n#writesession {session.zrc}\n#write {all.zrc}\n");
    ASSERT_TRUE(client.wait_for("90/120 in The Hall\n"));
    // Both writes have to be reported before the files are read, or the test could see them half
    // written.
    ASSERT_TRUE(client.wait_for("#COMMANDS-FILE WRITTEN.\n#COMMANDS-FILE WRITTEN.\n"));
    // the session differs from where it started only in the variable the user set
    EXPECT_EQ(tree.read_file("session.zrc"), "#var {mine} {1}\n");
    // The full file must keep the switches and the supported list but none of the variables that
    // came from the server.
    const std::string all = tree.read_file("all.zrc");
    EXPECT_EQ(all.find("gmcp."), std::string::npos) << all;
    EXPECT_EQ(all.find("msdp."), std::string::npos) << all;
    EXPECT_NE(all.find("#telnet {gmcp} {on}\n#telnet {msdp} {on}\n"
                       "#gmcp {supports} {Char 1;Room 1}\n"),
              std::string::npos)
        << all;
    client.send("#end\n");
    client.close_stdin();
    EXPECT_EQ(client.wait_exit(), 0);
    EXPECT_EQ(client.err(), "");

    // read back, the file switches them on again
    tree.write_file("verify.zrc", "#telnet {mtts} {on}\n#sslverify {on}\n");
    // The second run starts in the same tree. It reads the saved switches, adds mtts and
    // sslverify, and writes everything out again.
    auto r = vt::run_varnel(tree, "#read {all.zrc}\n#read {verify.zrc}\n#telnet\n"
                                  "#gmcp supports\n#write {again.zrc}\n");
    // charset was not switched on in any of the files, so it is the one extension listed as off.
    EXPECT_NE(r.out.find("#Telnet extensions:\ncharset  off\ngmcp     on\nmsdp     on\n"
                         "mtts     on\n#GMCP supports: {Char 1;Room 1}\n"),
              std::string::npos)
        << r.out;
    // The saved lines stand in the client's own order: mtts follows msdp, and sslverify comes
    // before the GMCP list although it was read later.
    EXPECT_NE(tree.read_file("again.zrc")
                  .find("#telnet {gmcp} {on}\n#telnet {msdp} {on}\n#telnet {mtts} {on}\n"
                        "#sslverify {on}\n#gmcp {supports} {Char 1;Room 1}\n"),
              std::string::npos)
        << tree.read_file("again.zrc");
}

// One message of a few kilobytes can name thousands of variables: a server making up names
// for ever must not fill the memory, while the names it set first keep changing.
TEST(TelnetExtensions, AServerCannotCreateVariablesWithoutEnd) {
    vt::temp_tree tree;
    tree.write_file(tree.home() + "/.zorvekrc", "#telnet {gmcp} {on}\n");
    vt::varnel_process client(tree);
    vt::loopback_server server;
    client.send("#session mud 127.0.0.1 " + std::to_string(server.port()) + "\n");
    ASSERT_TRUE(server.accept_client());
    server.send(bytes({IAC, WILL, GMCP}));
    ASSERT_TRUE(server.wait_for(bytes({IAC, DO, GMCP})));
    std::string stream;
    // 15 messages of 300 names give k0 to k4499, which is 404 more than the 4096 the client keeps.
    // The names run on across messages, so no single message reaches the limit.
    for (int m = 0; m < 15; m++) {
        std::string obj = "{";
        // The comma goes before each member but the first. The value is the position within the
        // message: k301 is member 1 of the second message and holds 1.
        for (int k = 0; k < 300; k++)
            obj += (k ? ",\"k" : "\"k") + std::to_string(m * 300 + k) + "\":" + std::to_string(k);
        stream += sb(GMCP, "Big " + obj + "}");
    }
    // Sent after the limit was reached. k0 and k4095 are the first and last names that fitted, and
    // both must still take new values.
    stream += sb(GMCP, "Big {\"k0\":\"changed\",\"k4095\":\"last\"}") + "done\n";
    server.send(stream);
    ASSERT_TRUE(client.wait_for("done\n"));
    // k4096 is the first name beyond the limit. A variable that does not exist is shown as it was
    // typed, which is what the second line checks.
    client.send("#showme {${gmcp.Big.k0} ${gmcp.Big.k4095}}\n#showme {${gmcp.Big.k4096}}\n");
    ASSERT_TRUE(client.wait_for("changed last\n"));
    ASSERT_TRUE(client.wait_for("${gmcp.Big.k4096}\n"));
    const std::string warning = "#The server has set 4096 variables: new names are dropped.\n";
    // A second search from just behind the first hit shows that the 404 dropped names caused one
    // warning between them.
    size_t at = client.out().find(warning);
    ASSERT_NE(at, std::string::npos) << client.out();
    EXPECT_EQ(client.out().find(warning, at + 1), std::string::npos) << "reported once";
    EXPECT_NE(client.out().find("\n${gmcp.Big.k4096}\n"), std::string::npos) << client.out();
    client.send("#end\n");
    client.close_stdin();
    EXPECT_EQ(client.wait_exit(), 0);
}

} // namespace
