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
// The same for a text that will be parsed as commands again: it keeps its marks.
void prepare_script(const char *input, char *output, session *ses);

/*
 * Text that comes from outside (what a trigger captured, the title a server set) travels
 * through the command language with its '$' and '%' replaced by INERT_DOLLAR and
 * INERT_PERCENT, so that no later substitution pass, however often the text is handed on,
 * takes any of it for a reference. What $N inserts is in addition wrapped in
 * ARG_OPEN..ARG_CLOSE when it holds anything a shell would read, so that #system and the
 * file commands can tell it from what the user wrote and hand it over as data. None of
 * these bytes occurs in UTF-8, the only form of text the client takes in; they are
 * turned back (plain_text) wherever text leaves the command language: a substituted
 * argument a command reads, a line sent, shown, logged or written to a file.
 */
constexpr char INERT_DOLLAR = '\xFB';
constexpr char INERT_PERCENT = '\xFC';
constexpr char ARG_OPEN = '\xFD';
constexpr char ARG_CLOSE = '\xFE';

// Makes a captured text inert, in place (the same length).
void make_inert(char *text);
bool has_marks(const char *text);
// Turns inert characters back and drops the argument marks, in place.
void plain_text(char *text);
