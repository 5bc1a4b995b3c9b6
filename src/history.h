// The history of typed lines, with the ! references that repeat earlier lines.
#pragma once

void history_command(const char *arg, session *ses);
// Expands a ! reference at the start of `buffer` (4096 bytes, changed in place) unless the
// session sends text verbatim, and records the result as the newest entry.
void do_history(char *buffer, session *ses);
void insert_history(const char *buffer);
