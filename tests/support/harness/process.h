// The real client as a child process: its standard input a pipe, its output through pipes or
// a pseudo-terminal, its own HOME and working directory from a temporary tree.
#pragma once

#include "tree.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vt {

struct run_options {
    std::vector<std::string> args;
    bool stdout_tty = false; // give the client a pseudo-terminal as its standard output
    // Standard input, output and error all on one pseudo-terminal of 80x24 that is the
    // client's controlling terminal, as a user's terminal is (the full-screen interface).
    bool terminal = false;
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
    // How far the output has been searched for the needle of the last wait that failed.
    std::string searched_for_;
    size_t searched_to_ = 0;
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

// The path of the client binary this build made.
const char *varnel_binary();

// The text of /proc/<pid>/stat, or "" when the process is gone (it may end while it is read:
// plain calls then just fail, where the stream library would throw).
std::string proc_stat(pid_t pid);

// The resident memory of a process in KiB, -1 when it cannot be read.
long rss_kib(pid_t pid);

// Splits output into lines (without their line ends).
std::vector<std::string> lines_of(const std::string &text);

} // namespace vt
