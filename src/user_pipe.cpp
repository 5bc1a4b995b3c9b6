// The pipe driver: reads lines from standard input and writes plain text, with ANSI
// colours only when standard output is a terminal, so scripts can drive the client.
#include "zorvek.h"

#include <termios.h>
#include <unistd.h>

bool screen_reader = false;

static char *input_pos = done_input;
static mbstate_t out_state;
// Whether the user's encoding has shift states; without them ASCII bytes are always
// themselves and need no conversion.
static bool stateful_encoding = true;

// On a terminal, a control character in the text could move the cursor, switch character
// sets or start an escape sequence, and so overwrite what is shown: only tab, line feed,
// bell and form feed get through. ESC is among those dropped: the colours of our own
// output are made here from colour codes and never come from the text. A file or a pipe
// gets every byte as it is.
static bool is_dropped(unsigned char c) {
    return tty && ((c < 0x20 && c != '\t' && c != '\n' && c != '\a' && c != '\f') || c == 0x7F);
}

static void illegal_bool(bool) {
    user_illegal();
}
static void illegal_file(FILE *) {
    user_illegal();
}
static void illegal_title(const char *, ...) {
    user_illegal();
}
static void no_draft(const char *, bool) {}

/*
 * A screen reader reads what is added to the terminal, so a prompt is written once: as an
 * unfinished line grows, only what was not written yet goes out, and its line end with the
 * rest once it is complete. Texts are compared without their colour codes. Anything else
 * written meanwhile starts on a line of its own.
 */
static std::string written_partial;

static std::string without_codes(const char *text) {
    std::string plain;
    for (const char *p = text; *p;) {
        int c;
        const char *q = p;
        if (*p == '~' && getcolor(&q, &c, true)) {
            p = q + 1;
            continue;
        }
        plain += *p++;
    }
    return plain;
}

// Writes `text` without the first `skip` characters of its colour-free form (whose colour
// codes still take effect).
static void write_after(const char *text, size_t skip) {
    if (!skip) {
        userpipe_textout(text);
        return;
    }
    std::string rest;
    size_t seen = 0;
    for (const char *p = text; *p;) {
        int c;
        const char *q = p;
        if (*p == '~' && getcolor(&q, &c, true)) {
            rest.append(p, static_cast<size_t>(q + 1 - p));
            p = q + 1;
            continue;
        }
        if (seen++ >= skip) rest += *p;
        p++;
    }
    userpipe_textout(rest.c_str());
}

static void reader_draft(const char *text, bool) {
    if (!text) return; // the line is about to be completed or replaced: keep what was written
    std::string plain = without_codes(text);
    if (plain.compare(0, written_partial.size(), written_partial) == 0) {
        write_after(text, written_partial.size());
    } else {
        userpipe_textout("\n");
        userpipe_textout(text);
    }
    written_partial = plain;
}

static void reader_textout(const char *text) {
    if (written_partial.empty()) {
        userpipe_textout(text);
        return;
    }
    std::string plain = without_codes(text);
    size_t skip =
        plain.compare(0, written_partial.size(), written_partial) == 0 ? written_partial.size() : 0;
    if (!skip) userpipe_textout("\n");
    write_after(text, skip);
    written_partial.clear();
}

// The terminal echoes what is typed; while a password is asked it must not.
static bool echo_off = false;

