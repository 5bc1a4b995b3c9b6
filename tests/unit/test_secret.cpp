// The password prompt guess: a line holding "password" or "passphrase" right before a colon
// or a question mark, in any case, compared with a plain scan of every position as the oracle.
#include "unit_support.h"

#include <random>
#include <string>
#include <strings.h>

namespace {

bool guess_by_every_position(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i)
        for (const char *word : {"password", "passphrase"}) {
            size_t n = strlen(word);
            if (i + n < text.size() && !strncasecmp(text.c_str() + i, word, n) &&
                (text[i + n] == ':' || text[i + n] == '?'))
                return true;
        }
    return false;
}

TEST(PasswordGuess, TheWordRightBeforeAColonOrAQuestionMark) {
    const struct {
        const char *text;
        bool prompt;
    } cases[] = {
        {"Password:", true},
        {"PASSWORD? ", true},
        {"Enter your passphrase: ", true},
        {"xpassword:", true},
        {"PaSsPhRaSe?", true},
        {"name: password?", true},
        {":password:", true},
        {"password :", false},
        {"Password", false},
        {"passwordd:", false},
        {"pass:", false},
        {"word:", false},
        {"passphrase", false},
        {"assword:", false},
        {"", false},
        {":", false},
        {"?password", false},
        {"password\xc3\xa9:", false},
        {"the password is: x", false},
        {"passwor:d", false},
        {"pass phrase:", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looks_like_password_prompt(c.text), c.prompt);
        EXPECT_EQ(guess_by_every_position(c.text), c.prompt);
    }
}

TEST(PasswordGuess, AgreesWithAScanOfEveryPosition) {
    // texts made of the words' letters in both cases, the marks and a little else
    const std::string alphabet = "pPaAsSwWoOrRdDhHeE:?:? x";
    std::mt19937 rng(16);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        size_t len = rng() % 24;
        for (size_t j = 0; j < len; ++j)
            text += alphabet[rng() % alphabet.size()];
        if (rng() % 4 == 0)
            text.insert(rng() % (text.size() + 1), rng() % 2 ? "password" : "passphrase");
        ASSERT_EQ(looks_like_password_prompt(text.c_str()), guess_by_every_position(text)) << text;
    }
}

} // namespace
