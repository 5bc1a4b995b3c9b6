// The output functions through which every message reaches the user.
#pragma once

void zorvek_printf(session *ses, const char *format, ...) __attribute__((format(printf, 2, 3)));
void zorvek_eprintf(session *ses, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Shows plain text (not a format) as a message of `ses`, with the gates and limits of
// zorvek_printf.
void show_message(const char *text, session *ses);

// Whether a line has anything to show: false for the gag marker; with `magic_only`
// true for anything else; otherwise true only when it holds visible text.
bool isnotblank(const char *line, bool magic_only);
// Whether an unfinished line looks like a complete prompt.
bool iscompleteprompt(const char *line);
void echo_typed_line(const char *line);
