// The client runner: fork and exec with the standard streams on pipes or a pseudo-terminal,
// and non-blocking reads of what the client writes.
#include "process.h"
#include "deadline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vt {

// What the child does after the fork: its place and environment, then the client itself.
[[noreturn]] static void exec_client(const temp_tree &tree, const run_options &opts) {
    for (int fd = 3; fd < 256; fd++)
        close(fd);
    if (chdir(tree.work().c_str())) _exit(127);
    if (opts.unset_home)
        unsetenv("HOME");
    else
        setenv("HOME", tree.home().c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("TERM", "xterm", 1);
    for (const std::string &e : opts.env)
        putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(VARNEL_BINARY));
    for (const std::string &a : opts.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VARNEL_BINARY, argv.data());
    _exit(127);
}

// The test process ignores SIGPIPE once the child is forked (the client keeps its own
// handling), so writing to a client that has gone fails instead of ending the tests.
varnel_process::varnel_process(const temp_tree &tree, const run_options &opts) {
    struct winsize ws = {24, 80, 0, 0};
    if (opts.terminal) {
        int master;
        pid_ = forkpty(&master, nullptr, nullptr, &ws);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) exec_client(tree, opts);
        // Typing and reading share the terminal; the descriptor for typing is a copy so
        // that closing it leaves the output readable.
        out_fd_ = master;
        in_fd_ = dup(master);
        fcntl(out_fd_, F_SETFL, O_NONBLOCK);
        ::signal(SIGPIPE, SIG_IGN);
        return;
    }
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    int out_child = -1;
    if (opts.stdout_tty) {
        int master, slave;
        if (openpty(&master, &slave, nullptr, nullptr, &ws))
            throw std::runtime_error("openpty failed");
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        out_pipe[0] = master;
        out_child = slave;
    } else {
        if (pipe(out_pipe)) throw std::runtime_error("pipe failed");
        out_child = out_pipe[1];
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_child, 1);
        dup2(err_pipe[1], 2);
        exec_client(tree, opts);
    }
    close(in_pipe[0]);
    close(out_child);
    close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
}

varnel_process::~varnel_process() {
    if (!exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0) close(in_fd_);
    close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void varnel_process::send(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A terminal's descriptor shares the non-blocking reads' flag: wait until it takes more.
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {in_fd_, POLLOUT, 0};
            if (poll(&p, 1, 5000) > 0) continue;
        }
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void varnel_process::close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

// Reads what is available on the output streams, waiting at most `timeout_ms` for the
// first bytes.
void varnel_process::pump(int timeout_ms) {
    struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    char buf[65536];
    for (int i = 0; i < 2; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (;;) {
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) break;
            (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
        }
    }
}

// The output only grows, so text already searched for a needle cannot hold it, only start
// it: long waits, and waits repeated for the same needle, stay linear in the output.
bool varnel_process::wait_for(const std::string &needle, int timeout_ms) {
    deadline d(timeout_ms);
    size_t from = needle == searched_for_ ? searched_to_ : 0;
    searched_for_ = needle;
    while (out_.find(needle, from) == std::string::npos) {
        from = out_.size() >= needle.size() ? out_.size() - needle.size() + 1 : 0;
        searched_to_ = from;
        if (d.passed()) return false;
        pump(d.slice(50));
    }
    searched_to_ = 0;
    return true;
}

int varnel_process::wait_exit(int timeout_ms) {
    deadline d(timeout_ms);
    while (!exited_) {
        pump(20);
        int st;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (d.passed()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            status_ = -1;
            break;
        }
    }
    // Collect what the process wrote before it ended.
    for (int i = 0; i < 5; i++)
        pump(10);
    return status_;
}

void varnel_process::signal(int sig) {
    kill(pid_, sig);
}

const std::string &varnel_process::out() {
    pump(0);
    return out_;
}

const std::string &varnel_process::err() {
    pump(0);
    return err_;
}

run_result run_varnel(const temp_tree &tree, const std::string &input, const run_options &opts) {
    varnel_process p(tree, opts);
    p.send(input);
    p.close_stdin();
    int status = p.wait_exit();
    return {p.out(), p.err(), status};
}

run_result run_varnel(const std::string &input, const run_options &opts) {
    temp_tree tree;
    return run_varnel(tree, input, opts);
}

const char *varnel_binary() {
    return VARNEL_BINARY;
}

std::string proc_stat(pid_t pid) {
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
    if (fd < 0) return "";
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

long rss_kib(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, "VmRSS:", 6)) kib = strtol(line + 6, nullptr, 10);
    fclose(f);
    return kib;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

} // namespace vt
