// String and time commands: case conversion, width and reversal on wide characters,
// splitting and joining texts, random numbers, padding and cutting to display columns,
// time lengths and clock values, and Chinese numerals turned into digits.
#include "zorvek.h"

#include <algorithm>
#include <cwctype>

// Reads [white space][sign]digits at `s` and moves `s` past them; values beyond the int
// range are held at its ends.
static bool scan_int(const char *&s, int *value) {
    const char *p = s;
    while (isaspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    *value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    s = p;
    return true;
}

bool read_int_arg(const char *text, int *value) {
    const char *p = text;
    return scan_int(p, value) && !*p;
}

static void store_number(const char *name, int value, session *ses) {
    char num[16];
    str_format(num, sizeof num, "%d", value);
    set_variable(name, num, ses);
}

// Display columns of one character: 0 for those that take none or cannot be shown.
static int columns(wchar_t c) {
    int w = wcwidth(c);
    return w > 0 ? w : 0;
}

// ---- case, width, reversal ----

static void map_case(const char *arg, session *ses, const char *syntax, wint_t (*map)(wint_t),
                     bool first_only) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var) {
        zorvek_eprintf(ses, "%s", syntax);
        return;
    }
    wchar_t w[BUFFER_SIZE];
    utf8_to_wc(w, text, BUFFER_SIZE - 1);
    for (wchar_t *c = w; *c; c++) {
        *c = static_cast<wchar_t>(map(static_cast<wint_t>(*c)));
        if (first_only) break;
    }
    char out[BUFFER_SIZE];
    wc_to_utf8(out, w, -1, BUFFER_SIZE);
    set_variable(var, out, ses);
}

static wint_t lower(wint_t c) {
    return towlower(c);
}
static wint_t upper(wint_t c) {
    return towupper(c);
}

void tolower_command(const char *arg, session *ses) {
    map_case(arg, ses, "#Syntax: #tolower <var> <text>", lower, false);
}

void toupper_command(const char *arg, session *ses) {
    map_case(arg, ses, "#Syntax: #toupper <var> <text>", upper, false);
}

void firstupper_command(const char *arg, session *ses) {
    map_case(arg, ses, "#Syntax: #firstupper <var> <text>", upper, true);
}

void firstlower_command(const char *arg, session *ses) {
    map_case(arg, ses, "#Syntax: #firstlower <var> <text>", lower, true);
}

void strlen_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var) {
        zorvek_eprintf(ses, "#Syntax: #strlen <var> <text>");
        return;
    }
    store_number(var, utf8_width(text), ses);
}

int strlen_inline(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    return utf8_width(text);
}

void reverse_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var) {
        zorvek_eprintf(ses, "#Error - Syntax: #reverse {destination variable} {string}");
        return;
    }
    wchar_t w[BUFFER_SIZE];
    utf8_to_wc(w, text, BUFFER_SIZE - 1);
    std::reverse(w, w + wcslen(w));
    char out[BUFFER_SIZE];
    wc_to_utf8(out, w, -1, BUFFER_SIZE);
    set_variable(var, out, ses);
}

// ---- splitting and joining ----

void explode_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], delim[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    arg = get_arg(arg, delim, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var || !*delim) {
        zorvek_eprintf(ses, "#Syntax: #explode <var> <delimiter> <text>");
        return;
    }
    char result[BUFFER_SIZE], piece[BUFFER_SIZE];
    text_writer out(result, MAX_SUBST);
    size_t dlen = strlen(delim);
    const char *p = text;
    for (bool first = true; !out.cut(); first = false) {
        const char *q = strstr(p, delim);
        str_copy_n(piece, p, q ? static_cast<size_t>(q - p) : strlen(p), BUFFER_SIZE);
        if (!first) out.put(' ');
        put_item(out, piece, true);
        if (!q) break;
        p = q + dlen;
    }
    if (out.cut())
        zorvek_eprintf(ses, "#ERROR: exploded line too long in #explode {%s} {%s} {%s}", var, delim,
                       text);
    out.done();
    set_variable(var, result, ses);
}

void implode_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], delim[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    arg = get_arg(arg, delim, false, ses);
    get_arg(arg, list, true, ses);
    if (!*var || !*delim) {
        zorvek_eprintf(ses, "#Syntax: #implode <var> <delimiter> <list>");
        return;
    }
    char result[BUFFER_SIZE] = "", item[BUFFER_SIZE];
    size_t len = 0, dlen = strlen(delim);
    bool first = true;
    for (const char *p = list; *p;) {
        p = get_arg_in_braces(p, item, false);
        if (first) {
            len = str_copy(result, item, BUFFER_SIZE);
            first = false;
            continue;
        }
        size_t ilen = strlen(item);
        if (len + dlen + ilen > static_cast<size_t>(MAX_SUBST)) {
            zorvek_eprintf(ses, "#ERROR: imploded line too long in #implode {%s} {%s} {%s}", var,
                           delim, list);
            break;
        }
        memcpy(result + len, delim, dlen);
        memcpy(result + len + dlen, item, ilen + 1);
        len += dlen + ilen;
    }
    set_variable(var, result, ses);
}

