// Small helpers every module uses: the fatal-error exit, owned string copies, the
// bounded copy/format functions that serve every fixed buffer of the program, and the one
// way a command is run through the shell with a pipe to or from it.
#include "zorvek.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void syserr(const char *format, ...) {
    int err = errno;
    user_flush();
    if (ui_own_output) user_done();
    if (err)
        fprintf(stderr, "ERROR (%s):  ", strerror(err));
    else
        fputs("ERROR:  ", stderr);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
    exit(1);
}

char *mystrdup(const char *s) {
    if (!s) return nullptr;
    char *dup = strdup(s);
    if (!dup) syserr("Not enough memory for strdup.");
    return dup;
}

void free_str(char *&s) {
    free(s);
    s = nullptr;
}

void replace_str(char *&dst, const char *s) {
    char *copy = mystrdup(s);
    free(dst);
    dst = copy;
}

void write_stdout(const char *buf, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, buf, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) syserr("write to stdout failed");
        buf += n;
        len -= static_cast<size_t>(n);
    }
}

bool is_abrev(const char *s1, const char *s2) {
    return strncmp(s1, s2, strlen(s1)) == 0;
}

size_t str_copy(char *dst, const char *src, size_t size) {
    size_t len = strlen(src);
    if (size == 0) return len;
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return len;
}

size_t str_copy_n(char *dst, const char *src, size_t n, size_t size) {
    size_t len = strnlen(src, n);
    if (size == 0) return len;
    size_t k = len < size - 1 ? len : size - 1;
    memcpy(dst, src, k);
    dst[k] = '\0';
    return len;
}

size_t str_append(char *dst, const char *src, size_t size) {
    size_t used = strnlen(dst, size);
    if (used >= size) return used + strlen(src);
    return used + str_copy(dst + used, src, size - used);
}

size_t str_vformat(char *dst, size_t size, const char *format, va_list ap) {
    int n = vsnprintf(dst, size, format, ap);
    if (n < 0) {
        if (size) dst[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n);
}

size_t str_format(char *dst, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = str_vformat(dst, size, format, ap);
    va_end(ap);
    return n;
}

// ---- commands run through the shell ----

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
