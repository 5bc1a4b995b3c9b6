// User and built-in variables and their substitution into command texts and patterns.
#pragma once

void variable_command(const char *arg, session *ses);
void unvariable_command(const char *arg, session *ses);
void initvariable_command(const char *arg, session *ses);
void substitute_myvars(const char *input, char *output, session *ses);
void set_variable(const char *name, const char *value, session *ses);
