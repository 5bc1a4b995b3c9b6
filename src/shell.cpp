// Commands run through the shell (see shell.h): every child the client starts goes through
// exec_shell, and what $N put into a command line reaches it in the environment.
#include "zorvek.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// Only async-signal-safe calls happen between fork and exec: every text the child needs
// is made before the fork.
[[noreturn]] void exec_shell(const char *line, const char *failure, char *const *envp) {
    execle("/bin/sh", "sh", "-c", line, static_cast<char *>(nullptr), envp);
    ssize_t ignored = write(STDERR_FILENO, failure, strlen(failure));
    (void)ignored;
    _exit(127);
}

FILE *mypopen(const char *command, bool wr, int ofd) {
    char line[BUFFER_SIZE], failure[BUFFER_SIZE];
    str_format(line, BUFFER_SIZE, "exec %s", command);
    str_format(failure, BUFFER_SIZE, "#ERROR: Couldn't exec `%s'\n", command);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC)) {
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
        exec_shell(line, failure, environ);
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

// ---- captured arguments on a command line ----

shell_args::~shell_args() {
    char name[32];
    for (int i = 1; i <= count_; i++) {
        str_format(name, sizeof name, "ZORVEK_ARG%d", i);
        unsetenv(name);
    }
}

/*
 * The user's own text is copied as it is, but followed far enough to know the quoting in
 * force where an argument stands: outside quotes (also inside $(...) and backquotes, where
 * quoting starts anew), inside single or inside double quotes. The reference is then
 * "${ZORVEK_ARGn}" outside, ${ZORVEK_ARGn} inside double quotes, and '"${ZORVEK_ARGn}"'
 * inside single quotes (closing and reopening them). A backslash of the user's right before
 * an argument would escape the reference's first character; it goes, the argument being
 * taken literally anyway.
 */
void shell_args::build(const char *marked, char *line) {
    text_writer out(line);
    std::vector<char> nest{'o'}; // o: outside, s: single quotes, d: double, b: backquotes
    bool escaped = false;
    const char *p = marked;
    while (*p) {
        if (*p == ARG_OPEN) {
            const char *start = ++p;
            int depth = 1;
            while (*p && !(*p == ARG_CLOSE && --depth == 0)) {
                if (*p == ARG_OPEN) depth++;
                p++;
            }
            char value[BUFFER_SIZE], local[BUFFER_SIZE], name[32], ref[64];
            str_copy_n(value, start, static_cast<size_t>(p - start), BUFFER_SIZE);
            if (*p) p++;
            plain_text(value);
            utf8_to_local(local, value, BUFFER_SIZE);
            str_format(name, sizeof name, "ZORVEK_ARG%d", ++count_);
            setenv(name, local, 1);
            if (escaped && out.pos > out.start) out.pos--;
            escaped = false;
            const char top = nest.back();
            str_format(ref, sizeof ref,
                       top == 'd'   ? "${%s}"
                       : top == 's' ? "'\"${%s}\"'"
                                    : "\"${%s}\"",
                       name);
            out.put(ref, strlen(ref));
            continue;
        }
        if (*p == ARG_CLOSE) { // a stray end of an argument cut elsewhere
            p++;
            continue;
        }
        char c = *p == INERT_DOLLAR ? '$' : *p == INERT_PERCENT ? '%' : *p;
        out.put(c);
        p++;
        if (escaped) {
            escaped = false;
            continue;
        }
        const char top = nest.back();
        if (top == 's') {
            if (c == '\'') nest.pop_back();
        } else if (c == '\\') {
            escaped = true;
        } else if (top == 'd' && c == '"') {
            nest.pop_back();
        } else if (c == '`') {
            if (top == 'b')
                nest.pop_back();
            else
                nest.push_back('b');
        } else if (c == '$' && *p == '(') {
            out.put(*p++);
            nest.push_back('p');
        } else if (top == 'd') {
            continue;
        } else if (c == '\'') {
            nest.push_back('s');
        } else if (c == '"') {
            nest.push_back('d');
        } else if (top == 'p' && c == '(') {
            nest.push_back('p');
        } else if (top == 'p' && c == ')') {
            nest.pop_back();
        }
    }
    out.done();
}
