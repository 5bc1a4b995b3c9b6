// Chinese numerals turned into decimal digits.
#pragma once
#include <cstddef>

// The sixteen recognised numeral characters (UTF-8, three bytes each), in table order.
extern const char *const cdigit[16];

// Replaces the UTF-8 numeral text in `input` (a buffer of `size` bytes) by the decimal
// digits of its value; the digits are cut where the buffer ends.
void ctoi(char *input, size_t size = BUFFER_SIZE);
