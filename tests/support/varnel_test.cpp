// Test support: temporary trees, the client runner and the loopback server.
#include "varnel_test.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vt {

using clock_type = std::chrono::steady_clock;

// The result goes straight to poll, where a negative number would mean waiting without end; hence
// the floor of 0.
static int ms_left(clock_type::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

temp_tree::temp_tree() {
    // An array and not a pointer to the literal, because mkdtemp writes the chosen name over the
    // six X characters.
    char tmpl[] = "/tmp/varnel-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    // home() and work() are built from root_, so it has to be set before these two calls.
    std::filesystem::create_directory(home());
    std::filesystem::create_directory(work());
}

temp_tree::~temp_tree() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the test program.
    std::filesystem::remove_all(root_, ec);
}

// A name such as "a.txt" lands in the work directory, while "/tmp/a.txt" is used as it is.
// Directories in the name must exist already. An old file is replaced, and the full path is
// returned for use in commands.
std::string temp_tree::write_file(const std::string &name, const std::string &content) const {
    std::string path = name.size() && name[0] == '/' ? name : work() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f << content;
    return path;
}

// A file that is missing or cannot be read gives an empty string, the same as an empty file.
std::string temp_tree::read_file(const std::string &name) const {
    std::string path = name.size() && name[0] == '/' ? name : work() + "/" + name;
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

varnel_process::varnel_process(const temp_tree &tree, const run_options &opts) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    int out_child = -1;
    if (opts.stdout_tty) {
        int master, slave;
        // A fixed size of 24 rows and 80 columns, so that line wrapping does not depend on the
        // terminal the tests run in.
        struct winsize ws = {24, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &ws))
            throw std::runtime_error("openpty failed");
        struct termios t;
        tcgetattr(slave, &t);
        // Raw mode stops the terminal from changing the output, such as turning a line feed into
        // CR LF, so tests see the bytes as the client wrote them.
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
        // Also closes the child's copies of the parent's pipe ends. If the child kept the write
        // end of its own input pipe, it would not see end of input after close_stdin().
        for (int fd = 3; fd < 256; fd++)
            close(fd);
        // _exit leaves without running the test program's exit handlers or flushing its copied
        // buffers a second time. Status 127 marks a child that could not be started.
        if (chdir(tree.work().c_str())) _exit(127);
        if (opts.unset_home)
            unsetenv("HOME");
        else
            setenv("HOME", tree.home().c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        // LC_ALL and LC_CTYPE would take precedence over the LANG set above, so a setting from the
        // developer's shell must go.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("TERM", "xterm", 1);
        // The test's own entries come last and so replace the defaults above. putenv keeps the
        // pointer instead of copying, which works because `opts` lives until execv replaces the
        // process.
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
    // The parent gives up the child's ends, so that the client's exit closes the last writer and
    // shows as a hangup on the output pipes.
    close(in_pipe[0]);
    close(out_child);
    close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // Without blocking, pump can read each stream until it is empty and then return instead of
    // hanging on the next read.
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
}

varnel_process::~varnel_process() {
    // Once wait_exit has collected the process, its number may belong to another one, so it must
    // not be signalled again.
    if (!exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0) close(in_fd_);
    close(out_fd_);
    close(err_fd_);
}

// Repeats until all is written, as a pipe may take just a part. SIGPIPE is ignored since the
// constructor, so a write to a client that has ended returns an error and the rest is dropped
// quietly.
void varnel_process::send(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void varnel_process::close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    // The -1 keeps a second call and the destructor from closing a number that may have been given
    // out again.
    in_fd_ = -1;
}

// Reads what is available on the output streams, waiting at most `timeout_ms` for the
// first bytes.
void varnel_process::pump(int timeout_ms) {
    struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    char buf[65536];
    for (int i = 0; i < 2; i++) {
        // A hangup counts as readable because bytes written before the client closed its end may
        // still wait in the pipe.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (;;) {
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // Ends at end of file, when nothing more is ready, or on the error a pseudo-terminal
            // gives once its other side is closed.
            if (n <= 0) break;
            (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
        }
    }
}

bool varnel_process::wait_for(const std::string &needle, int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    // Searches all output since the start, not just the new part, so text that was shown earlier
    // matches at once.
    while (out_.find(needle) == std::string::npos) {
        int left = ms_left(deadline);
        if (left == 0) return false;
        pump(left < 50 ? left : 50);
    }
    return true;
}

int varnel_process::wait_exit(int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_) {
        // Reading while waiting matters: a client blocked on a full pipe could not get as far as
        // exiting.
        pump(20);
        int st;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            // A death by signal is told apart as in a shell: signal 15 gives 128 + 15 = 143.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (ms_left(deadline) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            // -1 stands for a client that had to be killed because it outran the timeout; neither
            // branch above can give that value.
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

// Takes in whatever is ready without waiting. The reference is to the growing buffer, so a caller
// that wants to compare before and after must copy it or remember its length.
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
    // Closing the input gives the client its end of file, so input without a quit command can
    // still lead to an exit.
    p.close_stdin();
    int status = p.wait_exit();
    return {p.out(), p.err(), status};
}

run_result run_varnel(const std::string &input, const run_options &opts) {
    // This tree is gone when the call returns; a test that looks at files the client leaves behind
    // must use the overload that takes a tree.
    temp_tree tree;
    return run_varnel(tree, input, opts);
}

// Gives the raw line from /proc, at most 1023 bytes of it, or an empty string when there is no
// such process.
std::string proc_stat(pid_t pid) {
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
    if (fd < 0) return "";
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// A final line feed adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". A carriage return stays part of its line, and empty text gives no lines.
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

loopback_server::loopback_server() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port, so tests running side by side do not collide;
    // getsockname below finds out which one it was.
    addr.sin_port = 0;
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) || listen(listen_fd_, 4))
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

