// Small helpers every module uses: fatal errors, string copies, bounded buffers.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstring>

[[noreturn]] void syserr(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *mystrdup(const char *s);
// Frees a string made by mystrdup and nulls the pointer.
void free_str(char *&s);
// Replaces an owned string by a copy of `s` (which may be null).
void replace_str(char *&dst, const char *s);
void write_stdout(const char *buf, size_t len);
bool is_abrev(const char *s1, const char *s2);

// Bounded copies: the result always fits `size` bytes and is NUL-terminated.
// They return the length the full text would have had, so callers can tell a cut.
size_t str_copy(char *dst, const char *src, size_t size);
size_t str_copy_n(char *dst, const char *src, size_t n, size_t size);
size_t str_append(char *dst, const char *src, size_t size);
size_t str_format(char *dst, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
size_t str_vformat(char *dst, size_t size, const char *format, va_list ap);

// A bounded writer into a text buffer: what would pass `limit` characters (a 4096-byte
// buffer's MAX_TEXT unless said otherwise) is dropped, so a caller can go on consuming its
// source while the result stays within the buffer; what was dropped is counted, so the caller
// can tell and report a cut. The text is a prefix of the whole, cut at a byte. done() writes
// the NUL. A caller may write into the room itself and move `pos` past what it wrote.
struct text_writer {
    char *start;
    char *pos;
    size_t limit;
    size_t dropped = 0;
    explicit text_writer(char *buf, size_t lim = MAX_TEXT) : start(buf), pos(buf), limit(lim) {}
    size_t room() const { return limit - static_cast<size_t>(pos - start); }
    // The length the whole text would have had.
    size_t len() const { return static_cast<size_t>(pos - start) + dropped; }
    bool cut() const { return dropped > 0; }
    void put(char c) {
        if (room())
            *pos++ = c;
        else
            dropped++;
    }
    void put(const char *s, size_t n) {
        size_t k = n > room() ? room() : n;
        memcpy(pos, s, k);
        pos += k;
        dropped += n - k;
    }
    void put(const char *s) { put(s, strlen(s)); }
    void done() { *pos = '\0'; }
};
// Whether a variable name is one the server sets through GMCP or MSDP ("gmcp.", "msdp."):
// server text that is never written to a command file.
bool is_server_variable(const char *name);
