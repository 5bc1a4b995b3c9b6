// The full-screen terminal driver: a scroll region for the output backed by a scrollback of
// 32768 lines, drafts for prompts, an input line with its editor and an optional status line.
// Everything drawn goes through one terminal buffer that is written out in bulk.
#include "zorvek.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

bool margins = false;
int marginl = 0, marginr = 0;

// ---- limits and colours ----

// Lines kept in the scrollback ring (a power of two, so a line number masks to its slot).
static constexpr long CONSOLE_LENGTH = 32768;
// The terminal buffer; one byte stays free so it never holds more than 32767 bytes.
static constexpr size_t TERM_BUF_SIZE = 32768;
// Cells of the input line: the buffer less the terminating NUL.
static constexpr int MAX_CELLS = BUFFER_SIZE - 1;
// The second cell of a double-width character.
static constexpr wchar_t FILLER = 0xFFFF;
// Background colours (ANSI numbers) of the input line and of its margin zone; the status line
// has the output's plain colours.
static constexpr int INPUT_BG = 4;
static constexpr int MARGIN_BG = 1;
// Room one piece of output may take in a buffer: a colour code or SGR sequence, or a character.
static constexpr size_t PIECE = 32;
// The scroll position that matches no line, forcing the next b_scroll to redraw everything.
static constexpr long FORCE_REDRAW = -666;

// ---- terminal state ----

static int term_width;    // the width the scrollback is wrapped for
static int scr_len;       // rows of the output area
static int scr_curs;      // cursor column (0-based) in the input line
static bool xterm;        // the window title may be set
static bool putty;        // erase-line sequences are avoided on the input line
static bool ascii_direct; // printable ASCII goes to the terminal as it is
static bool initialized;  // usertty_init ran and usertty_done did not yet
static bool raw_mode;     // old_tattr holds settings to restore
static struct termios old_tattr;
static mbstate_t outstate;

// The window size that the sessions which asked for one were last told: the width and the
// rows of the output area.
static int told_cols, told_rows;

static char term_buf[TERM_BUF_SIZE];
static size_t tlen;
// Lines came while looking back with the live pane on: the pane is drawn at the next flush.
static bool pane_dirty;

/*
 * Output is drawn at the end of the output area, while the user's cursor belongs to the input
 * line. Going there and back for every line would cost a cursor restore, a move and a save per
 * line, so it is paid once per batch instead: after output the cursor stays where the next
 * output goes (at_output), and the first write of anything else, or the flush before the main
 * loop waits, saves that position and takes the cursor to the input line. While the cursor is
 * at the output, out_sgr is the colour in force there and a colour goes out only when it
 * changes; a restore brings back the colour saved with the position, which is taken as unknown.
 * out_row is the row of the output cursor and saved_row that of the saved position (0 while
 * not known): a line end on the bottom row of the output area scrolls, and the terminal
 * erases the row it brings in as an erase-line would, so that erase is not sent again.
 * Automatic margins are on while output is drawn (out_wrap), and off otherwise: the output is
 * broken at the right edge by us, so they never wrap a line, and a terminal may take a run of
 * text far faster with them on (tmux writes cell by cell without them). A zero-width
 * character after the last column turns them off and puts the cursor in that column, where it
 * stands without them, so the mark lands where it always did; the next line end turns them on.
 */
static bool at_output;
static bool drawing_output; // the writes being made are output: they leave the cursor there
static color_t out_sgr;
static int out_row, saved_row;
static bool out_wrap;
static constexpr color_t SGR_UNKNOWN = INT_MIN;
static constexpr color_t SGR_PLAIN = INT_MIN + 1; // "\033[0m": no colour of ours
// The colour a line end erases the new line in: grey on black, the SGR sequence of colour 7.
static constexpr int LINE_END_SGR = 7;

static void leave_output();

// Marks the writes of its lifetime as output.
struct output_scope {
    output_scope() { drawing_output = true; }
    ~output_scope() { drawing_output = false; }
    output_scope(const output_scope &) = delete;
    output_scope &operator=(const output_scope &) = delete;
};

// ---- scrollback ----

/*
 * The scrollback ring: line n lives in slot n mod CONSOLE_LENGTH. Lines b_first..b_current-1
 * are stored strings; b_current is the line being built in out_line. b_bottom is the highest
 * line number reached: after a draft was taken back, the slots b_current..b_bottom-1 still hold
 * the old draft lines, which count as empty and are replaced by the next lines stored there.
 * b_screenb is the line shown in the bottom output row, b_bottom while the view follows the
 * output. A stored line starts with the colour code in force at its start; a line broken at the
 * right edge ends with a carriage return, meaning that it continues on the next line. A literal
 * '~' is stored followed by the current colour code, so that it never reads as a colour code
 * when the line is parsed again (redraws, re-wrapping, dumps).
 */
static char *b_output[CONSOLE_LENGTH];
static long b_first, b_current, b_last, b_bottom, b_screenb, b_greeting;

static char out_line[BUFFER_SIZE];
static int o_len, o_pos;
static color_t o_oldcolor, o_prevcolor, o_lastprevcolor;

static char b_draft[BUFFER_SIZE];
static int o_draftlen;
static bool o_strongdraft;

static color_t dump_color;

// ---- input line ----

/*
 * The input line is an array of cells, one per character: a double-width character takes its
 * own cell and a filler cell after it, so both halves are a column each. A zero-width character
 * (a combining mark, a zero-width space or joiner, a variation selector) has a cell but no
 * column: the terminal puts it over the character before it, as in the output area. Every
 * other character is drawn in exactly one column (an unprintable one as '?'). Positions (k_pos,
 * k_scrl) are cells; screen columns are counted from them. k_scrl is the first cell shown; a
 * '<' at the left edge and a '>' at the right edge show that the line goes on.
 */
static wchar_t line_a[BUFFER_SIZE], line_b[BUFFER_SIZE];
static wchar_t *k_input = line_a, *tk_input = line_b;
static int k_len, k_pos, k_scrl;
static int tk_len, tk_pos, tk_scrl;
static wchar_t kh_input[BUFFER_SIZE];
static int kh_len;
static wchar_t yank_buffer[BUFFER_SIZE];
static int y_len;
static bool in_getpassword;
static bool retaining;

enum kbd_state { TS_NORMAL, TS_ESC, TS_ESC_S, TS_ESC_S_S, TS_ESC_O, TS_ESC_S_G };
static kbd_state state = TS_NORMAL;
static bool escesc;
static constexpr int MAX_PARAMS = 10;
// Sequence parameters stop growing here: a run of digits typed in error cannot overflow.
static constexpr int MAX_PARAM_VALUE = 1000000;
static int val[MAX_PARAMS];
static int nval;

// ---- the terminal buffer ----

static void term_commit() {
    if (!tlen) return;
    size_t n = tlen;
    tlen = 0;
    write_stdout(term_buf, n);
}

// Makes room for `n` more bytes, writing out what is there when it would not fit.
static char *term_room(size_t n) {
    if (at_output && !drawing_output) leave_output();
    if (tlen + n > TERM_BUF_SIZE - 1) term_commit();
    return term_buf + tlen;
}

static void tput(const char *s, size_t n) {
    if (at_output && !drawing_output) leave_output();
    while (n) {
        size_t room = TERM_BUF_SIZE - 1 - tlen;
        if (!room) {
            term_commit();
            continue;
        }
        size_t k = n < room ? n : room;
        memcpy(term_buf + tlen, s, k);
        tlen += k;
        s += k;
        n -= k;
    }
}

static void tputs(const char *s) {
    tput(s, strlen(s));
}

static void tprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void tprintf(const char *fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    size_t n = str_vformat(buf, sizeof buf, fmt, ap);
    va_end(ap);
    tput(buf, n < sizeof buf ? n : sizeof buf - 1);
}

static void tspaces(int n) {
    for (; n > 0; n--)
        tput(" ", 1);
}

static char *put_number(char *d, unsigned v) {
    char digits[12];
    int n = 0;
    do
        digits[n++] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    while (n)
        *d++ = digits[--n];
    return d;
}

// The cursor to a row and column (1-based), without the cost of a format per line.
static void put_goto(int row, int col) {
    char *p = term_room(PIECE);
    char *d = p;
    *d++ = '\033';
    *d++ = '[';
    d = put_number(d, static_cast<unsigned>(row));
    *d++ = ';';
    d = put_number(d, static_cast<unsigned>(col));
    *d++ = 'f';
    tlen += static_cast<size_t>(d - p);
}

// The colour code of c as the colour module writes it ("~7~", "~1:4~", "~1:4:2~"), made
// here without a format since it is written for every colour change of the output.
static int color_code(char *d, color_t c) {
    if (color_is_extended(c)) return setcolor(d, c);
    char *p = d;
    *p++ = '~';
    if (c < 0) {
        *p++ = '-';
        *p++ = '1';
    } else if (c < 16) {
        p = put_number(p, static_cast<unsigned>(c));
    } else {
        p = put_number(p, static_cast<unsigned>(c & 0xF));
        *p++ = ':';
        p = put_number(p, static_cast<unsigned>((c >> 4) & 0xF));
        if (c >= 256) {
            *p++ = ':';
            p = put_number(p, static_cast<unsigned>(c >> 8));
        }
    }
    *p++ = '~';
    *p = '\0';
    return static_cast<int>(p - d);
}

