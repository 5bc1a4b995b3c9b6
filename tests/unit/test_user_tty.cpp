// The full-screen driver's commands (#margins, #status) and what needs a real terminal: the
// settings restored by a fatal error, and the memory a full scrollback takes.
#include "unit_support.h"

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The count is a plain global because the redraw hook is a bare function pointer; SetUp zeroes it,
// so a test can compare absolute numbers.
int status_redraws = 0;
void count_status() {
    status_redraws++;
}

// The commands of the driver without the driver: an input bar is claimed, nothing drawn.
class DriverCommands : public unit::client_test {
  protected:
    // The base fixture runs first because it installs the pipe driver. The margins and the status
    // text are program globals that outlive a test, so they are put back by hand.
    void SetUp() override {
        client_test::SetUp();
        margins = false;
        marginl = marginr = 0;
        str_copy(status, "-gag-", BUFFER_SIZE);
        status_redraws = 0;
    }
    void TearDown() override {
        ui_sep_input = false;
        margins = false;
        marginl = marginr = 0;
        str_copy(status, "-gag-", BUFFER_SIZE);
        client_test::TearDown();
    }
    // Call this from the test body, after SetUp has installed the pipe driver. It sets the flag
    // the commands check and swaps the redraw hook for the counter, so a redraw is counted and not
    // drawn.
    void with_input_bar() {
        ui_sep_input = true;
        user_show_status = count_status;
    }
};

TEST_F(DriverCommands, PipeModeHasNoInputBar) {
    EXPECT_EQ(run("#margins 1 2"), "#UI: no input bar => no input margins\n");
    EXPECT_EQ(run("#status hp"), "#UI: no managed windows => no status bar\n");
    EXPECT_EQ(run("#retain"), "#UI: no managed windows => no input bar\n");
    EXPECT_EQ(run("#keypad"), "#UI: no access to keyboard => no keybindings\n");
    EXPECT_FALSE(margins);
    EXPECT_STREQ(status, "-gag-");
}

struct margin_case {
    const char *command;
    const char *message;
};

