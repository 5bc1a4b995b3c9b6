// The command parser: splitting command lines, the substituted argument readers, the command
// registry.
#pragma once

extern int recursion;
extern bool in_alias;
extern hashtable *commands;
extern hashtable *c_commands;

session *parse_input(const char *input, bool override_verbatim, session *ses);
void write_com_arg_mud(const char *command, const char *argument, int nsp, session *ses);

// get_arg_in_braces, then the substitutions; the result is plain text (alias.h).
const char *get_arg(const char *s, char *arg, bool allow_spaces, session *ses);
// The same for an argument that will be parsed as commands again: it keeps the marks of
// captured text, so that the later parse does not expand that text either.
const char *get_script_arg(const char *s, char *arg, bool allow_spaces, session *ses);

void init_parse();
void add_command(hashtable *table, const char *name, void *handler);
// The registered command names, in registration order; null past the last.
const char *command_name(int i);
extern const int command_count;
