// Aliases and the substitution of argument slots %0..%9.
#pragma once

void alias_command(const char *arg, session *ses);
void unalias_command(const char *arg, session *ses);
void substitute_vars(const char *input, char *output);
