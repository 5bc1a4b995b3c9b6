// The full-screen driver's output: lines drawn through the terminal buffer to a pseudo-terminal
// that a reader drains, paging through a full scrollback, and the whole client under a
// pseudo-terminal showing a flood of coloured lines from a loopback server.
#include "game_stream.h"
#include "zorvek.h"

#include "harness/process.h"
#include "harness/server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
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

// The same with 24-bit colours, as a server that paints in truecolor sends it; the colour of
// the hit points follows them, so not every colour is one seen just before.
std::string rgb_line(int i) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "\x1b[38;2;255;95;95mYou hit\x1b[0m the \x1b[38;2;255;215;0mgoblin\x1b[0m hard. "
             "\x1b[38;2;%d;200;80m[HP:%3d/250]\x1b[0m Bob says, 'north gate at %4d, bring the rope "
             "and the ma'\r\n",
             i % 250, i % 250, i % 10000);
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

// A 55-character line as a game sends most of them: no colour at all.
std::string plain_line(int i) {
    char buf[128];
    snprintf(buf, sizeof buf, "The goblin hits you with a rusty dagger. [HP:%3d/250]..", i % 250);
    return buf;
}

// Written straight to the terminal after a flush: the driver never sends this byte, so the
// reader seeing it knows that everything before it has arrived.
constexpr char SYNC_BYTE = '\x01';

// A pseudo-terminal standing in for the user's terminal, drained by a thread for as long
// as the program runs; the driver is started on it once.
struct terminal {
    int master = -1, slave = -1, saved_stdout = -1;
    std::atomic<size_t> drained{0}, syncs{0};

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
                if (n <= 0) continue;
                for (const char *p = buf.data(), *end = p + n;
                     (p = static_cast<const char *>(memchr(p, SYNC_BYTE, end - p))); p++)
                    syncs++;
                drained += static_cast<size_t>(n);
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
    // The bytes the terminal has received so far, once all that was written has arrived.
    size_t received() {
        usertty_flush();
        size_t want = syncs + 1;
        if (write(slave, &SYNC_BYTE, 1) != 1) return drained;
        while (syncs < want)
            std::this_thread::yield();
        return drained - want;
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

// Lines through the driver in rounds as the main loop makes them; reports the lines per
// second and the bytes the terminal receives per line.
void textout_rounds(benchmark::State &state, const std::vector<std::string> &lines) {
    terminal &t = term();
    t.attach();
    size_t before = t.received();
    size_t i = 0;
    for (auto _ : state) {
        user_textout(lines[i % lines.size()].c_str());
        if (++i % LINES_PER_ROUND == 0) usertty_flush();
    }
    size_t bytes = t.received() - before;
    t.detach();
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_line"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// 80-column lines with five colour changes each.
void BM_TtyTextout(benchmark::State &state) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; i++)
        lines.push_back(coded_line(i) + "\n");
    textout_rounds(state, lines);
}
BENCHMARK(BM_TtyTextout);

// Plain 55-character lines: what a line costs the terminal beyond its text and line end.
void BM_TtyPlainLine(benchmark::State &state) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; i++)
        lines.push_back(plain_line(i) + "\n");
    textout_rounds(state, lines);
}
BENCHMARK(BM_TtyPlainLine);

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

// The floods: the stream of the pipe-mode run (lines of about 55 bytes, a third of them
// coloured), 80-column lines with five colour changes each, and the same in 24-bit colours.
const std::string &flood_stream(int kind) {
    static std::string streams[3];
    std::string &s = streams[kind];
    if (s.empty()) {
        if (kind == 0) {
            s = bench::game_lines(FLOOD_LINES);
        } else {
            for (int i = 0; i < FLOOD_LINES; i++)
                s += kind == 1 ? ansi_line(i) : rgb_line(i);
        }
        s += std::string(END_MARK) + "\r\n";
    }
    return s;
}

struct flood_result {
    double seconds = -1;
    long rss = -1;
    size_t bytes = 0;       // what the terminal was sent up to the end of the flood
    double client_cpu = -1; // seconds of CPU the client used, and the terminal (tmux)
    double terminal_cpu = -1;
};

