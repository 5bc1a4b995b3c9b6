// Local programs run by the real client on pseudo-terminals: what a program receives and
// sends, its terminal type and window size, the end of a program and of a program that
// cannot be started, and that no child of the client lingers as a zombie.
#include "files_support.h"
#include "varnel_test.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The processes whose parent is `pid`, zombies included.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> kids;
    DIR *d = opendir("/proc");
    if (!d) return kids;
    while (dirent *e = readdir(d)) {
        pid_t p = static_cast<pid_t>(atoi(e->d_name));
        if (p <= 0) continue;
        std::string stat = vt::proc_stat(p);
        // pid (comm) state ppid ...: the name may hold spaces and parentheses
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state;
        int ppid;
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
            kids.push_back(p);
    }
    closedir(d);
    return kids;
}

class Pty : public ::testing::Test {
  protected:
    void start(const vt::run_options &opts = {}) {
        client = std::make_unique<vt::varnel_process>(tree, opts);
    }
    void TearDown() override {
        if (!client) return;
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), expected_err);
    }
    // Waits until the client has no child left, living or dead, reading its output meanwhile.
    bool no_children() {
        return vt::wait_until([&] {
            client->out();
            return children_of(client->pid()).empty();
        });
    }
    // What the client showed after `from`.
    std::string after(const std::string &from) {
        const std::string &out = client->out();
        size_t at = out.find(from);
        return at == std::string::npos ? "" : out.substr(at + from.size());
    }

    vt::temp_tree tree;
    std::unique_ptr<vt::varnel_process> client;
    std::string expected_err;
};

// Each line the program reads is shown back in hex: a CR before the LF would show as 0d.
// The terminal neither echoes the typed line nor turns the program's LF into CR LF.
TEST_F(Pty, AProgramReadsTypedLinesAndItsOutputKeepsItsLineEnds) {
    tree.write_file("lines.sh",
                    "printf 'TERM=%s\\n' \"$TERM\"\n"
                    "while IFS= read -r l; do printf '<%s>' \"$l\" | od -An -tx1; done\n");
    start();
    client->send("#run prog sh lines.sh\n");
    ASSERT_TRUE(client->wait_for("TERM=Varnel\n")) << client->out();
    client->send("abc\nx y\n");
    ASSERT_TRUE(client->wait_for(" 3c 61 62 63 3e\n 3c 78 20 79 3e\n")) << client->out();
    const std::string shown = after("TERM=Varnel\n");
    EXPECT_EQ(shown, " 3c 61 62 63 3e\n 3c 78 20 79 3e\n");
    EXPECT_EQ(client->out().find('\r'), std::string::npos);
}

TEST_F(Pty, AProgramThatEndsEndsItsSession) {
    start();
    client->send("#run bye echo goodbye\n");
    ASSERT_TRUE(client->wait_for("#THERE'S NO ACTIVE SESSION NOW.\n")) << client->out();
    EXPECT_EQ(client->out(), "goodbye\n\n#SESSION 'bye' DIED.\n#THERE'S NO ACTIVE SESSION NOW.\n");
    EXPECT_TRUE(no_children());
}

