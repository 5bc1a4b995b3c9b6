// Actions and promptactions: triggers on incoming lines, the trigger matcher with its
// captures, the preparation of trigger patterns for the pre-filter (prepared.h), #match,
// and the deferred deletion that keeps running scans safe.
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

// How a trigger pattern is matched.
enum trigger_kind : uint8_t {
    PLAIN_TRIGGER,        // no '$': matched as it is
    FINAL_DOLLAR_TRIGGER, // its only '$' ends it: as it is, unless a variable with the empty
                          // name exists, which "$" then stands for
    SUBSTITUTED_TRIGGER,  // holds variable references: substituted for each line
};

// A trigger pattern prepared for the scans of actions, substitutes and antisubstitutes.
const prepared_pattern &prepared_trigger(prepared_list &list, size_t &i, listnode *node);
bool check_prepared_fully(const char *line, const prepared_pattern &t, const text_signature *sig,
                          pvars_t *vars, bool inside, session *ses);
// check_a_action with a prepared pattern, on its entry's text; `sig` (of the line, or
// null) lets most patterns fail without a search. With `vars`, the captures are copied
// there on success.
inline bool check_prepared(const char *line, const prepared_pattern &t, const text_signature *sig,
                           pvars_t *vars, bool inside, session *ses) {
    if (t.kind == PLAIN_TRIGGER && sig && !has_needed(*sig, t)) return false;
    return check_prepared_fully(line, t, sig, vars, inside, ses);
}
// Whether the session has a variable with the empty name, which a final '$' stands for.
bool empty_name_var(session *ses);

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