// The cases share one state without a reset in between. That works because a refused command
// leaves the margins off; had one been accepted, the next #margins would only switch them off
// again.
TEST_F(DriverCommands, MarginErrorsChangeNothing) {
    with_input_bar();
    // The values sit at the edges: 0 is the largest number refused as not positive, 4096 the
    // smallest refused as too big (4095 is accepted in the next test), and 5x shows that trailing
    // text spoils a number. The twenty-digit value is reported as 2147483647, so it is clamped and
    // does not wrap.
    const margin_case cases[] = {
        {"#margins 0", "#Left margin must be a positive number! Got {0}.\n"},
        {"#margins abc", "#Left margin must be a positive number! Got {abc}.\n"},
        {"#margins 5x 9", "#Left margin must be a positive number! Got {5x}.\n"},
        {"#margins -3", "#Left margin must be a positive number! Got {-3}.\n"},
        {"#margins 4096", "#Left margin too big (4096)!\n"},
        {"#margins 10 5",
         "#Right margin must be a number greater than the left margin! Got {5}.\n"},
        {"#margins 3 x", "#Right margin must be a number greater than the left margin! Got {x}.\n"},
        {"#margins 3 4096", "#Right margin too big (4096)!\n"},
        {"#margins 99999999999999999999", "#Left margin too big (2147483647)!\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.command), c.message) << c.command;
        EXPECT_FALSE(margins) << c.command;
        EXPECT_EQ(marginl, 0) << c.command;
        EXPECT_EQ(marginr, 0) << c.command;
    }
}

// Each accepted command flips the switch, so the bare #margins calls between the checks turn the
// margins off and let the next command enable them with new numbers.
TEST_F(DriverCommands, MarginsToggleAndRemember) {
    with_input_bar();
    EXPECT_EQ(run("#margins 3 5"), "#MARGINS ENABLED.\n");
    EXPECT_TRUE(margins);
    EXPECT_EQ(marginl, 3);
    EXPECT_EQ(marginr, 5);
    EXPECT_EQ(run("#margins 7 9"), "#MARGINS DISABLED.\n"); // arguments ignored
    EXPECT_FALSE(margins);
    EXPECT_EQ(run("#margins"), "#MARGINS ENABLED.\n");
    EXPECT_EQ(marginl, 3);
    EXPECT_EQ(marginr, 5);
    run("#margins");
    EXPECT_EQ(run("#margins 4"), "#MARGINS ENABLED.\n"); // right margin stays
    EXPECT_EQ(marginl, 4);
    EXPECT_EQ(marginr, 5);
    run("#margins");
    EXPECT_EQ(run("#margins 6"), "#MARGINS ENABLED.\n"); // only the given one is checked
    // The left margin is now 6 while the remembered right one is still 5: a lone argument is not
    // compared with the stored right margin.
    EXPECT_EQ(marginl, 6);
    run("#margins");
    // 4095 is the largest value accepted for either side, and a right margin equal to the left one
    // passes.
    EXPECT_EQ(run("#margins 4095 4095"), "#MARGINS ENABLED.\n");
}

TEST_F(DriverCommands, StatusTextIsStoredOnlyWhenItChanges) {
    with_input_bar();
    EXPECT_EQ(run("#status {HP 100}"), "");
    EXPECT_STREQ(status, "HP 100");
    EXPECT_EQ(status_redraws, 1);
    run("#status {HP 100}");
    EXPECT_EQ(status_redraws, 1);
    // Without an argument the command stores -gag-, which counts as a change from HP 100. The
    // explicit {-gag-} that follows matches the stored text, so the count stays at 2.
    run("#status");
    EXPECT_STREQ(status, "-gag-");
    EXPECT_EQ(status_redraws, 2);
    run("#status {-gag-}");
    EXPECT_EQ(status_redraws, 2);
    // 5000 characters do not fit the status buffer; the text must be cut to at most 4095
    // characters, not refused.
    std::string longer = "#status {" + std::string(5000, 's') + "}";
    run(longer.c_str());
    EXPECT_GT(strlen(status), 4000u);
    EXPECT_LE(strlen(status), 4095u);
}

// ---- the driver on a pseudo-terminal ----

// Runs `body` in a child whose standard input and output are a pseudo-terminal of 80x24
// (with `size` 0 the size query fails); the parent drains the terminal and collects what
// the child wrote there and on its standard error.
struct pty_run {
    std::string screen, err;
    // Stays -1 when openpty or pipe fails. WIFEXITED is false for that value, so the callers stop
    // at their first assertion.
    int status = -1;
    struct termios before {
    }, after{};
};

template <typename F> pty_run run_on_pty(F body) {
    pty_run r;
    int master, slave;
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws)) return r;
    tcgetattr(slave, &r.before);
    int errpipe[2];
    if (pipe(errpipe)) return r;
    // fork copies unwritten stdio buffers. Emptying them first keeps the parent's pending text
    // from being written again by the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        // Standard error gets its own pipe, so messages can be checked apart from the escape
        // sequences on the screen.
        dup2(errpipe[1], STDERR_FILENO);
        close(master);
        close(errpipe[0]);
        body();
        // Ends the child here so that it never returns into the test runner. _exit does not flush
        // stdio, so a body has to flush what the parent should see.
        _exit(0);
    }
    close(errpipe[1]);
    char buf[65536];
    bool done = false;
    while (!done) {
        struct pollfd fds[2] = {{master, POLLIN, 0}, {errpipe[0], POLLIN, 0}};
        // The 50 ms limit lets the loop reach waitpid even when the child writes nothing.
        poll(fds, 2, 50);
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) r.screen.append(buf, static_cast<size_t>(n));
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(errpipe[0], buf, sizeof buf);
            if (n > 0) r.err.append(buf, static_cast<size_t>(n));
        }
        // The child is only reaped in a round where the terminal had nothing to read, so its exit
        // does not end the loop while poll still reports screen output.
        if (!(fds[0].revents & POLLIN) && waitpid(pid, &r.status, WNOHANG) == pid) done = true;
    }
    // The parent has kept its own slave descriptor open, so the settings the child left behind can
    // still be read after it is gone.
    tcgetattr(slave, &r.after);
    close(master);
    close(slave);
    close(errpipe[0]);
    return r;
}

// Call this only inside a run_on_pty body, where standard input and output are the pseudo-terminal
// and not the terminal of the test runner.
void start_driver() {
    usertty_initdriver();
    init_bind();
    user_init();
}

