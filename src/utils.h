// Small helpers every module uses: fatal errors, string copies, bounded buffers.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <cstdint>

[[noreturn]] void syserr(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *mystrdup(const char *s);
// Frees a string made by mystrdup and nulls the pointer.
void free_str(char *&s);
// Replaces an owned string by a copy of `s` (which may be null).
void replace_str(char *&dst, const char *s);
void write_stdout(const char *buf, size_t len);
// Whether s1 is a prefix of s2 (the empty text is a prefix of every text).
inline bool is_abrev(const char *s1, const char *s2) {
    while (*s1 && *s1 == *s2) {
        s1++;
        s2++;
    }
    return !*s1;
}

// Bounded copies: the result always fits `size` bytes and is NUL-terminated.
// They return the length the full text would have had, so callers can tell a cut.
size_t str_copy(char *dst, const char *src, size_t size);
size_t str_copy_n(char *dst, const char *src, size_t n, size_t size);
size_t str_append(char *dst, const char *src, size_t size);
size_t str_format(char *dst, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
size_t str_vformat(char *dst, size_t size, const char *format, va_list ap);

// Writes a number in decimal as "%lld" would, NUL-terminated, into `dst`, which must hold
// 21 bytes; returns the length. The scripting loops write numbers at every step, and a
// printf-family call costs more than the rest of such a step together.
size_t format_number(char *dst, long long n);

// A set of bytes for the scanning loops of the command language: the bytes a pass must
// look at one by one (NUL always among them); every other byte it takes a run at a time.
struct byte_set {
    bool in[256] = {};
    constexpr explicit byte_set(const char *bytes) {
        in[0] = true;
        for (; *bytes; bytes++)
            in[static_cast<unsigned char>(*bytes)] = true;
    }
    constexpr bool operator()(char c) const { return in[static_cast<unsigned char>(c)]; }
};

// The first byte at or after `s` that is in the set (at the latest the NUL).
inline const char *next_in(const char *s, const byte_set &set) {
    while (!set(*s))
        s++;
    return s;
}

// Copies n bytes between buffers that do not overlap. The runs the command language copies
// are mostly a few bytes long: up to 16 they are moved as two overlapping words of a fixed
// size, which the compiler does in registers, without calling the library.
inline void copy_bytes(char *dst, const char *src, size_t n) {
    if (n > 16) {
        memcpy(dst, src, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        memcpy(&head, src, 8);
        memcpy(&tail, src + n - 8, 8);
        memcpy(dst, &head, 8);
        memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, src, 4);
        memcpy(&tail, src + n - 4, 4);
        memcpy(dst, &head, 4);
        memcpy(dst + n - 4, &tail, 4);
    } else if (n) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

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
        copy_bytes(pos, s, k);
        pos += k;
        dropped += n - k;
    }
    void put(const char *s) { put(s, strlen(s)); }
    void done() { *pos = '\0'; }
};
// Whether a variable name is one the server sets through GMCP or MSDP ("gmcp.", "msdp."):
// server text that is never written to a command file.
bool is_server_variable(const char *name);
