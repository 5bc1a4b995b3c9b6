// Character-set conversion: the text inside the client is UTF-8, and this module turns it
// into and out of the user's locale, the servers' character sets and the logs' ones, with
// built-in loops for UTF-8, ISO-8859-1 and ASCII, iconv for the rest and an ASCII fallback.
#include "zorvek.h"

#include <cerrno>
#include <clocale>
#include <climits>
#include <cstdint>
#include <langinfo.h>
#include <strings.h>

char *user_charset_name = nullptr;

static const uint32_t REPLACEMENT = 0xFFFD;
// wc_to_utf8 keeps this much room free, so the longest character and the NUL always fit.
static const int UTF8_RESERVE = 8;
// local_to_utf8 keeps this much room free before decoding another character.
static const int LOCAL_RESERVE = 11;

static void fatal_misuse(const char *what);
static void iconv_loop(charset_conv *conv, char *outbuf, const char *inbuf, int dir);

// Values above U+FFFF take four bytes whatever their size: the decoder never produces
// anything above U+10FFFF.
int put_utf8(char *d, uint32_t c) {
    if (c < 0x80) {
        d[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        d[0] = static_cast<char>(0xC0 | (c >> 6));
        d[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        d[0] = static_cast<char>(0xE0 | (c >> 12));
        d[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        d[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    d[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    d[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    d[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    d[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// A converter used against its making is a bug in the caller, not a system failure: clear
// errno so the fatal message carries no unrelated system error text.
static void fatal_misuse(const char *what) {
    errno = 0;
    syserr("%s", what);
}

void init_locale() {
    setlocale(LC_CTYPE, "");
    // nl_langinfo's answer may be overwritten by later locale calls: keep our own copy.
    replace_str(user_charset_name, nl_langinfo(CODESET));
}

bool new_conv(charset_conv *conv, const char *name, int dir) {
    conv->name = name;
    conv->mode = CM_ISO8859_1;
    conv->dir = dir;
    conv->i_in = nullptr;
    conv->i_out = nullptr;

    if (!strcasecmp(name, "UTF-8") || !strcasecmp(name, "UTF8")) {
        conv->mode = CM_UTF8;
        return true;
    }
    // ANSI_X3.4-1968 is the codeset of the plain C locale; its users get Latin-1.
    if (!strcasecmp(name, "ANSI_X3.4-1968") || !strcasecmp(name, "ISO-8859-1") ||
        !strcasecmp(name, "ISO8859-1"))
        return true;
    if (!strcasecmp(name, "ASCII")) {
        conv->mode = CM_ASCII;
        return true;
    }

    const iconv_t failed = reinterpret_cast<iconv_t>(-1);
    if (dir <= 0) {
        iconv_t cd = iconv_open("UTF-8", name);
        if (cd == failed) return false;
        conv->i_in = cd;
    }
    if (dir >= 0) {
        iconv_t cd = iconv_open(name, "UTF-8");
        if (cd == failed) {
            // Half a converter is no converter: leave the plain Latin-1 one behind.
            if (conv->i_in) iconv_close(conv->i_in);
            conv->i_in = nullptr;
            return false;
        }
        conv->i_out = cd;
    }
    conv->mode = CM_ICONV;
    return true;
}

void nullify_conv(charset_conv *conv) {
    conv->name = nullptr;
    conv->mode = CM_ISO8859_1;
    conv->dir = 0;
    conv->i_in = nullptr;
    conv->i_out = nullptr;
}

void cleanup_conv(charset_conv *conv) {
    if (conv->mode == CM_ICONV) {
        if (conv->i_in) iconv_close(conv->i_in);
        if (conv->i_out) iconv_close(conv->i_out);
    }
    conv->i_in = nullptr;
    conv->i_out = nullptr;
    conv->mode = CM_ISO8859_1;
}

// iconv does the bulk; what it refuses becomes one ASCII byte so a line always gets through.
// On the way in, the refused byte is taken for a Latin-1 character; on the way out, one whole
// UTF-8 character is skipped. Output room is 4095 bytes, so the NUL always fits.
static void iconv_loop(charset_conv *conv, char *outbuf, const char *inbuf, int dir) {
    iconv_t cd = dir < 0 ? conv->i_in : conv->i_out;
    char *in = const_cast<char *>(inbuf);
    size_t inleft = strlen(inbuf);
    char *out = outbuf;
    size_t outleft = BUFFER_SIZE - 1;

    while (inleft > 0) {
        if (iconv(cd, &in, &inleft, &out, &outleft) != static_cast<size_t>(-1))
            break; // irreversible conversions are counted, but they are not errors
        if (errno != EILSEQ && errno != EINVAL) break; // E2BIG: the output is full
        if (outleft == 0) break;
        size_t skip = 1;
        if (dir < 0) {
            *out++ = translit(static_cast<unsigned char>(*in));
            outleft--;
        } else {
            wchar_t wc[2];
            int used = utf8_to_wc(wc, in, 1);
            if (used > 0) skip = static_cast<size_t>(used);
            // Nothing is written for a character the decoder drops (U+FFEF).
            if (wc[0]) {
                *out++ = translit(wc[0]);
                outleft--;
            }
        }
        in += skip;
        inleft -= skip;
    }
    *out = '\0';
}

// Copies the `n` bytes at `in` with a NUL after them, and tells whether every one was
// printable ASCII or a control other than DEL: such text is itself in every fixed conversion
// below. One pass without an early exit, so the compiler copies and checks many bytes at once.
static bool copy_plain_ascii(char *out, const char *in, size_t n) {
    unsigned bad = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        out[i] = static_cast<char>(c);
        bad |= (c + 1u) & 0x180u; // 0x7F and up
    }
    out[n] = '\0';
    return !bad;
}

void convert(charset_conv *conv, char *outbuf, const char *inbuf, int dir) {
    if (dir != -1 && dir != 1) fatal_misuse("invalid conversion direction");
    if (dir < 0 && conv->dir > 0) fatal_misuse("trying to do input on an output-only conversion");
    if (dir > 0 && conv->dir < 0) fatal_misuse("trying to do output on an input-only conversion");
    if (conv->mode != CM_ISO8859_1 && conv->mode != CM_UTF8 && conv->mode != CM_ICONV &&
        conv->mode != CM_ASCII)
        fatal_misuse("unknown conversion mode");

    if (conv->mode == CM_ICONV) {
        iconv_loop(conv, outbuf, inbuf, dir);
        return;
    }

    const unsigned char *in = reinterpret_cast<const unsigned char *>(inbuf);
    char *out = outbuf;
    if (dir < 0) {
        // Most lines are plain ASCII, and short enough that no loop below would cut them.
        size_t n = strlen(inbuf);
        if (n <= static_cast<size_t>(BUFFER_SIZE - UTF8_RESERVE) &&
            copy_plain_ascii(outbuf, inbuf, n))
            return;
        switch (conv->mode) {
        case CM_ISO8859_1:
            // Each byte is one character; 0x7F and the C1 range are not text.
            for (; *in && outbuf + BUFFER_SIZE - out >= UTF8_RESERVE; in++) {
                uint32_t c = *in;
                if (c < 0x7F)
                    *out++ = static_cast<char>(c);
                else
                    out += put_utf8(out, c <= 0x9F ? REPLACEMENT : c);
            }
            *out = '\0';
            return;
        case CM_UTF8: {
            // A round trip through the decoder replaces every invalid sequence by U+FFFD.
            wchar_t wbuf[BUFFER_SIZE];
            utf8_to_wc(wbuf, inbuf, BUFFER_SIZE - 1);
            wc_to_utf8(outbuf, wbuf, -1, BUFFER_SIZE);
            return;
        }
        default: // CM_ASCII
            for (; *in && out - outbuf < BUFFER_SIZE - 1; in++)
                *out++ = *in > 0x7E ? '?' : static_cast<char>(*in);
            *out = '\0';
            return;
        }
    }

    if (conv->mode == CM_UTF8) {
        str_copy(outbuf, inbuf, BUFFER_SIZE);
        return;
    }
    wchar_t wbuf[BUFFER_SIZE];
    utf8_to_wc(wbuf, inbuf, BUFFER_SIZE - 1);
    for (const wchar_t *w = wbuf; *w; w++) {
        uint32_t c = static_cast<uint32_t>(*w);
        if (conv->mode == CM_ISO8859_1)
            *out++ = c < 0x100 ? static_cast<char>(c) : translit(*w);
        else if (c < 0x7F)
            *out++ = static_cast<char>(c);
        else
            *out++ = c <= 0x9F ? '?' : translit(*w);
    }
    *out = '\0';
}

/* Decoding walks the bytes once with three pieces of state: the continuation bytes still
 * expected, the value gathered so far and a pending high surrogate (an encoded UTF-16 pair,
 * as some servers send, is joined into the one character it stands for).
 * - A byte that cannot go on an open sequence closes it with U+FFFD and is then taken on
 *   its own; stray continuation bytes and 0xFE/0xFF are U+FFFD each.
 * - Overlong forms below U+00A0 (disguised ASCII and C1 controls) and values above
 *   U+10FFFF become U+FFFD; longer overlong forms of real text are accepted.
 * - U+FFEF is dropped.
 * Once `n` characters are out, the count returned stops after the last byte that completed
 * one; a byte that merely closed a broken sequence is left for the next call. */
int utf8_to_wc(wchar_t *d, const char *s, int n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    int more = 0; // continuation bytes still expected
    uint32_t value = 0;
    uint32_t high = 0; // pending high surrogate, 0 for none
    int count = 0;
    const unsigned char *used = p;

    while (*p && count < n) {
        unsigned char b = *p++;
        if (b >= 0x80 && b < 0xC0 && more) {
            value = value << 6 | (b & 0x3F);
            if (--more) continue;
            used = p;
            if (value < 0xA0 || value > 0x10FFFF) {
                d[count++] = static_cast<wchar_t>(REPLACEMENT);
            } else if (value == 0xFFEF) {
                // dropped
            } else if (value >= 0xD800 && value <= 0xDBFF) {
                high = value;
            } else if (value >= 0xDC00 && value <= 0xDFFF) {
                uint32_t c = high ? 0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00) : 0;
                high = 0;
                d[count++] = static_cast<wchar_t>(c >= 0x10000 ? c : REPLACEMENT);
            } else {
                d[count++] = static_cast<wchar_t>(value);
            }
            continue;
        }
        if (more) {
            // This byte only ends the broken sequence; it is decoded again on its own.
            more = 0;
            used = p - 1;
            d[count++] = static_cast<wchar_t>(REPLACEMENT);
            if (count == n) break;
        }
        used = p;
        if (b < 0x80) {
            d[count++] = static_cast<wchar_t>(b);
        } else if (b < 0xC0 || b >= 0xFE) {
            d[count++] = static_cast<wchar_t>(REPLACEMENT);
        } else {
            // The lead byte tells the length; its bits below the length marker start the value.
            int len = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
            more = len;
            value = b & (0x3F >> len);
        }
    }
    if (!*p && count < n) {
        if (more) d[count++] = static_cast<wchar_t>(REPLACEMENT);
        used = p;
    }
    d[count] = 0;
    return static_cast<int>(used - reinterpret_cast<const unsigned char *>(s));
}

int wc_to_utf8(char *d, const wchar_t *s, int n, int maxb) {
    int len = 0;
    for (; *s && n != 0 && maxb - len >= UTF8_RESERVE; s++, n--)
        len += put_utf8(d + len, static_cast<uint32_t>(*s));
    if (maxb > 0) d[len] = '\0';
    return len;
}

// One character through the locale; what it cannot show becomes its one-byte look-alike.
static int wc_to_local(char *d, wchar_t wc, mbstate_t *cs) {
    size_t len = wcrtomb(d, wc, cs);
    if (len != static_cast<size_t>(-1)) return static_cast<int>(len);
    *d = translit(wc);
    return 1;
}

int one_utf8_to_mb(char **d, const char **s, mbstate_t *cs) {
    wchar_t wc[2];
    int used = utf8_to_wc(wc, *s, 1);
    if (wc[0]) *d += wc_to_local(*d, wc[0], cs);
    *s += used;
    return used;
}

void utf8_to_mb(char **d, const char *s, mbstate_t *cs) {
    while (one_utf8_to_mb(d, &s, cs))
        ;
}

int wc_to_mb(char *d, const wchar_t *s, int n, mbstate_t *cs) {
    int len = 0;
    for (; *s && n != 0; s++, n--)
        len += wc_to_local(d + len, *s, cs);
    return len;
}

void utf8_to_local(char *d, const char *s, size_t size) {
    if (size == 0) return;
    mbstate_t cs{};
    size_t len = 0;
    char one[MB_LEN_MAX];
    wchar_t wc[2];
    while (*s) {
        s += utf8_to_wc(wc, s, 1);
        if (!wc[0]) continue;
        size_t k = static_cast<size_t>(wc_to_local(one, wc[0], &cs));
        // A character that does not fit whole is not written at all.
        if (k >= size - len) break;
        memcpy(d + len, one, k);
        len += k;
    }
    d[len] = '\0';
}

void local_to_utf8(char *d, const char *s, int maxb, mbstate_t *cs) {
    if (maxb <= 0) return;
    mbstate_t fresh{};
    if (!cs) cs = &fresh;
    size_t left = strlen(s);
    int len = 0;
    while (left > 0 && maxb - len >= LOCAL_RESERVE) {
        wchar_t wc;
        size_t k = mbrtowc(&wc, s, left, cs);
        if (k == static_cast<size_t>(-1)) {
            // The state is unspecified after an invalid byte: start over past it.
            *cs = mbstate_t{};
            d[len++] = '?';
            s++;
            left--;
            continue;
        }
        if (k == static_cast<size_t>(-2)) {
            d[len++] = '?';
            break;
        }
        if (k == 0) break;
        len += put_utf8(d + len, static_cast<uint32_t>(wc));
        s += k;
        left -= k;
    }
    d[len] = '\0';
}

int utf8_width(const char *s) {
    wchar_t wbuf[BUFFER_SIZE];
    utf8_to_wc(wbuf, s, BUFFER_SIZE - 1);
    return wcswidth(wbuf, BUFFER_SIZE - 1);
}

size_t utf8_cut(const char *s, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    // A character is at most four bytes: look back over at most three continuation bytes.
    size_t tail = 0;
    while (tail < 3 && tail < n && (p[n - 1 - tail] & 0xC0) == 0x80)
        tail++;
    if (tail == n) return n;
    unsigned char lead = p[n - 1 - tail];
    size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    return tail + 1 < len ? n - 1 - tail : n;
}
