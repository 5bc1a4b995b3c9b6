// The life of a session record: what a new session inherits from the one it was made in,
// the listing forms and argument errors of #session, the names made for command-line
// sessions, the $SESSIONS text, and the choice of the next active session.
#include "net_fixture.h"

#include <string>
#include <sys/socket.h>

namespace {

class Sessions : public unit::net_test {
  protected:
    // Another network session over its own socket pair; the test keeps the peer end.
    session *another(const char *name) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peers.push_back(sv[1]);
        return new_session(name, "host 23", sv[0], true, nullptr, nullsession);
    }
    void TearDown() override {
        while (sessionlist != nullsession && sessionlist != ses)
            cleanup_session(sessionlist);
        for (int fd : peers)
            close(fd);
        unit::net_test::TearDown();
    }
    std::vector<int> peers;
};

TEST_F(Sessions, ANewSessionCopiesTheTablesAndSettingsOfItsOrigin) {
    session *from = nullsession;
    set_hash(from->aliases, "k", "kill %1");
    set_hash(from->myvars, "hp", "100");
    insertnode_list(from->highs, "a", "1", nullptr, LENGTH);
    insertnode_list(from->highs, "long pattern", "1", nullptr, LENGTH);
    insertnode_list(from->highs, "mid one", "1", nullptr, LENGTH);
    replace_str(from->hooks[HOOK_SEND], "#nope");
    from->mesvar[MSG_ALIAS] = false;
    from->speedwalk = true;
    from->blank = false;
    from->tick_size = 75;
    eventnode *ev = new eventnode{nullptr, mystrdup("#showme late"), time(nullptr) + 100};
    from->events = ev;

    session *s = another("copy");
    EXPECT_STREQ(get_hash(s->aliases, "k"), "kill %1");
    set_hash(s->aliases, "k", "kick");
    EXPECT_STREQ(get_hash(from->aliases, "k"), "kill %1");
    EXPECT_STREQ(get_hash(s->myvars, "hp"), "100");
    std::string order;
    for (listnode *n = s->highs->next; n; n = n->next)
        order += std::string(n->left) + "|";
    std::string from_order;
    for (listnode *n = from->highs->next; n; n = n->next)
        from_order += std::string(n->left) + "|";
    EXPECT_EQ(order, from_order);
    EXPECT_STREQ(s->hooks[HOOK_SEND], "#nope");
    EXPECT_NE(s->hooks[HOOK_SEND], from->hooks[HOOK_SEND]);
    EXPECT_EQ(s->hooks[HOOK_OPEN], nullptr);
    EXPECT_FALSE(s->mesvar[MSG_ALIAS]);
    EXPECT_TRUE(s->mesvar[MSG_ERROR]);
    EXPECT_TRUE(s->speedwalk);
    EXPECT_FALSE(s->blank);
    EXPECT_EQ(s->tick_size, 75);
    EXPECT_EQ(s->events, nullptr); // delayed events stay where they were made
    EXPECT_FALSE(s->snoopstatus);
    EXPECT_FALSE(s->naws);
    EXPECT_STREQ(s->charset, "ISO-8859-1");
    EXPECT_EQ(s->logcharset, LOGCS_LOCAL);
    EXPECT_EQ(activesession, s);
    EXPECT_EQ(sessionlist, s);
}

TEST_F(Sessions, TheOpenHookRunsInTheNewSession) {
    replace_str(nullsession->hooks[HOOK_OPEN], "#showme opened $SESSION");
    another("hooked");
    EXPECT_NE(shown().find("opened"), std::string::npos);
}

