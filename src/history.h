// The history of typed lines.
#pragma once

void history_command(const char *arg, session *ses);
void do_history(char *buffer, session *ses);