// The body never calls user_done, so the restored settings must come from the exit path of syserr.
// Status 1 shows that syserr ended the child, since a body that returns gives 0.
TEST(TerminalDriver, FatalErrorRestoresTheTerminal) {
    pty_run r = run_on_pty([] {
        start_driver();
        user_textout("~12~some output~7~\n");
        usertty_flush();
        // The child must not see the parent's test framework as its own: end here.
        syserr("boom %d", 42);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.err.find("boom 42\n"), std::string::npos) << r.err;
    EXPECT_NE(r.screen.find("some output"), std::string::npos);
    // Automatic margins back on, the whole screen scrolls, the cursor shows, normal keypad.
    size_t reset = r.screen.rfind("\033[1;24r\033[24;1f\033[?25h\033[?7h");
    // The 24 in the sequence is the height set in ws_row. rfind picks the last occurrence, so the
    // checks below look only at what follows the final reset.
    ASSERT_NE(reset, std::string::npos);
    EXPECT_EQ(r.screen.find("\033[?7l", reset), std::string::npos);
    EXPECT_NE(r.screen.find("\033>", reset), std::string::npos);
    EXPECT_EQ(r.after.c_lflag, r.before.c_lflag);
    EXPECT_EQ(r.after.c_iflag, r.before.c_iflag);
    EXPECT_EQ(r.after.c_oflag, r.before.c_oflag);
}

TEST(TerminalDriver, RawModeWhileRunning) {
    pty_run r = run_on_pty([] {
        start_driver();
        struct termios t;
        tcgetattr(STDIN_FILENO, &t);
        // ISIG stays on, so the interrupt key still raises a signal. With ICRNL off Enter arrives
        // as a carriage return, and with IXON off Ctrl-S and Ctrl-Q reach the program.
        bool raw = !(t.c_lflag & (ICANON | ECHO)) && (t.c_lflag & ISIG) && !(t.c_oflag & OPOST) &&
                   !(t.c_iflag & (ICRNL | IXON));
        user_done();
        // A failed expectation in the child would not reach the parent's results, so the verdict
        // travels as the exit code; 3 differs from the 1 that syserr gives.
        _exit(raw ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << "the terminal was not in raw mode";
    EXPECT_EQ(r.after.c_lflag, r.before.c_lflag);
    // The greeting: the product, then a rule across the width.
    EXPECT_NE(r.screen.find("Varnel"), std::string::npos);
    EXPECT_NE(r.screen.find(std::string(80, '-')), std::string::npos);
}

// A coloured line of 80 columns, as a busy server sends them.
[[maybe_unused]] std::string coloured_line(int i) {
    std::string s;
    static const char *words[] = {"~1~north", "~2~south", "~3~the", "~14~dragon", "~7~roars"};
    while (true) {
        std::string w = words[(i + static_cast<int>(s.size())) % 5];
        // Drops the colour code by searching for the second tilde: in ~14~dragon it is at index 3,
        // so the shown part starts at 4.
        std::string shown = w.substr(w.find('~', 1) + 1);
        if (s.size() + shown.size() + 1 > 80) break;
        s += w + " ";
    }
    return s;
}

TEST(TerminalDriver, FullScrollbackMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory makes the resident size meaningless";
#else
    pty_run r = run_on_pty([] {
        start_driver();
        char line[BUFFER_SIZE];
        for (int i = 0; i < 40000; i++) {
            std::string text = coloured_line(i);
            // The precision of 70 counts bytes, colour codes included; the number appended after
            // it makes the lines differ.
            str_format(line, sizeof line, "%.*s%d\n", 70, text.c_str(), i);
            user_textout(line);
        }
        usertty_flush();
        long rss_kb = 0;
        if (FILE *f = fopen("/proc/self/status", "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, f))
                if (!strncmp(buf, "VmRSS:", 6)) rss_kb = atol(buf + 6);
            fclose(f);
        }
        // The child measures itself and sends the figure through the error pipe, away from the
        // screen output.
        fprintf(stderr, "rss %ld\n", rss_kb);
        user_done();
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    long rss = 0;
    size_t at = r.err.find("rss ");
    ASSERT_NE(at, std::string::npos) << r.err;
    rss = atol(r.err.c_str() + at + 4);
    // rss_kb stays 0 if /proc/self/status cannot be opened or has no VmRSS line, so this keeps a
    // failed measurement from passing the upper limit.
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, 24 * 1024) << "resident kB with a full scrollback";
#endif
}

} // namespace