TEST_F(Sessions, ListingFormsAndArgumentErrors) {
    another("second");
    struct {
        const char *line;
        std::string out;
    } cases[] = {
        {"#session",
         "#THESE SESSIONS HAS BEEN DEFINED:\nsecond    {host 23} (active)\nmud       {host 23}\n"},
        {"#session main", "main      {} (snooped)\n"},
        {"#session mud", "mud       {host 23}\n"},
        {"#session nosuch", "#THAT SESSION IS NOT DEFINED.\n"},
        {"#session main host 23", "#THERE'S A SESSION WITH THAT NAME ALREADY.\n"},
        {"#session mud {host 23}", "#THERE'S A SESSION WITH THAT NAME ALREADY.\n"},
        {"#session x {   }", "#session: HEY! SPECIFY AN ADDRESS WILL YOU?\n"},
        {"#session x host", "#session: HEY! SPECIFY A PORT NUMBER WILL YOU?\n"},
        {"#session x {host   }", "#session: HEY! SPECIFY A PORT NUMBER WILL YOU?\n"},
        {"#run nosuch", "#THAT SESSION IS NOT DEFINED.\n"},
        {"#sslsession", "#THESE SESSIONS HAS BEEN DEFINED:\nsecond    {host 23} (active)\n"
                        "mud       {host 23}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.line), c.out) << c.line;
    std::string name(513, 'n');
    EXPECT_EQ(run(("#session " + name + " host 23").c_str()), "#SESSION NAME TOO LONG.\n");
}

TEST_F(Sessions, NamesMadeFromAddressesAndCommands) {
    struct {
        const char *basis;
        const char *name;
    } cases[] = {
        {"localhost 4000", "localhost"},
        {"/usr/games/nethack -u x", "nethack"},
        {"mud.example.org 23", "mud2"}, // "mud" is taken by the fixture's session
        {"127.0.0.1 23", "a"},
        {"/usr/bin/", "a"},
        {"", "a"},
        {"game_1-x 5", "game_1"},
    };
    for (const auto &c : cases) {
        char name[BUFFER_SIZE];
        make_name(name, c.basis);
        EXPECT_STREQ(name, c.name) << c.basis;
    }
    another("a");
    another("localhost");
    another("localhost2");
    char name[BUFFER_SIZE];
    make_name(name, "127.0.0.1 23");
    EXPECT_STREQ(name, "b");
    make_name(name, "localhost 4000");
    EXPECT_STREQ(name, "localhost3");
    for (char c = 'b'; c <= 'z'; c++) {
        char one[2] = {c, '\0'};
        another(one);
    }
    make_name(name, "10.0.0.1 23");
    EXPECT_STREQ(name, "aa");
    std::string longbase(600, 'q');
    make_name(name, longbase.c_str());
    EXPECT_EQ(std::string(name), std::string(511, 'q'));
}

TEST_F(Sessions, SessionListText) {
    char list[BUFFER_SIZE];
    seslist(list);
    EXPECT_STREQ(list, "mud");
    another("two words");
    another("x");
    seslist(list);
    EXPECT_STREQ(list, "x {two words} mud");
    // the text stays within its limit even with very long names
    for (int i = 0; i < 12; i++)
        another((std::string(500, static_cast<char>('A' + i))).c_str());
    seslist(list);
    EXPECT_LE(strlen(list), 4090u);
    EXPECT_GT(strlen(list), 4086u);
    cleanup_session(ses);
    while (sessionlist != nullsession)
        cleanup_session(sessionlist);
    seslist(list);
    EXPECT_STREQ(list, "");
}

TEST_F(Sessions, ClosingTheActiveSessionActivatesTheNextOne) {
    session *second = another("second");
    EXPECT_EQ(activesession, second);
    unit::captured().clear();
    cleanup_session(second);
    activesession = newactive_session();
    EXPECT_EQ(shown(), "\n#SESSION 'second' DIED.\n#SESSION 'mud' ACTIVATED.\n");
    EXPECT_EQ(activesession, ses);
    // a background session dies without showing its partial line
    session *third = another("third");
    str_copy(third->last_line, "pending", BUFFER_SIZE);
    activesession = ses;
    unit::captured().clear();
    cleanup_session(third);
    EXPECT_EQ(shown(), "#SESSION 'third' DIED.\n");
}

// A command that ran actions asks whether its session is still open; a session opened
// meanwhile must not be taken for the closed one, even where the closed record's memory
// would suit the new one exactly.
TEST_F(Sessions, ASessionOpenedAfterOneClosedIsNeverTakenForIt) {
    session *old = another("old");
    EXPECT_TRUE(session_alive(old));
    cleanup_session(old);
    EXPECT_FALSE(session_alive(old));
    session *fresh = another("fresh");
    EXPECT_TRUE(session_alive(fresh));
    EXPECT_FALSE(session_alive(old));
    EXPECT_STREQ(old->name, "old"); // the closed record stays readable until the main loop
    free_closed_sessions();
    EXPECT_TRUE(session_alive(fresh));
}

TEST_F(Sessions, TheCloseHookRunsAfterThePendingLineIsShown) {
    replace_str(ses->hooks[HOOK_CLOSE], "#showme closing");
    str_copy(ses->last_line, "pending", BUFFER_SIZE);
    cleanup_session(ses);
    EXPECT_EQ(shown(), "pending\nclosing\n#SESSION 'mud' DIED.\n");
    activesession = nullsession;
}

} // namespace
