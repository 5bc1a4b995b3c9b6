// Argument substitution (%N and $N with the brace-depth and escape rules and the length
// limit), the defanged form of $N, and listing and deleting hash tables by pattern.
#include "unit_support.h"

#include <random>
#include <string>
#include <utility>

namespace {

// Gives each test ten known argument texts by pointing the global pvars at its own slots.
class SubstituteVars : public unit::client_test {
  protected:
    // A member, not a local of SetUp, because pvars keeps pointing at it for the whole test.
    pvars_t slots;
    void SetUp() override {
        client_test::SetUp();
        // Slot 3 has a semicolon and slot 4 braces, to tell %N, which inserts the text as it is,
        // from $N, which defangs it. Slot 9 is the highest a single digit can name, and 5 to 8 are
        // empty.
        const char *texts[10] = {"all args", "one", "two words", "a;b", "{x}",
                                 "",         "",    "",          "",    "nine"};
        for (int i = 0; i < 10; i++)
            str_copy(slots[i], texts[i], BUFFER_SIZE);
        pvars = &slots;
    }
    void TearDown() override {
        // Cleared before the fixture goes away, since the global would otherwise point at slots
        // that no longer exist.
        pvars = nullptr;
        client_test::TearDown();
    }
    static std::string subst(const char *in) {
        char out[BUFFER_SIZE];
        substitute_vars(in, out);
        return out;
    }
};

// A reference is replaced when its run of '%' or '$' is one longer than the brace depth: "{%%1}"
// has depth 1 and two signs and becomes "{one}", while "{%1}" and "%%1" are left alone. This lets
// "#action {%1 attacks} {kill %%1}" fill in the alias argument now and keep %1 for the action. A
// closing brace too many makes the depth negative, so the %1 in "}%1{%%1" stays. A backslash is
// dropped only where it protects a reference at depth 0.
TEST_F(SubstituteVars, BraceDepthAndEscapeRules) {
    const std::pair<const char *, const char *> cases[] = {
        {"say %1", "say one"},
        {"%0|%9|%5", "all args|nine|"},
        {"{%1}", "{%1}"},
        {"{%%1}", "{one}"},
        {"{{%%%1}}", "{{one}}"},
        {"{{%%1}}", "{{%%1}}"},
        {"%%1", "%%1"},
        {"\\%1", "%1"},
        {"\\\\%1", "\\%1"},
        {"{\\%1}", "{\\%1}"},
        {"a\\b", "a\\b"},
        {"end\\%", "end%"},
        {"100%", "100%"},
        {"%x", "%x"},
        {"%{%1}", "%{one}"}, // a brace right after a '%' run does not count
        {"}%1{%%1", "}%1{%%1"},
        {"%3", "a;b"},
        {"$3", "ab"},
        {"{$$3}", "{ab}"},
        {"$4", "{x}"},
        {"$$1", "$$1"},
        {"$hp %1", "$hp one"},
        {"$$", "$$"},
        {"#action {%1 attacks} {kill %%1}", "#action {%1 attacks} {kill one}"},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(subst(in), want) << in;
}

// With no slots in force the text is copied as it is, and even the backslash before %1 stays.
TEST_F(SubstituteVars, CopiesUnchangedWithoutSlots) {
    pvars = nullptr;
    EXPECT_EQ(subst("say %1 $1 \\%1"), "say %1 $1 \\%1");
}

// in_alias survives only if the text refers to nothing. "cost 100%" and "say $hp" clear it
// although no slot is inserted, while an escaped reference leaves it set.
TEST_F(SubstituteVars, AnyReferenceEndsTheArgumentAppendRule) {
    const std::pair<const char *, bool> cases[] = {
        {"kill", true},       {"kill \\%1", true}, {"kill %1", false}, {"kill {%1}", false},
        {"cost 100%", false}, {"say $hp", false},  {"say $1", false},
    };
    for (const auto &[in, stays] : cases) {
        // Set again for each case, because the previous substitution may have cleared it.
        in_alias = true;
        subst(in);
        EXPECT_EQ(in_alias, stays) << in;
    }
    in_alias = false;
}

// Tests both sides of the limit: a replacement of exactly MAX_SUBST characters is made, and one
// character more leaves the reference in the text, prints the error and sets aborting.
TEST_F(SubstituteVars, ReplacementsUpTo4086CharactersAreMade) {
    std::string fits(MAX_SUBST, 'x');
    str_copy(slots[1], fits.c_str(), BUFFER_SIZE);
    EXPECT_EQ(subst("%1"), fits);
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(aborting);

    str_copy(slots[1], (fits + "x").c_str(), BUFFER_SIZE);
    EXPECT_EQ(subst("%1"), "%1");
    EXPECT_EQ(output(), "#ERROR: command+vars too long in {%1}.\n");
    EXPECT_TRUE(aborting);
}

// The first 3000 characters fit, but a second 3000 would pass the limit, so $2 stays as typed. The
// short %1 after it still fits and is replaced. The second call overflows too, yet adds no message
// because aborting is already set.
TEST_F(SubstituteVars, TooLongIsReportedOnceAndTheRestStillSubstituted) {
    str_copy(slots[2], std::string(3000, 'y').c_str(), BUFFER_SIZE);
    std::string out = subst("%2 $2 %1");
    EXPECT_EQ(out, std::string(3000, 'y') + " $2 one");
    EXPECT_EQ(output(), "#ERROR: command+vars too long in {%2 $2 %1}.\n");
    subst("%2 %2");
    EXPECT_EQ(output(), "#ERROR: command+vars too long in {%2 $2 %1}.\n") << "once while aborting";
}

// prepare_script leaves out a pass that could not change the text. Whatever it leaves
// out, the result, the messages, the cut and the flags must be those of running the slot
// pass and then the variable pass every time; random texts made of the characters the
// passes care about, with slots in force or not and variables that hold references
// themselves, check that.
TEST_F(SubstituteVars, SkippingAPassChangesNothing) {
    // Some values look like references themselves, so a pass that scanned inserted text again, or
    // failed to, would give a different result. Two copies of "long" make 4200 characters and pass
    // the length limit.
    set_hash(nullsession->myvars, "a", "A$b");
    set_hash(nullsession->myvars, "b", "{B}");
    set_hash(nullsession->myvars, "1", "var one");
    set_hash(nullsession->myvars, "ab", "%1");
    set_hash(nullsession->myvars, "long", std::string(2100, 'L').c_str());
    // The slot pass can insert a variable reference that was not in the original text, so the
    // variable pass cannot be left out on the evidence of that text alone.
    str_copy(slots[3], "$a;%2", BUFFER_SIZE);
    // Whole references are listed beside single characters, so that valid ones turn up often and
    // not just by rare chance.
    const char pieces[][7] = {"$",  "%",  "{",  "}",   "\\", "a",     "b",    "1",  "0", " ",
                              "$$", "%%", "${", "$a",  "%1", "{$$b",  "\\$a", "ab", ";", "\xFB",
                              "$1", "$3", "}}", "{{$", "$7", "$long", "${a}", "x"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(16);
    for (int round = 0; round < 40000; round++) {
        std::string text;
        // About half the texts have fewer than 12 pieces, where single rules show clearly; the
        // others have up to 599, enough to reach the length limits.
        const size_t parts = rng() % 2 ? rng() % 12 : rng() % 600;
        for (size_t i = 0; i < parts; i++)
            text += pieces[rng() % std::size(pieces)];
        if (text.size() > static_cast<size_t>(MAX_TEXT)) text.resize(MAX_TEXT);
        pvars = rng() % 3 ? &slots : nullptr;
        const bool alias_before = rng() % 2, aborting_before = rng() % 8 == 0;

        in_alias = alias_before;
        aborting = aborting_before;
        unit::captured().clear();
        char scratch[BUFFER_SIZE], want[BUFFER_SIZE];
        // The reference result: both passes are run unconditionally, the second on the output of
        // the first.
        substitute_args(text.c_str(), scratch);
        substitute_myvars(scratch, want, nullsession);
        // The messages and flags are saved here because the runs below clear the output and start
        // again from the same flags.
        const std::string want_shown = output();
        const bool want_alias = in_alias, want_aborting = aborting;

        // The second turn uses one buffer as both source and destination, which prepare_script has
        // to support with the same result.
        for (bool in_place : {false, true}) {
            in_alias = alias_before;
            aborting = aborting_before;
            unit::captured().clear();
            char got[BUFFER_SIZE];
            if (in_place) {
                str_copy(got, text.c_str(), BUFFER_SIZE);
                prepare_script(got, got, nullsession);
            } else {
                prepare_script(text.c_str(), got, nullsession);
            }
            ASSERT_STREQ(got, want) << text;
            ASSERT_EQ(output(), want_shown) << text;
            ASSERT_EQ(in_alias, want_alias) << text;
            ASSERT_EQ(aborting, want_aborting) << text;
        }
    }
    // The flags are globals, and the last round may have left either of them set for the tests
    // that follow.
    aborting = false;
    in_alias = false;
}

// Semicolons are dropped, and braces without a partner become parentheses: "{a}{" gives "{a}(" and
// "{}}" gives "{})". Matched pairs stay. The return value is the length of the result, not of the
// input.
TEST(DefangVar, NoSemicolonsAndBalancedBraces) {
    const std::pair<const char *, const char *> cases[] = {
        {"a;b", "ab"},      {"}{", ")("},      {"{a}{", "{a}("}, {"{{a}", "{(a}"},   {"", ""},
        {"plain", "plain"}, {"{a;b}", "{ab}"}, {";;", ""},       {"}}x{{", "))x(("}, {"{}}", "{})"},
    };
    for (const auto &[in, want] : cases) {
        char out[BUFFER_SIZE];
        EXPECT_EQ(defang_var(in, out, sizeof out), strlen(want)) << in;
        EXPECT_STREQ(out, want) << in;
    }
}

TEST(DefangVar, AnyTextComesOutBalanced) {
    std::mt19937 rng(7);
    const char alphabet[] = "{};a";
    for (int round = 0; round < 2000; round++) {
        std::string in;
        int len = static_cast<int>(rng() % 12);
        // The remainder by 4 leaves out the terminator that ends the array, so no zero byte gets
        // into the text.
        for (int i = 0; i < len; i++)
            in += alphabet[rng() % 4];
        char out[BUFFER_SIZE];
        defang_var(in.c_str(), out, sizeof out);
        int depth = 0;
        for (const char *p = out; *p; p++) {
            ASSERT_NE(*p, ';') << in;
            // The depth may never fall below zero and must end at zero. A total of zero alone
            // would also accept "}{", which is not balanced.
            depth += *p == '{' ? 1 : *p == '}' ? -1 : 0;
            ASSERT_GE(depth, 0) << in << " -> " << out;
        }
        ASSERT_EQ(depth, 0) << in << " -> " << out;
    }
}

// The size includes the terminator, so four bytes hold three characters, and the length returned
// is that of the shortened text.
TEST(DefangVar, StaysWithinTheGivenSize) {
    char out[4];
    EXPECT_EQ(defang_var("abcdef", out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
}

class HashLists : public unit::client_test {};

// Entries come out sorted by name, whatever the order of insertion. The empty pattern lists
// everything under the header, while a given pattern prints only its matches, or the "none" text
// with the pattern filled in.
TEST_F(HashLists, ShowAndDeleteByPattern) {
    hashtable *h = nullsession->aliases;
    set_hash(h, "b", "2");
    set_hash(h, "a", "1");
    set_hash(h, "ab", "3");
    unit::captured().clear();
    show_hashlist(nullsession, h, "", "#All:", "#None {%s}.");
    EXPECT_EQ(output(), "#All:\n~7~{a~7~}={1~7~}\n~7~{ab~7~}={3~7~}\n~7~{b~7~}={2~7~}\n");
    unit::captured().clear();
    show_hashlist(nullsession, h, "a*", "#All:", "#None {%s}.");
    EXPECT_EQ(output(), "~7~{a~7~}={1~7~}\n~7~{ab~7~}={3~7~}\n");
    unit::captured().clear();
    show_hashlist(nullsession, h, "z*", "#All:", "#None {%s}.");
    EXPECT_EQ(output(), "#None {z*}.\n");

    unit::captured().clear();
    delete_hashlist(nullsession, h, "a", "#Gone {%s}.", "#Absent {%s}.");
    EXPECT_EQ(output(), "#Gone {a}.\n");
    EXPECT_EQ(h->nval, 2);
    unit::captured().clear();
    delete_hashlist(nullsession, h, "a", "#Gone {%s}.", "#Absent {%s}.");
    EXPECT_EQ(output(), "#Absent {a}.\n");
    unit::captured().clear();
    delete_hashlist(nullsession, h, "*", "#Gone {%s}.", "#Absent {%s}.");
    EXPECT_EQ(output(), "#Gone {ab}.\n#Gone {b}.\n");
    EXPECT_EQ(h->nval, 0);
    unit::captured().clear();
    // With null in place of both texts the call prints nothing, even though no entry is left to
    // match.
    delete_hashlist(nullsession, h, "*", nullptr, nullptr);
    EXPECT_EQ(output(), "");
}

// Removes 200 entries in one call, then looks up the one that did not match, which has to remain
// reachable under its name after so many deletions around it.
TEST_F(HashLists, WildcardDeletionOfManyEntriesSurvivesTheTableShrinking) {
    hashtable *h = nullsession->myvars;
    for (int i = 0; i < 200; i++)
        set_hash(h, ("v" + std::to_string(i)).c_str(), "x");
    set_hash(h, "keep", "y");
    delete_hashlist(nullsession, h, "v*", nullptr, nullptr);
    EXPECT_EQ(h->nval, 1);
    EXPECT_STREQ(get_hash(h, "keep"), "y");
}

} // namespace