// The terminal's own colours (#termcolors): black backgrounds are its default background, and
// the default light grey on black is its default foreground on it, so light-themed terminals
// show the output in their own colours.
static bool termcolors;

static const char *plain_sgr() {
    return termcolors ? "\033[0;39;49m" : "\033[0;37;40m";
}
static const char *input_sgr() {
    return termcolors ? "\033[0;39;49m" : "\033[0;37;44m";
}
static const char *input_bg() {
    return termcolors ? "\033[49m" : "\033[44m";
}

static char *term_color(char *s, color_t c) {
    if (!termcolors || (c >> 4) & 0xF) return ansicolor(s, c);
    char *e = ansicolor(s, c);
    // ansicolor wrote "...;3F;40..." for a black background: the 0 becomes 9 (default), and
    // light grey's 7 too.
    char *bg = s + 3 + ((c & 8) ? 2 : 0) + 3;
    bg[2] = '9';
    if ((c & 0xF) == 7) bg[-1] = '9';
    return e;
}

static void put_sgr(color_t c) {
    char *p = term_room(sgr_room(c));
    tlen = static_cast<size_t>(term_color(p, c) - term_buf);
}

// ---- the cursor between output and input ----

static void put_out_sgr(color_t c) {
    if (c == out_sgr) return;
    put_sgr(c);
    out_sgr = c;
}

static void enter_output() {
    if (at_output) return;
    tput("\0338\033[?7h", 7);
    at_output = true;
    out_wrap = true;
    out_sgr = SGR_UNKNOWN;
    out_row = saved_row;
}

// Before a zero-width character past the last column of the output.
static void edge_nowrap() {
    if (!out_wrap) return;
    tput("\033[?7l\r", 6);
    if (COLS > 1) tprintf("\033[%dC", COLS - 1);
    out_wrap = false;
}

// The output position is saved where the cursor stands at `row`.
static void save_output(int row) {
    tput("\0337", 2);
    saved_row = row;
}

static void leave_output() {
    at_output = false;
    if (out_wrap) tput("\033[?7l", 5);
    save_output(out_row);
    put_goto(scr_len + 1, scr_curs + 1);
}

static void draw_pane(bool divider);

void usertty_flush() {
    // Lines that came while looking back reach the live pane once per batch, not per line.
    if (pane_dirty) draw_pane(false);
    if (at_output) leave_output();
    term_commit();
}

// One character in the terminal's encoding, or its one-byte look-alike where it has none.
static void put_wc(wchar_t c) {
    if (ascii_direct && c >= 0x20 && c < 0x7F) {
        char b = static_cast<char>(c);
        tput(&b, 1);
        return;
    }
    wchar_t s[2] = {c, 0};
    char *p = term_room(PIECE);
    tlen += static_cast<size_t>(wc_to_mb(p, s, 1, &outstate));
}

// Whether the locale writes a character at all (it may still have no idea of its width).
static bool representable(wchar_t c) {
    char b[MB_LEN_MAX];
    mbstate_t st{};
    return wcrtomb(b, c, &st) != static_cast<size_t>(-1);
}

// A character that the terminal puts over the one before it (a combining mark, a zero-width
// space or joiner, a variation selector): it takes no column of the input line, as it takes
// none in the output area. Below U+0300 there is none, which spares the lookup for most text.
static bool zero_width(wchar_t c) {
    if (c < 0x300 || c == FILLER) return false;
    return wcwidth(c) == 0 && representable(c);
}

// Draws a character of the input line: one column, or none for a zero-width character.
static void put_input_char(wchar_t c) {
    int w = wcwidth(c);
    if (w >= 1 || zero_width(c)) {
        put_wc(c);
    } else if (w == 0 && representable(c)) {
        // Zero-width by the locale yet counted as a column: it is kept apart from its
        // neighbour so that the column stays.
        tput(" ", 1);
        put_wc(c);
    } else if (w < 0 && (c < 0xA0 || representable(c))) {
        tput("?", 1);
    } else {
        char b = translit(c);
        tput(&b, 1);
    }
}

// UTF-8 text with colour codes as SGR sequences; carriage returns are left out.
static void draw_out(const char *line) {
    color_t c = 7;
    for (const char *p = line; *p;) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b == '~') {
            const char *q = p;
            if (getcolor(&q, &c, true)) {
                if (c == -1) c = 7;
                put_sgr(c);
                p = q + 1;
                continue;
            }
        }
        if (b == '\r') {
            p++;
            continue;
        }
        if (b < 0x80 && ascii_direct) {
            tput(p++, 1);
            continue;
        }
        wchar_t wc[2];
        int used = utf8_to_wc(wc, p, 1);
        if (used <= 0) break;
        p += used;
        if (wc[0]) put_wc(wc[0]);
    }
}

// ---- sizes and modes ----

static void term_getsize() {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) || !ws.ws_row || !ws.ws_col) {
        LINES = 25;
        COLS = 80;
        return;
    }
    // Below this nothing sensible can be drawn; the frame keeps at least one output row.
    LINES = ws.ws_row < 3 ? 3 : ws.ws_row;
    COLS = ws.ws_col < 8 ? 8 : ws.ws_col;
}

