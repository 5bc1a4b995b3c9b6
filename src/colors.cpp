// In-band colour codes (~N~, ~F:B~, ~F:B:A~, ~-1~): reading and writing them, turning a colour
// into an ANSI SGR sequence, translating ANSI text from servers into codes, and replacing or
// removing codes in text the user sends (#mudcolors).
#include "zorvek.h"

#include <array>
#include <climits>
#include <string>

const int rgbbgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
int ccolor = 7;
mudcolors_t mudcolors = MUDC_NULL_WARN;
char *MUDcolors[16];

// Cursor-forward spaces are only written while the translated line stays this short, so a
// server cannot blow a line up with one tiny sequence.
static constexpr int MAX_CURSOR_FORWARD_LINE = 3072;
// A control sequence holds at most this many numeric parameters.
static constexpr int MAX_CSI_PARAMS = 16;
// Largest value of a single field: the whole value of a one-field code, else one nibble.
static constexpr int MAX_COLOR_VALUE = 4095;
static constexpr int MAX_NIBBLE = 15;

static constexpr char ESC = 27;
static constexpr char BEL = 7;

static const char MUDCOLORS_SYNTAX[] =
    "#ERROR: valid syntax is: #mudcolors OFF, #mudcolors {} or #mudcolors {c0} {c1} ... {c15}";

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of decimal digits at `p` and moves past it. The value saturates at INT_MAX, so an
// absurdly long run (a server may send anything) cannot overflow. False if there is no digit.
static bool read_number(const char *&p, int &value) {
    if (!is_digit(*p)) return false;
    int n = 0;
    for (; is_digit(*p); ++p) {
        int d = *p - '0';
        n = n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d;
    }
    value = n;
    return true;
}

// Output of a translation (colors_out): cut at MAX_TEXT characters. Writes past the cut are
// dropped, but the scan goes on, since later sequences still change the colour state or clear
// the line. A character split by the cut goes as a whole when the text is finished.
using out_buf = colors_out;

static void put_char(out_buf &out, char c) {
    if (out.len < MAX_TEXT)
        out.text[out.len++] = c;
    else
        out.cut = true;
}

static void put_text(out_buf &out, const char *s, size_t n) {
    size_t room = static_cast<size_t>(MAX_TEXT - out.len);
    if (n > room) {
        n = room;
        out.cut = true;
    }
    memcpy(out.text + out.len, s, n);
    out.len += static_cast<int>(n);
}

// A server's colours are few and come again and again, and formatting a code is far dearer
// than copying it: the codes of the last few colours are kept, each in the slot of its value.
static void put_color(out_buf &out, int c) {
    struct slot {
        int color = INT_MIN;
        int len = 0;
        char code[32];
    };
    static slot kept[16];
    slot &k = kept[static_cast<unsigned>(c) % std::size(kept)];
    if (k.color != c) {
        char code[64];
        int n = setcolor(code, c);
        if (n >= static_cast<int>(sizeof k.code)) {
            put_text(out, code, static_cast<size_t>(n));
            return;
        }
        memcpy(k.code, code, static_cast<size_t>(n));
        k.len = n;
        k.color = c;
    }
    put_text(out, k.code, static_cast<size_t>(k.len));
}

static void finish(const out_buf &out, char *txt) {
    size_t len = static_cast<size_t>(out.len);
    if (out.cut) len = utf8_cut(out.text, len);
    memcpy(txt, out.text, len);
    txt[len] = '\0';
}

// ---- colour codes ----

