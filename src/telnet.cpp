// The client side of the telnet protocol: every command the server sends is answered here
// (option negotiation, terminal types, window sizes), prompt marks and the start of MCCP
// compression are reported to the reader, and outgoing text is escaped.
#include "zorvek.h"

namespace {
enum : unsigned char {
    SE = 240,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
};
enum : unsigned char {
    TELOPT_ECHO = 1,
    TELOPT_TTYPE = 24,
    TELOPT_EOR = 25,
    TELOPT_NAWS = 31,
};
enum : unsigned char { TTYPE_IS = 0, TTYPE_SEND = 1 };
} // namespace

// A subnegotiation payload longer than this is taken for a server that never ends it.
static constexpr int MAX_SUBNEG = 65;
// A compression offer is honoured only this soon after the session started.
static constexpr time_t MCCP_OFFER_WINDOW = 60;

static void send_bytes(session *ses, const unsigned char *bytes, int len) {
    write_socket(ses, reinterpret_cast<const char *>(bytes), len);
}

static void send_command(session *ses, unsigned char cmd, unsigned char opt) {
    const unsigned char reply[3] = {IAC, cmd, opt};
    send_bytes(ses, reply, 3);
}

// The server's WILL/WONT/DO/DONT: each is answered on its own, even when the answer only
// repeats what was said before. There is no negotiation state beyond the session flags.
static void answer_option(unsigned char cmd, unsigned char opt, session *ses) {
    unsigned char answer;
    switch (opt) {
    case TELOPT_ECHO:
        if (cmd == WILL) {
            answer = DO;
            ses->server_echo = 1;
        } else if (cmd == WONT) {
            answer = DONT;
            ses->server_echo = 2;
        } else {
            answer = WONT;
        }
        break;
    case TELOPT_TTYPE: answer = cmd == DO ? WILL : cmd == DONT ? WONT : DONT; break;
    case TELOPT_EOR: answer = cmd == WILL ? DO : cmd == WONT ? DONT : WONT; break;
    case TELOPT_NAWS:
        if (cmd == DO) {
            answer = WILL;
            ses->naws = LINES > 1 && COLS > 0;
        } else {
            answer = cmd == WILL ? DO : cmd == WONT ? DONT : WONT;
            ses->naws = false;
        }
        break;
    case TELOPT_COMPRESS2:
        if (cmd == WILL) {
            answer = DO;
            ses->can_mccp = time(nullptr) - ses->sessionstart < MCCP_OFFER_WINDOW;
        } else if (cmd == WONT) {
            answer = DONT;
            ses->can_mccp = false;
        } else {
            answer = WONT;
        }
        break;
    default: answer = cmd == WILL || cmd == WONT ? DONT : WONT; break;
    }
    send_command(ses, answer, opt);
    if (opt == TELOPT_NAWS && cmd == DO) telnet_send_naws(ses);
}

// IAC SB payload IAC SE. Inside the payload IAC x stands for x (normally IAC IAC for 255).
// The payload is bounded: a server that never sends IAC SE must not make us keep its data
// back forever, so after MAX_SUBNEG bytes only IAC SB is taken and the rest reads as text.
// `used` gets the length of the whole sequence, which escapes make longer than its payload.
static int subnegotiation(const unsigned char *data, int nb, session *ses, int &used) {
    unsigned char payload[MAX_SUBNEG];
    int len = 0;
    int i = 2;
    for (;;) {
        if (i >= nb) return TELNET_INCOMPLETE;
        unsigned char c = data[i++];
        if (c == IAC) {
            if (i >= nb) return TELNET_INCOMPLETE;
            c = data[i++];
            if (c == SE) break;
        }
        if (len == MAX_SUBNEG) {
            zorvek_eprintf(ses, "#error: unterminated TELNET subnegotiation received.");
            used = 2;
            return 2;
        }
        payload[len++] = c;
    }
    used = i;
    if (len >= 2 && payload[0] == TELOPT_TTYPE && payload[1] == TTYPE_SEND)
        telnet_send_ttype(ses);
    else if (len == 1 && payload[0] == TELOPT_COMPRESS2 && ses->can_mccp)
        return TELNET_START_MCCP;
    return i;
}