static void term_raw() {
    if (!raw_mode) return;
    struct termios t = old_tattr;
    t.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // ISIG stays on: the interrupt and suspend keys still raise their signals.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

static void term_init() {
    if (!isatty(STDIN_FILENO)) {
        tty = false;
        fputs("Warning! isatty() reports stdin is not a terminal.\n", stderr);
        return;
    }
    tty = true;
    if (tcgetattr(STDIN_FILENO, &old_tattr)) return;
    raw_mode = true;
    term_raw();
}

static void term_restore() {
    term_commit();
    tcdrain(STDOUT_FILENO);
    if (raw_mode) tcsetattr(STDIN_FILENO, TCSADRAIN, &old_tattr);
}

// The sequence that gives the terminal back in its ordinary state.
static void put_reset() {
    tprintf("\033[1;%dr\033[%d;1f\033[?25h\033[?7h%s", LINES, LINES, plain_sgr());
}

static void usertty_drawscreen() {
    need_resize = false;
    scr_len = LINES - 1 - (isstatus ? 1 : 0);
    // Setting the scroll region takes the cursor home.
    tprintf("%s\033[2J%s\033[1;%dr", plain_sgr(), plain_sgr(), scr_len);
    save_output(1);
    tprintf("\033[%d;1f%s", scr_len + 1, input_sgr());
    if (putty)
        tspaces(COLS);
    else
        tputs("\033[2K");
    if (isstatus) tprintf("\033[%d;f%s\033[2K", LINES, termcolors ? "\033[39;49m" : "\033[37;40m");
}

// ---- colours ----

// Text whose foreground equals its background would be invisible: keep the background and
// write in white or black on it instead (attributes dropped).
static color_t visible_color(color_t c) {
    if (color_is_extended(c)) return visible_extended(c);
    int fg = static_cast<int>(c & 0xF), bg = static_cast<int>((c >> 4) & 0xF);
    if (fg == (bg & 7)) return (bg << 4) | ((fg & 7) == 0 ? 7 : 0);
    return c;
}

// ---- the scrollback ----

static bool at_bottom() {
    return b_screenb == b_bottom;
}

static char *&slot(long n) {
    return b_output[n & (CONSOLE_LENGTH - 1)];
}

static void drop_oldest() {
    free(slot(b_first));
    slot(b_first) = nullptr;
    b_first++;
}

static void b_addline() {
    out_line[o_len] = '\0';
    char *copy;
    // Out of memory: the oldest lines make room until there is nothing left to give up.
    while (!(copy = static_cast<char *>(malloc(static_cast<size_t>(o_len) + 1)))) {
        if (b_first >= b_current) syserr("Out of memory");
        drop_oldest();
    }
    memcpy(copy, out_line, static_cast<size_t>(o_len) + 1);
    if (b_current - b_first >= CONSOLE_LENGTH) drop_oldest();
    char *&s = slot(b_current);
    free(s);
    s = copy;
    o_pos = 0;
    o_oldcolor = color;
    o_len = color_code(out_line, color);
    b_current++;
    if (b_current > b_bottom) {
        bool follow = at_bottom();
        b_bottom = b_current;
        if (follow) {
            b_screenb = b_current;
            put_out_sgr(color);
        }
    }
}

static void end_line() {
    if (at_bottom()) {
        put_out_sgr(LINE_END_SGR);
        if (out_row == scr_len) {
            tputs("\r\n");
        } else {
            tputs("\r\n\033[2K");
            if (out_row) out_row++;
        }
        if (!out_wrap) {
            tputs("\033[?7h");
            out_wrap = true;
        }
    }
    b_addline();
}

static void soft_wrap() {
    out_line[o_len++] = '\r';
    end_line();
}

static void print_char(wchar_t wc) {
    if (wc == FILLER) return;
    int w = wc >= 0x20 && wc < 0x7F ? 1 : wcwidth(wc);
    if (w < 0) w = 0;
    if (o_pos + w > COLS && o_pos > 0) soft_wrap();
    // A screen line with very many colour changes could outgrow out_line: it is broken
    // early, on the screen as in the scrollback, so that both stay alike.
    if (static_cast<size_t>(o_len) + 3 * PIECE > sizeof out_line && o_pos > 0) soft_wrap();
    if (color != o_oldcolor) {
        o_len += color_code(out_line + o_len, color);
        if (at_bottom()) put_out_sgr(color);
        o_oldcolor = color;
    }
    if (at_bottom()) {
        if (w == 0 && o_pos >= COLS) edge_nowrap();
        put_wc(wc);
    }
    o_len += put_utf8(out_line + o_len, static_cast<uint32_t>(wc));
    if (wc == '~') o_len += color_code(out_line + o_len, color);
    o_pos += w;
}

static void b_textout(const char *txt) {
    // The view cannot change while text is written: it follows the output or it does not.
    const bool draw = at_bottom();
    output_scope scope;
    if (draw) {
        enter_output();
        put_out_sgr(color);
    }
    for (const char *p = txt; *p;) {
        unsigned char b = static_cast<unsigned char>(*p);
        switch (b) {
        case 7:
            write_stdout("\007", 1);
            p++;
            continue;
        case 8:
        case 13:
        case 127: p++; continue;
        case 9:
            if (o_pos < COLS) {
                do
                    print_char(' ');
                while (o_pos % 8);
            }
            p++;
            continue;
        case 10:
            end_line();
            p++;
            continue;
        case 12:
            for (int i = 0; i < LINES - 1 - (isstatus ? 1 : 0); i++)
                end_line();
            if (at_bottom()) {
                tputs("\033[f");
                out_row = 1;
            }
            p++;
            continue;
        case 27:
            print_char('^');
            print_char('[');
            p++;
            continue;
        case '~': {
            const char *q = p;
            color_t c = color;
            if (getcolor(&q, &c, true)) {
                color = c == -1 ? o_prevcolor : visible_color(c);
                p = q + 1;
                continue;
            }
            print_char('~');
            p++;
            continue;
        }
        default: break;
        }
        // Other control characters would switch the terminal's character sets or move its
        // cursor behind our back: they are not shown.
        if (b < 0x20) {
            p++;
            continue;
        }
        if (b < 0x80) {
            // Plain ASCII in the current colour, away from the edge: most of any output.
            if (color == o_oldcolor && o_pos < COLS &&
                static_cast<size_t>(o_len) + 3 * PIECE <= sizeof out_line) {
                out_line[o_len++] = static_cast<char>(b);
                o_pos++;
                if (draw && ascii_direct) {
                    if (tlen >= TERM_BUF_SIZE - 1) term_commit();
                    term_buf[tlen++] = static_cast<char>(b);
                } else if (draw) {
                    put_wc(b);
                }
            } else {
                print_char(b);
            }
            p++;
            continue;
        }
        wchar_t wc[2];
        int used = utf8_to_wc(wc, p, 1);
        if (used <= 0) break;
        p += used;
        if (wc[0]) print_char(wc[0]);
    }
    out_line[o_len] = '\0';
    o_prevcolor = color;
}

static void b_canceldraft() {
    if (at_bottom()) {
        output_scope scope;
        enter_output();
        if (out_sgr != SGR_PLAIN) tputs("\033[0m");
        out_sgr = SGR_PLAIN;
        tputs("\033[2K");
        for (long n = b_current; n > b_last; n--) {
            tputs("\033[A\033[2K");
            // The cursor stops at the top of the output area.
            if (out_row > 1) out_row--;
        }
        tputs("\r");
        put_out_sgr(lastcolor);
    }
    b_current = b_last;
    color = o_oldcolor = lastcolor;
    o_prevcolor = o_lastprevcolor;
    o_len = color_code(out_line, lastcolor);
    o_pos = 0;
}

static void redraw_in();

// ---- scrollback search and the live pane ----

/*
 * A search match is kept as a range of characters of stored lines: from character
 * match_from_c of line match_from_n up to (not including) character match_to_c of line
 * match_to_n, characters counted as drawn (colour codes and the continuation mark are not
 * characters). match_line is the first line of the logical line that holds the match: a
 * repeated search goes on from the line before it. While search_on, every redraw shows the
 * range in reverse video.
 */
static char search_pattern[BUFFER_SIZE];
static bool search_on;
static long search_home;  // the view's bottom line when the search began
static bool search_homed; // the view followed the output when the search began
static long match_from_n, match_to_n, match_line;
static int match_from_c, match_to_c;
// The newest committed line when Enter was last pressed: a search typed on the input line
// starts there, so that its own echo is not searched. Valid until the next key.
static long typed_limit;
static bool typed_pending;

static int splitscroll_rows; // rows of the live pane while looking back; 0: none
// More would only ever leave one row to look back in on the largest screens.
static constexpr int MAX_SPLITSCROLL = 999;

static bool marked(long n, int i) {
    if (n < match_from_n || n > match_to_n) return false;
    if (n == match_from_n && i < match_from_c) return false;
    return n != match_to_n || i < match_to_c;
}

// draw_out with the characters of the match in reverse video.
static void draw_marked(const char *line, long n) {
    color_t c = 7;
    int i = 0;
    bool reverse = false;
    for (const char *p = line; *p;) {
        if (*p == '~') {
            const char *q = p;
            if (getcolor(&q, &c, true)) {
                if (c == -1) c = 7;
                put_sgr(c);
                if (reverse) tputs("\033[7m");
                p = q + 1;
                continue;
            }
        }
        if (*p == '\r') {
            p++;
            continue;
        }
        wchar_t wc[2];
        int used = utf8_to_wc(wc, p, 1);
        if (used <= 0) break;
        p += used;
        if (!wc[0]) continue;
        bool want = marked(n, i++);
        if (want != reverse) {
            tputs(want ? "\033[7m" : "\033[27m");
            reverse = want;
        }
        put_wc(wc[0]);
    }
}

// Draws stored line n (or the line being built) at the cursor.
static void draw_line(long n) {
    const char *s = n < b_current ? slot(n) : out_line;
    if (search_on && n >= match_from_n && n <= match_to_n)
        draw_marked(s, n);
    else
        draw_out(s);
}

// Rows of the live pane in a view whose bottom row is line b_to: none at the bottom, and the
// looking-back part keeps at least one row above the divider.
static int pane_rows(long b_to) {
    if (!splitscroll_rows || b_to == b_bottom) return 0;
    int p = splitscroll_rows < scr_len - 2 ? splitscroll_rows : scr_len - 2;
    return p > 0 ? p : 0;
}

// Rows of output shown above the divider in a view whose bottom row is line b_to.
static int view_rows(long b_to) {
    int p = pane_rows(b_to);
    return p ? scr_len - p - 1 : scr_len;
}

// How far a page key moves: one row less than the view it leads to, which has the pane.
static int page_step() {
    int rows = view_rows(b_bottom + 1);
    return rows > 1 ? rows - 1 : 1;
}

// The rows of the live pane: the newest lines, as the view at the bottom would show them.
static void draw_pane(bool divider) {
    int p = pane_rows(b_screenb);
    pane_dirty = false;
    if (!p) return;
    int first = scr_len - p + 1;
    if (divider) {
        tprintf("\033[%d;1f\033[0;1;37;4%dm\033[2K", first - 1, INPUT_BG);
        for (int i = 0; i < COLS; i++)
            tput("-", 1);
    }
    for (int row = first; row <= scr_len; row++) {
        long n = b_bottom - scr_len + row;
        tprintf("\033[%d;1f%s\033[2K", row, plain_sgr());
        if (n >= 0 && n >= b_first && n <= b_current) draw_line(n);
    }
}

// The input row while looking back: carets, and no cursor.
static void draw_carets() {
    tprintf("\033[%d;1f\033[0;1;37;4%dm\033[2K\033[?25l", scr_len + 1, INPUT_BG);
    char carets[256];
    memset(carets, '^', sizeof carets);
    for (int n = COLS; n > 0; n -= static_cast<int>(sizeof carets))
        tput(carets, n < static_cast<int>(sizeof carets) ? static_cast<size_t>(n) : sizeof carets);
}

// Shows the view whose bottom row is line `b_to`.
static void b_scroll(long b_to) {
    if (b_to > b_bottom) b_to = b_bottom;
    if (b_to < b_first) b_to = b_first;
    if (b_to == b_screenb) return;
    bool was_bottom = at_bottom();
    tprintf("\033[%d;%df%s\033[1J", scr_len, COLS, plain_sgr());
    const int rows = view_rows(b_to);
    for (int row = 1; row <= rows; row++) {
        long n = b_to - rows + row;
        if (n < 0 || n < b_first) continue;
        tprintf("\033[%d;1f", row);
        if (n <= b_current)
            draw_line(n);
        else
            tputs("\033[2K");
    }
    b_screenb = b_to;
    if (rows < scr_len) draw_pane(true);
    if (b_to == b_bottom) {
        // Output goes on at the end of the line being built.
        long row = scr_len - (b_bottom - b_current);
        int col = o_pos < COLS ? o_pos + 1 : COLS;
        if (row < 1) row = 1;
        tprintf("\033[%ld;%df", row, col);
        put_sgr(color);
        save_output(static_cast<int>(row));
        tputs("\033[?25h");
        redraw_in();
    } else if (was_bottom) {
        draw_carets();
    }
    term_commit();
}

// The line `back` lines above the bottom, where a view can end: never above the oldest line
// a full view can show.
static long back_to(long back) {
    if (!back) return b_bottom;
    long oldest = b_first + view_rows(b_bottom + 1) - 1;
    long to = b_bottom - back;
    if (to < oldest) to = oldest;
    return to < b_bottom ? to : b_bottom;
}

// Re-wraps the committed output for a new width. Logical lines (pieces joined where a line
// was broken at the edge) are fed through b_textout again.
static void b_resize() {
    // The lines are numbered anew: a match or a typed limit would point elsewhere.
    search_on = false;
    typed_pending = false;
    term_width = COLS;
    std::vector<char *> lines;
    lines.reserve(b_last > b_first ? static_cast<size_t>(b_last - b_first) : 0);
    for (long n = b_first; n < b_bottom; n++) {
        char *&s = slot(n);
        if (n < b_last)
            lines.push_back(s);
        else
            free(s);
        s = nullptr;
    }
    // Without a draft the line being built is committed text, and goes on after the rest.
    char partial[BUFFER_SIZE] = "";
    if (!o_draftlen) {
        out_line[o_len] = '\0';
        str_copy(partial, out_line, BUFFER_SIZE);
    }
    long greeting = b_greeting - b_first;
    long new_greeting = greeting <= 0 ? 0 : -1;

    o_pos = 0;
    color = 7;
    o_oldcolor = o_prevcolor = o_lastprevcolor = 7;
    o_len = color_code(out_line, 7);
    b_first = b_last = b_current = b_bottom = 0;
    b_screenb = FORCE_REDRAW; // nothing is drawn while the lines are stored again

    // A logical line is cut at 4094 bytes, on a character boundary.
    static constexpr size_t LOGICAL_MAX = BUFFER_SIZE - 2;
    char logical[BUFFER_SIZE];
    size_t ll = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (static_cast<long>(i) == greeting) new_greeting = b_current;
        char *s = lines[i];
        size_t len = strlen(s);
        bool cont = len && s[len - 1] == '\r';
        if (cont) len--;
        size_t room = LOGICAL_MAX - ll;
        if (len > room) {
            len = room;
            while (len && (static_cast<unsigned char>(s[len]) & 0xC0) == 0x80)
                len--;
        }
        memcpy(logical + ll, s, len);
        ll += len;
        free(s);
        if (!cont) {
            logical[ll] = '\n';
            logical[ll + 1] = '\0';
            b_textout(logical);
            ll = 0;
        }
    }
    if (new_greeting < 0) new_greeting = b_current;
    b_greeting = new_greeting;
    // The last stored piece may go on in the line being built: no line end between them.
    if (ll) {
        logical[ll] = '\0';
        b_textout(logical);
    }
    if (*partial) b_textout(partial);
    b_last = b_current;
    lastcolor = color;
    o_lastprevcolor = o_prevcolor;
    if (o_draftlen) b_textout(b_draft);
}

