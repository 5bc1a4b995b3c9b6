// Whole-program throughput: a loopback server in this process sends a long stream of game
// lines (a third of them coloured), plain or MCCP-compressed, to the real client in pipe mode,
// with nothing defined or with a realistic profile of actions, substitutes and highlights.
// Beside it, the same stream through a bare socket reader shows what the machine itself costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int LINES = 200000;
constexpr char END_MARK[] = "=== end of the benchmark stream ===";

// ---- the stream ----

// Lines of about 55 bytes as a game sends them; every third one carries ANSI colours.
const std::string &game_lines() {
    static std::string text = [] {
        static const char *const plain[] = {
            "The goblin hits you with a rusty dagger. [HP:%d/250]\r\n",
            "Bob tells you 'meet me at the north gate at %d'.\r\n",
            "You are standing in a small square, exits: %d.\r\n",
            "A cold wind blows from the north. It is %d o'clock.\r\n",
        };
        static const char *const coloured[] = {
            "\x1b[1;31mYou hit the goblin hard.\x1b[0m Damage: %d pts\r\n",
            "\x1b[32mThe guard\x1b[0m says: Move along, number %d.\r\n",
        };
        std::string s;
        char line[128];
        for (int i = 0; i < LINES; i++) {
            const char *fmt = i % 3 == 2 ? coloured[(i / 3) % 2] : plain[i % 4];
            snprintf(line, sizeof line, fmt, i % 1000);
            s += line;
        }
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
        const std::string &text = game_lines();
        std::string s = "\xff\xfb\x56\xff\xfa\x56\xff\xf0";
        z_stream z{};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        const size_t piece = 20 * 55;
        std::vector<unsigned char> buf(1 << 16);
        for (size_t pos = 0; pos < text.size(); pos += piece) {
            size_t n = std::min(piece, text.size() - pos);
            bool last = pos + n == text.size();
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + pos));
            z.avail_in = static_cast<uInt>(n);
            do {
                z.next_out = buf.data();
                z.avail_out = static_cast<uInt>(buf.size());
                deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
                s.append(reinterpret_cast<char *>(buf.data()), buf.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        return s;
    }();
    return out;
}

// ---- the profile ----

// 100 actions, 50 substitutes and 50 highlights: a few match often, the rest never, as in
// a real profile.
std::string profile() {
    std::string p;
    const char *const often_actions[] = {"{%0 hits you with %1}", "{You hit the %0}",
                                         "{%0 tells you '%1'}", "{%0[HP:%1/%2]}", "{The guard%0}"};
    for (const char *a : often_actions)
        p += std::string("#action ") + a + " {#nope}\n";
    for (int i = 5; i < 100; i++)
        p += "#action {never seen trigger " + std::to_string(i) + " %0} {#nope}\n";
    p += "#substitute {goblin} {hobgoblin}\n#substitute {north} {NORTH}\n";
    p += "#gag {A cold wind blows from the north. It is 999%0}\n";
    for (int i = 3; i < 50; i++)
        p += "#substitute {zq" + std::to_string(i) + "x} {never}\n";
    p += "#highlight {red} {goblin}\n#highlight {green} {Bob}\n#highlight {yellow} {gate}\n";
    for (int i = 3; i < 50; i++)
        p += "#highlight {blue} {qz" + std::to_string(i) + "y}\n";
    return p;
}

// ---- plumbing ----

int listen_loopback(int &port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) || listen(fd, 1) ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len)) {
        perror("listen");
        exit(1);
    }
    port = ntohs(addr.sin_port);
    return fd;
}

void send_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string varnel_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "varnel";
    self[n] = '\0';
    std::string dir(self);
    return dir.substr(0, dir.rfind('/')) + "/varnel";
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

struct run_result {
    double seconds = 0;
    long rss_early = -1, rss_late = -1;
    bool complete = false;
};

