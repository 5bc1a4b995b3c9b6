// Moving bytes between a session and its peer: opening TCP connections, reading chunks
// (plain, TLS or MCCP-compressed) with the telnet commands taken out, cutting them into lines
// that go on to their way to the screen (incoming), and writing lines back.
#include "zorvek.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

volatile bool abort_connect = false;

// A connection attempt to one address gives up after this many seconds.
static constexpr unsigned CONNECT_TIMEOUT = 15;
// Idle seconds before TCP starts probing a silent connection.
static constexpr int KEEPALIVE_IDLE = 30;
// Type of service asking for low delay.
static constexpr int TOS_LOWDELAY = 0x10;

// ---- connecting ----

void alarm_func(int) {
    abort_connect = true;
}

static const char *family_name(int family, char *buf, size_t size) {
    if (family == AF_INET) return "IPv4";
    if (family == AF_INET6) return "IPv6";
    str_format(buf, size, "AF=%d", family);
    return buf;
}

static void set_socket_options(int sock, int family) {
    int one = 1, tos = TOS_LOWDELAY, idle = KEEPALIVE_IDLE;
    if (family == AF_INET) setsockopt(sock, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
}

// One address: 1 connected, 0 failed (reported). A signal other than our alarm only
// interrupts the wait; connect() is called again and goes on waiting for the same attempt.
static int try_address(int sock, const addrinfo *ai, session *ses) {
    abort_connect = false;
    alarm(CONNECT_TIMEOUT);
    for (;;) {
        if (connect(sock, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EISCONN) {
            alarm(0);
            return 1;
        }
        if (errno == EINTR || errno == EALREADY) {
            if (abort_connect) {
                zorvek_eprintf(ses, "#CONNECTION TIMED OUT");
                return 0;
            }
            // Where connect() reports the attempt as still under way instead of waiting
            // again, wait for it here (briefly, so the alarm is never missed).
            if (errno == EALREADY) {
                struct pollfd p = {sock, POLLOUT, 0};
                poll(&p, 1, 100);
            }
            continue;
        }
        int err = errno;
        alarm(0);
        zorvek_eprintf(ses, "#%s", strerror(err));
        return 0;
    }
}

int connect_mud(const char *host, const char *port, session *ses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *list = nullptr;
    int err = getaddrinfo(host, port, &hints, &list);
    if (err == EAI_NONAME) {
        zorvek_eprintf(ses, "#Unknown host: {%s}", host);
        return 0;
    }
    if (err) {
        zorvek_eprintf(ses, "#ERROR: %s", gai_strerror(err));
        return 0;
    }
    if (!list) {
        zorvek_eprintf(ses, "#No valid addresses for {%s}", host);
        return 0;
    }

    // No SA_RESTART: the alarm must interrupt a connect() that hangs.
    struct sigaction sa {};
    sa.sa_handler = alarm_func;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGALRM, &sa, nullptr)) syserr("signal SIGALRM");

    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        char fam[32];
        zorvek_printf(ses, "#Trying to connect... (%s) (charset=%s)",
                      family_name(ai->ai_family, fam, sizeof fam), ses->charset);
        user_flush(); // the connection may take a while: show what we are doing
        // Children (log compressors, #system) must not keep the connection open.
        int sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (sock < 0) {
            zorvek_eprintf(ses, "#ERROR: %s", strerror(errno));
            continue;
        }
        set_socket_options(sock, ai->ai_family);
        if (try_address(sock, ai, ses)) {
            freeaddrinfo(list);
            // The connect above waits (and the alarm cuts it short); from here on no read or
            // write may wait for the peer.
            int flags = fcntl(sock, F_GETFL);
            if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK)) syserr("fcntl O_NONBLOCK");
            return sock;
        }
        close(sock);
    }
    freeaddrinfo(list);
    return 0;
}

// ---- socket I/O ----

// Connections are non-blocking once connected: a read that finds nothing (a TLS record not
// yet complete) gives this, and a write the peer cannot take yet waits in the session's
// output queue for the main loop to send it on when the socket is writable.
static constexpr int READ_LATER = -2;
// A peer that leaves more than this of our output unread has stopped reading. Its session is
// closed rather than the client holding output for it forever, or blocking on it, which would
// stop every other session, the keyboard and the timers with it.
static constexpr size_t OUTPUT_QUEUE_LIMIT = 256 * 1024;
// The sent front of the queue is dropped once it is this large, so the bytes left are not
// moved on every write.
static constexpr size_t QUEUE_COMPACT_AT = 64 * 1024;

