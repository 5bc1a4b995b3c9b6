// Whole-text wildcard patterns, with which commands select entries by name: '*' stands for any
// run of characters, '\' makes the next pattern character literal. Matching allocates nothing.
#include "zorvek.h"

/*
 * A '*' eats as much as it can first: the rest of the pattern is tried against the suffixes of
 * the text from the shortest (empty) to the longest. A '*' facing the end of the text matches
 * only as the last character of the pattern, so "a**" does not match "a". A backslash that ends
 * the pattern has nothing to quote and stands for itself: it matches one literal backslash.
 */
bool match(const char *pattern, const char *text) {
    for (;;) {
        if (!*pattern) return !*text;
        if (*pattern == '*') {
            if (!*text) return !pattern[1];
            for (size_t start = strlen(text) + 1; start-- > 0;)
                if (match(pattern + 1, text + start)) return true;
            return false;
        }
        if (*pattern == '\\' && pattern[1]) ++pattern;
        // The text's terminating NUL never equals a pattern character, so this stops at its end.
        if (*pattern != *text) return false;
        ++pattern;
        ++text;
    }
}

// A backslash does not make a pattern wildcard-free: only the absence of '*' does.
bool is_literal(const char *pattern) {
    return !strchr(pattern, '*');
}