// User and system CPU seconds of a process from its /proc stat line.
double cpu_seconds(pid_t pid) {
    std::string stat = vt::proc_stat(pid);
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    unsigned long utime = 0, stime = 0;
    // After the name: state, then fields 4..13, then utime and stime.
    if (sscanf(stat.c_str() + paren + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
               &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The client under a pseudo-terminal of 80x24 whose output is drained and searched for the
// end of the flood; times from the first byte sent to the last line shown.
flood_result run_flood(const std::string &stream, const std::string &setup = "") {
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
    if (!setup.empty()) client.send(setup + "\r");
    client.send("#session flood 127.0.0.1 " + std::to_string(server.port()) + "\r");
    flood_result r;
    if (server.accept_client(10000)) {
        auto start = clock_type::now();
        server.send(stream);
        while (!done && clock_type::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done) r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        r.rss = vt::rss_kib(client.pid());
        r.client_cpu = cpu_seconds(client.pid());
        server.close_client();
    } else {
        fprintf(stderr, "the client did not connect (is %s built?)\n", vt::varnel_binary());
    }
    stop = true;
    reader.join();
    r.bytes = client.out().size();
    client.send("#end\r");
    client.signal(SIGTERM);
    client.wait_exit();
    return r;
}

void report_flood(benchmark::State &state, const flood_result &r) {
    state.SetIterationTime(r.seconds);
    state.counters["lines_per_s"] = FLOOD_LINES / r.seconds;
    state.counters["client_cpu_s"] = r.client_cpu;
    if (r.terminal_cpu >= 0) state.counters["tmux_cpu_s"] = r.terminal_cpu;
    if (r.bytes) state.counters["bytes_per_line"] = static_cast<double>(r.bytes) / FLOOD_LINES;
    if (r.rss >= 0) state.counters["rss_KiB"] = static_cast<double>(r.rss);
}

// Argument 0: the 55-byte mix; 1: the 80-column coloured lines.
void BM_FullScreenFlood(benchmark::State &state) {
    const std::string &stream = flood_stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        flood_result r = run_flood(stream);
        if (r.seconds <= 0) {
            state.SkipWithError("the client did not show the whole flood");
            return;
        }
        report_flood(state, r);
    }
}
BENCHMARK(BM_FullScreenFlood)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The 24-bit flood. Argument 0: at the default depth (drawn as 16 colours); 1: at
// #colordepth truecolor, drawn as sent.
void BM_FullScreenFlood24Bit(benchmark::State &state) {
    const std::string &stream = flood_stream(2);
    const std::string setup = state.range(0) ? "#colordepth truecolor" : "";
    for (auto _ : state) {
        flood_result r = run_flood(stream, setup);
        if (r.seconds <= 0) {
            state.SkipWithError("the client did not show the whole flood");
            return;
        }
        report_flood(state, r);
    }
}
BENCHMARK(BM_FullScreenFlood24Bit)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- the whole client inside tmux ----

std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A private tmux server (its own socket) with one detached 80x24 window.
struct tmux_window {
    std::string socket = "varnel-bench-" + std::to_string(getpid());

    std::string run(const std::string &args) const {
        std::string out;
        FILE *p = popen(("tmux -L " + socket + " " + args + " 2>/dev/null").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
        return out;
    }
    bool shows(const std::string &text) const {
        return run("capture-pane -p -t b").find(text) != std::string::npos;
    }
    // Every look costs the tmux server a client of its own: a few milliseconds apart, it
    // takes little from the terminal being measured.
    bool wait_for(const std::string &text, int seconds) const {
        auto end = clock_type::now() + std::chrono::seconds(seconds);
        while (!shows(text)) {
            if (clock_type::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    ~tmux_window() { run("kill-server"); }
};

// The client in tmux at 80x24 (TERM=screen, tmux's own default), timed from the first byte
// sent to the end mark showing in the pane. VARNEL_BENCH_CLIENT names another binary to run,
// to set two builds side by side on the same machine at the same time.
flood_result run_tmux_flood(const std::string &stream) {
    flood_result r;
    const char *binary = getenv("VARNEL_BENCH_CLIENT");
    if (!binary || !*binary) binary = vt::varnel_binary();
    vt::loopback_server server;
    vt::temp_tree tree;
    std::string conf =
        tree.write_file(tree.root() + "/tmux.conf", "set -g status off\nset -g history-limit 0\n"
                                                    "set -g default-terminal screen\n");
    tmux_window w;
    std::string command = "cd " + quoted(tree.work()) + " && exec env HOME=" + quoted(tree.home()) +
                          " LANG=C.UTF-8 LC_ALL=C.UTF-8 " + quoted(binary) + " -q";
    w.run("-f " + quoted(conf) + " new-session -d -x 80 -y 24 -s b " + quoted(command));
    if (!w.wait_for("Varnel", 10)) {
        fprintf(stderr, "the client did not start in tmux\n");
        return r;
    }
    w.run("send-keys -t b -l " +
          quoted("#session flood 127.0.0.1 " + std::to_string(server.port())));
    w.run("send-keys -t b Enter");
    if (!server.accept_client(10000)) {
        fprintf(stderr, "the client did not connect\n");
        return r;
    }
    auto start = clock_type::now();
    server.send(stream);
    if (w.wait_for(END_MARK, 60))
        r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    pid_t client = static_cast<pid_t>(atol(w.run("display -p -t b '#{pane_pid}'").c_str()));
    pid_t tmux = static_cast<pid_t>(atol(w.run("display -p -t b '#{pid}'").c_str()));
    r.rss = vt::rss_kib(client);
    r.client_cpu = cpu_seconds(client);
    r.terminal_cpu = cpu_seconds(tmux);
    server.close_client();
    return r;
}

// Argument 0: the 55-byte mix; 1: the 80-column coloured lines.
void BM_TmuxFlood(benchmark::State &state) {
    const std::string &stream = flood_stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        flood_result r = run_tmux_flood(stream);
        if (r.seconds <= 0) {
            state.SkipWithError("tmux did not show the whole flood (is tmux installed?)");
            return;
        }
        report_flood(state, r);
    }
}
BENCHMARK(BM_TmuxFlood)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
