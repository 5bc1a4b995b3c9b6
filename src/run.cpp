// Local programs on pseudo-terminals and piped commands: the shell runs each command with
// "exec", so the process the client started is the command itself.
#include "zorvek.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// Only async-signal-safe calls happen between fork and exec: every text the child needs
// is made before the fork.
[[noreturn]] static void exec_shell(const char *line, const char *failure) {
    execl("/bin/sh", "sh", "-c", line, static_cast<char *>(nullptr));
    ssize_t ignored = write(STDERR_FILENO, failure, strlen(failure));
    (void)ignored;
    _exit(127);
}

FILE *mypopen(const char *command, bool wr, int ofd) {
    char line[BUFFER_SIZE], failure[BUFFER_SIZE];
    str_format(line, BUFFER_SIZE, "exec %s", command);
    str_format(failure, BUFFER_SIZE, "#ERROR: Couldn't exec `%s'\n", command);

    int fds[2];
    if (pipe(fds)) {
        if (ofd != -1) close(ofd);
        return nullptr;
    }
    // The parent's end of the pipe, and the end the child uses.
    int mine = wr ? fds[1] : fds[0];
    int theirs = wr ? fds[0] : fds[1];

    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        if (ofd != -1) close(ofd);
        return nullptr;
    }
    if (pid == 0) {
        int other = ofd != -1 ? ofd : open("/dev/null", wr ? O_WRONLY : O_RDONLY);
        if (wr) {
            dup2(theirs, STDIN_FILENO);
            if (other >= 0) {
                dup2(other, STDOUT_FILENO);
                dup2(other, STDERR_FILENO);
            }
            // A log writer must not die of the keyboard signals meant for the client.
            signal(SIGINT, SIG_IGN);
            signal(SIGHUP, SIG_IGN);
            signal(SIGTSTP, SIG_IGN);
        } else {
            if (other >= 0) dup2(other, STDIN_FILENO);
            dup2(theirs, STDOUT_FILENO);
            dup2(theirs, STDERR_FILENO);
        }
        // The client ignores SIGPIPE, and an ignored signal stays ignored across exec:
        // give the command the default, so a pipeline inside it ends as it would in a shell.
        signal(SIGPIPE, SIG_DFL);
        if (other > 2) close(other);
        if (theirs > 2) close(theirs);
        if (mine > 2) close(mine);
        exec_shell(line, failure);
    }

    if (ofd != -1) close(ofd);
    close(theirs);
    // Later children must not inherit this end: a log compressor would never see the end
    // of its input while some other program still held a copy of it.
    fcntl(mine, F_SETFD, FD_CLOEXEC);
    FILE *f = fdopen(mine, wr ? "w" : "r");
    if (!f) close(mine);
    return f;
}

int mypclose(FILE *f) {
    return fclose(f);
}
