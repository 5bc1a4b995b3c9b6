// Tests of the wildcard matcher that selects table entries by name: '*' runs, backslash
// quoting, whole-text matching, and the literal-pattern test.
#include "zorvek.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>

namespace {

struct match_case {
    const char *pattern;
    const char *text;
    bool expected;
};

void PrintTo(const match_case &c, std::ostream *os) {
    *os << "'" << c.pattern << "' on '" << c.text << "'";
}

class GlobMatch : public ::testing::TestWithParam<match_case> {};

TEST_P(GlobMatch, WholeTextAgainstPattern) {
    const match_case &c = GetParam();
    EXPECT_EQ(match(c.pattern, c.text), c.expected)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    ::testing::Values(
        // literal text must cover the whole text, case and all
        match_case{"", "", true}, match_case{"", "a", false}, match_case{"abc", "abc", true},
        match_case{"ab", "abc", false}, match_case{"abc", "ab", false},
        match_case{"Abc", "abc", false},
        // a star takes any run, the empty one included
        match_case{"*", "", true}, match_case{"*", "anything", true}, match_case{"a*", "a", true},
        match_case{"a*", "abc", true}, match_case{"a*", "ba", false}, match_case{"*c", "abc", true},
        match_case{"*b", "abcb", true}, match_case{"a*c", "abc", true},
        match_case{"a*c", "abcd", false}, match_case{"a*b*c", "aXbYc", true},
        match_case{"a*b*c", "acb", false}, match_case{"*a*", "bab", true},
        // a star that meets the end of the text matches only as the last pattern character
        match_case{"a**", "a", false}, match_case{"**", "", false}, match_case{"a**", "ab", true},
        match_case{"*x*", "x", true},
        // backslash quotes the next character
        match_case{"\\*x", "*x", true}, match_case{"\\*x", "ax", false},
        match_case{"\\*x", "x", false}, match_case{"\\\\", "\\", true},
        match_case{"\\\\", "\\\\", false}, match_case{"\\a", "a", true},
        match_case{"a\\*", "a*", true}, match_case{"*\\*", "xy*", true},
        match_case{"*\\*", "xy", false},
        // a trailing lone backslash stands for itself
        match_case{"a\\", "a\\", true}, match_case{"a\\", "a", false}, match_case{"\\", "\\", true},
        match_case{"\\", "", false}, match_case{"*\\", "xy\\", true},
        // bytes compare exactly, UTF-8 included
        match_case{"caf\xc3\xa9*", "caf\xc3\xa9 au lait", true},
        match_case{"*\xc3\xa9", "caf\xc3\xa9", true}));

// The pattern lives in a buffer of exactly its own size, so reading past its NUL is caught
// by the address sanitizer.
TEST(GlobMatchBounds, TrailingBackslashStaysInsideThePattern) {
    const char *patterns[] = {"\\", "a\\", "*\\", "\\\\\\"};
    const char *texts[] = {"", "a", "\\", "a\\", "xyz\\", "\\\\"};
    for (const char *p : patterns) {
        size_t n = strlen(p) + 1;
        std::unique_ptr<char[]> exact(new char[n]);
        memcpy(exact.get(), p, n);
        for (const char *t : texts) {
            size_t tn = strlen(t) + 1;
            std::unique_ptr<char[]> text(new char[tn]);
            memcpy(text.get(), t, tn);
            // The result is defined by the table above; here only the bounds matter.
            (void)match(exact.get(), text.get());
        }
    }
    EXPECT_TRUE(match("\\\\\\", "\\\\"));
}

TEST(GlobIsLiteral, OnlyAStarMakesAPatternWild) {
    struct {
        const char *pattern;
        bool literal;
    } cases[] = {{"", true},   {"abc", true}, {"a\\b", true},  {"\\", true},
                 {"*", false}, {"a*", false}, {"a\\*", false}, {"x*y", false}};
    for (const auto &c : cases)
        EXPECT_EQ(is_literal(c.pattern), c.literal) << c.pattern;
}

// The matcher as it was first written: it tries every split at every star, which costs
// exponential time on patterns with many stars, but its results are the reference.
bool recursive_match(const char *pattern, const char *text) {
    for (;;) {
        if (!*pattern) return !*text;
        if (*pattern == '*') {
            if (!*text) return !pattern[1];
            for (size_t start = strlen(text) + 1; start-- > 0;)
                if (recursive_match(pattern + 1, text + start)) return true;
            return false;
        }
        if (*pattern == '\\' && pattern[1]) ++pattern;
        if (*pattern != *text) return false;
        ++pattern;
        ++text;
    }
}

// Short random patterns and texts over a few characters (the two special ones among them)
// meet every way a star run, a quoted character and a mismatch can line up.
TEST(GlobMatchDifferential, AgreesWithTheRecursiveMatcher) {
    std::mt19937 rng(1312);
    const char pattern_chars[] = {'a', 'b', '*', '*', '\\'};
    const char text_chars[] = {'a', 'b', '*', '\\'};
    auto random_text = [&](const char *alphabet, size_t size, size_t max_len) {
        std::string s(std::uniform_int_distribution<size_t>(0, max_len)(rng), ' ');
        for (char &c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, size - 1)(rng)];
        return s;
    };
    for (int i = 0; i < 200000; i++) {
        std::string pattern = random_text(pattern_chars, sizeof pattern_chars, 8);
        std::string text = random_text(text_chars, sizeof text_chars, 7);
        ASSERT_EQ(match(pattern.c_str(), text.c_str()),
                  recursive_match(pattern.c_str(), text.c_str()))
            << "pattern '" << pattern << "' text '" << text << "'";
    }
}

// Cases whose recursive cost would be far beyond any test's patience.
TEST(GlobMatch, ManyStarsOnLongTextsStillDecide) {
    const std::string as(4000, 'a');
    const std::string stars(60, '*');
    EXPECT_FALSE(match((stars + "b").c_str(), as.c_str()));
    EXPECT_TRUE(match((stars + "a").c_str(), as.c_str()));
    EXPECT_FALSE(match(("*a" + stars + "b*a").c_str(), as.c_str()));
    EXPECT_TRUE(match(("a" + stars + "a" + stars).c_str(), as.c_str()));
    EXPECT_FALSE(match((as + stars).c_str(), as.c_str()));
}

} // namespace
