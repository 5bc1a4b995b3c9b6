// Whole-program throughput: a loopback server in this process sends a long stream of game
// lines (a third of them coloured), plain or MCCP-compressed, to the real client in pipe mode,
// with nothing defined or with a realistic profile of actions, substitutes and highlights.
// Beside it, the same stream through a bare socket reader shows what the machine itself costs.
#include "game_stream.h"
#include "harness/deflater.h"
#include "harness/process.h"
#include "harness/server.h"
#include "harness/telnet_bytes.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int LINES = 200000;
constexpr char END_MARK[] = "=== end of the benchmark stream ===";

// ---- the stream ----

// The stream, then the end mark the benchmarks wait for.
const std::string &game_lines() {
    static std::string text = [] {
        std::string s = bench::game_lines(LINES);
        s += END_MARK;
        s += "\r\n";
        return s;
    }();
    return text;
}

// The stream as an MCCP server sends it: an offer, the start sequence, then compressed data
// flushed every few lines the way a server flushes each write.
const std::string &compressed_stream() {
    static std::string out = [] {
        using namespace vt::telnet;
        const std::string &text = game_lines();
        std::string s = vt::bytes({IAC, WILL, opt::COMPRESS2, IAC, SB, opt::COMPRESS2, IAC, SE});
        vt::deflater z;
        const size_t piece = 20 * 55;
        for (size_t pos = 0; pos < text.size(); pos += piece) {
            size_t n = std::min(piece, text.size() - pos);
            bool last = pos + n == text.size();
            s += z.put(text.substr(pos, n), last ? Z_FINISH : Z_SYNC_FLUSH);
        }
        return s;
    }();
    return out;
}

// ---- the profile ----

// `triggers` triggers, half actions, a quarter substitutes and a quarter highlights (100,
// 50 and 50 by default): a few match often, the rest never, as in a real profile. With
// `only_actions` all of them are actions.
std::string profile(int triggers = 200, bool only_actions = false) {
    int actions = only_actions ? triggers : triggers / 2;
    int subs = only_actions ? 0 : triggers / 4;
    int highs = only_actions ? 0 : triggers - actions - subs;
    std::string p;
    const char *const often_actions[] = {"{%0 hits you with %1}", "{You hit the %0}",
                                         "{%0 tells you '%1'}", "{%0[HP:%1/%2]}", "{The guard%0}"};
    for (const char *a : often_actions)
        p += std::string("#action ") + a + " {#nope}\n";
    for (int i = 5; i < actions; i++)
        p += "#action {never seen trigger " + std::to_string(i) + " %0} {#nope}\n";
    if (subs) {
        p += "#substitute {goblin} {hobgoblin}\n#substitute {north} {NORTH}\n";
        p += "#gag {A cold wind blows from the north. It is 999%0}\n";
        for (int i = 3; i < subs; i++)
            p += "#substitute {zq" + std::to_string(i) + "x} {never}\n";
    }
    if (highs) {
        p += "#highlight {red} {goblin}\n#highlight {green} {Bob}\n#highlight {yellow} {gate}\n";
        for (int i = 3; i < highs; i++)
            p += "#highlight {blue} {qz" + std::to_string(i) + "y}\n";
    }
    return p;
}

// ---- plumbing ----

struct run_result {
    double seconds = 0;
    double cpu_seconds = -1; // the client's own, user and system, for the stream alone
    long rss_early = -1, rss_late = -1;
    bool complete = false;
};

// The CPU time a process has used so far, from the scheduler's nanosecond count; -1 if
// unknown. On a machine shared with other work it varies less than the wall time.
double cpu_seconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return -1;
    unsigned long long ns = 0;
    bool ok = fscanf(f, "%llu", &ns) == 1;
    fclose(f);
    return ok ? static_cast<double>(ns) * 1e-9 : -1;
}

// Starts the client in pipe mode, opens a session, defines `setup` in it, serves it the
// stream and times from the first byte sent to the last line shown.
run_result run_client(const std::string &stream, const std::string &setup) {
    vt::loopback_server server;
    vt::temp_tree tree;
    vt::run_options opts;
    opts.args = {"-q"};
    vt::varnel_process client(tree, opts);
    run_result r;
    client.send("#session bench 127.0.0.1 " + std::to_string(server.port()) + "\n");
    if (!server.accept_client(10000)) {
        fprintf(stderr, "the client did not connect (is %s built?)\n", vt::varnel_binary());
        return r;
    }
    // The profile goes into the session once it is open, so that the time measured is the
    // time of the lines alone. A long profile is read from a file: its messages would fill
    // the pipes while it is typed in.
    if (!setup.empty()) {
        tree.write_file("profile", setup);
        client.send("#read profile\n#showme {profile read}\n");
        if (!client.wait_for("profile read", 120000)) {
            fprintf(stderr, "the client did not read the profile\n");
            return r;
        }
    }

    // The client's output is read by this thread while the server sends.
    std::atomic<bool> done{false};
    std::thread reader([&] { done = client.wait_for(END_MARK, 60000); });
    double cpu_before = cpu_seconds(client.pid());
    auto start = clock_type::now();
    std::thread sampler([&] {
        // memory early in the run and again near its end
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.rss_early = vt::rss_kib(client.pid());
        long last = r.rss_early;
        while (!done) {
            long v = vt::rss_kib(client.pid());
            if (v > 0) last = v;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.rss_late = last;
    });
    server.send(stream);
    reader.join();
    r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    double cpu_after = cpu_seconds(client.pid());
    if (cpu_before >= 0 && cpu_after >= 0) r.cpu_seconds = cpu_after - cpu_before;
    r.complete = done;
    done = true; // the sampler stops however the reader ended
    sampler.join();

    client.send("#end\n");
    client.close_stdin();
    server.close_client();
    client.wait_exit();
    return r;
}

// The same stream read by the simplest possible client: reads of `read_size` bytes, lines
// counted, compressed data inflated.
double run_bare(const std::string &stream, bool compressed, size_t read_size) {
    vt::loopback_server server;
    std::thread serving([&] {
        if (server.accept_client(10000)) server.send(stream);
        server.close_client();
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    auto start = clock_type::now();
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) perror("connect");
    std::vector<char> buf(read_size), out(1 << 18);
    z_stream z{};
    inflateInit(&z);
    size_t lines = 0;
    bool inflating = false;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        const char *data = buf.data();
        size_t len = static_cast<size_t>(n);
        if (compressed && !inflating && len >= 8) {
            data += 8; // the offer and the start sequence
            len -= 8;
            inflating = true;
        }
        if (!compressed) {
            for (size_t i = 0; i < len; i++)
                lines += data[i] == '\n';
            continue;
        }
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = static_cast<uInt>(len);
        while (z.avail_in) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            int ret = inflate(&z, Z_SYNC_FLUSH);
            size_t got = out.size() - z.avail_out;
            for (size_t i = 0; i < got; i++)
                lines += out[i] == '\n';
            if (ret != Z_OK) break;
        }
    }
    double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    inflateEnd(&z);
    benchmark::DoNotOptimize(lines);
    close(fd);
    serving.join();
    return seconds;
}

