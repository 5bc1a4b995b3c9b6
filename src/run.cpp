// Local programs on pseudo-terminals and piped commands: the shell runs each command with
// "exec", so the process the client started is the command itself.
#include "zorvek.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A program keeps no descriptor of the client's but its terminal: a connection it held on
// to would stay open after its session was closed.
static void close_from(int lowest) {
    if (!close_range(static_cast<unsigned>(lowest), ~0U, 0)) return;
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = lowest; fd < max; fd++)
        close(fd);
}

int run(const char *command, int sx, int sy, const char *term) {
    char line[BUFFER_SIZE], failure[BUFFER_SIZE], term_var[BUFFER_SIZE];
    str_format(line, BUFFER_SIZE, "exec %s", command);
    str_format(failure, BUFFER_SIZE, "#ERROR: Couldn't exec `%s'\n", command);
    // The program's environment is the client's, with TERM replaced when one is given.
    std::vector<char *> env;
    if (term) {
        str_format(term_var, BUFFER_SIZE, "TERM=%s", term);
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "TERM=", 5)) env.push_back(*e);
        env.push_back(term_var);
        env.push_back(nullptr);
    }
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(sy);
    ws.ws_col = static_cast<unsigned short>(sx);

    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, sx > 0 && sy > 0 ? &ws : nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        // No echo, no line editing, no output processing: the client sees the bytes the
        // program writes, and a line end stays a single LF.
        struct termios ta;
        if (!tcgetattr(STDIN_FILENO, &ta)) {
            cfmakeraw(&ta);
            tcsetattr(STDIN_FILENO, TCSANOW, &ta);
        }
        signal(SIGPIPE, SIG_DFL);
        close_from(3);
        exec_shell(line, failure, term ? env.data() : environ);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return master;
}

void pty_write_line(const char *line, int pty) {
    // The program may have switched its terminal to another mode since the last line.
    struct termios ta;
    if (!tcgetattr(pty, &ta)) {
        cfmakeraw(&ta);
        tcsetattr(pty, TCSANOW, &ta);
    }
    char out[BUFFER_SIZE + 1];
    size_t n = str_copy(out, line, BUFFER_SIZE);
    if (n > static_cast<size_t>(MAX_TEXT)) n = MAX_TEXT;
    out[n++] = '\n';
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(pty, out + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) syserr("write in pty_write_line()");
        done += static_cast<size_t>(r);
    }
}

void pty_resize(int fd, int sx, int sy) {
    if (sx < 1 || sy < 1) return;
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(sy);
    ws.ws_col = static_cast<unsigned short>(sx);
    ioctl(fd, TIOCSWINSZ, &ws);
}
