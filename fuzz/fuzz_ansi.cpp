// Colour translation: a server's ANSI escape sequences into the client's colour codes (both
// quoting modes), and the client's colour codes (typed or from a script) into ANSI.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 3 * BUFFER_SIZE) return 0;
    fuzz::begin_input();
    std::string text = fuzz::as_text(data + 1, size - 1);
    char buf[BUFFER_SIZE];
    str_copy(buf, text.c_str(), BUFFER_SIZE);
    ansi_scan scan(buf, data[0] & 1, nullsession);
    while (scan.next_title()) {
    }
    str_copy(buf, text.c_str(), BUFFER_SIZE);
    do_out_MUD_colors(buf);
    fuzz::end_input();
    return 0;
}
