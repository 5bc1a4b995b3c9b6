// A command file as #read reads it (shared between players, so outside input): the command
// character chosen by the first line, continuation lines, comments, over-long lines, and the
// commands it runs.
#include "fuzz_support.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4 * BUFFER_SIZE) return 0;
    std::string copy(reinterpret_cast<const char *>(data), size);
    if (fuzz::slow_repeat(copy)) return 0;
    fuzz::begin_input();
    FILE *f = fmemopen(copy.data(), copy.size() ? copy.size() : 1, "r");
    if (f) activesession = do_read(f, "fuzz.zrc", nullsession);
    recursion = 0;
    zorvek_char = '#';
    fuzz::end_input();
    return 0;
}
