// The history of typed lines: ! references (!!, !N, !prefix) and what they leave in the
// history, the 128-entry limit and #history.
#include "unit_support.h"

#include <string>
#include <vector>

namespace {

// The history is a global array with the newest line at index 0. It is emptied before and after
// each test, so no entry reaches the next one.
class History : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        clear();
    }
    void TearDown() override {
        clear();
        client_test::TearDown();
    }
    static void clear() {
        // Taken by reference, so that free_str works on the slot itself and not on a copy of the
        // pointer.
        for (char *&h : history)
            free_str(h);
    }
    // A line typed at the keyboard: returns what it becomes.
    static std::string typed(const std::string &line) {
        char buf[BUFFER_SIZE];
        str_copy(buf, line.c_str(), BUFFER_SIZE);
        // do_history expands the line in place and also records it, so every call to this helper
        // moves the older entries up by one.
        do_history(buf, nullsession);
        return buf;
    }
};

struct reference_case {
    const char *typed;
    const char *becomes;
};

// With three lines typed, 0 is `say hi`, 1 `north` and 2 `look`. References to empty slots, past
// the array or too large for a number stay as typed, and `!` counts only at the start, after any
// spaces.
TEST_F(History, References) {
    const reference_case cases[] = {
        {"!!", "say hi"},
        {"!0", "say hi"},
        {"!2", "look"},
        {"!lo", "look"},
        {"!no", "north"},
        {"!", "say hi"},
        {"!xyz", "!xyz"},
        {"!!;south", "say hi;south"},
        {"!1 more", "north more"},
        {"!3", "!3"},
        {"!127", "!127"},
        {"!200", "!200"},
        {"!99999999999999999999999", "!99999999999999999999999"},
        {"   !!", "say hi"},
        {"say !!", "say !!"},
    };
    for (const auto &c : cases) {
        clear();
        typed("look");
        typed("north");
        typed("say hi");
        EXPECT_EQ(typed(c.typed), c.becomes) << c.typed;
        // The expanded line, not the reference, is the newest entry.
        EXPECT_STREQ(history[0], c.becomes) << c.typed;
        EXPECT_STREQ(history[1], "say hi") << c.typed;
    }
}

TEST_F(History, NumberedReferenceKeepsTheRest) {
    for (int i = 12; i >= 0; i--)
        typed(i == 12 ? "south" : "line " + std::to_string(i));
    EXPECT_EQ(typed("!12 x"), "south x");
}

TEST_F(History, ReferencesIntoAnEmptyHistoryStayAsTyped) {
    for (const char *line : {"!!", "!0", "!", "!x"}) {
        clear();
        EXPECT_EQ(typed(line), line);
        EXPECT_STREQ(history[0], line);
    }
}

TEST_F(History, LongExpansionIsCut) {
    std::string big(4000, 'a');
    typed(big);
    std::string more(500, 'b');
    std::string out = typed("!!" + more);
    EXPECT_EQ(out.size(), 4095u);
    // 4000 + 500 characters exceed the 4095 that fit, so 95 of the added ones remain.
    EXPECT_EQ(out, big + more.substr(0, 95));
}

TEST_F(History, VerbatimModeRecordsAsTyped) {
    typed("look");
    nullsession->verbatim = true;
    EXPECT_EQ(typed("!!"), "!!");
    EXPECT_STREQ(history[0], "!!");
}

TEST_F(History, KeepsTheLast128AndListsThemOldestFirst) {
    for (int i = 1; i <= 130; i++)
        insert_history(("line " + std::to_string(i)).c_str());
    // Of 130 lines the first two have dropped out, so the oldest slot holds the third.
    EXPECT_STREQ(history[0], "line 130");
    EXPECT_STREQ(history[127], "line 3");
    std::string listing = run("#history");
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(listing.substr(start, end - start));
    // An ASSERT, because the indexing below needs all 128 lines. Numbers are padded to two
    // columns, so 127 has no leading space.
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines.front(), "127 line 3 ");
    EXPECT_EQ(lines[126], " 1 line 129 ");
    EXPECT_EQ(lines.back(), " 0 line 130 ");
}

TEST_F(History, ListingOfAShortHistory) {
    typed("look");
    typed("north");
    EXPECT_EQ(run("#history"), " 1 look \n 0 north \n");
}

} // namespace