// ---- random numbers ----

// Reads "low, high" as the format "%d, %d" would: the number of integers read, and in
// `rest` where reading stopped.
static int scan_range(const char *s, int *low, int *high, const char **rest) {
    int n = 0;
    if (scan_int(s, low)) {
        n = 1;
        if (*s == ',') {
            s++;
            if (scan_int(s, high)) n = 2;
        }
    }
    *rest = s;
    return n;
}

// Both bounds are at least 0, so the size of the range (at most 2^31) fits 64 bits; with
// it rand() covers every value of even the widest range.
static bool random_value(const char *range, int n, int low, int high, int *value, session *ses) {
    if (n != 2) {
        zorvek_eprintf(ses, "#Wrong number of range arguments in #random: got {%s}.", range);
        return false;
    }
    if (low < 0 || high < 0) {
        zorvek_eprintf(ses, "#Both arguments of range in #random should be >0, got %d,%d.", low,
                       high);
        return false;
    }
    if (high < low) std::swap(low, high);
    long long size = static_cast<long long>(high) - low + 1;
    *value = static_cast<int>(low + rand() % size);
    return true;
}

void random_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], range[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, range, true, ses);
    if (!*var || !*range) {
        zorvek_eprintf(ses, "#Syntax: #random <var> <low,high>");
        return;
    }
    int low = 0, high = 0, value;
    const char *rest;
    int n = scan_range(range, &low, &high, &rest);
    if (n == 2 && *rest) n = 3; // text after the second number counts as one more conversion
    if (random_value(range, n, low, high, &value, ses)) store_number(var, value, ses);
}

int random_inline(const char *arg, session *ses) {
    char range[BUFFER_SIZE];
    get_arg(arg, range, true, ses);
    if (!*range) {
        zorvek_eprintf(ses, "#Syntax: #random <low,high>");
        return 0;
    }
    int low = 0, high = 0, value;
    const char *rest;
    int n = scan_range(range, &low, &high, &rest);
    return random_value(range, n, low, high, &value, ses) ? value : 0;
}

// ---- padding and cutting to display columns ----

/*
 * Both pads keep whole characters from the start of the text while their columns fit the
 * length (characters of no width stay), then fill with spaces to exactly that many
 * columns. Characters that take more bytes than columns (é, 中) could make text and
 * spaces together pass the buffer: characters stop being kept before that happens.
 */
static void pad_command(const char *arg, session *ses, bool before) {
    const char *name = before ? "prepad" : "postpad";
    char var[BUFFER_SIZE], length[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    arg = get_arg(arg, length, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var || !*length) {
        zorvek_eprintf(ses, "#Error - Syntax: #%s {dest var} {length} {text}", name);
        return;
    }
    int n;
    if (!read_int_arg(length, &n) || n < 1 || n > MAX_SUBST) {
        zorvek_eprintf(ses, "#Error in #%s - length has to be a positive number >0, got {%s}.",
                       name, length);
        return;
    }
    constexpr int MAX_KEPT = BUFFER_SIZE - 3; // bytes of the kept text, its NUL included
    wchar_t w[BUFFER_SIZE];
    utf8_to_wc(w, text, BUFFER_SIZE - 1);
    char kept[BUFFER_SIZE];
    int bytes = 0, width = 0;
    for (const wchar_t *c = w; *c; c++) {
        char enc[16];
        int b = wc_to_utf8(enc, c, 1, sizeof enc);
        int cw = columns(*c);
        if (width + cw > n || bytes + b >= MAX_KEPT || bytes + b + (n - width - cw) > MAX_TEXT)
            break;
        memcpy(kept + bytes, enc, static_cast<size_t>(b));
        bytes += b;
        width += cw;
    }
    kept[bytes] = '\0';
    char result[BUFFER_SIZE];
    text_writer out(result, MAX_TEXT);
    if (!before) out.put(kept);
    for (int i = width; i < n; i++)
        out.put(' ');
    if (before) out.put(kept);
    out.done();
    set_variable(var, result, ses);
}

void postpad_command(const char *arg, session *ses) {
    pad_command(arg, ses, false);
}
void prepad_command(const char *arg, session *ses) {
    pad_command(arg, ses, true);
}

/*
 * Columns are counted from 1. The result starts with the first visible character whose
 * first column is at least l and ends with the last one whose last column is at most r.
 * A double-width character cut by either edge is replaced by a space for the column it
 * has inside the range, so the result covers exactly the columns asked for.
 */
void substring_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], range[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    arg = get_arg(arg, range, false, ses);
    get_arg(arg, text, true, ses);
    int l, r;
    const char *p = range;
    bool valid = *var && scan_int(p, &l);
    if (valid) {
        r = l;
        if (*p == ',') {
            p++;
            valid = scan_int(p, &r);
        }
    }
    if (!valid || *p || r < 0) {
        zorvek_eprintf(ses, "#SYNTAX: substr <var> <l>[,<r>] <string>");
        return;
    }
    if (l < 1) l = 1;
    wchar_t w[BUFFER_SIZE], part[BUFFER_SIZE + 2];
    utf8_to_wc(w, text, BUFFER_SIZE - 1);
    const wchar_t *c = w;
    long col = 1; // first column of *c
    for (; *c; c++) {
        int cw = columns(*c);
        if (cw > 0 && col >= l) break;
        col += cw;
    }
    int n = 0;
    if (*c && col > l) part[n++] = L' ';
    for (; *c && col + columns(*c) - 1 <= r; c++) {
        part[n++] = *c;
        col += columns(*c);
    }
    if (*c && columns(*c) == 2 && col == r) part[n++] = L' ';
    part[n] = L'\0';
    char result[BUFFER_SIZE];
    wc_to_utf8(result, part, -1, BUFFER_SIZE);
    set_variable(var, result, ses);
}