static int read_code(const char *&ptr, int &color, bool allow_minus_token) {
    const char *p = ptr;
    if (*p != '~') return 0;
    ++p;
    if (*p == '-') {
        // strncmp-like step by step, so a text ending after "~-" is never overrun
        if (allow_minus_token && p[1] == '1' && p[2] == '~') {
            color = -1;
            ptr = p + 2;
            return 1;
        }
        return 0;
    }

    int cur = color;
    int n, fg, bg, attr;
    if (read_number(p, n)) {
        if (n > MAX_COLOR_VALUE) return 0;
        if (*p == '~') {
            color = n;
            ptr = p;
            return 1;
        }
        if (*p != ':' || n > MAX_NIBBLE) return 0;
        fg = n;
    } else if (*p == ':') {
        fg = cur == -1 ? 7 : cur & 0xF;
    } else {
        return 0;
    }

    ++p; // the colon after the foreground
    if (read_number(p, n)) {
        if (n > MAX_NIBBLE) return 0;
        bg = n;
    } else {
        bg = cur == -1 ? 0 : (cur >> 4) & 0xF;
    }
    if (*p == '~') {
        color = fg + 16 * bg;
        ptr = p;
        return 1;
    }
    if (*p != ':') return 0;

    ++p;
    if (read_number(p, n)) {
        if (n > MAX_NIBBLE) return 0;
        attr = n;
    } else {
        attr = cur == -1 ? 0 : (cur >> 8) & 0xF;
    }
    if (*p != '~') return 0;
    color = fg + 16 * bg + 256 * attr;
    ptr = p;
    return 1;
}

int getcolor(const char **ptr, int *color, bool allow_minus_token) {
    return read_code(*ptr, *color, allow_minus_token);
}

int getcolor(char **ptr, int *color, bool allow_minus_token) {
    const char *p = *ptr;
    int r = read_code(p, *color, allow_minus_token);
    *ptr += p - *ptr;
    return r;
}

int setcolor(char *txt, int c) {
    // Formatted locally first: the caller's buffer need only hold the code itself.
    char code[32];
    size_t n;
    if (c == -1)
        n = str_copy(code, "~-1~", sizeof code);
    else if (c >= 0 && c < 16)
        n = str_format(code, sizeof code, "~%d~", c);
    else if (c >= 16 && c < 256)
        n = str_format(code, sizeof code, "~%d:%d~", c & 0xF, c >> 4);
    else
        n = str_format(code, sizeof code, "~%d:%d:%d~", c & 0xF, (c >> 4) & 0xF, c >> 8);
    memcpy(txt, code, n + 1);
    return static_cast<int>(n);
}

// ---- terminal sequences and colour mapping ----

char *ansicolor(char *s, int c) {
    static const char attr_digits[4] = {'5', '3', '4', '9'}; // 0x100, 0x200, 0x400, 0x800
    *s++ = ESC;
    *s++ = '[';
    *s++ = '0';
    // bright foregrounds go out as bold + 30..37, which every terminal understands
    if (c & 8) {
        *s++ = ';';
        *s++ = '1';
    }
    *s++ = ';';
    *s++ = '3';
    *s++ = static_cast<char>('0' + rgbbgr[c & 7]);
    *s++ = ';';
    if (c & 0x80) {
        *s++ = '1';
        *s++ = '0';
    } else {
        *s++ = '4';
    }
    *s++ = static_cast<char>('0' + rgbbgr[(c >> 4) & 7]);
    for (int bit = 0; bit < 4; ++bit) {
        if (c & (0x100 << bit)) {
            *s++ = ';';
            *s++ = attr_digits[bit];
        }
    }
    *s++ = 'm';
    return s;
}

int ramp256_6(int i) {
    return i == 0 ? 0 : 55 + 40 * i;
}

rgb rgb_from_256(int i) {
    auto ch = [](int v) { return static_cast<uint8_t>(v); };
    if (i < 8) {
        int on = 170;
        return {ch(i & 1 ? on : 0), ch(i & 2 ? on : 0), ch(i & 4 ? on : 0)};
    }
    if (i < 16) return {ch(i & 1 ? 255 : 85), ch(i & 2 ? 255 : 85), ch(i & 4 ? 255 : 85)};
    if (i < 232) {
        int k = i - 16;
        return {ch(ramp256_6(k / 36)), ch(ramp256_6((k / 6) % 6)), ch(ramp256_6(k % 6))};
    }
    // the grey ramp; indexes past 255 wrap in the low 8 bits (wide arithmetic: i may be huge)
    long long v = 8 + 10 * (static_cast<long long>(i) - 232);
    uint8_t g = static_cast<uint8_t>(v & 0xFF);
    return {g, g, g};
}

