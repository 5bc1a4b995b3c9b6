// Actions and promptactions: triggers on incoming lines, the trigger matcher with its
// captures, #match, and the deferred deletion that keeps running scans safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- the trigger matcher ----

// Results of the last match, valid until the next call: where each capture %N starts and
// how long it is (-1 when %N is not in the pattern), and the span of the whole match.
extern const char *var_ptr[10];
extern int var_len[10];
extern const char *match_start;
extern const char *match_end;

int match_a_string(const char *text, const char *pattern);
bool check_a_action(const char *line, const char *pattern, bool inside, session *ses);
bool check_one_action(const char *line, const char *pattern, pvars_t *vars, bool inside,
                      session *ses);

// ---- patterns prepared once per definition ----

// Which bytes and (hashed) byte pairs a text holds: a literal can only occur in the text
// if all of its bits are set, so most patterns are ruled out by a few bit tests.
struct text_signature {
    uint64_t bits[4 + 16]; // 256 byte bits, then 1024 pair bits
};
void make_signature(const char *text, text_signature &sig);

// Counts the changes of the pattern lists. Every command that adds, removes, replaces or
// marks an entry of actions, promptactions, substitutes, antisubstitutes or highlights, and
// every release of such a list, must call patterns_changed(): the prepared patterns trust
// their entries' pointers only while this count stands still, and compare texts otherwise.
extern uint64_t pattern_generation;
inline void patterns_changed() {
    pattern_generation++;
}

// What the line scans keep of a list entry's pattern, made when the entry is first met.
struct prepared_pattern {
    const listnode *node = nullptr; // the entry, and the text it was made from
    const char *text = nullptr;
    std::string key;            // a copy of that text
    int tag = 0;                // which preparation made it
    int kind = 0;               // how the pattern is matched (set by the preparation)
    bool marked = false;        // the key is a deleted action's marker
    std::vector<uint16_t> need; // signature bits every matching text has
};
// The prepared patterns of one list, in list order.
struct prepared_list {
    std::vector<prepared_pattern> items;
    uint64_t checked = 0; // pattern_generation when every item last matched its entry's text
    // The prepared form of `node` (whose text is `key`) met at position `i` of a walk, made
    // anew when the entry there has changed since; `i` is pulled back if the list shrank.
    const prepared_pattern &at(size_t &i, const listnode *node, const char *key, int tag,
                               void (*prepare)(prepared_pattern &, const char *));
    // A walk of `n` entries reached the list's end: what lies behind is dropped, and when no
    // list changed since the walk began (`generation` then), the items are known current.
    void walked(size_t n, uint64_t generation);
};
// The prepared patterns of the list with this head.
prepared_list &prepared_for(const listnode *head);
// Adds to `need` the signature bits that the n bytes at `lit` set.
void add_needed(const char *lit, size_t n, std::vector<uint16_t> &need);
// Orders and bounds the bits so the rarest are tested first.
void finish_needed(std::vector<uint16_t> &need);
bool has_needed(const text_signature &sig, const std::vector<uint16_t> &need);

// A trigger pattern prepared for the scans of actions, substitutes and antisubstitutes.
const prepared_pattern &prepared_trigger(prepared_list &list, size_t &i, const listnode *node);
// check_a_action with a prepared pattern; `sig` (of the line, or null) lets most patterns
// fail without a search. With `vars`, the captures are copied there on success.
bool check_prepared(const char *line, const prepared_pattern &t, const text_signature *sig,
                    pvars_t *vars, bool inside, session *ses);

// ---- actions ----

// Nesting depth of running action scans (0: none runs) and the number of entries
// marked for deletion since the last purge.
extern int inActions;
extern int deletedActions;

void action_command(const char *arg, session *ses);
void match_command(const char *arg, session *ses);
void promptaction_command(const char *arg, session *ses);
void unaction_command(const char *arg, session *ses);
void unpromptaction_command(const char *arg, session *ses);
void doactions_command(const char *arg, session *ses);
void dopromptactions_command(const char *arg, session *ses);
void check_all_actions(const char *line, session *ses);
void check_all_promptactions(const char *line, session *ses);
// The inline form (#match <pattern> <line>) of expressions: 1 when the line matches.
int match_inline(const char *arg, session *ses);
void kill_action(listnode *head, listnode *node);
void zap_actions(session *ses);
// Frees an action or promptaction list that is being replaced as a whole (kill_all):
// at once when no scan runs, otherwise when the outermost scan ends, since the scan
// may still be walking it.
void release_action_list(listnode *list);

// What follows the commands of #match and #grep: an optional #else {commands} or
// #elif ..., run only when there was no match; any other word is reported as cruft.
void run_else_chain(const char *rest, bool matched, const char *what, session *ses);
