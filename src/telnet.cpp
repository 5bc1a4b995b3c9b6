// The client side of the telnet protocol: every command the server sends is answered here
// (option negotiation, terminal types, window sizes, and the extensions a user switches on:
// CHARSET, GMCP, MSDP, MTTS), prompt marks and the start of MCCP compression are reported to
// the reader, and outgoing text is escaped.
#include "zorvek.h"

#include <strings.h>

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
    TELOPT_CHARSET = 42,
};
enum : unsigned char { TTYPE_IS = 0, TTYPE_SEND = 1 };
enum : unsigned char {
    CHARSET_REQUEST = 1,
    CHARSET_ACCEPTED = 2,
    CHARSET_REJECTED = 3,
    CHARSET_TTABLE_IS = 4,
    CHARSET_TTABLE_REJECTED = 5,
};
// A CHARSET request that offers translation tables starts with this and a version byte.
constexpr char TTABLE_MARK[] = "[TTABLE]";
constexpr size_t TTABLE_MARK_LEN = sizeof TTABLE_MARK - 1;
} // namespace

// A subnegotiation payload longer than this is taken for a server that never ends it.
static constexpr int MAX_SUBNEG = 65;
// A compression offer is honoured only this soon after the session started.
static constexpr time_t MCCP_OFFER_WINDOW = 60;
// GMCP and MSDP carry room and item lists of several kilobytes; this is far above what any
// game sends, and still keeps a server that never ends its message from growing us without
// bound. A character set request is a list of names.
static constexpr size_t MAX_OUT_OF_BAND = 65536;
static constexpr size_t MAX_CHARSET_REQUEST = 1024;

static out_of_band_handlers handlers;

void set_out_of_band_handlers(const out_of_band_handlers &h) {
    handlers = h;
}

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

// GMCP and MSDP, when switched on: the server offers, we agree. Unlike the options above they
// are answered only when the state changes, so that a server that answers every answer
// cannot start an endless exchange. True when the command was taken.
static bool answer_out_of_band(unsigned char cmd, unsigned char opt, session *ses) {
    bool *agreed;
    if (opt == TELOPT_GMCP && ses->ext.gmcp)
        agreed = &ses->ext.gmcp_agreed;
    else if (opt == TELOPT_MSDP && ses->ext.msdp)
        agreed = &ses->ext.msdp_agreed;
    else
        return false;
    if (cmd == WILL && !*agreed) {
        *agreed = true;
        send_command(ses, DO, opt);
        if (opt == TELOPT_GMCP && handlers.gmcp_agreed) handlers.gmcp_agreed(ses);
    } else if (cmd == WONT && *agreed) {
        *agreed = false;
        send_command(ses, DONT, opt);
    } else if (cmd == DO || cmd == DONT) {
        send_command(ses, WONT, opt); // we never speak first
    }
    return true;
}

// CHARSET, when switched on, is agreed in either direction: we are the side that chooses.
static bool answer_charset(unsigned char cmd, unsigned char opt, session *ses) {
    if (opt != TELOPT_CHARSET || !ses->ext.charset || (cmd != WILL && cmd != DO)) return false;
    send_command(ses, cmd == WILL ? DO : WILL, opt);
    return true;
}

void telnet_send_subnegotiation(session *ses, unsigned char option, const char *data, size_t len) {
    std::string out;
    out.reserve(len + 8);
    out += static_cast<char>(IAC);
    out += static_cast<char>(SB);
    out += static_cast<char>(option);
    for (size_t i = 0; i < len; i++) {
        out += data[i];
        if (static_cast<unsigned char>(data[i]) == IAC) out += static_cast<char>(IAC);
    }
    out += static_cast<char>(IAC);
    out += static_cast<char>(SE);
    write_socket(ses, out.data(), static_cast<int>(out.size()));
}

// ---- CHARSET ----

static bool is_utf8_name(const std::string &name) {
    return !strcasecmp(name.c_str(), "UTF-8") || !strcasecmp(name.c_str(), "UTF8");
}

static bool can_convert(const std::string &name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    charset_conv conv;
    if (!new_conv(&conv, name.c_str(), 0)) return false;
    cleanup_conv(&conv);
    return true;
}

static void use_charset(session *ses, const std::string &name) {
    // The converter keeps a pointer to its name, so it is made for the copy the session keeps.
    char *copy = mystrdup(is_utf8_name(name) ? "UTF-8" : name.c_str());
    charset_conv conv;
    if (!new_conv(&conv, copy, 0)) {
        free(copy);
        return;
    }
    cleanup_conv(&ses->c_io);
    ses->c_io = conv;
    free(ses->charset);
    ses->charset = copy;
    zorvek_printf(ses, "#CHARSET: the server and the client now use %s.", ses->charset);
}