int rgb_foreground(rgb c) {
    int m = c.r > c.g ? c.r : c.g;
    if (c.b > m) m = c.b;
    int t = m / 2 + 32;
    int index = (c.r > t ? 4 : 0) + (c.g > t ? 2 : 0) + (c.b > t ? 1 : 0);
    if (index == 7 && m <= 112) return 8; // a dark grey is charcoal, not grey
    return m <= 192 ? index : index + 8;
}

int rgb_background(rgb c) {
    return rgb_foreground(c) * 16;
}

// ---- incoming ANSI text ----

static void set_foreground(int fg) {
    ccolor = (ccolor & ~0xF) | fg;
}
static void set_background(int bg) {
    ccolor = (ccolor & ~0xF0) | bg;
}

static void set_from_rgb(bool fore, rgb c) {
    if (fore)
        set_foreground(rgb_foreground(c));
    else
        set_background(rgb_background(c));
}

// Applies the parameters of one SGR sequence to ccolor, in order.
static void apply_sgr(const int *par, int count) {
    for (int i = 0; i < count; ++i) {
        int p = par[i];
        if (p == 38 || p == 48) {
            bool fore = p == 38;
            if (i + 1 >= count) break;
            int mode = par[i + 1];
            if (mode == 5) {
                if (i + 2 >= count) break;
                rgb c = rgb_from_256(par[i + 2]);
                set_from_rgb(fore, c);
                i += 2;
            } else if (mode == 2 && i + 4 < count) {
                rgb c = {static_cast<uint8_t>(par[i + 2] & 0xFF),
                         static_cast<uint8_t>(par[i + 3] & 0xFF),
                         static_cast<uint8_t>(par[i + 4] & 0xFF)};
                set_from_rgb(fore, c);
                i += 4;
            } else {
                // an unknown mode, or 2 without three values: skip the pair; what follows is
                // read as ordinary parameters
                i += 1;
            }
            continue;
        }
        if (p >= 30 && p <= 37) {
            ccolor = (ccolor & ~7) | rgbbgr[p - 30];
        } else if (p >= 40 && p <= 47) {
            set_background(rgbbgr[p - 40] << 4);
        } else if (p >= 90 && p <= 97) {
            set_foreground(rgbbgr[p - 90] + 8);
        } else if (p >= 100 && p <= 107) {
            set_background((rgbbgr[p - 100] + 8) << 4);
        } else {
            switch (p) {
            case 0: ccolor = 7; break;
            case 1: ccolor |= 8; break;
            case 2: set_foreground(8); break;
            case 3: ccolor |= 0x200; break;
            case 4: ccolor |= 0x400; break;
            case 5: ccolor |= 0x100; break;
            case 7:
                ccolor = (ccolor & ~0xFF) | ((ccolor & 0xF) << 4) | ((ccolor >> 4) & 0xF);
                break;
            case 9: ccolor |= 0x800; break;
            case 21: ccolor &= ~8; break;
            case 22:
                // normal intensity; on a black background the foreground also becomes grey
                ccolor &= ~8;
                if ((ccolor & 0xF0) == 0) ccolor |= 7;
                break;
            case 23: ccolor &= ~0x200; break;
            case 24: ccolor &= ~0x400; break;
            case 25: ccolor &= ~0x100; break;
            case 29: ccolor &= ~0x800; break;
            case 39: set_foreground(7); break;
            case 49: set_background(0); break;
            default: break;
            }
        }
    }
}

