// The command parser: splitting command lines, the substituted argument readers, the command
// registry.
#pragma once

#include <variant>

extern int recursion;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Levels of parsing an input under the fuzzer may still run; -1: no limit.
extern long fuzz_parse_budget;
#endif
extern bool in_alias;

session *parse_input(const char *input, bool override_verbatim, session *ses);
// parse_input for a line that starts a nesting of its own (typed, bound to a key, due on a
// timer, read at start-up): afterwards the depth counter is back at the top.
session *parse_top_level(const char *input, bool override_verbatim, session *ses);
// Flips a session's verbatim mode and says so; #verbatim's messages.
void toggle_verbatim(session *ses);
extern const char VERBATIM_ON[];
extern const char VERBATIM_OFF[];

// The path recorder: every move the parser sends is kept here (the path commands show and
// walk it back). False only while #return sends its reverse moves, which are never recorded.
extern bool return_flag;
// Records `command` in the path when it is a defined movement.
void check_insert_path(const char *command, session *ses);

void write_com_arg_mud(const char *command, const char *argument, int nsp, session *ses);

// get_arg_in_braces, then the substitutions; the result is plain text (alias.h).
const char *get_arg(const char *s, char *arg, bool allow_spaces, session *ses);
// The same for an argument that will be parsed as commands again: it keeps the marks of
// captured text, so that the later parse does not expand that text either.
const char *get_script_arg(const char *s, char *arg, bool allow_spaces, session *ses);

// A command's handler: most return nothing; the ones that may move the rest of the line to
// another session (#session, #if, ...) return the session it goes on in.
using command_handler = std::variant<t_command, t_c_command>;

struct command_entry {
    const char *name;
    command_handler handler;
    bool exact_only; // answers only to its full name, no abbreviation reaches it
};

// Builds the registry (once: later calls find it built).
void init_parse();
// Registers a command after the built-in ones; its name must live as long as the program.
// A name that is already a command or an abbreviation of one ends the program.
void add_command(const char *name, command_handler handler, bool exact_only = false);
// The command a lower-case word names, in full or abbreviated; null for none.
const command_entry *find_command(const char *word);
// For tests and fuzzing: gives the command of that full name another handler.
bool replace_command_handler(const char *name, command_handler handler);
// The registered command names, in registration order; null past the last.
const char *command_name(int i);
extern const int command_count;
void char_command(const char *arg, session *ses);