loopback_server::~loopback_server() {
    close_client();
    close(listen_fd_);
}

bool loopback_server::accept_client(int timeout_ms) {
    struct pollfd pfd = {listen_fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    client_fd_ = accept(listen_fd_, nullptr, nullptr);
    if (client_fd_ < 0) return false;
    int one = 1;
    // Turns off the joining of small writes, so each short piece a test sends goes out without
    // delay.
    setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A new client starts as open, while received_ still holds the bytes of any client before it.
    client_closed_ = false;
    return true;
}

void loopback_server::send(const std::string &bytes) {
    size_t done = 0;
    while (client_fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of killing the
        // test program with SIGPIPE.
        ssize_t n = ::send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void loopback_server::drain(int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (client_fd_ >= 0 && !client_closed_) {
        struct pollfd pfd = {client_fd_, POLLIN, 0};
        // With the deadline reached the timeout is 0, so bytes that are already waiting are still
        // read before the call returns.
        if (poll(&pfd, 1, ms_left(deadline)) <= 0) return;
        char buf[65536];
        ssize_t n = recv(client_fd_, buf, sizeof buf, 0);
        // Zero means that the client closed its side; an error such as a reset is counted as
        // closed too.
        if (n <= 0) {
            client_closed_ = true;
            return;
        }
        received_.append(buf, static_cast<size_t>(n));
    }
}

bool loopback_server::wait_for(const std::string &needle, int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (received_.find(needle) == std::string::npos) {
        if (client_fd_ < 0 || client_closed_ || ms_left(deadline) == 0) return false;
        // Short slices are used because drain stays for its full timeout while the client is
        // connected, even after the needle has arrived.
        drain(ms_left(deadline) < 50 ? ms_left(deadline) : 50);
    }
    return true;
}

void loopback_server::close_client() {
    if (client_fd_ >= 0) close(client_fd_);
    // With -1 here, send, drain and wait_for stop at their checks instead of using a closed
    // descriptor.
    client_fd_ = -1;
}

} // namespace vt
