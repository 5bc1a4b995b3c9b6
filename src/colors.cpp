// In-band colour codes (~N~, ~F:B~, ~F:B:A~, ~-1~): reading and writing them, turning a colour
// into an ANSI SGR sequence, translating ANSI text from servers into codes, and replacing or
// removing codes in text the user sends (#mudcolors).
#include "zorvek.h"

#include <array>
#include <climits>
#include <string>

const int rgbbgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
color_t ccolor = 7;
color_depth_t color_depth = DEPTH_16;
bool color_depth_auto = false;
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
static void put_color(out_buf &out, color_t c) {
    struct slot {
        color_t color = INT64_MIN;
        int len = 0;
        char code[32];
    };
    static slot kept[16];
    slot &k = kept[static_cast<uint64_t>(c) % std::size(kept)];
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

static constexpr color_t LOW_BITS = 0xFFF;
static constexpr color_t FG_PART = 0xF | (EXT_FIELD_MASK << EXT_FG_SHIFT);
static constexpr color_t BG_PART = 0xF0 | (EXT_FIELD_MASK << EXT_BG_SHIFT);
static constexpr color_t ATTR_PART = 0xF00;

static rgb rgb_of_field(int field) {
    if (field & EXT_RGB)
        return {static_cast<uint8_t>(field >> 16), static_cast<uint8_t>(field >> 8),
                static_cast<uint8_t>(field)};
    return rgb_from_256(field & 0xFF);
}

// A foreground (the nibble and the extended field) as the bits of a colour.
static color_t fg_bits(int nibble, int field) {
    return nibble | (static_cast<color_t>(field) << EXT_FG_SHIFT);
}
static color_t bg_bits(int nibble, int field) {
    return (nibble << 4) | (static_cast<color_t>(field) << EXT_BG_SHIFT);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An extended field: "@n" (n 0..255) or "#rrggbb". Sets the nibble to its nearest of the 16.
// False (nothing moved) when the text is neither.
static bool read_extended(const char *&p, int &nibble, int &field) {
    const char *q = p;
    if (*q == '@') {
        ++q;
        int n;
        if (!read_number(q, n) || n > 255) return false;
        field = EXT_PALETTE | n;
    } else if (*q == '#') {
        int v = 0;
        for (int i = 1; i <= 6; ++i) {
            int d = hex_digit(q[i]);
            if (d < 0) return false;
            v = v * 16 + d;
        }
        q += 7;
        field = EXT_RGB | v;
    } else {
        return false;
    }
    nibble = rgb_foreground(rgb_of_field(field));
    p = q;
    return true;
}

enum field_result { FIELD_EMPTY, FIELD_READ, FIELD_BAD };

// A foreground or background field of a code with colons: a nibble, an extended colour or
// nothing.
static field_result read_field(const char *&p, int &nibble, int &field) {
    int n;
    if (read_number(p, n)) {
        if (n > MAX_NIBBLE) return FIELD_BAD;
        nibble = n;
        field = EXT_NONE;
        return FIELD_READ;
    }
    if (*p == '@' || *p == '#') return read_extended(p, nibble, field) ? FIELD_READ : FIELD_BAD;
    return FIELD_EMPTY;
}

/*
 * ~N~ sets the whole value (N up to 4095); ~F:B~ and ~F:B:A~ set foreground, background and
 * attributes, an empty field keeping that part of the current colour (of grey on black when
 * the current colour is -1). A foreground or background may also be an extended colour, "@n"
 * or "#rrggbb"; alone (~@208~) it is the foreground on black, as ~N~ is for N below 16.
 */
static int read_code(const char *&ptr, color_t &color, bool allow_minus_token) {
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

    const color_t cur = color == -1 ? 7 : color;
    int n, nibble, field;
    color_t fg, bg, attr;
    if (read_number(p, n)) {
        if (n > MAX_COLOR_VALUE) return 0;
        if (*p == '~') {
            color = n;
            ptr = p;
            return 1;
        }
        if (*p != ':' || n > MAX_NIBBLE) return 0;
        fg = n;
    } else if (read_extended(p, nibble, field)) {
        fg = fg_bits(nibble, field);
        if (*p == '~') {
            color = fg;
            ptr = p;
            return 1;
        }
        if (*p != ':') return 0;
    } else if (*p == ':') {
        fg = cur & FG_PART;
    } else {
        return 0;
    }

    ++p; // the colon after the foreground
    switch (read_field(p, nibble, field)) {
    case FIELD_BAD: return 0;
    case FIELD_READ: bg = bg_bits(nibble, field); break;
    case FIELD_EMPTY: bg = cur & BG_PART; break;
    }
    if (*p == '~') {
        color = fg | bg;
        ptr = p;
        return 1;
    }
    if (*p != ':') return 0;

    ++p;
    if (read_number(p, n)) {
        if (n > MAX_NIBBLE) return 0;
        attr = n << 8;
    } else {
        attr = cur & ATTR_PART;
    }
    if (*p != '~') return 0;
    color = fg | bg | attr;
    ptr = p;
    return 1;
}

int getcolor(const char **ptr, color_t *color, bool allow_minus_token) {
    return read_code(*ptr, *color, allow_minus_token);
}

int getcolor(char **ptr, color_t *color, bool allow_minus_token) {
    const char *p = *ptr;
    int r = read_code(p, *color, allow_minus_token);
    *ptr += p - *ptr;
    return r;
}

static int narrow(color_t c) {
    return c == -1 ? -1 : static_cast<int>(c & LOW_BITS);
}

int getcolor(const char **ptr, int *color, bool allow_minus_token) {
    color_t c = *color;
    int r = read_code(*ptr, c, allow_minus_token);
    *color = narrow(c);
    return r;
}

int getcolor(char **ptr, int *color, bool allow_minus_token) {
    color_t c = *color;
    const char *p = *ptr;
    int r = read_code(p, c, allow_minus_token);
    *ptr += p - *ptr;
    *color = narrow(c);
    return r;
}

// A value of 0..255 in decimal.
static char *put_decimal(char *s, int v) {
    char digits[4];
    int n = 0;
    do
        digits[n++] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    while (n)
        *s++ = digits[--n];
    return s;
}

// A foreground or background field of a code: the extended colour if there is one.
static char *put_field(char *d, int nibble, int field) {
    if (field & EXT_RGB) {
        static const char hex[] = "0123456789abcdef";
        *d++ = '#';
        for (int shift = 20; shift >= 0; shift -= 4)
            *d++ = hex[(field >> shift) & 0xF];
        return d;
    }
    if (field) *d++ = '@';
    return put_decimal(d, field ? field & 0xFF : nibble);
}

static int put_extended_code(char *txt, color_t c) {
    int fg = static_cast<int>(c & 0xF), bg = static_cast<int>((c >> 4) & 0xF);
    int attr = static_cast<int>((c >> 8) & 0xF);
    int fg_field = color_ext_fg(c), bg_field = color_ext_bg(c);
    char *d = txt;
    *d++ = '~';
    d = put_field(d, fg, fg_field);
    // the shortest form that reads back the same: one field is the foreground on black
    if (bg || bg_field || attr || !fg_field) {
        *d++ = ':';
        d = put_field(d, bg, bg_field);
        if (attr) {
            *d++ = ':';
            d = put_field(d, attr, EXT_NONE);
        }
    }
    *d++ = '~';
    *d = '\0';
    return static_cast<int>(d - txt);
}

int setcolor(char *txt, color_t c) {
    if (color_is_extended(c)) return put_extended_code(txt, c);
    // Formatted locally first: the caller's buffer need only hold the code itself.
    int v = static_cast<int>(c);
    char code[32];
    size_t n;
    if (v == -1)
        n = str_copy(code, "~-1~", sizeof code);
    else if (v >= 0 && v < 16)
        n = str_format(code, sizeof code, "~%d~", v);
    else if (v >= 16 && v < 256)
        n = str_format(code, sizeof code, "~%d:%d~", v & 0xF, v >> 4);
    else
        n = str_format(code, sizeof code, "~%d:%d:%d~", v & 0xF, (v >> 4) & 0xF, v >> 8);
    memcpy(txt, code, n + 1);
    return static_cast<int>(n);
}

// ---- terminal sequences and colour mapping ----

// ";38;5;n" or ";38;2;r;g;b" (48 for a background) for an extended field, at the present
// depth: with 256 colours a 24-bit colour goes as its nearest palette entry.
static char *put_extended_sgr(char *s, int field, char layer) {
    *s++ = ';';
    *s++ = layer;
    *s++ = '8';
    *s++ = ';';
    if ((field & EXT_RGB) && color_depth == DEPTH_TRUE) {
        *s++ = '2';
        for (int shift = 16; shift >= 0; shift -= 8) {
            *s++ = ';';
            s = put_decimal(s, (field >> shift) & 0xFF);
        }
        return s;
    }
    *s++ = '5';
    *s++ = ';';
    return put_decimal(s, field & EXT_RGB ? nearest_256(rgb_of_field(field)) : field & 0xFF);
}

size_t sgr_room(color_t c) {
    return color_depth != DEPTH_16 && color_is_extended(c) ? MAX_SGR : 32;
}

char *ansicolor(char *s, color_t c) {
    static const char attr_digits[4] = {'5', '3', '4', '9'}; // 0x100, 0x200, 0x400, 0x800
    *s++ = ESC;
    *s++ = '[';
    *s++ = '0';
    // Bright foregrounds go out as bold + 30..37, which every terminal understands. An
    // extended foreground drawn as sent is not made bold by the brightness of its nearest.
    const bool wide = color_depth != DEPTH_16 && color_is_extended(c);
    if ((c & 8) && !(wide && color_ext_fg(c))) {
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
    // The wider colours come after the 16-colour ones, so that a terminal which ignores them
    // still shows the nearest.
    if (wide) {
        if (int f = color_ext_fg(c)) s = put_extended_sgr(s, f, '3');
        if (int f = color_ext_bg(c)) s = put_extended_sgr(s, f, '4');
    }
    *s++ = 'm';
    return s;
}

int nearest_256(rgb c) {
    // Each channel to its nearest cube level (0, 95, 135, ..., 255), then the cube colour
    // against the nearest grey, by squared distance.
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    auto dist = [&](rgb a) {
        int dr = a.r - c.r, dg = a.g - c.g, db = a.b - c.b;
        return dr * dr + dg * dg + db * db;
    };
    int cube = 16 + 36 * level(c.r) + 6 * level(c.g) + level(c.b);
    int mean = (c.r + c.g + c.b) / 3;
    int grey = mean < 8 ? 0 : mean > 238 ? 23 : (mean - 3) / 10;
    if (grey > 23) grey = 23;
    int grey_index = 232 + grey;
    return dist(rgb_from_256(grey_index)) < dist(rgb_from_256(cube)) ? grey_index : cube;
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

// A 16-colour foreground or background replaces the extended one too.
static void set_foreground(int fg) {
    ccolor = (ccolor & ~FG_PART) | fg;
}
static void set_background(int bg) {
    ccolor = (ccolor & ~BG_PART) | bg;
}

// A server's 256-colour or 24-bit colour: kept as sent from 256 colours on, else its nearest.
static void set_wide(bool fore, int field) {
    int nearest = rgb_foreground(rgb_of_field(field));
    if (color_depth == DEPTH_16) field = EXT_NONE;
    if (fore)
        ccolor = (ccolor & ~FG_PART) | fg_bits(nearest, field);
    else
        ccolor = (ccolor & ~BG_PART) | bg_bits(nearest, field);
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
                int n = par[i + 2];
                if (n >= 0 && n <= 255) {
                    set_wide(fore, EXT_PALETTE | n);
                } else {
                    // past the palette: the nearest of what rgb_from_256 makes of it
                    int c = rgb_foreground(rgb_from_256(n));
                    if (fore)
                        set_foreground(c);
                    else
                        set_background(c << 4);
                }
                i += 2;
            } else if (mode == 2 && i + 4 < count) {
                set_wide(fore, EXT_RGB | (par[i + 2] & 0xFF) << 16 | (par[i + 3] & 0xFF) << 8 |
                                   (par[i + 4] & 0xFF));
                i += 4;
            } else {
                // an unknown mode, or 2 without three values: skip the pair; what follows is
                // read as ordinary parameters
                i += 1;
            }
            continue;
        }
        // Bold and normal intensity make a 16-colour foreground bright or not; an extended
        // one is left as sent.
        const bool wide_fg = color_ext_fg(ccolor) != EXT_NONE;
        if (p >= 30 && p <= 37) {
            set_foreground((static_cast<int>(ccolor) & 8) | rgbbgr[p - 30]);
        } else if (p >= 40 && p <= 47) {
            set_background(rgbbgr[p - 40] << 4);
        } else if (p >= 90 && p <= 97) {
            set_foreground(rgbbgr[p - 90] + 8);
        } else if (p >= 100 && p <= 107) {
            set_background((rgbbgr[p - 100] + 8) << 4);
        } else {
            switch (p) {
            case 0: ccolor = 7; break;
            case 1:
                if (!wide_fg) ccolor |= 8;
                break;
            case 2: set_foreground(8); break;
            case 3: ccolor |= 0x200; break;
            case 4: ccolor |= 0x400; break;
            case 5: ccolor |= 0x100; break;
            case 7: {
                // reverse video: foreground and background change places, extended parts too
                color_t fg = ccolor & FG_PART, bg = ccolor & BG_PART;
                color_t fg_as_bg = ((fg & 0xF) << 4) | ((fg >> EXT_FG_SHIFT) << EXT_BG_SHIFT);
                color_t bg_as_fg = ((bg >> 4) & 0xF) | ((bg >> EXT_BG_SHIFT) << EXT_FG_SHIFT);
                ccolor = (ccolor & ATTR_PART) | fg_as_bg | bg_as_fg;
                break;
            }
            case 9: ccolor |= 0x800; break;
            case 21:
                if (!wide_fg) ccolor &= ~8;
                break;
            case 22:
                // normal intensity; on a black background the foreground also becomes grey
                if (wide_fg) break;
                ccolor &= ~8;
                if ((ccolor & BG_PART) == 0) ccolor |= 7;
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

// The parameters of one control sequence. At 256 colours and more, a parameter may be a group
// of sub-parameters joined by colons (38:5:n, 38:2::r:g:b, 38:2:r:g:b, and 48 alike): such a
// colour is read as its semicolon form, any other group is left out. At 16 colours a colon
// ends the sequence as it always did.
struct csi_params {
    int par[MAX_CSI_PARAMS];
    int n = 0; // index of the parameter being read
};

static constexpr int MAX_SUB_PARAMS = 8;
// A parameter value that no SGR handles: what a left-out group becomes.
static constexpr int IGNORED_PARAM = -1;

// Replaces the parameter being read by the group's semicolon form; false if that overflows.
static bool put_group(csi_params &cp, const int *sub, int count) {
    int from = 0, take = 0;
    if ((sub[0] == 38 || sub[0] == 48) && count >= 2) {
        if (sub[1] == 5 && count == 3) {
            take = 3;
        } else if (sub[1] == 2 && (count == 5 || count == 6)) {
            // the colour space comes before r, g, b when all six are there; it is not used
            from = count == 6 ? 1 : 0;
            take = 5;
        }
    }
    if (!take) {
        cp.par[cp.n] = IGNORED_PARAM;
        return true;
    }
    if (cp.n + take - 1 >= MAX_CSI_PARAMS) return false;
    cp.par[cp.n] = sub[0];
    cp.par[cp.n + 1] = sub[1];
    for (int k = 2; k < take; ++k)
        cp.par[cp.n + k] = sub[k + from];
    cp.n += take - 1;
    return true;
}

static void add_digit(int &v, char c) {
    int d = c - '0';
    v = v > (INT_MAX - d) / 10 ? INT_MAX : v * 10 + d;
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

    csi_params cp;
    int *par = cp.par;
    par[0] = 0;
    int sub[MAX_SUB_PARAMS];
    int nsub = 0; // sub-parameters of the group being read; 0: no group
    const char *first = p;
    for (;; ++p) {
        if (is_digit(*p)) {
            add_digit(nsub ? sub[nsub - 1] : par[cp.n], *p);
        } else if (*p == ';') {
            if (nsub && !put_group(cp, sub, nsub)) return esc + 1;
            nsub = 0;
            if (cp.n >= MAX_CSI_PARAMS - 1) return esc + 1;
            par[++cp.n] = 0;
        } else if (*p == ':' && color_depth != DEPTH_16) {
            if (!nsub) {
                sub[0] = par[cp.n];
                nsub = 1;
            }
            if (nsub == MAX_SUB_PARAMS) return esc + 1;
            sub[nsub++] = 0;
        } else {
            break;
        }
    }
    if (nsub && !put_group(cp, sub, nsub)) return esc + 1;
    int n = cp.n;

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
            color_t dummy = 7;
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
    color_t state = 7;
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

// ---- colour depth ----

color_depth_t color_depth_from_env(const char *colorterm, const char *term) {
    if (colorterm && (!strcmp(colorterm, "truecolor") || !strcmp(colorterm, "24bit")))
        return DEPTH_TRUE;
    static const char suffix[] = "256color";
    size_t n = term ? strlen(term) : 0;
    if (n >= sizeof suffix - 1 && !strcmp(term + n - (sizeof suffix - 1), suffix)) return DEPTH_256;
    return DEPTH_16;
}

const char *color_depth_name() {
    if (color_depth_auto) return "auto";
    switch (color_depth) {
    case DEPTH_256: return "256";
    case DEPTH_TRUE: return "truecolor";
    default: return "16";
    }
}

bool set_color_depth(const char *name) {
    bool automatic = !strcasecmp(name, "auto");
    color_depth_t depth;
    if (automatic)
        depth = color_depth_from_env(getenv("COLORTERM"), getenv("TERM"));
    else if (!strcmp(name, "16"))
        depth = DEPTH_16;
    else if (!strcmp(name, "256"))
        depth = DEPTH_256;
    else if (!strcasecmp(name, "truecolor"))
        depth = DEPTH_TRUE;
    else
        return false;
    color_depth = depth;
    color_depth_auto = automatic;
    return true;
}

// ---- extended colours on the screen ----

static rgb rgb_of_part(int nibble, int field) {
    return field ? rgb_of_field(field) : rgb_from_256(rgbbgr[nibble & 7] + (nibble & 8));
}

color_t visible_extended(color_t c) {
    int fg = static_cast<int>(c & 0xF), bg = static_cast<int>((c >> 4) & 0xF);
    rgb f = rgb_of_part(fg, color_ext_fg(c)), b = rgb_of_part(bg, color_ext_bg(c));
    if (f.r != b.r || f.g != b.g || f.b != b.b) return c;
    return (c & BG_PART) | ((rgb_foreground(b) & 7) == 0 ? 7 : 0);
}