// A REQUEST names the sets the server can send, after a separator byte of its choosing (and,
// when it also offers translation tables, after "[TTABLE]" and a version byte: we never ask
// for a table). UTF-8 wins wherever it stands in the list; otherwise the first set we can
// convert. A translation table itself is refused.
static void charset_subnegotiation(session *ses, const std::string &p) {
    if (p.empty()) return;
    const unsigned char code = static_cast<unsigned char>(p[0]);
    if (code == CHARSET_TTABLE_IS) {
        const char reply[1] = {static_cast<char>(CHARSET_TTABLE_REJECTED)};
        telnet_send_subnegotiation(ses, TELOPT_CHARSET, reply, 1);
        return;
    }
    if (code != CHARSET_REQUEST) return;
    size_t at = 1;
    if (!p.compare(1, TTABLE_MARK_LEN, TTABLE_MARK)) at += TTABLE_MARK_LEN + 1;
    std::vector<std::string> names;
    if (at < p.size()) {
        char sep = p[at++];
        while (at <= p.size()) {
            size_t end = p.find(sep, at);
            if (end == std::string::npos) end = p.size();
            if (end > at) names.push_back(p.substr(at, end - at));
            at = end + 1;
        }
    }
    const std::string *chosen = nullptr;
    for (const std::string &n : names)
        if (is_utf8_name(n)) {
            chosen = &n;
            break;
        }
    for (size_t i = 0; !chosen && i < names.size(); i++)
        if (can_convert(names[i])) chosen = &names[i];
    if (!chosen) {
        const char reply[1] = {static_cast<char>(CHARSET_REJECTED)};
        telnet_send_subnegotiation(ses, TELOPT_CHARSET, reply, 1);
        return;
    }
    std::string reply(1, static_cast<char>(CHARSET_ACCEPTED));
    reply += *chosen;
    telnet_send_subnegotiation(ses, TELOPT_CHARSET, reply.data(), reply.size());
    use_charset(ses, *chosen);
}

// ---- long subnegotiations ----

// How long a subnegotiation of `opt` may be in this session; 0 when the option is not one of
// the extensions switched on, and the ordinary short rule applies.
static size_t payload_limit(const session *ses, unsigned char opt) {
    if ((opt == TELOPT_GMCP && ses->ext.gmcp) || (opt == TELOPT_MSDP && ses->ext.msdp))
        return MAX_OUT_OF_BAND;
    if (opt == TELOPT_CHARSET && ses->ext.charset) return MAX_CHARSET_REQUEST;
    return 0;
}

static const char *option_label(int opt) {
    return opt == TELOPT_GMCP ? "GMCP" : opt == TELOPT_MSDP ? "MSDP" : "CHARSET";
}

static void hand_on(session *ses, int opt, const std::string &payload) {
    if (opt == TELOPT_CHARSET) {
        charset_subnegotiation(ses, payload);
        return;
    }
    auto handler = opt == TELOPT_GMCP ? handlers.gmcp_message : handlers.msdp_message;
    if (handler && !payload.empty()) handler(ses, payload.data(), payload.size());
}

/*
 * The subnegotiations of the extensions a user switched on may be far longer than one read,
 * so unlike every other command they are not handed back whole: their bytes are collected in
 * the session as they come, across reads (and across the inflated pieces of an MCCP stream),
 * and the finished payload is handed on at its IAC SE. The state is the option being collected
 * and whether the last byte was an IAC; `telnet_collecting` lets the reader feed the start
 * of its next read here. A payload over the option's limit is reported once and skipped up
 * to its IAC SE, so that what follows it is read as usual.
 */
static int collect(const unsigned char *data, int nb, session *ses) {
    telnet_extensions &x = ses->ext;
    const size_t limit = x.sb_option == TELOPT_CHARSET ? MAX_CHARSET_REQUEST : MAX_OUT_OF_BAND;
    int i = 0;
    while (i < nb) {
        unsigned char c = data[i++];
        if (x.sb_iac) {
            x.sb_iac = false;
            if (c == SE) {
                int opt = x.sb_option;
                bool dropped = x.sb_dropped;
                x.sb_option = -1;
                x.sb_dropped = false;
                if (!dropped) hand_on(ses, opt, x.sb_payload);
                x.sb_payload.clear();
                return i;
            }
        } else if (c == IAC) {
            x.sb_iac = true;
            continue;
        }
        if (x.sb_dropped) continue;
        if (x.sb_payload.size() == limit) {
            zorvek_eprintf(ses, "#%s data of more than %d bytes dropped.",
                           option_label(x.sb_option), static_cast<int>(limit));
            x.sb_dropped = true;
            x.sb_payload.clear();
            continue;
        }
        x.sb_payload += static_cast<char>(c);
    }
    return i;
}

int telnet_collecting(const char *data, int nb, session *ses) {
    if (ses->ext.sb_option < 0) return 0;
    return collect(reinterpret_cast<const unsigned char *>(data), nb, ses);
}

