// Variable substitution ($name, ${name} with nesting, the brace-depth and escape rules, the
// length limit), the built-in variables, set_variable and the variable commands.
#include "scripting_support.h"
#include "unit_support.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Fixture for calling the substitution directly on known variables. who and hp_bob belong
// together: the value of the first completes the name of the second, which the nested cases need.
class SubstituteMyvars : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        set_hash(nullsession->myvars, "hp", "100");
        set_hash(nullsession->myvars, "who", "bob");
        set_hash(nullsession->myvars, "hp_bob", "55");
        set_hash(nullsession->myvars, "list", "a;b");
    }
    // The default session is evaluated at each call, so it is the one SetUp has just created.
    // Unlike run, this does not clear the captured text, so messages pile up across calls until a
    // test clears them.
    static std::string subst(const char *in, session *ses = nullsession) {
        char out[BUFFER_SIZE];
        substitute_myvars(in, out, ses);
        return out;
    }
};

// The number of dollar signs must match the brace depth plus one: $hp is replaced outside braces,
// $$hp inside one pair, and either form elsewhere is left alone. A backslash before the dollar is
// removed at depth 0 but kept inside braces.
TEST_F(SubstituteMyvars, ReferencesDepthsAndEscapes) {
    // In ${hp_$who} the inner reference gives bob, then hp_bob gives 55. $LINE and $_ stay as
    // typed here, while BuiltinVariables points _ at a line and gets its text.
    const std::pair<const char *, const char *> cases[] = {
        {"say $hp", "say 100"},
        {"say \\$hp", "say $hp"},
        {"say {$hp}", "say {$hp}"},
        {"say {$$hp}", "say {100}"},
        {"say {\\$hp}", "say {\\$hp}"},
        {"$$hp", "$$hp"},
        {"$hpx", "$hpx"},
        {"${hp}x", "100x"},
        {"${hp_$who}", "55"},
        {"${hp_${who}}!", "55!"},
        {"{${hp}}", "{${hp}}"},
        {"{$${hp}}", "{100}"},
        {"$ hp", "$ hp"},
        {"$", "$"},
        {"${}", "${}"},
        {"$unknown here", "$unknown here"},
        {"$list", "a;b"},
        {"a\\b \\\\$hp", "a\\b \\$hp"},
        {"%1 $who", "%1 bob"},
        {"$LINE", "$LINE"},
        {"$_", "$_"},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(subst(in), want) << in;
    // Unknown or malformed names such as $unknown and ${} stay in the text without a message.
    EXPECT_EQ(output(), "");
}

TEST_F(SubstituteMyvars, AnUnclosedBraceIsReportedAndCopied) {
    EXPECT_EQ(subst("say ${hp and more"), "say ${hp and more");
    // The reported argument starts at the opening brace, without the dollar sign or the text
    // before it.
    EXPECT_EQ(output(), "#Unmatched braces error! Bad argument is \"{hp and more\".\n");
}

TEST_F(SubstituteMyvars, DeeplyNestedNamesStayUnreplacedInsteadOfExhaustingTheStack) {
    std::string in;
    for (int i = 0; i < 1000; i++)
        in += "${";
    in += "hp";
    for (int i = 0; i < 1000; i++)
        in += "}";
    // The whole text must come back unchanged, with the innermost hp not replaced either.
    EXPECT_EQ(subst(in.c_str()), in);
    set_hash(nullsession->myvars, "55", "fifty-five");
    // Ordinary nesting still resolves from the inside out: who gives bob, hp_bob gives 55, and the
    // variable named 55 gives fifty-five.
    EXPECT_EQ(subst("${${hp_$who}}"), "fifty-five");
}

// The session's own table is consulted before the built-in names, so deleting the user variable
// brings the built-in value back.
TEST_F(SubstituteMyvars, UserVariablesHideBuiltins) {
    LINES = 24;
    EXPECT_EQ(subst("$LINES"), "24");
    set_hash(nullsession->myvars, "LINES", "5");
    EXPECT_EQ(subst("$LINES"), "5");
    delete_hash(nullsession->myvars, "LINES");
    EXPECT_EQ(subst("$LINES"), "24");
}

TEST_F(SubstituteMyvars, BuiltinVariables) {
    time_t now = time(nullptr);
    LINES = 30;
    COLS = 100;
    nullsession->time0 = now - 10;
    nullsession->tick_size = 60;
    nullsession->idle_since = now - 7;
    nullsession->server_idle_since = now - 3;
    // This global start time feeds $_time and $time; the session's own time0 set above is the one
    // $secstotick counts from.
    time0 = 1234567;
    char line[BUFFER_SIZE] = "the line";
    _ = line;
    const std::pair<const char *, std::string> cases[] = {
        {"$LINES/$COLS", "30/100"},
        {"$LINE|$_", "the line|the line"},
        {"$SESSION $ASESSION", "main main"},
        {"[$SESSIONS]", "[]"},
        {"[$LOGFILE]", "[]"},
        {"$_time $time", "1234567 1234567"},
        {"$HOME", getenv("HOME") ? getenv("HOME") : ""},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(subst(in), want) << in;
    // _ points into the local array, so it is cleared before that array goes out of scope.
    _ = nullptr;
    // the clock may pass a second boundary between setting and reading
    long long tick = std::stoll(subst("$secstotick"));
    // Ten seconds of a 60-second tick have passed, which leaves 50, or 49 if the clock has moved
    // on.
    EXPECT_TRUE(tick == 50 || tick == 49) << tick;
    long long idle = std::stoll(subst("$IDLETIME")), server = std::stoll(subst("$SERVERIDLE"));
    EXPECT_TRUE(idle == 7 || idle == 8) << idle;
    EXPECT_TRUE(server == 3 || server == 4) << server;

    long long clock = std::stoll(subst("$_clock"));
    EXPECT_LE(std::llabs(clock - static_cast<long long>(time(nullptr))), 1);
    std::string r1 = subst("$_random");
    EXPECT_FALSE(r1.empty());
    // A name that is not recognised comes back as typed, so this tells a real number from an
    // unreplaced reference.
    EXPECT_NE(r1, "$_random");

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // $_msec counts from time0 and utime0. Moving the start to the present keeps the result below
    // 1000; the 1234567 set earlier would make it huge.
    time0 = tv.tv_sec;
    utime0 = static_cast<int>(tv.tv_usec);
    long long msec = std::stoll(subst("$_msec"));
    EXPECT_GE(msec, 0);
    EXPECT_LT(msec, 1000);
}

TEST_F(SubstituteMyvars, PathOfASession) {
    session *s = scripting::add_session("walker");
    addnode_list(s->path, "n", "s", nullptr);
    addnode_list(s->path, "open door", "close door", nullptr);
    // The path shows the first string of each pair, the way taken, and puts braces around one that
    // contains a space.
    EXPECT_EQ(subst("$PATH", s), "n {open door}");
    EXPECT_EQ(subst("$SESSION", s), "walker");
    scripting::remove_session(s);
}

// Exactly MAX_SUBST characters are inserted; one more leaves the reference in the text and sets
// aborting. While that flag is set further failures stay silent, so it must be cleared before the
// next message can appear.
TEST_F(SubstituteMyvars, ValuesUpTo4086CharactersAreInserted) {
    std::string fits(MAX_SUBST, 'v');
    set_hash(nullsession->myvars, "big", fits.c_str());
    EXPECT_EQ(subst("$big"), fits);
    EXPECT_FALSE(aborting);

    set_hash(nullsession->myvars, "big", (fits + "v").c_str());
    EXPECT_EQ(subst("$big"), "$big");
    EXPECT_EQ(output(), "#ERROR: command+variables too long while substituting $big.\n");
    EXPECT_TRUE(aborting);
    unit::captured().clear();
    EXPECT_EQ(subst("${big}"), "${big}");
    EXPECT_EQ(output(), "") << "one message while aborting";

    aborting = false;
    EXPECT_EQ(subst("x${big}"), "x${big}");
    EXPECT_EQ(output(), "#ERROR: command+variables too long while substituting ${big}.\n");
}

TEST_F(SubstituteMyvars, OverlongBuiltinIsRefusedWithItsName) {
    const char *old = getenv("HOME");
    // The value is copied because the pointer from getenv may not survive setenv. The environment
    // belongs to the whole process, so it is put back for later tests.
    std::string saved = old ? old : "";
    setenv("HOME", std::string(MAX_SUBST + 1, 'h').c_str(), 1);
    EXPECT_EQ(subst("$HOME"), "$HOME");
    EXPECT_EQ(output(), "#ERROR: command+variables too long while substituting $HOME.\n");
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

class VariableCommands : public unit::client_test {};

// The steps share one session and build on each other, so their order matters. For example, {hp*}
// removes only hpmax because hp went a step earlier, and the second #initvariable is silent and
// leaves x at 1.
TEST_F(VariableCommands, DefineListAndRemove) {
    const std::pair<const char *, const char *> steps[] = {
        {"#variable {hp} {100}", "#Ok. $hp is now set to {100}.\n"},
        {"#variable hpmax 200 or so", "#Ok. $hpmax is now set to {200 or so}.\n"},
        {"#variable {empty} {}", "#Ok. $empty is now set to {}.\n"},
        {"#variable {hp}", "~7~{hp~7~}={100~7~}\n"},
        {"#variable {hp*}", "~7~{hp~7~}={100~7~}\n~7~{hpmax~7~}={200 or so~7~}\n"},
        {"#variable", "#THESE VARIABLES HAVE BEEN SET:\n~7~{empty~7~}={~7~}\n~7~{hp~7~}={100~7~}\n"
                      "~7~{hpmax~7~}={200 or so~7~}\n"},
        {"#variable {zz}", "#THAT VARIABLE IS NOT DEFINED.\n"},
        {"#showme $hp/$hpmax/[$empty]", "100/200 or so/[]\n"},
        {"#unvariable {hp} {zz}",
         "#Ok. $hp is no longer a variable.\n#THAT VARIABLE (zz) IS NOT DEFINED.\n"},
        {"#unvariable {hp*}", "#Ok. $hpmax is no longer a variable.\n"},
        {"#initvariable {x} {1}", "#Ok. $x is now set to {1}.\n"},
        {"#initvariable {x} {2}", ""},
        {"#showme $x", "1\n"},
        {"#initvariable", "#Syntax: #initvar <var> <value>\n"},
    };
    for (const auto &[line, want] : steps)
        EXPECT_EQ(run(line), want) << line;
}

// Inside one pair of braces a single $ is not replaced at line level, so the command does it after
// stripping the braces. In {{$$val}} one pair remains, hence the two dollar signs and the stored
// value {42}.
TEST_F(VariableCommands, TheCommandsSubstituteTheirOwnArguments) {
    run("#variable {name} {hp};#variable {val} {42}");
    unit::captured().clear();
    EXPECT_EQ(run("#variable {$name} {$val}"), "#Ok. $hp is now set to {42}.\n");
    EXPECT_EQ(run("#variable {copy} {{$$val}}"), "#Ok. $copy is now set to {{42}}.\n");
}

// varnum reaches 3 from a, b and c; the second #initvariable for a finds it already set and adds
// nothing. The same switch also silences the complaint about the undefined zz.
TEST_F(VariableCommands, QuietWhenVariableMessagesAreOffAndCounted) {
    nullsession->mesvar[MSG_VARIABLE] = false;
    varnum = 0;
    EXPECT_EQ(run("#variable {a} {1};#initvariable {b} {2};#initvariable {a} {3}"), "");
    set_variable("c", "3", nullsession);
    EXPECT_EQ(varnum, 3);
    EXPECT_EQ(run("#unvariable {a} {zz}"), "");
    EXPECT_EQ(get_hash(nullsession->myvars, "a"), nullptr);
    EXPECT_STREQ(get_hash(nullsession->myvars, "c"), "3");
}

TEST_F(VariableCommands, UnvariableStopsAtASemicolonThatSubstitutionProduced) {
    nullsession->mesvar[MSG_VARIABLE] = false;
    // The braces keep the semicolon inside the value of names, so it does not split this command
    // line.
    run("#variable {names} {a;b};#variable {a} {1};#variable {b} {2}");
    // The semicolon appears only once $names has been replaced by a;b. Neither a nor b may be
    // defined afterwards.
    run("#unvariable $names");
    EXPECT_EQ(get_hash(nullsession->myvars, "a"), nullptr);
    EXPECT_EQ(get_hash(nullsession->myvars, "b"), nullptr);
}

} // namespace
