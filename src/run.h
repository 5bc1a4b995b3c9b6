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

/*
 * A command line for the shell in which captured arguments (what $N inserted, marked in
 * alias.h) are data: each goes into the environment variable ZORVEK_ARG<n> and its place
 * takes a reference to that variable, double-quoted as the user's quoting around it needs,
 * so no character of it is read by the shell. The variables are the client's until the
 * object goes, long enough for the child started meanwhile to inherit them.
 */
class shell_args {
  public:
    shell_args() = default;
    ~shell_args();
    shell_args(const shell_args &) = delete;
    shell_args &operator=(const shell_args &) = delete;
    // Builds the line from a marked text (the result is plain UTF-8, like the input).
    void build(const char *marked, char *line);

  private:
    int count_ = 0;
};
