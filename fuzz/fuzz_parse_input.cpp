// Command lines in the null session: splitting, braces, argument and variable substitution,
// aliases, and every client command that stays inside the process.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 2 * BUFFER_SIZE) return 0;
    std::string text = fuzz::as_text(data, size);
    if (fuzz::slow_repeat(text)) return 0;
    fuzz::begin_input();
    // Each line of the input is typed on its own, as from the keyboard.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        activesession = parse_input(line.c_str(), false, activesession);
        recursion = 0;
        aborting = false;
        start = end + 1;
    }
    fuzz::end_input();
    return 0;
}
