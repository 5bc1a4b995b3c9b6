// The full-screen driver's output: lines drawn through the terminal buffer to a pseudo-terminal
// that a reader drains, paging through a full scrollback, and the whole client under a
// pseudo-terminal showing a flood of coloured lines from a loopback server.
#include "zorvek.h"

#include "harness/process.h"
#include "harness/server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// An 80-column line with five colour changes, as a busy server sends them (colour codes).
std::string coded_line(int i) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "~9~You hit~7~ the ~14~goblin~7~ hard. ~10~[HP:%3d/250]~7~ Bob says, 'north "
             "gate at %4d, bring the rope and the map'",
             i % 250, i % 10000);
    return buf;
}

// The same as a server sends it, with ANSI colours, exactly 80 columns.
std::string ansi_line(int i) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "\x1b[1;31mYou hit\x1b[0m the \x1b[1;33mgoblin\x1b[0m hard. \x1b[1;32m[HP:%3d/250]"
             "\x1b[0m Bob says, 'north gate at %4d, bring the rope and the ma'\r\n",
             i % 250, i % 10000);
    return buf;
}

// The driver table as the other benchmarks of this program set it up, put back after ours.
struct driver_state {
    void (*textout)(const char *) = user_textout;
    void (*textout_draft)(const char *, bool) = user_textout_draft;
    bool (*process_kbd)(session *, wchar_t) = user_process_kbd;
    void (*passwd)(bool) = user_passwd;
    bool flags[5] = {ui_sep_input, ui_con_buffer, ui_keyboard, ui_own_output, ui_drafts};
    void restore() const {
        user_textout = textout;
        user_textout_draft = textout_draft;
        user_process_kbd = process_kbd;
        user_passwd = passwd;
        ui_sep_input = flags[0];
        ui_con_buffer = flags[1];
        ui_keyboard = flags[2];
        ui_own_output = flags[3];
        ui_drafts = flags[4];
    }
};

// A pseudo-terminal standing in for the user's terminal, drained by a thread for as long
// as the program runs; the driver is started on it once.
struct terminal {
    int master = -1, slave = -1, saved_stdout = -1;
    std::atomic<size_t> drained{0};

    terminal() {
        struct winsize ws {};
        ws.ws_row = 50;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws)) {
            perror("openpty");
            exit(1);
        }
        std::thread([this] {
            std::vector<char> buf(1 << 16);
            for (;;) {
                ssize_t n = read(master, buf.data(), buf.size());
                if (n <= 0 && errno != EINTR) return;
                if (n > 0) drained += static_cast<size_t>(n);
            }
        }).detach();
        saved_stdout = dup(STDOUT_FILENO);
        dup2(slave, STDIN_FILENO);
        attach();
        init_parse();
        if (!nullsession) init_nullsession();
        user_init();
        detach();
    }
    // Our output to the pseudo-terminal through the full-screen driver, until detach().
    void attach() {
        others = driver_state();
        dup2(slave, STDOUT_FILENO);
        usertty_initdriver();
    }
    void detach() {
        usertty_flush();
        dup2(saved_stdout, STDOUT_FILENO);
        others.restore();
    }
    driver_state others;
};

terminal &term() {
    static terminal t;
    return t;
}

// Lines are committed in bulk: the main loop flushes once per round, a round reads one
// chunk of at most 1536 bytes from a server, about 16 such lines.
constexpr int LINES_PER_ROUND = 16;

void BM_TtyTextout(benchmark::State &state) {
    terminal &t = term();
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; i++)
        lines.push_back(coded_line(i) + "\n");
    t.attach();
    size_t i = 0;
    for (auto _ : state) {
        user_textout(lines[i % lines.size()].c_str());
        if (++i % LINES_PER_ROUND == 0) usertty_flush();
    }
    t.detach();
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TtyTextout);

// Page up through the whole scrollback and down again, one full-screen redraw per page.
void BM_TtyScrollback(benchmark::State &state) {
    terminal &t = term();
    t.attach();
    for (int i = 0; i < 32768; i++)
        user_textout((coded_line(i) + "\n").c_str());
    usertty_flush();
    long pages = 0;
    auto key = [](const char *seq) {
        for (const char *p = seq; *p; p++)
            user_process_kbd(nullptr, static_cast<wchar_t>(*p));
    };
    for (auto _ : state) {
        for (int n = 0; n < 100; n++, pages++)
            key("\x1b[5~");
        for (int n = 0; n < 100; n++, pages++)
            key("\x1b[6~");
    }
    t.detach();
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["rss_KiB"] = static_cast<double>(vt::rss_kib(getpid()));
}
BENCHMARK(BM_TtyScrollback)->Unit(benchmark::kMillisecond);

// ---- the whole client ----

constexpr int FLOOD_LINES = 200000;
constexpr char END_MARK[] = "=== end of the flood ===";

// The client under a pseudo-terminal of 80x24 whose output is drained and searched for the
// end of the flood; returns the seconds from the first byte sent to the last line shown.
double run_flood(const std::string &stream, long &rss) {
    vt::loopback_server server;
    vt::temp_tree tree;
    vt::run_options opts;
    opts.args = {"-q"};
    opts.terminal = true;
    vt::varnel_process client(tree, opts);
    std::atomic<bool> done{false}, stop{false};
    std::thread reader([&] {
        while (!stop && !done)
            done = client.wait_for(END_MARK, 100);
    });
    client.send("#session flood 127.0.0.1 " + std::to_string(server.port()) + "\r");
    double seconds = -1;
    if (server.accept_client(10000)) {
        auto start = clock_type::now();
        server.send(stream);
        while (!done && clock_type::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done) seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        rss = vt::rss_kib(client.pid());
        server.close_client();
    } else {
        fprintf(stderr, "the client did not connect (is %s built?)\n", vt::varnel_binary());
    }
    stop = true;
    reader.join();
    client.send("#end\r");
    client.signal(SIGTERM);
    client.wait_exit();
    return seconds;
}

void BM_FullScreenFlood(benchmark::State &state) {
    std::string stream;
    for (int i = 0; i < FLOOD_LINES; i++)
        stream += ansi_line(i);
    stream += std::string(END_MARK) + "\r\n";
    for (auto _ : state) {
        long rss = -1;
        double seconds = run_flood(stream, rss);
        if (seconds <= 0) {
            state.SkipWithError("the client did not show the whole flood");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["lines_per_s"] = FLOOD_LINES / seconds;
        state.counters["rss_KiB"] = static_cast<double>(rss);
    }
}
BENCHMARK(BM_FullScreenFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
