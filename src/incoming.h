// A line's way to the screen: every line a session shows, from its server or from the client,
// goes through the scripting stages (triggers, substitutes, highlights) here before it is shown.
#pragma once

// The server's line, `nl` 1 when complete and 0 for the unfinished text after the last line
// end (a prompt), which comes here again as it grows.
void do_one_line(const char *line, int nl, session *ses);
// A line of the client's own shown as a message of `ses`; only the actions see it.
void zorvek_puts(const char *text, session *ses);
// A line of the client's own that goes through the stages like a line from the server.
void zorvek_puts1(const char *text, session *ses);
// Translates ANSI text into colour codes (see ansi_scan), running the title hook for each
// new window title in it at its place in the text.
void translate_incoming(char *text, bool quotetype, session *ses);