static bool would_block(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

static int read_socket(session *ses, char *buffer, int len) {
    if (ses->ssl) {
        ssize_t r;
        do
            r = gnutls_record_recv(ses->ssl, buffer, static_cast<size_t>(len));
        while (r == GNUTLS_E_INTERRUPTED);
        if (r == GNUTLS_E_AGAIN) return READ_LATER;
        if (r < 0) zorvek_eprintf(ses, "#%s", gnutls_strerror(static_cast<int>(r)));
        return static_cast<int>(r);
    }
    // Never waits, whatever the descriptor's mode: read_mud reads again after a full read,
    // and what it finds then may be nothing.
    ssize_t r;
    do
        r = recv(ses->socket, buffer, static_cast<size_t>(len), MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    if (r < 0 && would_block(errno)) return READ_LATER;
    if (r < 0) zorvek_eprintf(ses, "#%s", strerror(errno));
    return static_cast<int>(r);
}

// The first failed write of a session is reported; what is written after it is dropped, so a
// dead connection gives one message however many answers were still to go out. The session
// itself ends when its next read finds the connection gone.
static void write_failed(session *ses, const char *why) {
    output_queue &q = ses->out;
    q.failed = true;
    q.bytes.clear();
    q.head = 0;
    q.tls_pending = 0;
    zorvek_eprintf(ses, "#%s", why);
}

// Hands bytes to the connection until it takes no more; returns how many it took, or -1 after
// a reported failure. A TLS record the library could not send whole stays in the library: it
// is resumed with the same bytes (they stay at the front of the queue until it is through).
static long push_bytes(session *ses, const char *data, size_t len) {
    output_queue &q = ses->out;
    size_t done = 0;
    while (done < len) {
        ssize_t r;
        if (ses->ssl) {
            size_t size = q.tls_pending ? q.tls_pending : len - done;
            r = gnutls_record_send(ses->ssl, data + done, size);
            if (r == GNUTLS_E_INTERRUPTED || r == GNUTLS_E_AGAIN) {
                q.tls_pending = size;
                if (r == GNUTLS_E_INTERRUPTED) continue;
                break;
            }
            q.tls_pending = 0;
            if (r < 0) {
                write_failed(ses, gnutls_strerror(static_cast<int>(r)));
                return -1;
            }
        } else {
            r = write(ses->socket, data + done, len - done);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && would_block(errno)) break;
            if (r < 0) {
                write_failed(ses, strerror(errno));
                return -1;
            }
            if (r == 0) break;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

static size_t queued(const output_queue &q) {
    return q.bytes.size() - q.head;
}

// Output keeps its order: while anything waits, new bytes go behind it.
int write_socket(session *ses, const char *buffer, int len) {
    output_queue &q = ses->out;
    if (q.failed || q.overflow) return -1;
    size_t n = static_cast<size_t>(len), taken = 0;
    if (!queued(q)) {
        long r = push_bytes(ses, buffer, n);
        if (r < 0) return -1;
        taken = static_cast<size_t>(r);
    }
    if (taken == n) return len;
    if (queued(q) + (n - taken) > OUTPUT_QUEUE_LIMIT) {
        // Closing here would pull the session from under whoever is writing: the main loop
        // closes it (close_stalled_sessions) and nothing more is sent or read meanwhile.
        q.overflow = true;
        q.bytes.clear();
        q.bytes.shrink_to_fit();
        q.head = 0;
        q.tls_pending = 0;
        return -1;
    }
    q.bytes.insert(q.bytes.end(), buffer + taken, buffer + n);
    return len;
}

bool output_waiting(const session *ses) {
    return queued(ses->out) > 0;
}

void send_waiting_output(session *ses) {
    output_queue &q = ses->out;
    if (!queued(q)) return;
    long r = push_bytes(ses, q.bytes.data() + q.head, queued(q));
    if (r < 0) return;
    q.head += static_cast<size_t>(r);
    if (q.head == q.bytes.size()) {
        q.bytes.clear();
        q.head = 0;
    } else if (q.head >= QUEUE_COMPACT_AT) {
        q.bytes.erase(q.bytes.begin(), q.bytes.begin() + static_cast<long>(q.head));
        q.head = 0;
    }
}

// Output coalescing: the first write of a main-loop round lets Nagle's algorithm collect
// what follows; flush_socket, called before the loop waits, pushes it all out at once.
static void start_coalescing(session *ses) {
    if (ses->nagle) return;
    int off = 0;
    setsockopt(ses->socket, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    ses->nagle = 1;
}

void flush_socket(session *ses) {
    int on = 1;
    setsockopt(ses->socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ses->nagle = 0;
}

// ---- MCCP ----

void mccp_deleter::operator()(z_stream_s *z) const {
    inflateEnd(z);
    delete z;
}

// Back to uncompressed data from the server.
static void end_mccp(session *ses) {
    ses->mccp.reset();
    ses->mccp_more = false;
}

// Starts inflating with the `cplen` bytes that followed the start sequence in the same read.
static bool init_mccp(session *ses, int cplen, const char *cpsrc) {
    // Until inflateInit succeeds there is no stream to end: a plain owner frees the record.
    auto fresh = std::make_unique<z_stream>();
    if (inflateInit(fresh.get()) != Z_OK) {
        zorvek_eprintf(ses, "#FAILED TO INITIALIZE MCCP2.");
        return false;
    }
    ses->mccp.reset(fresh.release());
    z_stream *z = ses->mccp.get();
    if (cplen > INPUT_CHUNK) cplen = INPUT_CHUNK;
    memcpy(ses->mccp_buf, cpsrc, static_cast<size_t>(cplen));
    z->next_in = reinterpret_cast<Bytef *>(ses->mccp_buf);
    z->avail_in = static_cast<uInt>(cplen);
    ses->mccp_more = cplen > 0;
    return true;
}

// Inflates into telnet_buf after the kept bytes. Returns the number of bytes now in
// telnet_buf, READ_LATER when nothing could be read, or -1 when the session has to end.
static int read_compressed(session *ses) {
    z_stream *z = ses->mccp.get();
    if (!ses->mccp_more) {
        int n = read_socket(ses, ses->mccp_buf, INPUT_CHUNK);
        if (n == READ_LATER) return READ_LATER;
        if (n <= 0) {
            ses->mccp_more = false;
            return -1;
        }
        z->next_in = reinterpret_cast<Bytef *>(ses->mccp_buf);
        z->avail_in = static_cast<uInt>(n);
    }
    int room = INPUT_CHUNK - ses->telnet_buflen;
    z->next_out = reinterpret_cast<Bytef *>(ses->telnet_buf + ses->telnet_buflen);
    z->avail_out = static_cast<uInt>(room);
    int r = inflate(z, Z_SYNC_FLUSH);
    int len = ses->telnet_buflen + room - static_cast<int>(z->avail_out);
    switch (r) {
    case Z_OK: ses->mccp_more = z->avail_out == 0; break;
    case Z_STREAM_END: {
        // What followed the end of the compressed stream in the same read is plain data
        // from the server: it goes on right after the inflated text.
        int rest = static_cast<int>(z->avail_in);
        const char *from = reinterpret_cast<const char *>(z->next_in);
        end_mccp(ses);
        memmove(ses->telnet_buf + len, from, static_cast<size_t>(rest));
        len += rest;
        break;
    }
    case Z_BUF_ERROR: ses->mccp_more = false; break;
    default:
        if (len > ses->telnet_buflen) {
            // Text inflated before the fault is shown first; inflating again reports it.
            ses->mccp_more = true;
            break;
        }
        debuglog(ses, "COMPRESSION ERROR: %d", r);
        zorvek_eprintf(ses, "#COMPRESSION ERROR");
        ses->mccp_more = false;
        return -1;
    }
    return len;
}

// ---- reading a chunk ----

// Takes the telnet commands and NUL bytes out of the `len` bytes in telnet_buf, copying the
// text to `buffer`. A command cut off by the end of the data is moved to the start of
// telnet_buf and completed by the next read.
static int strip_telnet(char *buffer, session *ses, int len) {
    char *data = ses->telnet_buf;
    int out = 0;
    int i = telnet_collecting(data, len, ses);
    // Text comes in runs between IACs: each run is copied whole, without its NUL bytes. The
    // next IAC is looked for once per run, so a chunk costs one pass however it is made up.
    int iac = -1; // where the next IAC is, once looked for
    while (i < len) {
        if (iac < i) {
            const void *at = memchr(data + i, IAC, static_cast<size_t>(len - i));
            iac = at ? static_cast<int>(static_cast<const char *>(at) - data) : len;
        }
        if (i < iac) {
            size_t run = strnlen(data + i, static_cast<size_t>(iac - i));
            memcpy(buffer + out, data + i, run);
            out += static_cast<int>(run);
            i += static_cast<int>(run);
            if (i < iac) i++; // a NUL byte
            continue;
        }
        int used = 0;
        int r = do_telnet_protocol(data + i, len - i, ses, &used);
        if (r == TELNET_INCOMPLETE) {
            memmove(data, data + i, static_cast<size_t>(len - i));
            ses->telnet_buflen = len - i;
            break;
        }
        i += used;
        switch (r) {
        case TELNET_DATA_255: buffer[out++] = static_cast<char>(IAC); break;
        case TELNET_PROMPT_END:
            if (i == len) ses->ga = true;
            break;
        case TELNET_START_MCCP:
            // A second start inside a running stream means nothing; the text after it stays.
            if (ses->mccp) break;
            if (!init_mccp(ses, len - i, data + i)) return -1;
            i = len;
            break;
        default: break; // answered by the telnet layer
        }
    }
    buffer[out] = '\0';
    return out;
}

int read_buffer_mud(char *buffer, session *ses) {
    if (!ses->issocket) {
        ssize_t n;
        do
            n = read(ses->socket, buffer, INPUT_CHUNK);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return -1;
        ses->server_idle_since = time(nullptr);
        ses->more_coming = n == INPUT_CHUNK;
        buffer[n] = '\0';
        return static_cast<int>(n);
    }

    int len;
    if (!ses->mccp) {
        int n = read_socket(ses, ses->telnet_buf + ses->telnet_buflen,
                            INPUT_CHUNK - ses->telnet_buflen);
        if (n == READ_LATER) return 0;
        if (n <= 0) return -1;
        len = ses->telnet_buflen + n;
    } else {
        len = read_compressed(ses);
        if (len == READ_LATER) return 0;
        if (len < 0) return -1;
    }
    ses->telnet_buf[len] = '\0';
    ses->ga = false;
    ses->server_idle_since = time(nullptr);
    ses->telnet_buflen = 0;
    ses->more_coming = len >= INPUT_CHUNK;
    return strip_telnet(buffer, ses, len);
}

// ---- line assembly ----

// Cuts chunks into lines. LF and CR LF end a line; a CR followed by anything else ends it
// too, but without a line end (the server overwrites it), and the byte after it starts the
// next line. A CR at the very end of a chunk waits for the first byte of the next one. What
// is left after the last line end is kept in last_line and put before the next chunk; it is
// also shown provisionally (a prompt) unless the chunk was full and more is surely coming.
namespace {
struct assembler {
    session *ses;
    char line[BUFFER_SIZE];
    int len;
    int completed = 0; // lines handed on with their line end

    // Hands the line on and starts an empty one; false when the session was closed by
    // what the line triggered.
    bool emit(int nl) {
        line[len] = '\0';
        do_one_line(line, nl, ses);
        completed += nl != 0;
        len = 0;
        if (any_closed && !session_alive(ses)) return false;
        ses->lastintitle = 0;
        return true;
    }

    // Hands on a line that is too long to wait for its end. From a UTF-8 server it is
    // cut before a character that is not complete yet, whose bytes start the next line,
    // so that both pieces show what was sent.
    bool emit_full() {
        size_t cut = ses->c_io.mode == CM_UTF8 ? utf8_cut(line, static_cast<size_t>(len))
                                               : static_cast<size_t>(len);
        if (cut == 0 || cut == static_cast<size_t>(len)) return emit(1);
        char tail[4];
        int rest = len - static_cast<int>(cut);
        memcpy(tail, line + cut, static_cast<size_t>(rest));
        len = static_cast<int>(cut);
        if (!emit(1)) return false;
        memcpy(line, tail, static_cast<size_t>(rest));
        len = rest;
        return true;
    }
};
} // namespace

/*
 * The line timer: #info shows a running average of the time a server's line takes, each line
 * weighing a tenth. Reading the clock around every line would cost more than a plain line
 * itself, so the clock is read around a chunk's lines instead, and each of them counts with
 * an equal share of the chunk's time (in whole microseconds, the remainder spread over the
 * first ones). The unfinished line at the end of a chunk is not timed.
 */
static void time_lines(session *ses, const timeval &start, int lines) {
    if (lines <= 0) return;
    timeval now;
    gettimeofday(&now, nullptr);
    long long el = (now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_usec - start.tv_usec);
    if (el < 0) el = 0; // the clock was set back
    long long share = el / lines, rest = el % lines;
    // In microseconds: nine tenths of the average and a tenth of the line, rounded down.
    timeval &lt = ses->line_time;
    long long avg = lt.tv_sec * 1000000LL + lt.tv_usec;
    for (int i = 0; i < lines; i++) {
        long long line = share + (i < rest);
        avg = avg ? (9 * avg + line) / 10 : line;
    }
    lt.tv_sec = static_cast<time_t>(avg / 1000000);
    lt.tv_usec = static_cast<suseconds_t>(avg % 1000000);
}

// Finds where each run of plain text in a chunk ends: at the next LF, CR or NUL, or at the
// chunk's end. The next CR and NUL are looked for once and kept until the scan passes them
// (a socket's chunk has no NUL, a line ending in CR LF one CR), the next LF once per run.
namespace {
struct run_finder {
    const char *chunk;
    int n;
    int cr = -1, nul = -1;

    int next_of(char c, int from, int to) const {
        const void *at = memchr(chunk + from, c, static_cast<size_t>(to - from));
        return at ? static_cast<int>(static_cast<const char *>(at) - chunk) : to;
    }
    int end_of_run(int i) {
        if (cr < i) cr = next_of('\r', i, n);
        if (nul < i) nul = next_of('\0', i, n);
        return next_of('\n', i, std::min(cr, nul));
    }
};
} // namespace

static bool assemble_lines(const char *chunk, int n, session *ses) {
    timeval start;
    gettimeofday(&start, nullptr);
    assembler a;
    a.ses = ses;
    a.len = static_cast<int>(str_copy(a.line, ses->last_line, BUFFER_SIZE));
    run_finder runs{chunk, n};
    // The carried text now lives in the assembler and goes out with the first line end. A
    // session closed by a script before this chunk is through must not show it again when it
    // shows its unfinished line; last_line is set anew at the end of the chunk.
    ses->last_line[0] = '\0';
    int i = 0;
    if (ses->halfcr_in) {
        ses->halfcr_in = false;
        if (n > 0 && chunk[0] == '\n') {
            if (!a.emit(1)) return false;
            i = 1;
        } else if (a.len && !a.emit(0)) {
            return false;
        }
    }
    for (; i < n; i++) {
        char c = chunk[i];
        if (c == '\n') {
            if (!a.emit(1)) return false;
            continue;
        }
        if (c == '\r') {
            if (i + 1 == n) {
                ses->halfcr_in = true;
                break;
            }
            if (chunk[i + 1] == '\n') {
                i++;
                if (!a.emit(1)) return false;
            } else if (a.len && !a.emit(0)) {
                return false;
            }
            continue;
        }
        if (!c) // only a local program's output still holds NUL bytes
            continue;
        // A line that fills the whole buffer goes on as a line of its own.
        for (int end = runs.end_of_run(i); i < end;) {
            if (a.len == MAX_TEXT && !a.emit_full()) return false;
            int k = std::min(end - i, MAX_TEXT - a.len);
            memcpy(a.line + a.len, chunk + i, static_cast<size_t>(k));
            a.len += k;
            i += k;
        }
        i--; // the loop steps on to the byte that ended the run
    }

    if (a.len > INPUT_CHUNK) {
        if (!a.emit_full()) return false;
        time_lines(ses, start, a.completed);
        a.line[a.len] = '\0';
        memcpy(ses->last_line, a.line, static_cast<size_t>(a.len) + 1);
        return true;
    }
    time_lines(ses, start, a.completed);
    a.line[a.len] = '\0';
    memcpy(ses->last_line, a.line, static_cast<size_t>(a.len) + 1);
    if (ses->more_coming || !a.len) return true;
    // This pass is provisional: the same text comes again once its line end arrives, so the
    // colour state it leaves behind is not kept (a reverse-video swap must count once).
    color_t saved_color = ccolor;
    do_one_line(a.line, 0, ses);
    ccolor = saved_color;
    return !any_closed || session_alive(ses);
}

// A read that fills the whole chunk leaves more waiting, most likely: it is read at once
// instead of after another wait in the main loop, at most this many times in a row, so that
// the keyboard, the timers and the other sessions still get their turn in a flood.
static constexpr int FULL_READS_IN_A_ROW = 16;

void read_mud(session *ses) {
    aborting = false;
    any_closed = false;
    char buffer[BUFFER_SIZE];
    int full_reads = 0;
    for (;;) {
        // A session whose server stopped reading is about to be closed: what it sends now
        // would only be answered into the void.
        if (ses->out.overflow) return;
        int n = read_buffer_mud(buffer, ses);
        if (n < 0) {
            bool was_active = ses == activesession;
            // door: a session whose connection ended is torn down, and another takes over
            cleanup_session(ses);
            if (was_active) activesession = newactive_session(); // door: (as above)
            return;
        }
        if (n > 0) {
            if (ses->logfile) write_log(ses, buffer, n);
            if (!assemble_lines(buffer, n, ses)) return;
        }
        // A closed session (this one or another) ends the round; the main loop sees the flag.
        if (any_closed) return;
        // Both the decompressor and the TLS library may hold data that select() cannot see
        // on the socket: a TLS record is up to 16 KiB, a read only a chunk of it.
        if (ses->mccp_more || (ses->ssl && gnutls_record_check_pending(ses->ssl))) continue;
        // A TLS read may wait for the rest of a record on a blocking socket: only plain
        // reads, which never wait, go on after a full chunk.
        bool plain = ses->issocket && !ses->ssl;
        if (n > 0 && plain && ses->more_coming && ++full_reads < FULL_READS_IN_A_ROW) continue;
        return;
    }
}

// ---- writing ----

// Raw bytes for a local program go straight to its terminal; its lines go through
// pty_write_line.
static void write_program(session *ses, const char *text) {
    ssize_t r;
    do
        r = write(ses->socket, text, strlen(text));
    while (r < 0 && errno == EINTR);
    if (r < 0) zorvek_eprintf(ses, "#error writing to session: %s", strerror(errno));
}

void write_line_mud(const char *line, session *ses) {
    char out[BUFFER_SIZE];
    convert(&ses->c_io, out, line, 1);
    if (*line) ses->idle_since = time(nullptr);
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#spurious output: %s", line);
    } else if (ses->issocket) {
        start_coalescing(ses);
        telnet_write_line(out, ses, true);
    } else {
        pty_write_line(out, ses->socket);
    }
    do_hook(ses, HOOK_SEND, line, true);
}

void write_raw_mud(const char *line, int len, session *ses) {
    if (line[len]) {
        errno = 0;
        syserr("line[len]==0");
    }
    // The null session has no connection; its descriptor field is not one.
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#spurious output: %s", line);
        return;
    }
    if (ses->issocket) start_coalescing(ses);
    char out[BUFFER_SIZE];
    int i = 0;
    while (i < len) {
        if (!line[i]) {
            if (ses->issocket)
                write_socket(ses, "", 1);
            else if (write(ses->socket, "", 1) < 0)
                zorvek_eprintf(ses, "#error writing to session: %s", strerror(errno));
            i++;
            continue;
        }
        int run = static_cast<int>(strlen(line + i));
        convert(&ses->c_io, out, line + i, 1);
        if (ses->issocket)
            telnet_write_line(out, ses, false);
        else
            write_program(ses, out);
        i += run;
    }
}