// ---- the input line ----

static int cell_width(wchar_t c) {
    return wcwidth(c) == 2 ? 2 : 1;
}

// Screen columns of cell i: none for a zero-width character, one for any other cell (each
// half of a double-width character is a cell).
static int cell_cols(int i) {
    return zero_width(k_input[i]) ? 0 : 1;
}

static int cols_between(int from, int to) {
    int n = 0;
    for (int i = from; i < to; i++)
        n += cell_cols(i);
    return n;
}

/*
 * A character of the line is its cell, the filler of a double-width one and the zero-width
 * characters after it: the cursor and the editing keys never part them, nor does the scroll
 * position part a character from its zero-width ones. Zero-width characters at the very start,
 * with nothing to go on, are a character of their own.
 */
static bool char_start(int i) {
    return i <= 0 || i >= k_len || (k_input[i] != FILLER && !zero_width(k_input[i]));
}

static int char_len(int i) {
    int j = i + 1;
    while (!char_start(j))
        j++;
    return j - i;
}

static int prev_start(int i) {
    i--;
    while (!char_start(i))
        i--;
    return i;
}

// The columns the cursor needs at k_pos: the character under it must show whole, left of the
// last column, which holds the '>' while the line goes on past it; at the end of the line the
// cursor may stand in the last column.
static int cursor_extent() {
    if (k_pos >= k_len) return 0;
    int w = cols_between(k_pos, k_pos + char_len(k_pos));
    return w > 0 ? w : 1;
}

static bool cursor_fits() {
    if (k_pos < k_scrl) return false;
    return cols_between(k_scrl, k_pos) + (k_scrl > 0) + cursor_extent() <= COLS - 1;
}

static void scroll_to_cursor() {
    if (k_pos < k_scrl) k_scrl = k_pos;
    if (cursor_fits()) return;
    // Scrolled, the text starts after the '<' in the first column: the first cell shown is
    // the first at or past this column that does not go on the character before it.
    int first = cols_between(0, k_pos) + cursor_extent() + 2 - COLS;
    int s = 1, col = cell_cols(0);
    while (s < k_pos && (col < first || zero_width(k_input[s]))) {
        col += cell_cols(s);
        s++;
    }
    k_scrl = s;
}

static void set_zone_color(int col, int &bg) {
    int want = (col + 1 >= marginl && col + 1 <= marginr) ? MARGIN_BG : INPUT_BG;
    if (want == bg) return;
    if (want == INPUT_BG)
        tputs(input_bg());
    else
        tprintf("\033[4%dm", want);
    bg = want;
}

// Draws the line from k_scrl on in at most `visible` columns; returns the columns drawn. A
// filler whose character is scrolled away, and a double-width character whose second half does
// not fit, become a space; a zero-width character goes on the character drawn before it.
static int draw_text(int visible) {
    const bool zone = margins && !in_getpassword;
    const int first_col = zone ? cols_between(0, k_scrl) : 0;
    int used = 0, bg = -1;
    bool on_char = false;
    for (int i = k_scrl; i < k_len; i++) {
        wchar_t c = k_input[i];
        if (zero_width(c)) {
            if (on_char && !in_getpassword) put_wc(c);
            continue;
        }
        if (used == visible) break;
        if (zone) set_zone_color(first_col + used, bg);
        used++;
        if (in_getpassword) {
            tput("*", 1);
        } else if (c == FILLER) {
            if (i == k_scrl) {
                tput(" ", 1);
                on_char = false;
            }
        } else if (i + 1 < k_len && k_input[i + 1] == FILLER && used == visible) {
            tput(" ", 1);
            on_char = false;
        } else {
            put_input_char(c);
            on_char = true;
        }
    }
    if (zone) {
        // The zone shows also beyond the end of the text.
        for (; used < visible; used++) {
            set_zone_color(first_col + used, bg);
            tput(" ", 1);
        }
        tputs(input_bg());
    }
    return used;
}

static void redraw_in() {
    tprintf("\033[%d;1f%s", scr_len + 1, input_sgr());
    scroll_to_cursor();
    int mark = k_scrl > 0;
    if (mark) tprintf("\033[1m<\033[0;%sm", termcolors ? "49" : "44");
    if (retaining) tputs("\033[30;1m");
    int drawn = draw_text(COLS - 2 + (mark ? 0 : 1));
    if (cols_between(k_scrl, k_len) <= COLS - 2) {
        if (putty)
            tspaces(COLS - (mark + drawn));
        else
            tputs("\033[0K");
    } else {
        tputs("\033[1m>");
    }
    scr_curs = cols_between(k_scrl, k_pos) + mark;
    tprintf("\033[%d;%df", scr_len + 1, scr_curs + 1);
    term_commit();
}

// After a cursor move: only the cursor moves while it stays in the visible part.
static void cursor_moved() {
    if (cursor_fits()) {
        scr_curs = cols_between(k_scrl, k_pos) + (k_scrl > 0);
        tprintf("\033[%d;%df", scr_len + 1, scr_curs + 1);
        term_commit();
    } else {
        redraw_in();
    }
}

static void empty_line() {
    k_len = k_pos = k_scrl = scr_curs = 0;
    k_input[0] = 0;
}

// A key that replaces a line kept by #retain.
static void discard_retained() {
    if (!retaining) return;
    retaining = false;
    empty_line();
    redraw_in();
}

// A key that edits a line kept by #retain: the text stays, the dim display ends.
static void take_over() {
    if (!retaining) return;
    retaining = false;
    redraw_in();
}

static void to_bottom() {
    if (b_screenb != b_bottom) b_scroll(b_bottom);
}

// Decodes up to 4095 cells of UTF-8, a filler after each double-width character.
static int to_wc(wchar_t *d, const char *s) {
    int n = 0;
    while (*s) {
        wchar_t wc[2];
        int used = utf8_to_wc(wc, s, 1);
        if (used <= 0) break;
        s += used;
        if (!wc[0]) continue;
        int w = cell_width(wc[0]);
        if (n + w > MAX_CELLS) break;
        d[n++] = wc[0];
        if (w == 2) d[n++] = FILLER;
    }
    d[n] = 0;
    return n;
}

static wchar_t char_at(int i) {
    while (!char_start(i))
        i--;
    return k_input[i];
}

static bool word_cell(int i) {
    return iswalnum(static_cast<wint_t>(char_at(i)));
}
static bool space_cell(int i) {
    return iswspace(static_cast<wint_t>(char_at(i)));
}

static void remove_cells(int from, int to) {
    memmove(k_input + from, k_input + to, static_cast<size_t>(k_len - to + 1) * sizeof(wchar_t));
    k_len -= to - from;
}

static void kill_cells(int from, int to) {
    y_len = to - from;
    memcpy(yank_buffer, k_input + from, static_cast<size_t>(y_len) * sizeof(wchar_t));
    yank_buffer[y_len] = 0;
    remove_cells(from, to);
}

