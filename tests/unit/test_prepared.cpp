// The pattern pre-filter: whatever the index lets a scan skip, the scans of actions,
// substitutes and highlights must fire exactly what a plain walk over the whole list fires,
// in the same order and with the same captures, also on lists far longer than a thousand
// entries.
#include "unit_support.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class Prefilter : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        for (int m : {MSG_ACTION, MSG_SUBSTITUTE, MSG_HIGHLIGHT, MSG_VARIABLE})
            nullsession->mesvar[m] = false;
    }

    std::mt19937 rng{20261225};
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // Literal stretches from a small alphabet with markers between them: most patterns
    // never match a line, a few match often, as in a real profile.
    std::string trigger_pattern() {
        static const char *const pieces[] = {"ab", "ba", "c", "dd", "e f", " ", "gab", "fe"};
        std::string p = pick(6) ? "" : "^";
        int n = 1 + pick(3);
        for (int k = 0; k < n; k++) {
            if (k || pick(3) == 0) p += "%" + std::to_string(pick(3));
            p += pieces[pick(8)];
        }
        if (pick(4) == 0) p += "%" + std::to_string(pick(3));
        return p;
    }
    std::string highlight_pattern() {
        static const char *const pieces[] = {"ab", "ba", "c", "dd", "fe", "gab"};
        std::string p = pick(8) ? "" : "^";
        int n = 1 + pick(2);
        for (int k = 0; k < n; k++)
            p += (k ? "*" : "") + std::string(pieces[pick(6)]);
        if (pick(5) == 0) p += "*";
        return p;
    }
    std::string line() {
        static const char alphabet[] = "abcdefg ";
        std::string l;
        for (int n = 3 + pick(14); n > 0; n--)
            l += alphabet[pick(8)];
        return l;
    }
    std::vector<std::string> lines(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; i++)
            out.push_back(line());
        return out;
    }

    // Each action adds its number and its captures to the variable `fired`.
    void define_actions(int n) {
        for (int i = 0; i < n; i++)
            run(("#action {" + trigger_pattern() + "} {#variable {fired} {$fired " +
                 std::to_string(i) + "<%0|%1|%2>}} {" + std::to_string(1 + pick(9)) + "}")
                    .c_str());
    }
    static std::string fired() {
        const char *v = get_hash(nullsession->myvars, "fired");
        std::string s = v ? v : "";
        return s;
    }
    // What the action scan fires, read back from `fired`.
    static std::string scan(const std::string &text) {
        set_hash(nullsession->myvars, "fired", "");
        check_all_actions(text.c_str(), nullsession);
        return fired();
    }
    // The same by trying every action of the list on the line, one after the other.
    static std::string brute_force_scan(const std::string &text) {
        std::string out;
        for (listnode *node = nullsession->actions->next; node; node = node->next) {
            pvars_t captures;
            if (!check_one_action(text.c_str(), node->left, &captures, false, nullsession))
                continue;
            std::string number = node->right;
            number = number.substr(number.find("$fired ") + 7);
            number = number.substr(0, number.find('<'));
            out += " " + number + "<";
            for (int k = 0; k < 3; k++) {
                char slot[BUFFER_SIZE];
                str_copy(slot, captures[k], BUFFER_SIZE);
                plain_text(slot);
                out += std::string(k ? "|" : "") + slot;
            }
            out += ">";
        }
        return out;
    }
    // Every substitute, in list order, on the line as the ones before it left it.
    static std::string brute_force_subs(const std::string &text) {
        char line[BUFFER_SIZE];
        str_copy(line, text.c_str(), BUFFER_SIZE);
        for (listnode *node = nullsession->subs->next; node; node = node->next) {
            pvars_t captures;
            if (!check_one_action(line, node->left, &captures, false, nullsession)) continue;
            if (!strcmp(node->right, "-gag-")) return "-gag-";
            std::string out(line, static_cast<size_t>(match_start - line));
            out += node->right;
            for (const char *rest = match_end; *rest; rest = match_end) {
                if (!check_one_action(rest, node->left, &captures, true, nullsession) ||
                    match_end == match_start) {
                    out += rest;
                    break;
                }
                out.append(rest, static_cast<size_t>(match_start - rest));
                out += node->right;
            }
            str_copy(line, out.c_str(), BUFFER_SIZE);
        }
        return line;
    }
    static std::string subs(const std::string &text) {
        char line[BUFFER_SIZE];
        str_copy(line, text.c_str(), BUFFER_SIZE);
        do_all_sub(line, nullsession);
        return line;
    }
    static std::string highs(const std::string &text) {
        char line[BUFFER_SIZE];
        str_copy(line, text.c_str(), BUFFER_SIZE);
        do_all_high(line, nullsession);
        return line;
    }
};

