// Highlights: colouring whole-word occurrences of patterns in displayed lines, the span
// finder they use, and the colour names and sequences of their colour arguments.
#pragma once

constexpr int MAX_HIGHPATTERN = 64;

// The colour sequence of the colour argument parsed last (get_high).
extern color_t highpattern[MAX_HIGHPATTERN];
extern int nhighpattern;
extern color_t highcolor;

void highlight_command(const char *arg, session *ses);
void unhighlight_command(const char *arg, session *ses);
void dohighlights_command(const char *arg, session *ses);
// Applies every highlight to `line` (a 4096-byte buffer, rewritten in place).
void do_all_high(char *line, session *ses);
color_t get_high_num(const char *element);
bool get_high(const char *arg);
// The literal text that alone decides whether a highlight pattern matches, copied into
// `buffer` (4096 bytes); null when the pattern needs the full search of find.
char *get_fastener(const char *pattern, char *buffer);
// The span of `text` a highlight pattern covers, as inclusive positions; false if none.
bool find(const char *text, const char *pattern, int &from, int &to, const char *fastener);
