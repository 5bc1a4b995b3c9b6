// Small helpers every module uses: the fatal-error exit, owned string copies and the
// bounded copy/format functions that serve every fixed buffer of the program.
#include "zorvek.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

void syserr(const char *format, ...) {
    // Saved first, since the flush and the terminal shutdown below may change errno; zero means
    // there is no system reason to print.
    int err = errno;
    user_flush();
    if (ui_own_output) user_done();
    if (err)
        fprintf(stderr, "ERROR (%s):  ", strerror(err));
    else
        fputs("ERROR:  ", stderr);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
    exit(1);
}

char *mystrdup(const char *s) {
    if (!s) return nullptr;
    char *dup = strdup(s);
    if (!dup) syserr("Not enough memory for strdup.");
    return dup;
}

void free_str(char *&s) {
    free(s);
    s = nullptr;
}

// The copy is made before the old text is freed, so `s` may be `dst` itself or point into it.
void replace_str(char *&dst, const char *s) {
    char *copy = mystrdup(s);
    free(dst);
    dst = copy;
}

void write_stdout(const char *buf, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, buf, len);
        // A signal before any byte went out is no failure; a short write just moves on to the
        // rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) syserr("write to stdout failed");
        buf += n;
        len -= static_cast<size_t>(n);
    }
}

size_t str_copy(char *dst, const char *src, size_t size) {
    size_t len = strlen(src);
    if (size == 0) return len;
    // With size 8 and a text of 10, 7 bytes and the NUL are stored and 10 is returned.
    size_t n = len < size - 1 ? len : size - 1;
    copy_bytes(dst, src, n);
    dst[n] = '\0';
    return len;
}

size_t str_copy_n(char *dst, const char *src, size_t n, size_t size) {
    // Reads at most n bytes, so `src` needs no NUL within them.
    size_t len = strnlen(src, n);
    if (size == 0) return len;
    size_t k = len < size - 1 ? len : size - 1;
    copy_bytes(dst, src, k);
    dst[k] = '\0';
    return len;
}

size_t str_append(char *dst, const char *src, size_t size) {
    size_t used = strnlen(dst, size);
    // No NUL within `size` bytes: there is no end to append at, and `dst` stays untouched.
    if (used >= size) return used + strlen(src);
    return used + str_copy(dst + used, src, size - used);
}

size_t str_vformat(char *dst, size_t size, const char *format, va_list ap) {
    int n = vsnprintf(dst, size, format, ap);
    if (n < 0) {
        if (size) dst[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n);
}

size_t str_format(char *dst, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = str_vformat(dst, size, format, ap);
    va_end(ap);
    return n;
}

size_t format_number(char *dst, long long n) {
    // The longest value, -9223372036854775808, takes exactly 20 characters, so the conversion
    // cannot fail and the NUL lands at worst in byte 21.
    char *end = std::to_chars(dst, dst + 20, n).ptr;
    *end = '\0';
    return static_cast<size_t>(end - dst);
}

bool is_server_variable(const char *name) {
    return !strncmp(name, "gmcp.", 5) || !strncmp(name, "msdp.", 5);
}
