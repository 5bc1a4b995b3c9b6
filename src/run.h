// Local programs on pseudo-terminals and piped commands.
#pragma once
#include <cstdio>

// Runs `command` through the shell with a pipe to it (`wr` true: the caller writes its
// standard input; `ofd`, or /dev/null for -1, takes its output) or from it (`wr` false: the
// caller reads its standard output and error; `ofd`, or /dev/null, is its input).
// Returns null, with no descriptor left open, when the pipe or the process cannot be made.
FILE *mypopen(const char *command, bool wr, int ofd);
// Closes a stream of mypopen; the child is reaped by the child-signal handler.
int mypclose(FILE *f);
