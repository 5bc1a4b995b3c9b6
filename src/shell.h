// Commands run through the shell: a pipe to or from one, the exec every child of the client
// makes, and captured arguments handed to a command line as data.
#pragma once
#include <cstdio>

// Runs `command` through the shell with a pipe to it (`wr` true: the caller writes its
// standard input; `ofd`, or /dev/null for -1, takes its output) or from it (`wr` false: the
// caller reads its standard output and error; `ofd`, or /dev/null, is its input).
// Returns null, with no descriptor left open, when the pipe or the process cannot be made.
FILE *mypopen(const char *command, bool wr, int ofd);
// Closes a stream of mypopen; the child is reaped by the child-signal handler.
int mypclose(FILE *f);
// Runs `line` with /bin/sh -c in a child that is about to exec; writes `failure` to standard
// error and ends the child when that fails. Only async-signal-safe calls happen after fork.
[[noreturn]] void exec_shell(const char *line, const char *failure, char *const *envp);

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