static void insert_char(wchar_t ch) {
    int w = cell_width(ch);
    if (k_len + w >= BUFFER_SIZE) {
        usertty_beep();
        return;
    }
    memmove(k_input + k_pos + w, k_input + k_pos,
            static_cast<size_t>(k_len - k_pos + 1) * sizeof(wchar_t));
    k_input[k_pos] = ch;
    if (w == 2) k_input[k_pos + 1] = FILLER;
    k_len += w;
    k_pos += w;
    int width = cols_between(0, k_len);
    if (k_pos == k_len && width < COLS && k_pos - w >= k_scrl && cursor_fits()) {
        if (!zero_width(ch)) {
            bool red = margins && width >= marginl && width <= marginr;
            if (red)
                tprintf("\033[0;37;4%dm", MARGIN_BG);
            else
                tputs(input_sgr());
            if (in_getpassword)
                tput("**", static_cast<size_t>(w));
            else
                put_input_char(ch);
        } else if (k_pos - w > k_scrl && !in_getpassword) {
            // It goes on the character before it, where the cursor stays.
            put_wc(ch);
        }
        scr_curs = cols_between(k_scrl, k_pos) + (k_scrl > 0);
        term_commit();
    } else {
        redraw_in();
    }
}

static void backspace_key(session *) {
    if (!k_pos) return;
    int from = prev_start(k_pos);
    remove_cells(from, k_pos);
    k_pos = from;
    redraw_in();
}

static void delete_key(session *) {
    if (k_pos >= k_len) return;
    remove_cells(k_pos, k_pos + char_len(k_pos));
    redraw_in();
}

static void left_key(session *) {
    if (k_pos > 0) k_pos = prev_start(k_pos);
    cursor_moved();
}

static void right_key(session *) {
    if (k_pos < k_len) k_pos += char_len(k_pos);
    cursor_moved();
}

static void word_right(session *) {
    while (k_pos < k_len && !word_cell(k_pos))
        k_pos++;
    while (k_pos < k_len && word_cell(k_pos))
        k_pos++;
    cursor_moved();
}

static void word_left(session *) {
    while (k_pos > 0 && !word_cell(k_pos - 1))
        k_pos--;
    while (k_pos > 0 && word_cell(k_pos - 1))
        k_pos--;
    cursor_moved();
}

static void kill_to_end(session *) {
    kill_cells(k_pos, k_len);
    redraw_in();
}

static void kill_to_start(session *) {
    kill_cells(0, k_pos);
    k_pos = k_scrl = 0;
    redraw_in();
}

// Back over separators, then over the word before them; both go to the yank buffer.
static void kill_word_before(bool (*in_word)(int)) {
    int p = k_pos;
    while (p > 0 && !in_word(p - 1))
        p--;
    while (p > 0 && in_word(p - 1))
        p--;
    kill_cells(p, k_pos);
    k_pos = p;
    redraw_in();
}

static bool non_space_cell(int i) {
    return !space_cell(i);
}

static void kill_word_forward(session *) {
    int p = k_pos;
    while (p < k_len && !word_cell(p))
        p++;
    while (p < k_len && word_cell(p))
        p++;
    kill_cells(k_pos, p);
    redraw_in();
}

static void yank(session *) {
    if (!y_len) {
        redraw_in();
        usertty_beep();
        return;
    }
    int n = y_len;
    if (k_len + n > MAX_CELLS) {
        n = MAX_CELLS - k_len;
        // Never keep the left half of a double-width character without its filler.
        if (n > 0 && n < y_len && yank_buffer[n] == FILLER) n--;
    }
    if (n > 0) {
        memmove(k_input + k_pos + n, k_input + k_pos,
                static_cast<size_t>(k_len - k_pos + 1) * sizeof(wchar_t));
        memcpy(k_input + k_pos, yank_buffer, static_cast<size_t>(n) * sizeof(wchar_t));
        k_len += n;
        k_pos += n;
    }
    redraw_in();
}

static void transpose_chars(session *) {
    if (!k_pos || k_len < 2) return;
    if (k_pos >= k_len) k_pos = prev_start(k_pos);
    if (!k_pos) return;
    int a = prev_start(k_pos);
    int end = k_pos + char_len(k_pos);
    std::rotate(k_input + a, k_input + k_pos, k_input + end);
    k_pos = end;
    redraw_in();
}

static void transpose_words(session *) {
    int s2, p = k_pos;
    if (p < k_len && word_cell(p)) {
        s2 = p;
        while (s2 > 0 && word_cell(s2 - 1))
            s2--;
    } else {
        while (p < k_len && !word_cell(p))
            p++;
        if (p < k_len) {
            s2 = p;
        } else {
            // No word under or after the cursor: the last word of the line.
            int q = k_len;
            while (q > 0 && !word_cell(q - 1))
                q--;
            if (!q) return;
            while (q > 0 && word_cell(q - 1))
                q--;
            s2 = q;
        }
    }
    int e2 = s2;
    while (e2 < k_len && word_cell(e2))
        e2++;
    int e1 = s2;
    while (e1 > 0 && !word_cell(e1 - 1))
        e1--;
    if (!e1) return;
    int s1 = e1;
    while (s1 > 0 && word_cell(s1 - 1))
        s1--;
    static wchar_t tmp[BUFFER_SIZE];
    int n = 0;
    auto put = [&](int from, int to) {
        memcpy(tmp + n, k_input + from, static_cast<size_t>(to - from) * sizeof(wchar_t));
        n += to - from;
    };
    put(s2, e2);
    put(e1, s2);
    put(s1, e1);
    memcpy(k_input + s1, tmp, static_cast<size_t>(n) * sizeof(wchar_t));
    k_pos = e2;
    redraw_in();
}

enum case_mode { CASE_UPPER, CASE_LOWER, CASE_CAPITAL };

static void case_word(case_mode mode) {
    int p = k_pos;
    while (p < k_len && !word_cell(p))
        p++;
    bool first = true;
    while (p < k_len && word_cell(p)) {
        wchar_t c = k_input[p];
        if (c != FILLER) {
            bool up = mode == CASE_UPPER || (mode == CASE_CAPITAL && first);
            wchar_t nc = static_cast<wchar_t>(up ? towupper(static_cast<wint_t>(c))
                                                 : towlower(static_cast<wint_t>(c)));
            // A change of width would break the cell layout: such a character stays.
            if (cell_width(nc) == cell_width(c)) k_input[p] = nc;
            first = false;
        }
        p++;
    }
    k_pos = p;
    redraw_in();
}

static void swap_lines() {
    wchar_t *t = k_input;
    k_input = tk_input;
    tk_input = t;
    int l = k_len, p = k_pos, s = k_scrl;
    k_len = tk_len;
    k_pos = tk_pos;
    k_scrl = tk_scrl;
    tk_len = l;
    tk_pos = p;
    tk_scrl = s;
    redraw_in();
}

static void load_line(const wchar_t *cells, int len) {
    memcpy(k_input, cells, static_cast<size_t>(len) * sizeof(wchar_t));
    k_input[len] = 0;
    k_len = k_pos = len;
    k_scrl = 0;
    redraw_in();
}

static void save_line() {
    memcpy(kh_input, k_input, static_cast<size_t>(k_len + 1) * sizeof(wchar_t));
    kh_len = k_len;
}

static void load_history(int n) {
    if (history[n])
        k_len = to_wc(k_input, history[n]);
    else
        empty_line();
    k_pos = k_len;
    k_scrl = 0;
    redraw_in();
}

static void prev_history(session *ses) {
    if (!ses || hist_num >= HISTORY_SIZE - 1 || !history[hist_num + 1]) return;
    if (hist_num == -1) save_line();
    hist_num++;
    load_history(hist_num);
}

static void next_history(session *ses) {
    if (!ses || hist_num == -1) return;
    hist_num--;
    while (hist_num > 0 && !history[hist_num])
        hist_num--;
    if (hist_num == -1)
        load_line(kh_input, kh_len);
    else
        load_history(hist_num);
}

static void first_history(session *ses) {
    if (!ses || !history[0]) return;
    int n = HISTORY_SIZE - 1;
    while (n > 0 && !history[n])
        n--;
    if (hist_num == -1) save_line();
    hist_num = n;
    load_history(n);
}

static void last_history(session *) {
    if (hist_num == -1) return;
    hist_num = -1;
    load_line(kh_input, kh_len);
}

static void page_up() {
    int step = page_step();
    if (b_first + step >= b_screenb)
        usertty_beep();
    else
        b_scroll(b_screenb - step);
}

static void page_down() {
    int step = page_step();
    if (b_screenb >= b_bottom) {
        usertty_beep();
        return;
    }
    // Back at the bottom, the search is over.
    if (b_screenb + step >= b_bottom) search_on = false;
    b_scroll(b_screenb + step);
}

static bool enter_key(session *ses) {
    typed_limit = b_last;
    typed_pending = true;
    retaining = false;
    bool was_password = in_getpassword;
    if (in_getpassword && !(ses && ses->server_echo)) in_getpassword = false;
    char *d = done_input;
    char *end = done_input + BUFFER_SIZE - 1;
    for (int i = 0; i < k_len; i++) {
        wchar_t c = k_input[i];
        if (c == FILLER) {
            if (i > 0 && k_input[i - 1] != FILLER && cell_width(k_input[i - 1]) == 2) continue;
            c = ' ';
        }
        char u[8];
        int n = put_utf8(u, static_cast<uint32_t>(c));
        if (end - d < n) break;
        memcpy(d, u, static_cast<size_t>(n));
        d += n;
    }
    *d = '\0';
    // Leaving password mode empties the line: a password is never kept on the bar.
    if (retain && !(was_password && !in_getpassword)) {
        retaining = true;
        k_pos = k_len;
    } else {
        empty_line();
    }
    redraw_in();
    return true;
}

