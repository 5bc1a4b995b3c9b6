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

// A translated text, cut at MAX_TEXT characters.
struct colors_out {
    char text[BUFFER_SIZE];
    int len = 0;
    bool cut = false;
};

// Translates a server's ANSI text into colour codes, in place. The scan stops at each window
// title (OSC 0) it meets that `ses` has not had at that place of the line yet (lastintitle: a
// partial line is scanned again as it grows), so that the caller acts on the title where it
// stands in the text; with no session titles are dropped unreported. The text is written back
// translated once next_title() finds no more titles.
struct ansi_scan {
    ansi_scan(char *txt, bool quotetype, session *ses);
    ansi_scan(const ansi_scan &) = delete;
    ansi_scan &operator=(const ansi_scan &) = delete;
    // Translates on to the next new title and returns it; null when the text is through.
    const char *next_title();

  private:
    char *txt_;
    bool quotetype_;
    session *ses_;
    bool done_ = false;
    const char *p_ = nullptr;
    char in_[BUFFER_SIZE];
    char title_[BUFFER_SIZE];
    colors_out out_;
};

// The translation of a text whose window titles nobody acts on.
void do_in_MUD_colors(char *txt, bool quotetype);
void do_out_MUD_colors(char *line);
void mudcolors_command(const char *arg, session *ses);
