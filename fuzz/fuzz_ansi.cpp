// Colour translation: a server's ANSI escape sequences into the client's colour codes (both
// quoting modes, every colour depth), and the client's colour codes (typed or from a script)
// into ANSI.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 3 * BUFFER_SIZE) return 0;
    fuzz::begin_input();
    color_depth = data[0] & 2 ? (data[0] & 4 ? DEPTH_TRUE : DEPTH_256) : DEPTH_16;
    std::string text = fuzz::as_text(data + 1, size - 1);
    char buf[BUFFER_SIZE];
    str_copy(buf, text.c_str(), BUFFER_SIZE);
    ansi_scan scan(buf, data[0] & 1, nullsession);
    while (scan.next_title()) {
    }
    // the translation read back as the screen reads it, each colour as its SGR sequence
    color_t c = 7;
    for (const char *p = buf; *p; ++p) {
        if (*p == '~' && getcolor(&p, &c, true) && c != -1) {
            char sgr[MAX_SGR];
            ansicolor(sgr, c);
        }
    }
    color_depth = DEPTH_16;
    str_copy(buf, text.c_str(), BUFFER_SIZE);
    do_out_MUD_colors(buf);
    fuzz::end_input();
    return 0;
}