// IAC SB payload IAC SE. Inside the payload IAC x stands for x (normally IAC IAC for 255).
// The payload is bounded: a server that never sends IAC SE must not make us keep its data
// back forever, so after MAX_SUBNEG bytes only IAC SB is taken and the rest reads as text.
// `used` gets the length of the whole sequence, which escapes make longer than its payload.
static int subnegotiation(const unsigned char *data, int nb, session *ses, int &used) {
    if (payload_limit(ses, data[2])) {
        ses->ext.sb_option = data[2];
        ses->ext.sb_iac = false;
        ses->ext.sb_dropped = false;
        ses->ext.sb_payload.clear();
        used = 3 + collect(data + 3, nb - 3, ses);
        return used;
    }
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
        if (!answer_out_of_band(data[1], data[2], ses) && !answer_charset(data[1], data[2], ses))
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

// The terminal type as MTTS has it: TERM in capitals.
static void mtts_terminal(char *out, size_t size) {
    const char *term = getenv("TERM");
    if (!term || !*term) term = "ANSI";
    size_t n = str_copy(out, term, size);
    for (size_t i = 0; i < n && i < size - 1; i++)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
}

// What MTTS says this session can do: ANSI colours (or a screen reader), UTF-8 when the
// session speaks it, TLS when it is encrypted. 256 and 24-bit colours are not claimed: the screen
// shows neither.
static int mtts_bits(const session *ses) {
    // A screen reader wants no colours but the fact that it is one (64).
    int bits = screen_reader ? 64 : 1;
    if (ses->c_io.mode == CM_UTF8) bits |= 4;
    if (ses->ssl) bits |= 2048;
    // 256 colours (8), and 24-bit ones (256) on top; a screen reader keeps wanting none
    if (!screen_reader && color_depth != DEPTH_16) bits |= 8;
    if (!screen_reader && color_depth == DEPTH_TRUE) bits |= 256;
    return bits;
}

// Successive requests get these names, then the last one again (which tells the server the
// list has ended), and then the cycle starts over. With MTTS on the names are the client, the
// terminal type and "MTTS n".
void telnet_send_ttype(session *ses) {
    static const char *const names[3] = {"Varnel", "hardcopy", "unknown"};
    char versioned[64], terminal[64];
    if (ses->ext.mtts)
        str_format(versioned, sizeof versioned, "MTTS %d", mtts_bits(ses));
    else
        str_format(versioned, sizeof versioned, "Varnel-%s", VERSION_TEXT);
    int pos = ses->last_term_type++;
    if (pos > 3) {
        ses->last_term_type = 0;
        pos = 3;
    }
    const char *name = pos < 3 ? names[pos] : versioned;
    if (ses->ext.mtts && pos == 1) {
        mtts_terminal(terminal, sizeof terminal);
        name = terminal;
    } else if (ses->ext.mtts && pos == 2) {
        name = versioned;
    }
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

// ---- #telnet ----

// A switch takes effect at the server's next offer, which games make when a player connects:
// switching one on in a start-up file, before #session, is what makes it work. Switching GMCP
// or MSDP off in a session that agreed to them tells the server to stop.
void telnet_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], state[BUFFER_SIZE];
    arg = get_arg(arg, name, false, ses);
    get_arg(arg, state, true, ses);
    if (!*name) {
        zorvek_printf(ses, "#Telnet extensions:");
        for (const telnet_switch &e : TELNET_SWITCHES)
            zorvek_printf(ses, "%-8s %s", e.name, ses->ext.*e.flag ? "on" : "off");
        return;
    }
    const telnet_switch *found = nullptr;
    for (const telnet_switch &e : TELNET_SWITCHES)
        if (!strcasecmp(name, e.name)) found = &e;
    if (!found) {
        zorvek_eprintf(ses, "#Telnet: no extension {%s} (charset, gmcp, msdp or mtts).", name);
        return;
    }
    bool &flag = ses->ext.*found->flag;
    if (*state && strcasecmp(state, "on") && strcasecmp(state, "off")) {
        zorvek_eprintf(ses, "#Telnet: {%s} is not on or off.", state);
        return;
    }
    if (*state) {
        flag = !strcasecmp(state, "on");
        bool *agreed = found->flag == &telnet_extensions::gmcp   ? &ses->ext.gmcp_agreed
                       : found->flag == &telnet_extensions::msdp ? &ses->ext.msdp_agreed
                                                                 : nullptr;
        if (!flag && agreed && *agreed) {
            *agreed = false;
            send_command(ses, DONT,
                         found->flag == &telnet_extensions::gmcp ? TELOPT_GMCP : TELOPT_MSDP);
        }
    }
    zorvek_printf(ses, "#Telnet %s is %s.", found->name, flag ? "on" : "off");
}
