// The output functions: every message of the program is formatted here, gated by the
// message classes and handed to the user-interface driver.
#include "zorvek.h"

// A session's messages are shown when they belong to no session in particular, to the
// active one, or to the null session.
static bool shown_for(session *ses) {
    return !ses || ses == activesession || ses == nullsession;
}

// A text longer than a message may be keeps what fits of its first 4093 characters without
// splitting one, and ends in '>' so the cut is visible. Returns the new length.
static size_t mark_cut(char *buf) {
    size_t n = utf8_cut(buf, MAX_MESSAGE - 1);
    buf[n++] = '>';
    return n;
}

// Formats a message, cut as above, and puts the line end on.
static void format_message(char *buf, const char *format, va_list ap) {
    size_t n = str_vformat(buf, MAX_MESSAGE + 1, format, ap);
    if (n > static_cast<size_t>(MAX_MESSAGE)) n = mark_cut(buf);
    buf[n] = '\n';
    buf[n + 1] = '\0';
}

static void show_formatted(const char *format, va_list ap) {
    char buf[BUFFER_SIZE];
    format_message(buf, format, ap);
    plain_text(buf); // a message may quote captured text
    user_textout(buf);
}

void zorvek_printf(session *ses, const char *format, ...) {
    if (!shown_for(ses) || !puts_echoing) return;
    va_list ap;
    va_start(ap, format);
    show_formatted(format, ap);
    va_end(ap);
}

// Errors are shown even while messages are off, unless the session's error class is off.
void zorvek_eprintf(session *ses, const char *format, ...) {
    if (!shown_for(ses)) return;
    if (!puts_echoing && ses && !ses->mesvar[MSG_ERROR]) return;
    va_list ap;
    va_start(ap, format);
    show_formatted(format, ap);
    va_end(ap);
}

// Shows plain text (not a format) with the limits of zorvek_printf.
static void show_text(const char *text) {
    char buf[BUFFER_SIZE];
    size_t n = str_copy(buf, text, MAX_MESSAGE + 1);
    if (n > static_cast<size_t>(MAX_MESSAGE)) n = mark_cut(buf);
    buf[n] = '\n';
    buf[n + 1] = '\0';
    plain_text(buf);
    user_textout(buf);
}

void show_message(const char *text, session *ses) {
    if (!shown_for(ses) || !puts_echoing) return;
    show_text(text);
}

bool isnotblank(const char *line, bool magic_only) {
    if (line[0] == '-' && !strcmp(line, "-gag-")) return false; // every line comes here
    if (magic_only) return true;
    int c = 7;
    for (const char *p = line; *p; p++) {
        if (*p == '~') {
            if (getcolor(&p, &c, true)) continue;
            return true;
        }
        if (!isaspace(static_cast<unsigned char>(*p))) return true;
    }
    return false;
}

bool iscompleteprompt(const char *line) {
    if (!*line) return false;
    int c = 7;
    char last = ' ';
    for (const char *p = line; *p; p++) {
        if (*p == '~' && getcolor(&p, &c, true)) continue;
        if (!isaspace(static_cast<unsigned char>(*p))) last = *p;
    }
    if (!strchr("?:>.*$#]&)", last)) return false;
    return c == -1 || (c & 0x70) == 0;
}

// A typed line shown in the output. Typed '~' is written as "~~:~" so that typed text
// never forms a colour code.
void echo_typed_line(const char *line) {
    char buf[BUFFER_SIZE];
    size_t n = 0;
    if (ui_own_output) {
        user_textout("");
        color_t start_color = lastcolor;
        n = str_copy(buf, "~8~", BUFFER_SIZE);
        const char *p = line;
        for (; *p && n <= static_cast<size_t>(MAX_SUBST); p++) {
            if (*p == '~') {
                memcpy(buf + n, "~~:~", 4);
                n += 4;
            } else {
                buf[n++] = *p;
            }
        }
        if (*p) n = utf8_cut(buf, n);
        buf[n] = '\0';
        char tail[32];
        if (color_is_extended(start_color))
            str_copy(tail + setcolor(tail, start_color), "\n", 2);
        else
            str_format(tail, sizeof tail, "~%d~\n", static_cast<int>(start_color));
        str_append(buf, tail, BUFFER_SIZE);
    } else {
        const char *p = line;
        for (; *p && n <= static_cast<size_t>(MAX_SUBST); p++)
            buf[n++] = *p;
        if (*p) n = utf8_cut(buf, n);
        buf[n++] = '\n';
        buf[n] = '\0';
    }
    user_textout(buf);
}
