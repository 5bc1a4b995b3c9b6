// The pipe driver: reads lines from standard input and writes plain text, with ANSI
// colours only when standard output is a terminal, so scripts can drive the client.
#include "zorvek.h"

#include <unistd.h>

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

void userpipe_initdriver() {
    user_init = userpipe_init;
    user_pause = user_illegal;
    user_resume = user_illegal;
    user_textout = userpipe_textout;
    user_textout_draft = no_draft;
    user_process_kbd = userpipe_process_kbd;
    user_beep = userpipe_beep;
    user_done = user_noop;
    user_keypad = illegal_bool;
    user_retain = user_illegal;
    user_passwd = userpipe_passwd;
    user_condump = illegal_file;
    user_title = illegal_title;
    user_resize = userpipe_resize;
    user_show_status = user_illegal;
    user_mark_greeting = user_noop;
    ui_sep_input = false;
    ui_con_buffer = false;
    ui_keyboard = false;
    ui_own_output = false;
    ui_drafts = false;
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

void userpipe_textout(const char *txt) {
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
                if (tty) out = ansicolor(out, color);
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
            size_t run = 1;
            size_t room = sizeof obuf - olen - 1;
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