// ---- time lengths and clock values ----

static void bad_time(const char *rest, session *ses) {
    zorvek_eprintf(ses, "#time format should be: <#y[ears][, ] #w #d #h #m [and] #[s]> or just "
                        "<#> of seconds.");
    zorvek_eprintf(ses, "#got: {%s}.", rest);
}

static int unit_seconds(char letter) {
    switch (letter | 0x20) {
    case 'y': return 31536000;
    case 'w': return 604800;
    case 'd': return 86400;
    case 'h': return 3600;
    case 'm': return 60;
    case 's': return 1;
    default: return 0;
    }
}

/*
 * A time length is a sum of terms "<number> <unit word>"; only the unit's first letter
 * counts, and a bare number is allowed as the last term (seconds). A ',' and then an
 * "and" may follow each term. The sum is taken modulo 2^32 like every 32-bit value here;
 * one that lands on the reserved invalid value is reported as not a time length.
 */
int time2secs(const char *text, session *ses) {
    uint32_t sum = 0;
    const char *p = text;
    for (;;) {
        char *end;
        long n = strtol(p, &end, 10);
        if (end == p || *p == '\0') {
            bad_time(p, ses);
            return INVALID_TIME;
        }
        p = end;
        while (*p == ' ')
            p++;
        if (!*p) {
            sum += static_cast<uint32_t>(n);
            break;
        }
        int unit = unit_seconds(*p);
        if (!unit) {
            bad_time(p, ses);
            return INVALID_TIME;
        }
        sum +=
            static_cast<uint32_t>(static_cast<unsigned long>(n) * static_cast<unsigned long>(unit));
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
            p++;
        if (*p == ',') p++;
        while (*p == ' ')
            p++;
        if (!strncmp(p, "and", 3)) p += 3;
        if (!*p) break;
    }
    int value = static_cast<int>(sum);
    if (value == INVALID_TIME) bad_time(text, ses);
    return value;
}

// Reads the optional variable name and time of the clock commands; the moment is the
// time given, or now.
static bool read_moment(const char *arg, char *var, time_t *moment, session *ses) {
    char when[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, when, true, ses);
    if (!*when) {
        *moment = time(nullptr);
        return true;
    }
    int secs = time2secs(when, ses);
    if (secs == INVALID_TIME) return false;
    *moment = secs;
    return true;
}

static void show_or_store(const char *var, const char *text, session *ses) {
    if (*var)
        set_variable(var, text, ses);
    else
        zorvek_printf(ses, "#%s.", text);
}

void ctime_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[64] = "";
    time_t moment;
    if (!read_moment(arg, var, &moment, ses)) return;
    if (ctime_r(&moment, text)) {
        size_t len = strlen(text);
        if (len && text[len - 1] == '\n') text[len - 1] = '\0';
    }
    show_or_store(var, text, ses);
}

void time_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[16];
    time_t moment;
    if (!read_moment(arg, var, &moment, ses)) return;
    str_format(text, sizeof text, "%d", static_cast<int>(moment));
    show_or_store(var, text, ses);
}

static void broken_down(const char *arg, session *ses, bool utc) {
    char var[BUFFER_SIZE], text[96];
    time_t moment;
    if (!read_moment(arg, var, &moment, ses)) return;
    struct tm tm {};
    if (utc)
        gmtime_r(&moment, &tm);
    else
        localtime_r(&moment, &tm);
    str_format(text, sizeof text, "%02d %02d %02d  %02d %02d %04d  %d %d %d", tm.tm_sec, tm.tm_min,
               tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_wday, tm.tm_yday + 1,
               tm.tm_isdst);
    show_or_store(var, text, ses);
}

void localtime_command(const char *arg, session *ses) {
    broken_down(arg, ses, false);
}
void gmtime_command(const char *arg, session *ses) {
    broken_down(arg, ses, true);
}

// ---- Chinese numerals ----

void ctoi_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var || !*text) {
        zorvek_eprintf(ses, "#Syntax: #ctoi <var> <text>");
        return;
    }
    ctoi(text);
    set_variable(var, text, ses);
}