// Sizes on both sides of where an index of the lists once stopped being made, and one whose
// candidate sets take more than one summary word.
const int LIST_SIZES[] = {30, 700, 1500, 3000, 9000};

TEST_F(Prefilter, ActionsFireAsTheBruteForceWalkOfTheList) {
    for (int size : LIST_SIZES) {
        run("#killall");
        // beyond 3000 actions what fires would no longer fit into `fired`: the rest never
        // fire, spread over the list by their priorities
        define_actions(std::min(size, 3000));
        for (int i = 3000; i < size; i++)
            run(("#action {zz" + std::to_string(i) + "%0} {#nope} {" + std::to_string(1 + pick(9)) +
                 "}")
                    .c_str());
        // the first scans walk entry by entry and build the index, later ones use it
        for (const std::string &l : lines(150))
            ASSERT_EQ(scan(l), brute_force_scan(l)) << size << " actions, line {" << l << "}";
    }
}

TEST_F(Prefilter, SubstitutesAndGagsRewriteAsTheBruteForceWalk) {
    static const char *const replacements[] = {"X", "", "ab", "-gag-", "Yc"};
    for (int size : LIST_SIZES) {
        run("#killall");
        for (int i = 0; i < size; i++)
            run(("#substitute {" + trigger_pattern() + "} {" + replacements[pick(5)] + "}")
                    .c_str());
        for (const std::string &l : lines(150))
            ASSERT_EQ(subs(l), brute_force_subs(l)) << size << " substitutes, line {" << l << "}";
    }
}

TEST_F(Prefilter, HighlightsColourAsTheWalkWithoutIndex) {
    static const char *const colours[] = {"red", "green", "blue/yellow", "bold"};
    for (int size : LIST_SIZES) {
        run("#killall");
        for (int i = 0; i < size; i++)
            run(("#highlight {" + std::string(colours[pick(4)]) + "} {" + highlight_pattern() + "}")
                    .c_str());
        for (const std::string &l : lines(150)) {
            std::string indexed = highs(l); // from the second line on the index serves
            patterns_changed();             // a changed list is walked entry by entry
            ASSERT_EQ(indexed, highs(l)) << size << " highlights, line {" << l << "}";
        }
    }
}

TEST_F(Prefilter, UnhighlightedColouredLinesComeOutAsTheFullRebuildMakesThem) {
    // With a highlight that never matches the line is always rebuilt; with none it may be
    // given back as it is only where the rebuild would make it so.
    static const char *const pieces[] = {"~2~", "~7~", "~-1~", "~12~", "~2:1~",    "~:3~", "~02~",
                                         "ab",  " ",   "~",    "~x~",  "\xc3\xa9", "\xa9", "c"};
    for (int i = 0; i < 3000; i++) {
        std::string l;
        for (int n = pick(7); n >= 0; n--)
            l += pieces[pick(14)];
        run("#killall");
        std::string bare = highs(l);
        run("#highlight {red} {qqqq}");
        EXPECT_EQ(bare, highs(l)) << "line {" << l << "}";
    }
}

} // namespace
