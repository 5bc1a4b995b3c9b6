// The output functions: how messages and lines too long for the screen are cut.
#include "unit_support.h"

#include <string>

namespace {

using Print = unit::client_test;

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

// A message that does not fit keeps whole characters before its '>'; a line of a session
// keeps whole characters before its line end.
TEST_F(Print, CutsKeepWholeCharacters) {
    nullsession->mesvar[MSG_HIGHLIGHT] = false;
    for (const std::string unit : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (const std::string before : {"", "a", "abc"}) {
            SCOPED_TRACE(std::to_string(unit.size()) + " bytes after " +
                         std::to_string(before.size()));
            const std::string text = before + repeat(unit, 4200 / unit.size());
            auto whole = [&](size_t n) {
                std::string w = before;
                while (w.size() + unit.size() <= n)
                    w += unit;
                return w;
            };
            unit::captured().clear();
            zorvek_printf(nullsession, "%s", text.c_str());
            EXPECT_EQ(output(), whole(MAX_MESSAGE - 1) + ">\n");

            // #togglesubs keeps highlights from cutting the line first
            nullsession->togglesubs = true;
            const std::string line = text.substr(0, whole(MAX_TEXT).size());
            unit::captured().clear();
            zorvek_puts1(line.c_str(), nullsession);
            EXPECT_EQ(output(), whole(MAX_MESSAGE) + "\n");
            nullsession->togglesubs = false;
        }
    }
}

} // namespace
