// Substitutes and gags of incoming text.
#pragma once

void substitute_command(const char *arg, session *ses);
void gag_command(const char *arg, session *ses);
void unsubstitute_command(const char *arg, session *ses);
void ungag_command(const char *arg, session *ses);
void changeto_command(const char *arg, session *ses);
void gagthis_command(const char *arg, session *ses);
void do_all_sub(char *line, session *ses);
void dosubstitutes_command(const char *arg, session *ses);