// The shell reports a command it cannot find on the program's terminal, so the report is
// session output; a pseudo-terminal that cannot be made is the client's own error.
TEST_F(Pty, AProgramThatCannotStartIsReported) {
    start();
    client->send("#run gone /no/such/program\n");
    ASSERT_TRUE(client->wait_for("#SESSION 'gone' DIED.\n")) << client->out();
    EXPECT_NE(client->out().find("/no/such/program: not found\n"), std::string::npos)
        << client->out();

    // With no descriptor left to open, no pseudo-terminal can be made.
    struct rlimit old, none;
    ASSERT_EQ(prlimit(client->pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    none = {3, old.rlim_max};
    ASSERT_EQ(prlimit(client->pid(), RLIMIT_NOFILE, &none, nullptr), 0);
    client->send("#run full sh\n#showme --done--\n");
    ASSERT_TRUE(client->wait_for("--done--\n")) << client->out();
    EXPECT_EQ(after("#THERE'S NO ACTIVE SESSION NOW.\n"),
              "#forkpty() FAILED: Too many open files\n--done--\n");
    ASSERT_EQ(prlimit(client->pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    client->send("#session\n#showme --listed--\n");
    ASSERT_TRUE(client->wait_for("--listed--\n"));
    EXPECT_EQ(after("--done--\n"), "#THESE SESSIONS HAS BEEN DEFINED:\n--listed--\n");
}

// The pipe interface has no screen: the program starts without a window size.
TEST_F(Pty, WithoutAScreenTheProgramHasNoWindowSize) {
    start();
    client->send("#run size stty size\n");
    ASSERT_TRUE(client->wait_for("#SESSION 'size' DIED.\n")) << client->out();
    EXPECT_EQ(client->out().substr(0, 4), "0 0\n");
}

// On the full screen the program gets the screen less the input line, and follows resizes.
TEST_F(Pty, TheProgramFollowsTheScreenSize) {
    vt::run_options opts;
    opts.args = {"-i"};
    opts.stdout_tty = true; // 24 rows of 80 columns
    start(opts);
    expected_err = "Warning! isatty() reports stdin is not a terminal.\n";
    client->send("#run shell sh\n");
    client->send("stty size\n");
    EXPECT_TRUE(client->wait_for("23 80")) << client->out();

    // The client's terminal grows, as a terminal emulator would make it.
    char slave[256];
    ssize_t n = readlink(("/proc/" + std::to_string(client->pid()) + "/fd/1").c_str(), slave,
                         sizeof slave - 1);
    ASSERT_GT(n, 0);
    slave[n] = '\0';
    int fd = open(slave, O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << slave;
    struct winsize ws = {30, 100, 0, 0};
    ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &ws), 0);
    close(fd);
    // The typed line also wakes the main loop should the signal come just before it
    // waits; the resize is handled before the line is read either way.
    client->signal(SIGWINCH);
    client->send("stty size\n");
    EXPECT_TRUE(client->wait_for("#NEW SCREEN SIZE: 100x30.")) << client->out();
    EXPECT_TRUE(client->wait_for("29 100")) << client->out();
}

TEST_F(Pty, TheRunOptionStartsAProgramAtStartUp) {
    vt::run_options opts;
    opts.args = {"-r", "echo from the option"};
    start(opts);
    // The session made from the command line is the last one: the client ends with it.
    EXPECT_EQ(client->wait_exit(), 0);
    EXPECT_EQ(client->out(), "from the option\n\n");
    client.reset();
}

// A program keeps none of the client's connections: closing a session closes its socket
// even while a program started after it still runs.
TEST_F(Pty, AProgramHoldsNoConnectionOfTheClient) {
    vt::loopback_server server;
    start();
    client->send("#session mud 127.0.0.1 " + std::to_string(server.port()) + "\n");
    ASSERT_TRUE(server.accept_client());
    client->send("#run sleeper sleep 30\n#mud\n#zap\n");
    ASSERT_TRUE(client->wait_for("#SESSION 'mud' DIED.\n")) << client->out();
    server.drain(5000);
    EXPECT_TRUE(server.client_closed());
}

// Piped commands (a log compressor, the output of #system) are collected once they end.
TEST_F(Pty, PipedCommandsLeaveNoZombies) {
    start();
    client->send("#system echo from the shell\n");
    ASSERT_TRUE(client->wait_for("#OK COMMAND EXECUTED.\n")) << client->out();
    EXPECT_NE(client->out().find("from the shell\n"), std::string::npos);
    EXPECT_TRUE(no_children());
    // A program killed by the end of its session, and the pipe of its log.
    client->send("#run prog sleep 30\n#log {|cat > piped}\n#zap\n");
    ASSERT_TRUE(client->wait_for("#SESSION 'prog' DIED.\n")) << client->out();
    EXPECT_NE(client->out().find("#OK. PIPING LOG TO {cat > piped} .....\n"), std::string::npos);
    EXPECT_TRUE(no_children());
    client->send("#run first echo one\n#run second echo two\n");
    ASSERT_TRUE(client->wait_for("#SESSION 'second' DIED.\n"));
    EXPECT_TRUE(no_children());
}

} // namespace
