// In-band colour codes (~N~, ~F:B~, ~F:B:A~, ~-1~) and their translation from and to ANSI.
#pragma once
#include <cstdint>

struct rgb {
    uint8_t r, g, b;
};

enum mudcolors_t { MUDC_OFF = 0, MUDC_ON = 1, MUDC_NULL = 2, MUDC_NULL_WARN = 3 };

extern const int rgbbgr[8];
extern int ccolor;
extern mudcolors_t mudcolors;
extern char *MUDcolors[16];

int getcolor(const char **ptr, int *color, bool allow_minus_token);
int getcolor(char **ptr, int *color, bool allow_minus_token);
int setcolor(char *txt, int c);
char *ansicolor(char *s, int c);
rgb rgb_from_256(int i);
int rgb_foreground(rgb c);
int rgb_background(rgb c);
int ramp256_6(int i);
void do_in_MUD_colors(char *txt, bool quotetype, session *ses);
void do_out_MUD_colors(char *line);
void mudcolors_command(const char *arg, session *ses);
