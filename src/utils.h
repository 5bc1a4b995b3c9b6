// Small helpers every module uses: fatal errors, string copies, bounded buffers.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstring>

struct session;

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

// The answer of commands whose feature a later part of the work brings.
void not_available(const char *name, session *ses);
#define PLACEHOLDER_COMMAND(cmd)                                                                   \
    void cmd##_command(const char *, session *ses) {                                               \
        not_available(#cmd, ses);                                                                  \
    }
#define PLACEHOLDER_C_COMMAND(cmd)                                                                 \
    session *cmd##_command(const char *, session *ses) {                                           \
        not_available(#cmd, ses);                                                                  \
        return ses;                                                                                \
    }

// A bounded writer into a 4096-byte text buffer: what does not fit is dropped, so a caller
// can go on consuming its source while the result stays within the buffer.
struct text_writer {
    char *start;
    char *pos;
    explicit text_writer(char *buf) : start(buf), pos(buf) {}
    size_t room() const { return static_cast<size_t>(MAX_TEXT - (pos - start)); }
    void put(char c) {
        if (room()) *pos++ = c;
    }
    void put(const char *s, size_t n) {
        if (n > room()) n = room();
        memcpy(pos, s, n);
        pos += n;
    }
    void done() { *pos = '\0'; }
};
// Whether a variable name is one the server sets through GMCP or MSDP ("gmcp.", "msdp."):
// server text that is never written to a command file.
bool is_server_variable(const char *name);
