// In-band colour codes (~N~, ~F:B~, ~F:B:A~, ~-1~) and their translation from and to ANSI.
#pragma once
#include <cstddef>
#include <cstdint>

/*
 * A colour. Bits 0-3 are the foreground and 4-7 the background among the 16 colours, 8-11 the
 * attributes (0x100 blink, 0x200 italic, 0x400 underline, 0x800 strike); -1 is "the previous
 * colour". Above them sit an extended foreground (bits 12-36) and background (37-61), each a
 * field that is 0 (none), 0x100 | n (entry n of the 256-colour palette) or 0x1000000 | rrggbb
 * (24-bit). While a field is set, the nibble below holds its nearest of the 16 colours, so
 * whatever looks only at the low 12 bits sees the colour as 16 colours show it. (color_t is
 * declared in zorvek.h, for the modules whose headers come first.)
 */

constexpr int EXT_NONE = 0;
constexpr int EXT_PALETTE = 0x100;
constexpr int EXT_RGB = 0x1000000;
constexpr int EXT_FG_SHIFT = 12;
constexpr int EXT_BG_SHIFT = 37;
constexpr color_t EXT_FIELD_MASK = 0x1FFFFFF;

constexpr int color_ext_fg(color_t c) {
    return c < 0 ? EXT_NONE : static_cast<int>((c >> EXT_FG_SHIFT) & EXT_FIELD_MASK);
}
constexpr int color_ext_bg(color_t c) {
    return c < 0 ? EXT_NONE : static_cast<int>((c >> EXT_BG_SHIFT) & EXT_FIELD_MASK);
}
constexpr bool color_is_extended(color_t c) {
    return c >= (color_t{1} << EXT_FG_SHIFT);
}

// How many colours the screen keeps and shows (#colordepth); the number is the colour count.
enum color_depth_t { DEPTH_16 = 16, DEPTH_256 = 256, DEPTH_TRUE = 16777216 };
extern color_depth_t color_depth;
extern bool color_depth_auto; // chosen from the environment (#colordepth auto)

// Room for the longest SGR sequence ansicolor writes: 16 colours, every attribute and two
// 24-bit colours.
constexpr size_t MAX_SGR = 64;
// The room ansicolor needs for `c` at the present depth: the 16-colour sequences fit in 32.
size_t sgr_room(color_t c);

struct rgb {
    uint8_t r, g, b;
};

enum mudcolors_t { MUDC_OFF = 0, MUDC_ON = 1, MUDC_NULL = 2, MUDC_NULL_WARN = 3 };

extern const int rgbbgr[8];
extern color_t ccolor;
extern mudcolors_t mudcolors;
extern char *MUDcolors[16];

int getcolor(const char **ptr, color_t *color, bool allow_minus_token);
int getcolor(char **ptr, color_t *color, bool allow_minus_token);
// For readers that only step over codes or look at the 16 colours: the colour as 16 colours
// show it (its low 12 bits), or -1.
int getcolor(const char **ptr, int *color, bool allow_minus_token);
int getcolor(char **ptr, int *color, bool allow_minus_token);
// Writes the code of `c` (at most 20 characters and the NUL).
int setcolor(char *txt, color_t c);
// The SGR sequence of `c` at the present depth (no NUL; at most MAX_SGR bytes).
char *ansicolor(char *s, color_t c);
// The palette entry nearest to a 24-bit colour among the 6x6x6 cube and the grey ramp.
int nearest_256(rgb c);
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
// A colour with an extended part whose text would not show on its background: the background
// with white or black text on it (attributes dropped); else the colour itself.
color_t visible_extended(color_t c);
// The setting as #colordepth takes it: "16", "256", "truecolor" or "auto".
const char *color_depth_name();
// Sets the depth by its name (auto: from the environment); false for an unknown name.
bool set_color_depth(const char *name);
// The depth "auto" picks from COLORTERM and TERM.
color_depth_t color_depth_from_env(const char *colorterm, const char *term);