void report(benchmark::State &state, double seconds, const std::string &stream) {
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = LINES / seconds;
    state.counters["MB_per_s"] = static_cast<double>(game_lines().size()) / seconds / 1e6;
    state.counters["wire_MB"] = static_cast<double>(stream.size()) / 1e6;
}

void BM_Client(benchmark::State &state, bool compressed, const std::string &setup) {
    const std::string &stream = compressed ? compressed_stream() : game_lines();
    for (auto _ : state) {
        run_result r = run_client(stream, setup);
        if (!r.complete) {
            state.SkipWithError("the client did not show the whole stream");
            return;
        }
        report(state, r.seconds, stream);
        state.counters["client_cpu_ms"] = r.cpu_seconds * 1e3;
        state.counters["rss_early_KiB"] = static_cast<double>(r.rss_early);
        state.counters["rss_late_KiB"] = static_cast<double>(r.rss_late);
    }
}

// Defining a long profile before any session, as a start-up file does, then opening a session,
// which takes the definitions over: from the first command to the session's first line.
void BM_DefineProfile(benchmark::State &state, const std::string &setup) {
    for (auto _ : state) {
        vt::loopback_server server;
        vt::temp_tree tree;
        vt::run_options opts;
        opts.args = {"-q"};
        vt::varnel_process client(tree, opts);
        tree.write_file("profile", setup);
        auto start = clock_type::now();
        client.send("#read profile\n#session bench 127.0.0.1 " + std::to_string(server.port()) +
                    "\n");
        bool ok = server.accept_client(120000);
        client.send("#showme {session open}\n");
        ok = ok && client.wait_for("session open", 120000);
        double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        if (!ok) {
            state.SkipWithError("the client did not open the session");
            return;
        }
        state.SetIterationTime(seconds);
        client.send("#end\n");
        client.close_stdin();
        server.close_client();
        client.wait_exit();
    }
}

// The bare reader with the read size the client uses is the floor under the client's time.
constexpr size_t LARGE_READ = 1 << 16, CLIENT_READ = 1536;

void BM_BareReader(benchmark::State &state, bool compressed, size_t read_size) {
    const std::string &stream = compressed ? compressed_stream() : game_lines();
    for (auto _ : state)
        report(state, run_bare(stream, compressed, read_size), stream);
}

#define CLIENT_RUN(name, ...)                                                                      \
    BENCHMARK_CAPTURE(__VA_ARGS__)                                                                 \
        ->Name(name)                                                                               \
        ->UseManualTime()                                                                          \
        ->Iterations(3)                                                                            \
        ->Unit(benchmark::kMillisecond)

CLIENT_RUN("BM_BareReader/plain", BM_BareReader, plain, false, LARGE_READ);
CLIENT_RUN("BM_BareReader/plain_1536", BM_BareReader, plain_1536, false, CLIENT_READ);
CLIENT_RUN("BM_Client/plain_nothing_defined", BM_Client, plain_nothing_defined, false, "");
CLIENT_RUN("BM_Client/plain_profile", BM_Client, plain_profile, false, profile());
CLIENT_RUN("BM_BareReader/mccp", BM_BareReader, mccp, true, LARGE_READ);
CLIENT_RUN("BM_Client/mccp_nothing_defined", BM_Client, mccp_nothing_defined, true, "");
CLIENT_RUN("BM_Client/mccp_profile", BM_Client, mccp_profile, true, profile());
// Long lists: just below and at the size where an index once stopped being made, and the
// big profiles of long-time players.
CLIENT_RUN("BM_Client/plain_1023_actions", BM_Client, plain_1023, false, profile(1023, true));
CLIENT_RUN("BM_Client/plain_1025_actions", BM_Client, plain_1025, false, profile(1025, true));
CLIENT_RUN("BM_Client/plain_5000_triggers", BM_Client, plain_5000, false, profile(5000));
CLIENT_RUN("BM_Client/plain_20000_triggers", BM_Client, plain_20000, false, profile(20000));
CLIENT_RUN("BM_Define/20000_actions_before_session", BM_DefineProfile, actions_20000,
           profile(20000, true));
CLIENT_RUN("BM_Define/20000_triggers_before_session", BM_DefineProfile, triggers_20000,
           profile(20000));

} // namespace