// `esc` points at ESC and esc[1] is '['. Returns where the scan goes on. Sequences that are not
// understood lose only their ESC, so the rest is shown as text.
static const char *scan_csi(const char *esc, out_buf &out) {
    const char *p = esc + 2;
    if (*p == '?') {
        for (++p; is_digit(*p) || *p == ';'; ++p) {
        }
        return *p ? p + 1 : p; // cut off by the end of the text: dropped with the rest
    }

    int par[MAX_CSI_PARAMS];
    int n = 0; // index of the parameter being read
    par[0] = 0;
    const char *first = p;
    for (;; ++p) {
        if (is_digit(*p)) {
            int d = *p - '0';
            par[n] = par[n] > (INT_MAX - d) / 10 ? INT_MAX : par[n] * 10 + d;
        } else if (*p == ';') {
            if (n == MAX_CSI_PARAMS - 1) return esc + 1;
            par[++n] = 0;
        } else {
            break;
        }
    }

    switch (*p) {
    case 'm':
        if (p == first)
            ccolor = 7;
        else
            apply_sgr(par, n + 1);
        put_color(out, ccolor);
        return p + 1;
    case 'C':
        // compared without adding, so no count can overflow
        if (par[0] > 0 && par[0] <= MAX_CURSOR_FORWARD_LINE - out.len) {
            for (int i = 0; i < par[0]; ++i)
                put_char(out, ' ');
        }
        return p + 1;
    case 'D':
    case 'K':
        out.len = 0;
        out.cut = false;
        put_color(out, ccolor);
        return p + 1;
    case 'J':
        if (par[0] != 0) put_char(out, '\f');
        return p + 1;
    default: return esc + 1; // unknown final byte, or the text ended inside the sequence
    }
}

// `esc` points at ESC and esc[1] is ']'. The whole command is dropped; a window title (number 0)
// is copied to `title` (and `seen` set) once per position in the line, since a partial line is
// scanned again when the rest of it arrives.
static const char *scan_osc(const char *esc, const char *start, session *ses, char *title,
                            bool &seen) {
    const char *p = esc + 2;
    int n;
    if (!read_number(p, n) || *p != ';') return *p ? p + 1 : p;

    const char *payload = ++p;
    while (*p && *p != BEL && *p != ESC)
        ++p;
    if (!*p) return p; // never terminated: dropped with the rest of the text
    const char *end = p;
    const char *next = *p == BEL || !p[1] ? p + 1 : p + 2;

    if (n == 0 && ses) {
        int offset = static_cast<int>(payload - start);
        if (offset > ses->lastintitle) {
            ses->lastintitle = offset;
            str_copy_n(title, payload, static_cast<size_t>(end - payload), BUFFER_SIZE);
            seen = true;
        }
    }
    return next;
}

ansi_scan::ansi_scan(char *txt, bool quotetype, session *ses)
    : txt_(txt), quotetype_(quotetype), ses_(ses) {
    // Most lines hold neither an escape nor a tilde, and nothing in them would change; a
    // text that long is already cut to 4095 characters by the caller's buffer.
    const char *esc = strchrnul(txt, ESC);
    size_t plain = static_cast<size_t>(esc - txt);
    if (!*esc && plain <= static_cast<size_t>(MAX_TEXT) && !memchr(txt, '~', plain)) {
        done_ = true;
        return;
    }
    // The scan reads a private copy: whoever acts on a title may write to the very buffer
    // being translated.
    size_t len = strnlen(txt, MAX_TEXT);
    memcpy(in_, txt, len);
    in_[len] = '\0';
    p_ = in_;
}