// ---- keys ----

// A key code: the prefix and one character, as UTF-8.
static void make_code(char *code, const char *prefix, wchar_t c) {
    size_t n = str_copy(code, prefix, 16);
    code[n + static_cast<size_t>(put_utf8(code + n, static_cast<uint32_t>(c)))] = '\0';
}

static bool try_bind(const char *code, session *ses) {
    return find_bind(code, 0, false, ses);
}

// Runs the binding of a key that has no built-in action, or reports it as unbound.
static void bind_or_report(const char *code, int bits, session *ses) {
    if (find_bind(code, bits, false, ses)) return;
    to_bottom();
    find_bind(code, bits, true, ses);
}

// What a key does first to a line kept by #retain: throw it away, or edit it.
enum kept_rule { DISCARD, TAKE_OVER };

namespace {
struct key_action {
    wchar_t key;
    kept_rule rule;
    void (*action)(session *);
};
} // namespace

static void home_key(session *) {
    k_pos = 0;
    cursor_moved();
}
static void end_key(session *) {
    k_pos = k_len;
    cursor_moved();
}
static void act_kill_word(session *) {
    kill_word_before(non_space_cell);
}
static void act_kill_alnum_word(session *) {
    kill_word_before(word_cell);
}
static void act_upper(session *) {
    case_word(CASE_UPPER);
}
static void act_lower(session *) {
    case_word(CASE_LOWER);
}
static void act_capital(session *) {
    case_word(CASE_CAPITAL);
}

// Control keys: each is offered to its binding ("^A" ...) first. ^D deletes only on a line
// that is not empty.
static const key_action CONTROL_KEYS[] = {
    {1, TAKE_OVER, home_key},     {2, TAKE_OVER, left_key},
    {4, DISCARD, delete_key},     {5, TAKE_OVER, end_key},
    {6, TAKE_OVER, right_key},    {8, DISCARD, backspace_key},
    {11, DISCARD, kill_to_end},   {14, DISCARD, next_history},
    {16, DISCARD, prev_history},  {20, TAKE_OVER, transpose_chars},
    {21, DISCARD, kill_to_start}, {23, DISCARD, act_kill_word},
    {25, DISCARD, yank},
};

// ESC and a character; letters in either case.
static const key_action ALT_KEYS[] = {
    {'<', DISCARD, first_history},     {'>', DISCARD, last_history},
    {'b', TAKE_OVER, word_left},       {'c', TAKE_OVER, act_capital},
    {'d', DISCARD, kill_word_forward}, {'f', TAKE_OVER, word_right},
    {'l', TAKE_OVER, act_lower},       {'t', TAKE_OVER, transpose_words},
    {'u', TAKE_OVER, act_upper},       {127, DISCARD, act_kill_alnum_word},
};

// ESC [ or ESC O and a letter.
static const key_action CURSOR_KEYS[] = {
    {'A', DISCARD, prev_history}, {'B', DISCARD, next_history}, {'C', TAKE_OVER, right_key},
    {'D', TAKE_OVER, left_key},   {'F', TAKE_OVER, end_key},    {'H', TAKE_OVER, home_key},
};

// ESC [ n ~ by its number; 5 and 6 (the page keys) are not editing keys.
static const key_action TILDE_KEYS[] = {
    {1, TAKE_OVER, home_key}, {7, TAKE_OVER, home_key}, {4, TAKE_OVER, end_key},
    {8, TAKE_OVER, end_key},  {3, DISCARD, delete_key},
};

template <size_t N> static const key_action *find_key(const key_action (&table)[N], wchar_t key) {
    for (const key_action &k : table)
        if (k.key == key) return &k;
    return nullptr;
}

// An editing key: the view comes back to the bottom, a kept line is thrown away or taken
// over, then the key acts.
static void edit(const key_action *k, session *ses) {
    to_bottom();
    if (k->rule == DISCARD)
        discard_retained();
    else
        take_over();
    k->action(ses);
}

static bool normal_key(session *ses, wchar_t ch) {
    char code[16];
    if (ch == 10 || ch == 13) {
        to_bottom();
        return enter_key(ses);
    }
    if (ch == 9) {
        if (try_bind("Tab", ses) || try_bind("^I", ses)) return false;
        discard_retained();
        swap_lines();
        return false;
    }
    if (ch == FILLER) return false;
    if (ch >= 0 && ch < 32) {
        make_code(code, "^", ch + 64);
        if (try_bind(code, ses)) return false;
        if (ch == 4 && !k_len) {
            // ^D on an empty line closes the session.
            if (!ses) return false;
            done_input[0] = '\0';
            // door: ^D on an empty input line closes the session
            activesession = zap_command("", ses);
            return false;
        }
        if (const key_action *k = find_key(CONTROL_KEYS, ch)) {
            edit(k, ses);
        } else {
            to_bottom();
            discard_retained();
            find_bind(code, 0, true, ses);
        }
        return false;
    }
    if (ch == 127) {
        edit(find_key(CONTROL_KEYS, 8), ses);
        return false;
    }
    to_bottom();
    discard_retained();
    insert_char(ch);
    return false;
}

static void search_again(session *ses);

static void alt_key(session *ses, wchar_t ch) {
    char code[16];
    if (ch == 127)
        str_copy(code, "Alt-Backspace", sizeof code);
    else if (ch > 32)
        make_code(code, "Alt-", ch);
    else if (ch == 32)
        str_copy(code, "Alt-Space", sizeof code);
    else if (ch == 13)
        str_copy(code, "Alt-Enter", sizeof code);
    else if (ch == 9)
        str_copy(code, "Alt-Tab", sizeof code);
    else
        make_code(code, "Alt-^", ch + 64);
    if (try_bind(code, ses)) return;
    if (ch == 9) {
        discard_retained();
        swap_lines();
        return;
    }
    if (ch == '/') {
        search_again(ses);
        return;
    }
    if (const key_action *k = find_key(ALT_KEYS, ch >= 'A' && ch <= 'Z' ? ch + 32 : ch)) {
        edit(k, ses);
        return;
    }
    to_bottom();
    find_bind(code, 0, true, ses);
}

static void csi_key(session *ses, wchar_t ch) {
    char code[32];
    if (ch == '~')
        str_format(code, sizeof code, "ESC[%d~", val[0]);
    else
        make_code(code, "ESC[", ch);
    // After ESC ESC the key carries Alt: it only looks for a binding.
    if (escesc) {
        bind_or_report(code, 1, ses);
        return;
    }
    // The page keys scroll the output and leave the input line alone.
    if (ch == '~' && (val[0] == 5 || val[0] == 6)) {
        if (val[0] == 5)
            page_up();
        else
            page_down();
        return;
    }
    const key_action *k = ch == '~' ? find_key(TILDE_KEYS, val[0]) : find_key(CURSOR_KEYS, ch);
    if (k)
        edit(k, ses);
    else
        bind_or_report(code, 0, ses);
}

static void ss3_key(session *ses, wchar_t ch) {
    char code[16];
    make_code(code, "ESCO", ch);
    if (escesc) {
        bind_or_report(code, 1, ses);
        return;
    }
    if (const key_action *k = find_key(CURSOR_KEYS, ch))
        edit(k, ses);
    else
        bind_or_report(code, 0, ses);
}

static void reset_params() {
    nval = 0;
    memset(val, 0, sizeof val);
}

static void add_digit(wchar_t ch) {
    int &v = val[nval];
    v = v >= MAX_PARAM_VALUE ? MAX_PARAM_VALUE : v * 10 + static_cast<int>(ch - '0');
}

static bool is_digit(wchar_t ch) {
    return ch >= '0' && ch <= '9';
}

bool usertty_process_kbd(session *ses, wchar_t ch) {
    typed_pending = false;
    switch (state) {
    case TS_NORMAL:
        escesc = false;
        if (ch == 27) {
            state = TS_ESC;
            return false;
        }
        return normal_key(ses, ch);
    case TS_ESC:
        if (ch == '[' || ch == 'O') {
            state = ch == '[' ? TS_ESC_S : TS_ESC_O;
            reset_params();
            return false;
        }
        if (ch == 27 && !escesc) {
            escesc = true;
            return false;
        }
        state = TS_NORMAL;
        alt_key(ses, ch);
        return false;
    case TS_ESC_S:
        if (is_digit(ch)) {
            add_digit(ch);
            return false;
        }
        if (ch == '[') {
            state = TS_ESC_S_S;
            return false;
        }
        if (ch == '>') {
            state = TS_ESC_S_G;
            return false;
        }
        state = TS_NORMAL;
        if ((ch >= 'A' && ch <= 'Z') || ch == '~') csi_key(ses, ch);
        return false;
    case TS_ESC_S_S: {
        state = TS_NORMAL;
        char code[16];
        make_code(code, "ESC[[", ch);
        bind_or_report(code, escesc ? 1 : 0, ses);
        return false;
    }
    case TS_ESC_O:
        state = TS_NORMAL;
        ss3_key(ses, ch);
        return false;
    case TS_ESC_S_G:
        if (is_digit(ch)) {
            add_digit(ch);
            return false;
        }
        if (ch == ';') {
            if (nval < MAX_PARAMS - 1) nval++;
            return false;
        }
        state = TS_NORMAL;
        // The answer to the secondary device-attributes request sent at start.
        // door: the terminal identification names the keys
        if (ch == 'c') bind_xterm(val[0] == 1 || val[0] == 41 || (val[0] == 0 && val[1] == 115));
        return false;
    }
    return false;
}

