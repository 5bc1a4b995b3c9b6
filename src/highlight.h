// Highlights: colouring parts of incoming lines.
#pragma once

void highlight_command(const char *arg, session *ses);
void unhighlight_command(const char *arg, session *ses);
void do_all_high(char *line, session *ses);
void dohighlights_command(const char *arg, session *ses);
