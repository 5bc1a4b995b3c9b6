// Test support shared by the suites: a temporary home for each test, a runner that starts
// the real client with pipes (or a pseudo-terminal for its output), and a loopback TCP
// server that records every byte it receives and sends scripted bytes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vt {

// A fresh directory tree (home/ and work/) removed again when the test ends.
class temp_tree {
  public:
    temp_tree();
    ~temp_tree();
    temp_tree(const temp_tree &) = delete;
    temp_tree &operator=(const temp_tree &) = delete;
    const std::string &root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string work() const { return root_ + "/work"; }
    // Writes a file relative to the work directory (or absolute).
    std::string write_file(const std::string &name, const std::string &content) const;
    std::string read_file(const std::string &name) const;

  private:
    std::string root_;
};

struct run_options {
    std::vector<std::string> args;
    bool stdout_tty = false; // give the client a pseudo-terminal as its standard output
    bool unset_home = false;
    std::vector<std::string> env; // extra NAME=value entries
};

// The client running as a child process, its standard input a pipe.
class varnel_process {
  public:
    varnel_process(const temp_tree &tree, const run_options &opts = {});
    ~varnel_process();
    varnel_process(const varnel_process &) = delete;
    varnel_process &operator=(const varnel_process &) = delete;

    void send(const std::string &text);
    void close_stdin();
    // Waits until the collected standard output contains `needle`.
    bool wait_for(const std::string &needle, int timeout_ms = 5000);
    // Waits for the process to end; returns its exit status, or -1 after killing it.
    int wait_exit(int timeout_ms = 10000);
    void signal(int sig);
    const std::string &out();
    const std::string &err();
    pid_t pid() const { return pid_; }

  private:
    void pump(int timeout_ms);
    pid_t pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    int status_ = -1;
    bool exited_ = false;
};

struct run_result {
    std::string out;
    std::string err;
    int status;
};

// Starts the client, feeds it `input`, closes its standard input and collects everything.
run_result run_varnel(const temp_tree &tree, const std::string &input,
                      const run_options &opts = {});
run_result run_varnel(const std::string &input, const run_options &opts = {});

// The text of /proc/<pid>/stat, or "" when the process is gone (it may end while it is read:
// plain calls then just fail, where the stream library would throw).
std::string proc_stat(pid_t pid);

// Splits output into lines (without their line ends).
std::vector<std::string> lines_of(const std::string &text);

// A TCP server on 127.0.0.1 with a kernel-chosen port, serving one client at a time.
class loopback_server {
  public:
    loopback_server();
    ~loopback_server();
    loopback_server(const loopback_server &) = delete;
    loopback_server &operator=(const loopback_server &) = delete;

    int port() const { return port_; }
    bool accept_client(int timeout_ms = 5000);
    void send(const std::string &bytes);
    // Waits until the bytes received so far contain `needle`.
    bool wait_for(const std::string &needle, int timeout_ms = 5000);
    // Reads whatever arrives within `timeout_ms`.
    void drain(int timeout_ms);
    const std::string &received() const { return received_; }
    void clear_received() { received_.clear(); }
    void close_client();
    bool client_closed() const { return client_closed_; }

  private:
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int port_ = 0;
    std::string received_;
    bool client_closed_ = false;
};

} // namespace vt