// ---- the status line ----

static void redraw_status() {
    tprintf("\033[%d;1f%s\033[2K\r", LINES, plain_sgr());
    color_t c = 7;
    for (const char *p = status; *p;) {
        if (*p == '~') {
            const char *q = p;
            if (getcolor(&q, &c, true)) {
                if (c == -1) c = 7;
                put_sgr(visible_color(c));
                p = q + 1;
                continue;
            }
        }
        wchar_t wc[2];
        int used = utf8_to_wc(wc, p, 1);
        if (used <= 0) break;
        p += used;
        if (!wc[0]) continue;
        if (wc[0] < 0x20 || wc[0] == 0x7F) continue;
        put_wc(wc[0]);
    }
    tprintf("\033[%d;%df", scr_len + 1, scr_curs + 1);
    term_commit();
}

// ---- driver operations ----

void usertty_initdriver() {
    user_init = usertty_init;
    user_done = usertty_done;
    user_pause = usertty_pause;
    user_resume = usertty_resume;
    user_textout = usertty_textout;
    user_textout_draft = usertty_textout_draft;
    user_process_kbd = usertty_process_kbd;
    user_beep = usertty_beep;
    user_keypad = usertty_keypad;
    user_retain = usertty_retain;
    user_passwd = usertty_passwd;
    user_condump = usertty_condump;
    user_title = usertty_title;
    user_resize = usertty_resize;
    user_show_status = usertty_show_status;
    user_mark_greeting = usertty_mark_greeting;
    ui_sep_input = true;
    ui_con_buffer = true;
    ui_keyboard = true;
    ui_own_output = true;
    ui_drafts = true;
}

// Whether printable ASCII is its own encoding in the user's locale, so it may be copied.
static bool ascii_is_direct() {
    for (wchar_t c = 0x20; c < 0x7F; c++) {
        char b[MB_LEN_MAX];
        mbstate_t st{};
        if (wcrtomb(b, c, &st) != 1 || b[0] != static_cast<char>(c)) return false;
    }
    return true;
}

void usertty_init() {
    memset(&outstate, 0, sizeof outstate);
    xterm = getenv("DISPLAY") && (getenv("WINDOWID") || getenv("KONSOLE_DCOP_SESSION"));
    const char *term = getenv("TERM");
    putty = term && !strncasecmp(term, "screen", 6);
    ascii_direct = ascii_is_direct();
    term_getsize();
    term_width = COLS;
    term_init();
    initialized = true;
    tputs("\033[?7l");
    usertty_keypad(keypad);
    isstatus = false;
    retaining = false;
    usertty_drawscreen();
    told_cols = COLS;
    told_rows = scr_len;

    empty_line();
    tk_len = tk_pos = tk_scrl = 0;
    tk_input[0] = 0;
    kh_len = 0;
    kh_input[0] = 0;
    y_len = 0;
    yank_buffer[0] = 0;
    in_getpassword = false;
    margins = false;
    state = TS_NORMAL;
    escesc = false;

    color = lastcolor = 7;
    o_oldcolor = o_prevcolor = o_lastprevcolor = 7;
    o_len = color_code(out_line, 7);
    o_pos = 0;
    b_first = b_current = b_bottom = b_screenb = b_last = b_greeting = 0;
    o_draftlen = 0;
    o_strongdraft = false;

    tputs("\033[1;1f");
    save_output(1);
    tputs("\033[>c");

    char line[BUFFER_SIZE];
    str_format(line, sizeof line, "~11~Varnel ~15~%s~7~ - a console client for text games\n",
               VERSION_TEXT);
    usertty_textout(line);
    int n = COLS < BUFFER_SIZE - 8 ? COLS : BUFFER_SIZE - 8;
    memset(line, '-', static_cast<size_t>(n));
    str_copy(line + n, "~7~\n", 8);
    usertty_textout(line);
    term_commit();
}

void usertty_done() {
    ui_own_output = false;
    if (!initialized) return;
    initialized = false;
    put_reset();
    usertty_keypad(false);
    term_restore();
    write_stdout("\n", 1);
}

void usertty_pause() {
    if (!initialized) return;
    usertty_keypad(false);
    put_reset();
    term_restore();
}

// The output area changes with the terminal and with the status line: every change is
// announced once, and a resize signal that changes nothing sends nothing.
static void announce_size() {
    if (COLS == told_cols && scr_len == told_rows) return;
    told_cols = COLS;
    told_rows = scr_len;
    // door: the sessions are told the new size of the output area
    telnet_resize_all();
}

void usertty_resume() {
    if (!initialized) return;
    term_getsize();
    term_raw();
    tputs("\033[?7l");
    usertty_keypad(keypad);
    usertty_drawscreen();
    if (COLS != term_width) b_resize();
    b_screenb = FORCE_REDRAW;
    b_scroll(b_bottom);
    if (isstatus) redraw_status();
    redraw_in();
    announce_size();
}

void usertty_textout(const char *txt) {
    if (o_draftlen) {
        if (o_strongdraft) {
            // A complete prompt stays where it is and becomes part of the output.
            o_draftlen = 0;
            if (lastdraft) {
                lastdraft->last_line[0] = '\0';
                lastdraft->lastintitle = 0;
            }
            lastdraft = nullptr;
        } else {
            b_canceldraft();
        }
    }
    b_textout(txt);
    b_last = b_current;
    lastcolor = color;
    o_lastprevcolor = o_prevcolor;
    if (o_draftlen) b_textout(b_draft);
    if (!at_bottom() && splitscroll_rows) pane_dirty = true;
}

void usertty_textout_draft(const char *txt, bool strong) {
    if (o_draftlen) b_canceldraft();
    if (txt) {
        o_draftlen = static_cast<int>(str_copy(b_draft, txt, sizeof b_draft));
        if (o_draftlen > MAX_TEXT) o_draftlen = MAX_TEXT;
        if (o_draftlen) b_textout(b_draft);
    } else {
        o_draftlen = 0;
    }
    o_strongdraft = strong;
    if (!at_bottom() && splitscroll_rows) pane_dirty = true;
}

void usertty_beep() {
    write_stdout("\007", 1);
}

void usertty_keypad(bool k) {
    tputs(k ? "\033=" : "\033>");
    tputs("\033[?1051l\033[?1052l\033[?1060l");
    tputs(k ? "\033[?1061h" : "\033[?1061l");
    term_commit();
}

void usertty_retain() {
    if (retaining) {
        empty_line();
        retaining = false;
    }
    redraw_in();
}

void usertty_passwd(bool x) {
    // Every complete line from a server that never negotiated echo confirms that the mode is
    // off: that must neither wipe what #retain keeps nor cost a redraw. Only entering or
    // leaving password mode touches a kept line.
    bool changed = x != in_getpassword;
    if (retaining && (x || in_getpassword)) {
        empty_line();
        retaining = false;
        changed = true;
    }
    in_getpassword = x;
    if (changed) redraw_in();
}

void usertty_title(const char *fmt, ...) {
    if (!xterm) return;
    static constexpr size_t TITLE_SIZE = BUFFER_SIZE - 1;
    char buf[TITLE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    size_t n = str_vformat(buf, TITLE_SIZE, fmt, ap);
    va_end(ap);
    if (n > TITLE_SIZE - 1) buf[TITLE_SIZE - 2] = '>';
    tputs("\033]0;");
    for (const char *p = buf; *p;) {
        wchar_t wc[2];
        int used = utf8_to_wc(wc, p, 1);
        if (used <= 0) break;
        p += used;
        if (wc[0]) put_wc(wc[0]);
    }
    tputs("\007");
    term_commit();
}

void usertty_resize() {
    term_commit();
    term_getsize();
    // With the live pane the view stays looking back, as many lines from the bottom.
    long back = splitscroll_rows && !at_bottom() ? b_bottom - b_screenb : 0;
    if (COLS != term_width) b_resize();
    usertty_drawscreen();
    b_screenb = FORCE_REDRAW;
    b_scroll(back_to(back));
    if (isstatus) redraw_status();
    redraw_in();
    if (!at_bottom()) {
        draw_carets();
        term_commit();
    }
    announce_size();
}

void usertty_show_status() {
    bool shown = strcmp(status, "-gag-") != 0;
    if (shown != isstatus) {
        isstatus = shown;
        usertty_resize();
        return;
    }
    if (shown) redraw_status();
}

void usertty_mark_greeting() {
    b_greeting = b_bottom;
}

// One scrollback line into the dump: colour changes as SGR sequences, in the local charset.
static void fwrite_out(FILE *f, const char *line) {
    std::vector<char> text;
    text.reserve(strlen(line) + 64);
    for (const char *p = line; *p;) {
        if (*p == '~') {
            const char *q = p;
            color_t c = dump_color;
            if (getcolor(&q, &c, true)) {
                if (c != -1 && c != dump_color) {
                    char sgr[MAX_SGR];
                    char *e = ansicolor(sgr, c);
                    text.insert(text.end(), sgr, e);
                    dump_color = c;
                }
                p = q + 1;
                continue;
            }
        }
        if (*p != '\r' && *p != '\n') text.push_back(*p);
        p++;
    }
    text.push_back('\0');
    std::vector<char> local(text.size() * 4 + 1);
    utf8_to_local(local.data(), text.data(), local.size());
    fputs(local.data(), f);
}

void usertty_condump(FILE *f) {
    dump_color = 7;
    long from = b_first > b_greeting ? b_first : b_greeting;
    for (long n = from; n < b_current; n++) {
        const char *s = slot(n);
        if (!s) continue;
        fwrite_out(f, s);
        size_t len = strlen(s);
        if (!len || s[len - 1] != '\r') fputc('\n', f);
    }
    out_line[o_len] = '\0';
    fwrite_out(f, out_line);
}

// ---- #margins and #status ----

// A decimal number and nothing after it; saturates instead of overflowing.
static bool read_decimal(const char *s, int *value) {
    if (!*s) return false;
    long long v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        v = v > INT_MAX ? v : v * 10 + (*s - '0');
    }
    *value = v > INT_MAX ? INT_MAX : static_cast<int>(v);
    return true;
}

