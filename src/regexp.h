// #grep: matching with POSIX extended regular expressions.
#pragma once

void grep_command(const char *arg, session *ses);
// The inline form (#grep <pattern> <line>) of expressions: 1 when the expression matches.
int grep_inline(const char *arg, session *ses);
// Matches `line` against the expression `pattern`; with a capture set, slot 0 receives the
// whole match and slots 1..9 the groups (on a match only). `vars` may be null.
bool check_regexp(const char *line, const char *pattern, pvars_t *vars, session *ses);