// Starts the client in pipe mode with `setup` on its standard input, serves it the stream
// and times from the first byte sent to the last line shown.
run_result run_client(const std::string &stream, const std::string &setup) {
    int port;
    int lfd = listen_loopback(port);
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe)) {
        perror("pipe");
        exit(1);
    }
    std::string bin = varnel_path();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        for (int fd = 3; fd < 256; fd++)
            close(fd);
        setenv("LANG", "C.UTF-8", 1);
        execl(bin.c_str(), bin.c_str(), "-q", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    std::string input = setup + "#session bench 127.0.0.1 " + std::to_string(port) + "\n";
    if (write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        perror("write");

    run_result r;
    pollfd p = {lfd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
        fprintf(stderr, "the client did not connect (is %s built?)\n", bin.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(lfd);
        return r;
    }
    int cfd = accept(lfd, nullptr, nullptr);
    int one = 1;
    setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // The client's output is read (and dropped) by this thread while the server sends.
    std::atomic<bool> done{false};
    std::atomic<size_t> shown{0};
    std::thread reader([&] {
        std::string tail;
        std::vector<char> buf(1 << 16);
        for (;;) {
            ssize_t n = read(out_pipe[0], buf.data(), buf.size());
            if (n <= 0) break;
            shown += static_cast<size_t>(n);
            tail.append(buf.data(), static_cast<size_t>(n));
            if (tail.find(END_MARK) != std::string::npos) {
                done = true;
                break;
            }
            if (tail.size() > sizeof END_MARK) tail.erase(0, tail.size() - sizeof END_MARK);
        }
    });
    auto start = clock_type::now();
    std::thread sampler([&] {
        // memory early in the run and again near its end
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.rss_early = rss_kib(pid);
        long last = r.rss_early;
        while (!done) {
            long v = rss_kib(pid);
            if (v > 0) last = v;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.rss_late = last;
    });
    send_all(cfd, stream);
    reader.join();
    r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    r.complete = done;
    sampler.join();

    if (write(in_pipe[1], "#end\n", 5) != 5) perror("write");
    close(in_pipe[1]);
    close(cfd);
    close(lfd);
    waitpid(pid, nullptr, 0);
    close(out_pipe[0]);
    return r;
}

// The same stream read by the simplest possible client: large reads, lines counted,
// compressed data inflated.
double run_bare(const std::string &stream, bool compressed) {
    int port;
    int lfd = listen_loopback(port);
    std::thread server([&] {
        int cfd = accept(lfd, nullptr, nullptr);
        send_all(cfd, stream);
        close(cfd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    auto start = clock_type::now();
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) perror("connect");
    std::vector<char> buf(1 << 16), out(1 << 18);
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
    server.join();
    close(lfd);
    return seconds;
}

void report(benchmark::State &state, double seconds, const std::string &stream) {
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = LINES / seconds;
    state.counters["MB_per_s"] = static_cast<double>(game_lines().size()) / seconds / 1e6;
    state.counters["wire_MB"] = static_cast<double>(stream.size()) / 1e6;
}

void BM_Client(benchmark::State &state, bool compressed, bool with_profile) {
    const std::string &stream = compressed ? compressed_stream() : game_lines();
    const std::string setup = with_profile ? profile() : "";
    for (auto _ : state) {
        run_result r = run_client(stream, setup);
        if (!r.complete) {
            state.SkipWithError("the client did not show the whole stream");
            return;
        }
        report(state, r.seconds, stream);
        state.counters["rss_early_KiB"] = static_cast<double>(r.rss_early);
        state.counters["rss_late_KiB"] = static_cast<double>(r.rss_late);
    }
}

void BM_BareReader(benchmark::State &state, bool compressed) {
    const std::string &stream = compressed ? compressed_stream() : game_lines();
    for (auto _ : state)
        report(state, run_bare(stream, compressed), stream);
}

BENCHMARK_CAPTURE(BM_BareReader, plain, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Client, plain_nothing_defined, false, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Client, plain_profile, false, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareReader, mccp, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Client, mccp_nothing_defined, true, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Client, mccp_profile, true, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
