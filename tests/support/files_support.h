// Test help for logs and command files: running the real tools that read what the client
// wrote (decompressors, a ttyrec player), splitting ttyrec files, and waiting for a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt {

// Runs `command` through /bin/sh and returns its standard output (standard error is
// dropped); `status` receives the exit status.
std::string shell_output(const std::string &command, int *status = nullptr);

// Quotes a text for the shell.
std::string shell_quote(const std::string &text);

// Polls `done` every 20 ms until it holds or `timeout_ms` passed.
bool wait_until(const std::function<bool()> &done, int timeout_ms = 10000);

struct ttyrec_record {
    uint32_t sec, usec;
    std::string data;
};

// Splits a ttyrec file into its records; `whole` tells whether the file held nothing but
// complete records.
std::vector<ttyrec_record> split_ttyrec(const std::string &file, bool *whole);

} // namespace vt
