// The history of typed lines: the last 128, newest first, recalled by the input editor and
// by ! references (!!, !<number>, !<prefix>) at the start of a typed line.
#include "zorvek.h"

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Replaces a line that is a ! reference by the line it names; a line whose reference
// names nothing stays as it was typed.
static void expand_reference(char *buffer) {
    const char *p = buffer;
    while (*p == ' ')
        p++;
    if (*p != '!') return;
    p++;
    char line[BUFFER_SIZE];
    if (*p == '!') {
        if (!history[0]) return;
        str_copy(line, history[0], BUFFER_SIZE);
        str_append(line, p + 1, BUFFER_SIZE);
    } else if (is_digit(*p)) {
        long n = 0;
        for (; is_digit(*p); p++)
            n = n >= HISTORY_SIZE ? n : n * 10 + (*p - '0');
        if (n >= HISTORY_SIZE || !history[n]) return;
        str_copy(line, history[n], BUFFER_SIZE);
        str_append(line, p, BUFFER_SIZE);
    } else {
        // The newest line starting with the text after '!' replaces the whole line.
        int i = 0;
        while (i < HISTORY_SIZE && history[i] && !is_abrev(p, history[i]))
            i++;
        if (i == HISTORY_SIZE || !history[i]) return;
        str_copy(line, history[i], BUFFER_SIZE);
    }
    str_copy(buffer, line, BUFFER_SIZE);
}

void do_history(char *buffer, session *ses) {
    if (!ses || !ses->verbatim) expand_reference(buffer);
    insert_history(buffer);
}

void insert_history(const char *buffer) {
    char *copy = mystrdup(buffer);
    free_str(history[HISTORY_SIZE - 1]);
    memmove(history + 1, history, (HISTORY_SIZE - 1) * sizeof history[0]);
    history[0] = copy;
}

void history_command(const char *, session *ses) {
    for (int i = HISTORY_SIZE - 1; i >= 0; i--)
        if (history[i]) zorvek_printf(ses, "%2d %s ", i, history[i]);
}
