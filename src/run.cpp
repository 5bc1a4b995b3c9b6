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
