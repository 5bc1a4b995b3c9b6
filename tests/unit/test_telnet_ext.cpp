// The telnet extensions a user switches on, spoken by a server on the other end of a socket
// as games speak them: CHARSET requests, GMCP with nested JSON and Core.Supports, MSDP arrays
// and tables, the MTTS terminal types, payloads cut across reads and inside MCCP, malformed
// and oversized ones. Switched off, each option is refused as it always was.
#include "net_fixture.h"

#include <string>
#include <vector>

namespace {

// The protocol bytes are spelled out here and not taken from the program's header, so the server's
// side of the talk doesn't depend on the client's constants.
enum : int { IAC_ = 255, DONT_ = 254, DO_ = 253, WONT_ = 252, WILL_ = 251, SB_ = 250, SE_ = 240 };
enum : int { CHARSET = 42, MSDP = 69, GMCP = 201, TTYPE = 24 };
// The MSDP markers are char so that + can join them to a std::string; an int would not compile
// there. For the same reason payloads start with std::string{VAR}, whose braces make a string of
// one character.
constexpr char VAR = 1, VAL = 2, TABLE_OPEN = 3, TABLE_CLOSE = 4, ARRAY_OPEN = 5, ARRAY_CLOSE = 6;

// A test plays both ends of a session. in_session types commands as the user, serve plays the
// server over the socket, and the outcome is read from three places: answer() for what went out on
// the wire, shown() for the screen and var() for variables. Unlike feeding the state machine
// directly, this takes in the client's reading code, so buffering and compression are covered too.
class TelnetExt : public unit::net_test {
  protected:
    // A command line typed in the session; returns what it showed.
    std::string in_session(const std::string &line) {
        // Whatever was captured before is dropped, so output caused by serve has to be checked
        // before the next command is typed.
        unit::captured().clear();
        parse_input(line.c_str(), false, ses);
        // The counter is global; resetting it keeps anything a command leaves there from carrying
        // over to the next one.
        recursion = 0;
        return shown();
    }
    // The server's bytes, read by the client as the main loop would until none are left.
    void serve(const std::string &data) {
        server_sends(data);
        // Everything is read before serve returns, so two calls in a row reach the client as
        // separate reads.
        while (readable())
            client_reads();
    }
    // A zero timeout makes poll report at once, so the loop in serve ends as soon as the socket is
    // empty and doesn't wait for more.
    bool readable() {
        struct pollfd p = {ses->socket, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    // Frames a payload as the server would, doubling each 255 in it so that it can't be taken for
    // a command. The three bytes x, 255, y go out as four.
    static std::string sb(int opt, const std::string &payload) {
        std::string escaped;
        for (char c : payload) {
            escaped += c;
            // The cast matters where char is signed: 255 would then be -1 and never equal IAC_.
            if (static_cast<unsigned char>(c) == IAC_) escaped += c;
        }
        return bytes({IAC_, SB_, opt}) + escaped + bytes({IAC_, SE_});
    }
    // Gives a variable's value as plain text. A variable that doesn't exist reads "<unset>", which
    // keeps it apart from one that is set but empty, as a JSON null leaves it. The conversion
    // works in place, so it is done on a copy and the stored value isn't touched.
    std::string var(const char *name) {
        const char *v = get_hash(ses->myvars, name);
        if (!v) return "<unset>";
        char plain[BUFFER_SIZE];
        str_copy(plain, v, BUFFER_SIZE);
        plain_text(plain);
        return plain;
    }
    // Switches GMCP (or MSDP) on and has the server offer it; the answers are taken.
    void agree(const char *name, int opt) {
        // The switch has to come before the offer: an offer made while the extension is off is
        // refused with DONT.
        in_session(std::string("#telnet ") + name + " on");
        serve(bytes({IAC_, WILL_, opt}));
        answer();
        ses->mesvar[MSG_HOOK] = false; // the hooks' own output is what the tests look at
        unit::captured().clear();
    }
};

TEST_F(TelnetExt, SwitchedOffTheOptionsAreRefusedAsBefore) {
    const struct {
        int cmd, opt, reply;
    } cases[] = {{WILL_, CHARSET, DONT_},
                 {DO_, CHARSET, WONT_},
                 {WILL_, GMCP, DONT_},
                 {WILL_, MSDP, DONT_},
                 {DO_, GMCP, WONT_}};
    for (const auto &c : cases) {
        serve(bytes({IAC_, c.cmd, c.opt}));
        EXPECT_EQ(answer(), bytes({IAC_, c.reply, c.opt})) << c.cmd << " " << c.opt;
    }
    // a long GMCP message is an unterminated subnegotiation, as any other
    serve(sb(GMCP, "Char.Vitals {\"hp\":" + std::string(70, '1') + "}") + "text\n");
    // The message is looked for and not compared whole, since it isn't the only thing shown:
    // ordinary text follows in the same data.
    EXPECT_NE(shown().find("#error: unterminated TELNET subnegotiation received.\n"),
              std::string::npos);
    EXPECT_EQ(var("gmcp.Char.Vitals.hp"), "<unset>");
}

TEST_F(TelnetExt, SwitchedOnTheServerOffersAreAgreedOnce) {
    // Given before any server has agreed, the list is only kept, to be sent after the hello later.
    // The spaces around its items are dropped.
    in_session("#gmcp supports {Char 1;Room 1; Comm.Channel 1 }");
    for (const char *name : {"charset", "gmcp", "msdp", "mtts"})
        in_session(std::string("#telnet ") + name + " on");
    const std::string hello =
        "Core.Hello {\"client\":\"Varnel\",\"version\":\"" + std::string(VERSION_TEXT) + "\"}";
    // The rows run in one session and depend on those before them. MSDP is accepted, withdrawn and
    // accepted again, which shows that a WONT clears the agreement. GMCP is accepted only as the
    // server's offer, so DO gets WONT, while CHARSET is agreed in either direction.
    const struct {
        int cmd, opt;
        std::string reply;
    } cases[] = {
        {WILL_, GMCP,
         bytes({IAC_, DO_, GMCP}) + sb(GMCP, hello) +
             sb(GMCP, "Core.Supports.Set [\"Char 1\",\"Room 1\",\"Comm.Channel 1\"]")},
        {WILL_, GMCP, ""}, // agreed already: an answer to every answer would never end
        {DO_, GMCP, bytes({IAC_, WONT_, GMCP})},
        {WILL_, MSDP, bytes({IAC_, DO_, MSDP})},
        {WONT_, MSDP, bytes({IAC_, DONT_, MSDP})},
        {WILL_, MSDP, bytes({IAC_, DO_, MSDP})},
        {WILL_, CHARSET, bytes({IAC_, DO_, CHARSET})},
        {DO_, CHARSET, bytes({IAC_, WILL_, CHARSET})},
        {WONT_, CHARSET, bytes({IAC_, DONT_, CHARSET})},
    };
    for (const auto &c : cases) {
        serve(bytes({IAC_, c.cmd, c.opt}));
        EXPECT_EQ(answer(), c.reply) << c.cmd << " " << c.opt;
    }
    // new packages are announced at once in a session that agreed
    in_session("#gmcp {supports} {Char 1}");
    // The new list replaces the old one, so Room and Comm.Channel are gone from the message.
    EXPECT_EQ(answer(), sb(GMCP, "Core.Supports.Set [\"Char 1\"]"));
    // switched off, the server is told to stop
    in_session("#telnet gmcp off");
    EXPECT_EQ(answer(), bytes({IAC_, DONT_, GMCP}));
}

TEST_F(TelnetExt, CharsetRequestsAreAnsweredWithTheBestSetOffered) {
    // The acceptance is left open here, since each row adds the name it expects and the closing
    // IAC SE. A rejection carries no name and is complete.
    const std::string accepted = bytes({IAC_, SB_, CHARSET, 2}), rejected = sb(CHARSET, "\x03");
    // The first character of a list is its separator, here a semicolon or a space. UTF-8 wins even
    // when it comes later, otherwise the first known name does, and empty or unknown names are
    // passed over. The reply repeats the server's spelling, such as utf8, while the session stores
    // UTF-8.
    const struct {
        std::string request;
        std::string reply;
        const char *charset; // the session's afterwards
    } cases[] = {
        {";ISO-8859-1;UTF-8", accepted + "UTF-8" + bytes({IAC_, SE_}), "UTF-8"},
        {" utf8 latin1", accepted + "utf8" + bytes({IAC_, SE_}), "UTF-8"},
        {";KOI8-R;ISO-8859-1", accepted + "KOI8-R" + bytes({IAC_, SE_}), "KOI8-R"},
        {";X-NONE;;ISO-8859-2", accepted + "ISO-8859-2" + bytes({IAC_, SE_}), "ISO-8859-2"},
        {";X-NONE;Y-NONE", rejected, "ISO-8859-1"},
        {"", rejected, "ISO-8859-1"},
        {"[TTABLE]\x01;X-NONE;UTF-8", accepted + "UTF-8" + bytes({IAC_, SE_}), "UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        // A row may leave another set in use, so each starts again from ISO-8859-1. Without that,
        // the rows that expect a rejection couldn't show that the set stays as it was.
        in_session("#charset ISO-8859-1");
        in_session("#telnet charset on");
        unit::captured().clear();
        // The leading 1 marks a request. No WILL or DO comes first: with the extension switched
        // on, the request is answered by itself.
        serve(sb(CHARSET, "\x01" + c.request));
        EXPECT_EQ(answer(), c.reply);
        EXPECT_STREQ(ses->charset, c.charset);
        // The notice appears only when a set was accepted; a rejection is silent on the screen.
        if (strcmp(c.charset, "ISO-8859-1"))
            EXPECT_EQ(shown(), std::string("#CHARSET: the server and the client now use ") +
                                   c.charset + ".\n");
        else
            EXPECT_EQ(shown(), "");
    }
    // a translation table is refused; text after the switch is read in the new set
    serve(sb(CHARSET, "\x04\x01tables"));
    EXPECT_EQ(answer(), sb(CHARSET, "\x05"));
    // The text comes in the same send as the request. Read as ISO-8859-1, its last two bytes would
    // turn into two characters and not one é.
    serve(sb(CHARSET, "\x01;UTF-8") + "caf\xc3\xa9\n");
    answer();
    EXPECT_NE(shown().find("caf\xc3\xa9\n"), std::string::npos);
}

TEST_F(TelnetExt, GmcpMessagesSetVariablesAndRunTheHook) {
    agree("gmcp", GMCP);
    // The hook gets the package name as %0 and the data as %1.
    in_session("#hooks gmcp {#showme got %0 [%1]}");
    unit::captured().clear();
    serve(sb(GMCP, "Char.Vitals {\"hp\":90,\"mp\":{\"now\":5,\"max\":7.5},\"poisoned\":true}") +
          sb(GMCP, "Room.Info {\"name\":\"The $secret Hall\",\"exits\":[\"n\",\"up stairs\",1,"
                   "[2,3]],\"dark\":false,\"owner\":null,\"zone\":{}}") +
          sb(GMCP, "Char.Name \"Bob\"") + sb(GMCP, "Core.Ping"));
    // Objects spread into dotted names and arrays become one list, with braces around nested
    // arrays and items that contain spaces. true and false turn into 1 and 0, and null sets an
    // empty value. An empty object or a message without data sets no variable at all.
    const struct {
        const char *name, *value;
    } cases[] = {
        {"gmcp.Char.Vitals.hp", "90"},
        {"gmcp.Char.Vitals.mp.now", "5"},
        {"gmcp.Char.Vitals.mp.max", "7.5"},
        {"gmcp.Char.Vitals.poisoned", "1"},
        {"gmcp.Room.Info.name", "The $secret Hall"},
        {"gmcp.Room.Info.exits", "n {up stairs} 1 {2 3}"},
        {"gmcp.Room.Info.dark", "0"},
        {"gmcp.Room.Info.owner", ""},
        {"gmcp.Room.Info.zone", "<unset>"},
        {"gmcp.Char.Name", "Bob"},
        {"gmcp.Core.Ping", "<unset>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(var(c.name), c.value) << c.name;
    // The hook sees the JSON as it was sent, not the converted values, and it runs even for
    // Core.Ping, which has no data.
    EXPECT_EQ(shown(), "got Char.Vitals "
                       "[{\"hp\":90,\"mp\":{\"now\":5,\"max\":7.5},\"poisoned\":true}]\n"
                       "got Room.Info [{\"name\":\"The $secret Hall\",\"exits\":[\"n\",\"up "
                       "stairs\",1,[2,3]],\"dark\":false,\"owner\":null,\"zone\":{}}]\n"
                       "got Char.Name [\"Bob\"]\n"
                       "got Core.Ping []\n");
    // the server's text is data: $secret is not looked up when the variable is used
    in_session("#variable secret hunter2");
    // The variable exists by now, so a lookup would have given "The hunter2 Hall".
    EXPECT_EQ(in_session("#showme ${gmcp.Room.Info.name} hp=${gmcp.Char.Vitals.hp}"),
              "The $secret Hall hp=90\n");
    // The listing goes by package name and not by arrival: Char.Name came third and stands first.
    EXPECT_EQ(in_session("#gmcp"), "#GMCP supports: {}\n#GMCP messages received:\n"
                                   "Char.Name \"Bob\"\n"
                                   "Char.Vitals {\"hp\":90,\"mp\":{\"now\":5,\"max\":7.5},"
                                   "\"poisoned\":true}\n"
                                   "Core.Ping \n"
                                   "Room.Info {\"name\":\"The $secret Hall\",\"exits\":[\"n\","
                                   "\"up stairs\",1,[2,3]],\"dark\":false,\"owner\":null,"
                                   "\"zone\":{}}\n");
}

TEST_F(TelnetExt, MalformedGmcpIsReportedOncePerPackageAndSetsNothing) {
    agree("gmcp", GMCP);
    // A hundred nested arrays are well-formed JSON, but deeper than the client accepts, so they
    // are reported like broken data.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // Char.Vitals is wrong twice, once cut short and once with an unquoted key, yet it is reported
    // once. Char.Bad holds a lone byte that isn't valid UTF-8. The text behind them must still
    // come through.
    serve(sb(GMCP, "Char.Vitals {\"hp\":") + sb(GMCP, "Char.Vitals {hp:1}") +
          sb(GMCP, "Room.Info " + deep) + sb(GMCP, "Char.Bad \"caf\xe9\"") + "after\n");
    EXPECT_EQ(shown(), "#GMCP: malformed data for Char.Vitals.\n"
                       "#GMCP: malformed data for Room.Info.\n"
                       "#GMCP: malformed data for Char.Bad.\n"
                       "after\n");
    EXPECT_EQ(var("gmcp.Char.Vitals.hp"), "<unset>");
    EXPECT_EQ(var("gmcp.Room.Info"), "<unset>");
}

TEST_F(TelnetExt, LongPayloadsAreCollectedAcrossReadsAndBounded) {
    agree("gmcp", GMCP);
    in_session("#telnet charset on");
    in_session("#hooks gmcp {#showme hook %0 [%1]}");
    unit::captured().clear();
    // 60 000 bytes of room description over many reads
    std::string desc;
    // Every piece is four bytes long, so 15000 of them make 60000. One in fifty holds a two-byte
    // character, so that the cut is tried on text that isn't all ASCII.
    for (int i = 0; i < 60000 / 4; i++)
        desc += i % 50 ? "abc " : "\xc3\xa9  ";
    serve(sb(GMCP, "Room.Info {\"desc\":\"" + desc + "\"}") + "next line\n");
    // 60000 bytes are within the limit for a message, so it is accepted; only the data handed on
    // is shortened to what a line can hold.
    EXPECT_NE(shown().find("#GMCP: data for Room.Info cut to 4095 bytes.\n"), std::string::npos)
        << shown().substr(0, 300);
    EXPECT_NE(shown().find("next line\n"), std::string::npos);
    const std::string stored = var("gmcp.Room.Info.desc");
    EXPECT_LE(stored.size(), 4095u);
    // The stored text must be an exact start of the description. Its length is given as a range,
    // since the cut may stop a little short of 4095.
    EXPECT_EQ(stored, desc.substr(0, stored.size()));
    EXPECT_GT(stored.size(), 4090u);

    // over the limit: reported, skipped to its end, the rest of the stream untouched
    unit::captured().clear();
    // Each option has its own limit: 70000 bytes are too many for GMCP and 2000 for CHARSET. The
    // small message behind them shows that the reader finds the true end of what it drops and
    // handles the next command normally.
    serve(sb(GMCP, "Room.Info \"" + std::string(70000, 'x') + "\"") + "still here\n" +
          sb(CHARSET, "\x01;" + std::string(2000, 'y')) + sb(GMCP, "Char.Name \"Ann\"") +
          "and here\n");
    EXPECT_EQ(shown(), "#GMCP data of more than 65536 bytes dropped.\nstill here\n"
                       "#CHARSET data of more than 1024 bytes dropped.\n"
                       "hook Char.Name [\"Ann\"]\nand here\n");
    // A dropped CHARSET request gets neither an acceptance nor a rejection.
    EXPECT_EQ(answer(), "");
}

// Every cut of one message into two reads, inside escapes and the closing IAC SE too.
TEST_F(TelnetExt, AMessageCutAnywhereIsReadWhole) {
    agree("msdp", MSDP);
    // The 255 in the value is doubled on the wire, so some cuts fall between the two bytes of the
    // escape.
    const std::string msg = sb(MSDP, std::string{VAR} + "NAME" + VAL + "x\xffy") + "line\n";
    // The cut runs from 1 to one less than the length, so neither part is ever empty.
    for (size_t cut = 1; cut < msg.size(); cut++) {
        SCOPED_TRACE(cut);
        unit::captured().clear();
        serve(msg.substr(0, cut));
        serve(msg.substr(cut));
        // The byte 255 is ÿ in ISO-8859-1, which is c3 bf in UTF-8.
        EXPECT_EQ(var("msdp.NAME"), "x\xc3\xbfy");
        EXPECT_EQ(shown(), "line\n");
        // Emptied after each round; otherwise the value from the round before would hide a message
        // that was lost.
        set_hash(ses->myvars, "msdp.NAME", "");
    }
}

TEST_F(TelnetExt, MsdpVariablesArraysAndTablesInsideMccp) {
    agree("msdp", MSDP);
    in_session("#hooks msdp {#showme msdp %0=[%1]}");
    unit::captured().clear();
    serve(bytes({IAC_, WILL_, 86}));
    answer();
    vt::deflater z;
    // ROOM is a table with another table inside, GROUP an array with another array inside, and
    // AFFECTS one name followed by two values without array markers.
    const std::string payload =
        std::string{VAR} + "HEALTH" + VAL + "100" + VAR + "ROOM" + VAL + TABLE_OPEN + VAR + "NAME" +
        VAL + "The Hall" + VAR + "EXITS" + VAL + TABLE_OPEN + VAR + "n" + VAL + "1" + VAR + "up" +
        VAL + "2" + TABLE_CLOSE + TABLE_CLOSE + VAR + "GROUP" + VAL + ARRAY_OPEN + VAL + "Ann" +
        VAL + "Bob Smith" + VAL + ARRAY_OPEN + VAL + "x" + ARRAY_CLOSE + ARRAY_CLOSE + VAR +
        "AFFECTS" + VAL + "blind" + VAL + "$deaf";
    const std::string packed = z.put(sb(MSDP, payload) + "text\n");
    // The first seven compressed bytes share a send with the start sequence, so the client has to
    // switch to inflating in the middle of what it has read. The other cuts, after 7 and 27 bytes,
    // fall wherever the packed data happens to be.
    serve(bytes({IAC_, SB_, 86, IAC_, SE_}) + packed.substr(0, 7));
    serve(packed.substr(7, 20));
    serve(packed.substr(27));
    // A table spreads into dotted names and sets nothing under its own name, so msdp.ROOM stays
    // unset. Repeated values become a list just as an array does.
    const struct {
        const char *name, *value;
    } cases[] = {
        {"msdp.HEALTH", "100"},
        {"msdp.ROOM.NAME", "The Hall"},
        {"msdp.ROOM.EXITS.n", "1"},
        {"msdp.ROOM.EXITS.up", "2"},
        {"msdp.GROUP", "Ann {Bob Smith} x"},
        {"msdp.AFFECTS", "blind $deaf"},
        {"msdp.ROOM", "<unset>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(var(c.name), c.value) << c.name;
    // The hook runs once for each outer variable. It gets a table as a flat list of names and
    // values, with the inner table in braces as a single item.
    EXPECT_EQ(shown(), "msdp HEALTH=[100]\n"
                       "msdp ROOM=[NAME {The Hall} EXITS {n 1 up 2}]\n"
                       "msdp GROUP=[Ann {Bob Smith} x]\n"
                       "msdp AFFECTS=[blind $deaf]\n"
                       "text\n");
    EXPECT_EQ(in_session("#msdp"), "#MSDP variables received:\nAFFECTS blind $deaf\n"
                                   "GROUP Ann {Bob Smith} x\nHEALTH 100\n"
                                   "ROOM NAME {The Hall} EXITS {n 1 up 2}\n");
}

TEST_F(TelnetExt, MsdpRequestsGoOutAsVarAndVals) {
    // Until the server has agreed, the request is refused with a message.
    EXPECT_EQ(in_session("#msdp {report} {HEALTH}"), "#MSDP is not in use in this session.\n");
    agree("msdp", MSDP);
    // The command word is sent in capitals, and each name in the list gets a VAL of its own with
    // the spaces around it removed. An unknown word is refused before anything is sent.
    const struct {
        const char *line;
        std::string wire, shown;
    } cases[] = {
        {"#msdp {report} {HEALTH;MANA; ROOM }",
         sb(MSDP, std::string{VAR} + "REPORT" + VAL + "HEALTH" + VAL + "MANA" + VAL + "ROOM"), ""},
        {"#msdp send ROOM", sb(MSDP, std::string{VAR} + "SEND" + VAL + "ROOM"), ""},
        {"#msdp {list} {REPORTABLE_VARIABLES}",
         sb(MSDP, std::string{VAR} + "LIST" + VAL + "REPORTABLE_VARIABLES"), ""},
        {"#msdp {get} {HP}", "", "#MSDP: {get} is not report, unreport, send, list or reset.\n"},
        {"#msdp", "", "#No MSDP variables received.\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(in_session(c.line), c.shown) << c.line;
        EXPECT_EQ(answer(), c.wire) << c.line;
    }
}

TEST_F(TelnetExt, GmcpMessagesFromTheUser) {
    EXPECT_EQ(in_session("#gmcp {Core.Ping}"), "#GMCP is not in use in this session.\n");
    agree("gmcp", GMCP);
    // An object may be typed in single or double braces, and both reach the wire as the same JSON.
    // Data that doesn't parse is reported and not sent.
    const struct {
        const char *line;
        std::string wire, shown;
    } cases[] = {
        {"#gmcp {Core.Ping}", sb(GMCP, "Core.Ping"), ""},
        {"#gmcp {Char.Skills.Get} {\"group\":\"combat\"}",
         sb(GMCP, "Char.Skills.Get {\"group\":\"combat\"}"), ""},
        {"#gmcp {Char.Skills.Get} {{\"group\":\"magic\"}}",
         sb(GMCP, "Char.Skills.Get {\"group\":\"magic\"}"), ""},
        {"#gmcp Core.KeepAlive 5", sb(GMCP, "Core.KeepAlive 5"), ""},
        {"#gmcp {Char.Skills.Get} {group:1}", "", "#GMCP: {group:1} is not JSON.\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(in_session(c.line), c.shown) << c.line;
        EXPECT_EQ(answer(), c.wire) << c.line;
    }
}

TEST_F(TelnetExt, MttsNamesTheClientTheTerminalAndWhatItCanDo) {
    // Set before the first request, because the second answer is this name in capitals.
    setenv("TERM", "xterm-256color", 1);
    in_session("#telnet mtts on");
    const std::string request = bytes({IAC_, SB_, TTYPE, 1, IAC_, SE_});
    auto is = [&](const std::string &name) {
        return bytes({IAC_, SB_, TTYPE, 0}) + name + bytes({IAC_, SE_});
    };
    // With MTTS on, the cycle is the client, the terminal and then the MTTS number, which is
    // repeated before it starts over.
    const std::vector<std::string> latin1 = {"Varnel", "XTERM-256COLOR", "MTTS 1",
                                             "MTTS 1", "MTTS 1",         "Varnel"};
    for (const std::string &name : latin1) {
        serve(request);
        EXPECT_EQ(answer(), is(name));
    }
    in_session("#charset UTF-8");
    // Setting the position in the cycle directly makes the next answer the MTTS one. In MTTS 1
    // stands for ANSI and 4 for UTF-8, so changing the charset turns 1 into 5.
    ses->last_term_type = 2;
    serve(request);
    EXPECT_EQ(answer(), is("MTTS 5"));
    unsetenv("TERM");
    // Goes back to the terminal's place in the cycle, to see what is sent when TERM isn't set.
    ses->last_term_type = 1;
    serve(request);
    EXPECT_EQ(answer(), is("ANSI"));
}

TEST_F(TelnetExt, TheSwitchesAreListedCheckedAndCopiedToNewSessions) {
    EXPECT_EQ(in_session("#telnet"),
              "#Telnet extensions:\ncharset  off\ngmcp     off\nmsdp     off\nmtts     off\n");
    // The name is accepted in any case and shown in small letters. Without on or off, as in the
    // next check, the command only reports the state.
    EXPECT_EQ(in_session("#telnet GMCP on"), "#Telnet gmcp is on.\n");
    EXPECT_EQ(in_session("#telnet mtts"), "#Telnet mtts is off.\n");
    EXPECT_EQ(in_session("#telnet gmpc on"),
              "#Telnet: no extension {gmpc} (charset, gmcp, msdp or mtts).\n");
    EXPECT_EQ(in_session("#telnet msdp yes"), "#Telnet: {yes} is not on or off.\n");
    in_session("#sslverify on");
    in_session("#gmcp supports {Char 1}");
    // The last argument is the session whose switches are taken over. The peer's descriptor is
    // duplicated, so that the copy has one of its own and the fixture keeps its end.
    session *copy = new_session("copy", "host 24", dup(peer), true, nullptr, ses);
    EXPECT_TRUE(copy->ext.gmcp);
    // The refused "yes" left msdp off, so the copy has to show it off as well.
    EXPECT_FALSE(copy->ext.msdp);
    EXPECT_TRUE(copy->ext.sslverify);
    EXPECT_EQ(copy->ext.gmcp_supports, "Char 1");
    cleanup_session(copy);
}

} // namespace