static int command(const unsigned char *data, int nb, session *ses, int &used) {
    if (nb < 2) return TELNET_INCOMPLETE;
    used = 2;
    switch (data[1]) {
    case TELNET_GA:
    case TELNET_EOR: ses->gas = true; return TELNET_PROMPT_END;
    case IAC: return TELNET_DATA_255;
    case WILL:
    case WONT:
    case DO:
    case DONT:
        if (nb < 3) return TELNET_INCOMPLETE;
        answer_option(data[1], data[2], ses);
        used = 3;
        return 3;
    case SB:
        if (nb < 3) return TELNET_INCOMPLETE;
        return subnegotiation(data, nb, ses, used);
    default: return 2; // SE, NOP, DM, BRK, IP, AO, AYT, EC, EL and the rest: nothing to do
    }
}

// One command at `text` (an IAC), with `nb` bytes available. There is no state machine
// across calls: a command cut off by the end of the data answers TELNET_INCOMPLETE and the
// reader hands it back whole, with more data behind it, after its next read. Commands that
// only move bytes (GA/EOR, IAC IAC, the start of compression) are reported to the reader;
// everything else is answered here and its length returned.
int do_telnet_protocol(const char *text, int nb, session *ses, int *used) {
    int length = 0;
    int r = command(reinterpret_cast<const unsigned char *>(text), nb, ses, length);
    if (used) *used = r == TELNET_INCOMPLETE ? 0 : length;
    return r;
}

// Successive requests get these names, then the last one again (which tells the server the
// list has ended), and then the cycle starts over.
void telnet_send_ttype(session *ses) {
    static const char *const names[3] = {"Varnel", "hardcopy", "unknown"};
    char versioned[64];
    str_format(versioned, sizeof versioned, "Varnel-%s", VERSION_TEXT);
    int pos = ses->last_term_type++;
    if (pos > 3) {
        ses->last_term_type = 0;
        pos = 3;
    }
    const char *name = pos < 3 ? names[pos] : versioned;
    unsigned char reply[80];
    int n = 0;
    reply[n++] = IAC;
    reply[n++] = SB;
    reply[n++] = TELOPT_TTYPE;
    reply[n++] = TTYPE_IS;
    for (const char *p = name; *p && n < 76; p++)
        reply[n++] = static_cast<unsigned char>(*p);
    reply[n++] = IAC;
    reply[n++] = SE;
    send_bytes(ses, reply, n);
}

// The height the server may fill: the terminal less the input line and the status line.
int window_height() {
    int h = LINES - 1 - (isstatus ? 1 : 0);
    return h < 0 ? 0 : h;
}

static void put_size_byte(unsigned char *buf, int &n, int v) {
    buf[n++] = static_cast<unsigned char>(v);
    if (buf[n - 1] == IAC) buf[n++] = IAC;
}

void telnet_send_naws(session *ses) {
    int w = COLS < 0 ? 0 : COLS;
    int h = window_height();
    unsigned char reply[16];
    int n = 0;
    reply[n++] = IAC;
    reply[n++] = SB;
    reply[n++] = TELOPT_NAWS;
    put_size_byte(reply, n, (w >> 8) & 0xFF);
    put_size_byte(reply, n, w & 0xFF);
    put_size_byte(reply, n, (h >> 8) & 0xFF);
    put_size_byte(reply, n, h & 0xFF);
    reply[n++] = IAC;
    reply[n++] = SE;
    send_bytes(ses, reply, n);
}

void telnet_resize_all() {
    for (session *s = sessionlist; s; s = s->next) {
        if (!s->naws) continue;
        if (s->issocket)
            telnet_send_naws(s);
        else
            pty_resize(s->socket, COLS, window_height());
    }
}

// Every 255 goes out twice, so a line of BUFFER_SIZE bytes and CR LF always fit twice over.
void telnet_write_line(const char *line, session *ses, bool nl) {
    char out[2 * BUFFER_SIZE + 2];
    int n = 0;
    for (const char *p = line; *p && n < 2 * MAX_TEXT; p++) {
        out[n++] = *p;
        if (static_cast<unsigned char>(*p) == IAC) out[n++] = static_cast<char>(IAC);
    }
    if (nl) {
        out[n++] = '\r';
        out[n++] = '\n';
    }
    // A failed write has been reported; the session ends when its next read sees the
    // connection gone, so one dead server never takes the others down with it.
    write_socket(ses, out, n);
}
