// Shared set-up of the fuzz targets: the client's tables built once, the pipe driver with its
// output thrown away, a fresh null session for every input, and the commands that reach
// outside the process (files, programs, connections, leaving) made harmless.
#pragma once

#include "zorvek.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Builds the tables and the driver once; then gives every input a fresh null session.
void begin_input();
// Frees what the input left behind, so the leak checker sees only real leaks.
void end_input();
// The input as a text of at most `limit` bytes without NUL bytes (a NUL ends a C string, so
// bytes after one could never reach the code under test).
std::string as_text(const uint8_t *data, size_t size, size_t limit = MAX_TEXT);
// True when the text holds a repetition such as "#12345 {x}" (with any command character):
// correct, but slow enough to look like a hang to the fuzzer.
bool slow_repeat(const std::string &text);

} // namespace fuzz