void margins_command(const char *arg, session *ses) {
    if (!ui_sep_input) {
        zorvek_eprintf(ses, "#UI: no input bar => no input margins");
        return;
    }
    if (margins) {
        margins = false;
        zorvek_printf(ses, "#MARGINS DISABLED.");
        if (initialized) redraw_in();
        return;
    }
    int l = marginl, r = marginr;
    char left[BUFFER_SIZE], right[BUFFER_SIZE];
    arg = get_arg(arg, left, false, ses);
    get_arg(arg, right, true, ses);
    if (*left) {
        if (!read_decimal(left, &l) || l <= 0) {
            zorvek_eprintf(ses, "#Left margin must be a positive number! Got {%s}.", left);
            return;
        }
        if (l > MAX_CELLS) {
            zorvek_eprintf(ses, "#Left margin too big (%d)!", l);
            return;
        }
    }
    if (*right) {
        if (!read_decimal(right, &r) || r < l) {
            zorvek_eprintf(ses,
                           "#Right margin must be a number greater than the left margin! Got {%s}.",
                           right);
            return;
        }
        if (r > MAX_CELLS) {
            zorvek_eprintf(ses, "#Right margin too big (%d)!", r);
            return;
        }
    }
    marginl = l;
    marginr = r;
    margins = true;
    zorvek_printf(ses, "#MARGINS ENABLED.");
    if (initialized) redraw_in();
}

void status_command(const char *arg, session *ses) {
    if (!ui_sep_input) {
        zorvek_eprintf(ses, "#UI: no managed windows => no status bar");
        return;
    }
    // Only the active session owns the status line.
    if (ses != activesession) return;
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (!*text) str_copy(text, "-gag-", sizeof text);
    if (!strcmp(text, status)) return;
    str_copy(status, text, BUFFER_SIZE);
    user_show_status();
}

// ---- #search ----

static bool continues(long n) {
    const char *s = slot(n);
    size_t len = strlen(s);
    return len && s[len - 1] == '\r';
}

static int utf8_chars(const char *s, size_t n) {
    int k = 0;
    for (size_t i = 0; i < n; i++)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) k++;
    return k;
}

/*
 * Searches the logical lines that end before line `before`, newest first. Each logical line
 * (its stored pieces joined where they were broken at the edge) is taken without its colour
 * codes into one text, so that a match may cross a break; piece_at remembers where each piece
 * starts in it, to turn the match back into lines and characters. The buffers grow to the
 * longest line once and are kept.
 */
static bool search_older(long before) {
    static std::string text;
    static std::vector<size_t> piece_at;
    const bool wild = strchr(search_pattern, '*') != nullptr;
    const size_t plen = strlen(search_pattern);
    long end = before < b_current ? before : b_current;
    while (end > b_first) {
        long first = end - 1;
        while (first > b_first && continues(first - 1))
            first--;
        text.clear();
        piece_at.clear();
        for (long n = first; n < end; n++) {
            piece_at.push_back(text.size());
            int c = 7;
            for (const char *p = slot(n); *p;) {
                if (*p == '~') {
                    const char *q = p;
                    if (getcolor(&q, &c, true)) {
                        p = q + 1;
                        continue;
                    }
                }
                if (*p != '\r') text.push_back(*p);
                p++;
            }
        }
        size_t from = 0, to = text.size();
        bool found;
        if (wild) {
            found = match(search_pattern, text.c_str());
        } else {
            const char *hit =
                static_cast<const char *>(memmem(text.data(), text.size(), search_pattern, plen));
            found = hit != nullptr;
            if (found) {
                from = static_cast<size_t>(hit - text.data());
                to = from + plen;
            }
        }
        if (found) {
            // The piece that holds a position: the last one starting at or before it.
            auto locate = [&](size_t pos, long &n, int &c, bool is_end) {
                size_t k = piece_at.size() - 1;
                while (k > 0 && (piece_at[k] > pos || (is_end && piece_at[k] == pos)))
                    k--;
                n = first + static_cast<long>(k);
                c = utf8_chars(text.data() + piece_at[k], pos - piece_at[k]);
            };
            locate(from, match_from_n, match_from_c, false);
            locate(to, match_to_n, match_to_c, to > from);
            match_line = first;
            return true;
        }
        end = first;
    }
    return false;
}

// Pages from the current view, as the page keys would, until the first line of the match
// is on screen, and draws it marked.
static void show_match() {
    long row = match_from_n;
    long to = b_screenb;
    const int step = page_step();
    while (row <= to - view_rows(to))
        to -= step;
    while (row > to)
        to = to + step < b_bottom ? to + step : b_bottom;
    search_on = true;
    if (to == b_screenb) b_screenb = FORCE_REDRAW;
    b_scroll(to);
}

static void start_search(session *ses, bool fresh) {
    long limit = typed_pending && typed_limit < b_last ? typed_limit : b_last;
    long before = fresh || !search_on ? limit : match_line;
    bool was_on = search_on;
    if (!search_older(before)) {
        zorvek_printf(ses, "#Search: no match for {%s}.", search_pattern);
        return;
    }
    if (!was_on) {
        search_homed = at_bottom();
        search_home = b_screenb;
    }
    show_match();
}

static void search_again(session *ses) {
    if (!*search_pattern) {
        zorvek_eprintf(ses, "#Syntax: #search <text>");
        return;
    }
    start_search(ses, false);
}

// Esc alone, with nothing after it in the same read: while a search is shown it ends the
// search and goes back to where the user was; otherwise the escape waits for its sequence.
void usertty_escape_alone() {
    if (!initialized || state != TS_ESC || escesc || !search_on) return;
    state = TS_NORMAL;
    search_on = false;
    long to = search_homed ? b_bottom : search_home;
    if (to == b_screenb) b_screenb = FORCE_REDRAW;
    b_scroll(to);
}

void search_command(const char *arg, session *ses) {
    if (!ui_con_buffer) {
        zorvek_eprintf(ses, "#UI: No console buffer => can't search it.");
        return;
    }
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (!*text) {
        search_again(ses);
        return;
    }
    str_copy(search_pattern, text, sizeof search_pattern);
    start_search(ses, true);
}

// ---- #splitscroll ----

int usertty_splitscroll() {
    return splitscroll_rows;
}

void splitscroll_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (!*text) {
        zorvek_printf(ses, "#Splitscroll: %d rows.", splitscroll_rows);
        return;
    }
    int rows;
    if (!read_decimal(text, &rows) || rows > MAX_SPLITSCROLL) {
        zorvek_eprintf(ses, "#Splitscroll needs a number of rows from 0 to %d! Got {%s}.",
                       MAX_SPLITSCROLL, text);
        return;
    }
    splitscroll_rows = rows;
    if (rows)
        zorvek_printf(ses, "#Splitscroll: the newest %d rows stay in view while looking back.",
                      rows);
    else
        zorvek_printf(ses, "#Splitscroll: off.");
    if (initialized && !at_bottom()) {
        long to = b_screenb;
        b_screenb = FORCE_REDRAW;
        b_scroll(to);
    }
}

// ---- #termcolors ----

bool usertty_termcolors() {
    return termcolors;
}

void termcolors_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (*text) {
        if (!strcasecmp(text, "on")) {
            termcolors = true;
        } else if (!strcasecmp(text, "off")) {
            termcolors = false;
        } else {
            zorvek_eprintf(ses, "#Syntax: #termcolors {on|off}");
            return;
        }
        // Everything on screen is drawn again in the colours chosen.
        if (initialized) usertty_resize();
    }
    zorvek_printf(ses, "#Termcolors: %s.",
                  termcolors ? "on, the terminal's own colours for the plain text"
                             : "off, light grey on black for the plain text");
}

// ---- #colordepth ----

static const char *depth_text(color_depth_t d) {
    switch (d) {
    case DEPTH_256: return "256 colours";
    case DEPTH_TRUE: return "truecolor (24-bit)";
    default: return "16 colours";
    }
}

// The program's colour depth; it lives with the screen since it is the screen's to show.
void colordepth_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (*text) {
        if (!set_color_depth(text)) {
            zorvek_eprintf(ses, "#Syntax: #colordepth {16|256|truecolor|auto}");
            return;
        }
        if (initialized) usertty_resize();
    }
    if (color_depth_auto)
        zorvek_printf(ses, "#Colordepth: auto, %s.", depth_text(color_depth));
    else
        zorvek_printf(ses, "#Colordepth: %s.", depth_text(color_depth));
}
