// Whole-text wildcard patterns, with which commands select entries by name: '*' stands for any
// run of characters, '\' makes the next pattern character literal. Matching allocates nothing.
#include "zorvek.h"

/*
 * One pass with a single backtracking point, so the work is at most pattern length times
 * text length, however many stars the pattern has. The literal pieces between stars are
 * placed leftmost: on a mismatch only the last star seen takes one more character and the
 * piece after it is tried again. Letting an earlier star take more could only move the
 * pieces after it to the right, which the last star's own retries already cover.
 *
 * A run of stars acts as one star, with one exception kept from the rule that a star facing
 * the end of the text matches only as the last pattern character: a run of two or more
 * stars that ends the pattern needs at least one character of text, so "a**" does not match
 * "a" but matches "ab". A backslash that ends the pattern has nothing to quote and stands
 * for itself: it matches one literal backslash.
 */
bool match(const char *pattern, const char *text) {
    const char *after_star = nullptr; // the pattern after the last run of stars met
    const char *star_end = nullptr;   // where the text that run takes ends, for now
    for (;;) {
        if (*pattern == '*') {
            const char *run = pattern;
            while (*pattern == '*')
                ++pattern;
            if (!*pattern) return pattern - run == 1 || *text;
            after_star = pattern;
            star_end = text;
            continue;
        }
        if (!*pattern) {
            if (!*text) return true;
        } else {
            const char *literal = *pattern == '\\' && pattern[1] ? pattern + 1 : pattern;
            // The text's terminating NUL never equals a pattern character.
            if (*literal == *text) {
                pattern = literal + 1;
                ++text;
                continue;
            }
        }
        if (!after_star || !*star_end) return false;
        pattern = after_star;
        text = ++star_end;
    }
}

// A backslash does not make a pattern wildcard-free: only the absence of '*' does.
bool is_literal(const char *pattern) {
    return !strchr(pattern, '*');
}
