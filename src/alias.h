// Aliases, the listing and deleting of hash tables by pattern, and the substitution of
// the argument slots %0..%9 and $0..$9.
#pragma once

void alias_command(const char *arg, session *ses);
void unalias_command(const char *arg, session *ses);
void show_hashlist(session *ses, hashtable *h, const char *pat, const char *msg_all,
                   const char *msg_none);
// msg_ok and msg_none may be null: nothing is printed for them then.
void delete_hashlist(session *ses, hashtable *h, const char *pat, const char *msg_ok,
                     const char *msg_none);
void substitute_vars(const char *input, char *output);
// substitute_vars for a command line: what $N inserts carries the argument marks.
void substitute_args(const char *input, char *output);
// Copies a slot text so that it holds no ';' and no unbalanced brace (the form $N inserts).
// `size` bounds the output including its NUL; returns the length written.
size_t defang_var(const char *text, char *output, size_t size);
// Substitutes slots and variables; the result is plain text (see plain_text).
void prepare_actionalias(const char *input, char *output, session *ses);
// The same for a text that will be parsed as commands again: it keeps its marks. The
// output may be the input itself.
void prepare_script(const char *input, char *output, session *ses);
// What a text holds that the substitution passes could change (see find_script_refs).
struct script_refs {
    bool slots = false, vars = false, signs = false;
    bool marks = false; // the text holds a mark of captured text (see plain_text)
};
script_refs find_script_refs(const char *text);
// Whether a substitution pass could change a text with these references now (the slot
// pass runs only while slots are in force).
inline bool script_passes_change(const script_refs &refs) {
    return refs.vars || (pvars && refs.slots);
}
// The passes themselves, from `input` into `output` (which may be the input).
void run_script_passes(const char *input, const script_refs &refs, char *output, session *ses);
// prepare_script for a text of at most MAX_TEXT characters whose references are known:
// returns the input itself where no pass could change it, else `output` (which may be the
// input). Most command texts hold no reference: that answer costs no call.
inline const char *prepare_script_view(const char *input, const script_refs &refs, char *output,
                                       session *ses) {
    if (script_passes_change(refs)) {
        run_script_passes(input, refs, output, ses);
        return output;
    }
    // A skipped slot pass would still have ended the alias-argument rule at its first
    // '%' or '$'.
    if (pvars && refs.signs) in_alias = false;
    return input;
}
// prepare_script for a text whose references are known; whether a pass ran on it.
bool prepare_script_known(const char *input, const script_refs &refs, char *output, session *ses);
