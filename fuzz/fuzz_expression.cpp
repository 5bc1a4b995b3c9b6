// Expressions of #math and #if: tokenising, text comparisons, inline functions and the
// reduction of the token table.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > BUFFER_SIZE) return 0;
    fuzz::begin_input();
    std::string text = fuzz::as_text(data, size);
    (void)eval_expression(text.c_str(), nullsession);
    fuzz::end_input();
    return 0;
}
