// Local programs on pseudo-terminals and piped commands.
#pragma once
#include <cstdio>

// Starts `command` through the shell on the slave side of a new pseudo-terminal of `sx`
// columns by `sy` rows (no size unless both are above 0), with TERM set to `term` unless
// it is null. Returns the master descriptor, or -1 (errno set) when the pseudo-terminal or
// the process cannot be made.
int run(const char *command, int sx, int sy, const char *term);
// Sends one line to a program with a single LF; the terminal is made raw again first.
void pty_write_line(const char *line, int pty);
// Tells the pseudo-terminal its new size; nothing unless both are at least 1.
void pty_resize(int fd, int sx, int sy);
