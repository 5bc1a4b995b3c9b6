// Character sets: bytes from a server in one of the character sets a player may choose,
// converted to the client's UTF-8, and text (not always valid UTF-8) converted back; then
// the UTF-8 decoder and the width of what came out.
#include "fuzz_support.h"

namespace {

const char *const charsets[] = {"UTF-8",  "ISO-8859-1", "ISO-8859-2", "CP1251",
                                "KOI8-R", "GB18030",    "BIG5",       "SHIFT_JIS",
                                "EUC-JP", "CP437",      "ISO-8859-15"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 2 * BUFFER_SIZE) return 0;
    fuzz::begin_input();
    const char *name = charsets[data[0] % (sizeof charsets / sizeof charsets[0])];
    std::string text = fuzz::as_text(data + 1, size - 1);
    char out[BUFFER_SIZE];
    charset_conv from{}, to{};
    nullify_conv(&from);
    nullify_conv(&to);
    if (new_conv(&from, name, -1))
        convert(&from, out, text.c_str(), -1);
    else
        str_copy(out, text.c_str(), BUFFER_SIZE);
    if (new_conv(&to, name, 1)) {
        char back[BUFFER_SIZE];
        convert(&to, back, out, 1);
        convert(&to, back, text.c_str(), 1);
    }
    cleanup_conv(&from);
    cleanup_conv(&to);
    wchar_t wc[BUFFER_SIZE];
    for (const char *p = out; *p;) {
        int used = utf8_to_wc(wc, p, 1);
        if (used <= 0) break;
        p += used;
    }
    (void)utf8_width(out);
    (void)utf8_width(text.c_str());
    fuzz::end_input();
    return 0;
}