static void set_terminal_echo(bool on) {
    termios t;
    if (tcgetattr(STDIN_FILENO, &t)) return;
    if (on)
        t.c_lflag |= ECHO;
    else
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

static void reader_passwd(bool on) {
    if (!isatty(STDIN_FILENO) || on == echo_off) return;
    set_terminal_echo(!on);
    echo_off = on;
}

static void reader_done() {
    userpipe_flush();
    reader_passwd(false);
}

void userpipe_initdriver() {
    user_init = userpipe_init;
    user_pause = user_illegal;
    user_resume = user_illegal;
    user_textout = screen_reader ? reader_textout : userpipe_textout;
    user_textout_draft = screen_reader ? reader_draft : no_draft;
    user_process_kbd = userpipe_process_kbd;
    user_beep = userpipe_beep;
    user_done = screen_reader ? reader_done : user_noop;
    user_keypad = illegal_bool;
    user_retain = user_illegal;
    user_passwd = screen_reader ? reader_passwd : userpipe_passwd;
    user_condump = illegal_file;
    user_title = illegal_title;
    user_resize = userpipe_resize;
    user_show_status = user_illegal;
    user_mark_greeting = user_noop;
    ui_sep_input = false;
    ui_con_buffer = false;
    ui_keyboard = false;
    ui_own_output = false;
    ui_drafts = screen_reader;
    written_partial.clear();
}

void userpipe_init() {
    tty = isatty(STDOUT_FILENO);
    color = lastcolor = 7;
    input_pos = done_input;
    memset(&out_state, 0, sizeof out_state);
    stateful_encoding = mbtowc(nullptr, nullptr, 0) != 0;
}

bool userpipe_process_kbd(session *, wchar_t ch) {
    switch (ch) {
    case 8:
        if (input_pos > done_input) input_pos--;
        return false;
    case 10:
        *input_pos = '\0';
        input_pos = done_input;
        return true;
    case 0: return false;
    default: break;
    }
    // Keep room for the longest UTF-8 character and the NUL.
    if (input_pos - done_input < BUFFER_SIZE - 8) {
        wchar_t one[2] = {ch, 0};
        int room = static_cast<int>(done_input + BUFFER_SIZE - input_pos);
        input_pos += wc_to_utf8(input_pos, one, 1, room);
    }
    return false;
}

// Worst case of one piece of output: an ANSI colour sequence, or one multibyte character.
static constexpr int MAX_PIECE = 32;

// Output is gathered here and written when the buffer fills or the program is about to
// wait, exit or hand standard output to another program (userpipe_flush): one write per
// burst of lines instead of one per line.
static char obuf[65536];
static size_t olen = 0;

void userpipe_flush() {
    if (olen) {
        size_t n = olen;
        olen = 0;
        write_stdout(obuf, n);
    }
}

// Where a run of plain ASCII ends for a file or a pipe: at the next line end or tilde, found
// by the library many bytes at a time and kept while the text before them is written, and
// then checked for bytes above ASCII without an early exit. 0 when a byte above ASCII is
// there: the byte loop finds it.
namespace {
struct run_finder {
    const char *nl = nullptr, *tilde = nullptr;

    size_t ascii_run(const char *txt, size_t room) {
        if (!nl || nl < txt) nl = strchrnul(txt, '\n');
        if (!tilde || tilde < txt) tilde = strchrnul(txt, '~');
        size_t run = std::min(static_cast<size_t>(std::min(nl, tilde) - txt), room);
        unsigned high = 0;
        for (size_t i = 0; i < run; i++)
            high |= static_cast<unsigned char>(txt[i]) & 0x80u;
        return high ? 0 : run;
    }
};
} // namespace

// Most texts for a file or a pipe are plain ASCII: after one look at all their bytes they go
// out in the stretches between colour codes, which are followed and dropped as the byte loop
// below does it. Within a stretch the colour stays, so a line end in it makes that colour the
// last line's.
static bool copy_plain(const char *txt) {
    if (tty || (stateful_encoding && !mbsinit(&out_state))) return false;
    size_t len = strlen(txt);
    if (len > sizeof obuf - MAX_PIECE) return false;
    unsigned high = 0;
    for (size_t i = 0; i < len; i++)
        high |= static_cast<unsigned char>(txt[i]) & 0x80u;
    if (high) return false;
    if (sizeof obuf - olen <= len) userpipe_flush();
    char *out = obuf + olen;
    for (const char *p = txt;;) {
        const char *tilde = strchrnul(p, '~');
        size_t n = static_cast<size_t>(tilde - p);
        memcpy(out, p, n);
        out += n;
        if (memchr(p, '\n', n)) lastcolor = color;
        if (!*tilde) break;
        const char *q = tilde;
        if (getcolor(&q, &color, true)) {
            if (color == -1) color = lastcolor;
            p = q + 1;
        } else {
            *out++ = '~';
            p = tilde + 1;
        }
    }
    olen = static_cast<size_t>(out - obuf);
    return true;
}

void userpipe_textout(const char *txt) {
    if (copy_plain(txt)) return;
    run_finder runs;
    while (*txt) {
        if (sizeof obuf - olen <= static_cast<size_t>(MAX_PIECE)) userpipe_flush();
        char *out = obuf + olen;
        unsigned char c = static_cast<unsigned char>(*txt);
        if (c == '\n') {
            lastcolor = color;
            *out++ = '\n';
            txt++;
        } else if (c == '~') {
            const char *p = txt;
            if (getcolor(&p, &color, true)) {
                if (color == -1) color = lastcolor;
                if (tty && !screen_reader) {
                    // a 16-colour sequence always fits in MAX_PIECE; a wider one may not
                    size_t room = sgr_room(color);
                    if (room > static_cast<size_t>(MAX_PIECE) && sizeof obuf - olen <= room) {
                        userpipe_flush();
                        out = obuf + olen;
                    }
                    out = ansicolor(out, color);
                }
                txt = p + 1;
            } else {
                *out++ = '~';
                txt++;
            }
        } else if (is_dropped(c)) {
            txt++;
        } else if (c < 0x80 && (!stateful_encoding || mbsinit(&out_state))) {
            // Plain ASCII in the initial shift state is the same in every locale: copy the
            // whole run up to the next line end, colour code or other character at once.
            size_t room = sizeof obuf - olen - 1;
            size_t run = tty ? 1 : std::max<size_t>(runs.ascii_run(txt, room), 1);
            while (run < room) {
                unsigned char n = static_cast<unsigned char>(txt[run]);
                if (!n || n == '\n' || n == '~' || n >= 0x80 || is_dropped(n)) break;
                run++;
            }
            memcpy(out, txt, run);
            out += run;
            txt += run;
        } else if (!one_utf8_to_mb(&out, &txt, &out_state)) {
            break;
        }
        olen = static_cast<size_t>(out - obuf);
    }
}

void userpipe_beep() {
    userpipe_textout("\007");
}

void userpipe_passwd(bool) {}

void userpipe_resize() {
    need_resize = false;
}
