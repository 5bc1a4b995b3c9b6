// Substitutes and gags of incoming text, and #changeto/#gagthis for the line being processed.
#pragma once

void substitute_command(const char *arg, session *ses);
void gag_command(const char *arg, session *ses);
void unsubstitute_command(const char *arg, session *ses);
void ungag_command(const char *arg, session *ses);
void parse_sub(const char *arg, bool gag, session *ses);
void unsub(const char *arg, bool gag, session *ses);
void changeto_command(const char *arg, session *ses);
void gagthis_command(const char *arg, session *ses);
// Applies every substitute and gag to `line` (a 4096-byte buffer, rewritten in place).
void do_all_sub(char *line, session *ses);
void dosubstitutes_command(const char *arg, session *ses);
