// Test help for logs and command files: real tools, ttyrec records, waiting for files.
#include "files_support.h"

#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace vt {

std::string shell_output(const std::string &command, int *status) {
    std::string out;
    FILE *f = popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) {
        if (status) *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    int st = pclose(f);
    // An exit code of 3 is reported as 3; a command ended by a signal gives -1, the same as when
    // popen fails.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string shell_quote(const std::string &text) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
    // added and the text reopened: it's becomes 'it'\''s'.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool wait_until(const std::function<bool()> &done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Reads four bytes, lowest first, so 2C 01 00 00 gives 300. The cast stops bytes above 7F from
// being sign-extended. The caller makes sure the bytes exist.
static uint32_t le32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

std::vector<ttyrec_record> split_ttyrec(const std::string &file, bool *whole) {
    std::vector<ttyrec_record> out;
    size_t at = 0;
    *whole = true;
    while (at < file.size()) {
        // The header test comes first, so the length is read only when all 12 bytes are there.
        // With 20 bytes left, a length of 8 fits and 9 does not.
        if (at + 12 > file.size() || at + 12 + le32(file, at + 8) > file.size()) {
            *whole = false;
            break;
        }
        uint32_t len = le32(file, at + 8);
        out.push_back({le32(file, at), le32(file, at + 4), file.substr(at + 12, len)});
        at += 12 + len;
    }
    return out;
}

} // namespace vt