const char *ansi_scan::next_title() {
    if (done_) return nullptr;
    const char *&p = p_;
    while (*p) {
        if (*p == ESC) {
            bool seen = false;
            switch (p[1]) {
            case '[': p = scan_csi(p, out_); break;
            case ']': p = scan_osc(p, in_, ses_, title_, seen); break;
            case '%': p += p[2] == 'G' ? 3 : 1; break;
            default: p += 1; break;
            }
            if (seen) return title_;
            continue;
        }
        if (*p == '~') {
            // Server text must not change colours: defuse anything that reads as a code.
            const char *close = p;
            int dummy = 7;
            if (getcolor(&close, &dummy, true)) {
                if (quotetype_) {
                    // a literal tilde and the empty code ~:~, so it still shows as typed
                    put_text(out_, "~~:~", 4);
                    put_text(out_, p + 1, static_cast<size_t>(close - p));
                } else {
                    put_char(out_, '`');
                    put_text(out_, p + 1, static_cast<size_t>(close - p - 1));
                    put_char(out_, '`');
                }
                p = close + 1;
                continue;
            }
            put_char(out_, *p++);
            continue;
        }
        size_t run = strcspn(p, "\x1b~"); // plain text up to the next escape or tilde
        put_text(out_, p, run);
        p += run;
    }
    finish(out_, txt_);
    done_ = true;
    return nullptr;
}

void do_in_MUD_colors(char *txt, bool quotetype) {
    ansi_scan scan(txt, quotetype, nullptr);
    while (scan.next_title()) {
    }
}

// ---- outgoing text ----

void do_out_MUD_colors(char *line) {
    if (mudcolors == MUDC_OFF) return;
    out_buf out;
    int state = 7;
    const char *p = line;
    while (*p) {
        if (*p == '~' && getcolor(&p, &state, false)) {
            ++p;
            if (mudcolors == MUDC_ON) {
                // only the foreground picks a replacement; an absent string sends nothing
                const char *rep = MUDcolors[state & 0xF];
                if (rep) put_text(out, rep, strlen(rep));
            } else if (mudcolors == MUDC_NULL_WARN) {
                zorvek_printf(nullptr, "#Warning: no color codes set, use #mudcolors");
                mudcolors = MUDC_NULL;
            }
            continue;
        }
        put_char(out, *p++);
    }
    finish(out, line);
}

// Reads `list` as the sixteen replacement strings. A list of one empty string (or of nothing
// but white space) means the same as #mudcolors {}.
static void set_mudcolors_table(const char *list, session *ses) {
    std::array<std::string, 16> items;
    char item[BUFFER_SIZE];
    size_t count = 0;
    const char *p = space_out(list);
    while (*p) {
        if (count == items.size()) {
            zorvek_eprintf(ses, "%s", MUDCOLORS_SYNTAX);
            return;
        }
        p = space_out(get_arg_in_braces(p, item, false));
        items[count++] = item;
    }
    if (count == 0 || (count == 1 && items[0].empty())) {
        mudcolors = MUDC_NULL;
        zorvek_printf(ses, "#outgoing color codes are now ignored.");
        return;
    }
    if (count != items.size()) {
        zorvek_eprintf(ses, "%s", MUDCOLORS_SYNTAX);
        return;
    }
    for (size_t i = 0; i < items.size(); ++i)
        replace_str(MUDcolors[i], items[i].c_str());
    mudcolors = MUDC_ON;
    zorvek_printf(ses, "#outgoing color codes table initialized");
}

// #mudcolors OFF | {} | {c0} .. {c15}. A single argument may also hold the sixteen strings.
void mudcolors_command(const char *arg, session *ses) {
    const char *p = space_out(arg);
    if (!*p) {
        zorvek_eprintf(ses, "%s", MUDCOLORS_SYNTAX);
        return;
    }
    char first[BUFFER_SIZE];
    const char *rest = space_out(get_arg_in_braces(p, first, false));
    if (*rest) {
        set_mudcolors_table(p, ses);
        return;
    }
    if (yes_no(first) == 0) {
        mudcolors = MUDC_OFF;
        zorvek_printf(ses, "#outgoing color codes (~n~) are now sent verbatim.");
        return;
    }
    if (!*first) {
        mudcolors = MUDC_NULL;
        zorvek_printf(ses, "#outgoing color codes are now ignored.");
        return;
    }
    set_mudcolors_table(first, ses);
}
