// Character-set conversion: UTF-8 inside, the user's, the servers' and the logs' sets outside.
#pragma once
#include <cstdint>
#include <cwchar>

extern char *user_charset_name;

void init_locale();
bool new_conv(charset_conv *conv, const char *name, int dir);
void nullify_conv(charset_conv *conv);
void cleanup_conv(charset_conv *conv);
void convert(charset_conv *conv, char *outbuf, const char *inbuf, int dir);
// `d` holds n + 1 wide characters: at most `n` decoded ones and the terminating 0.
// Returns the bytes of `s` used, so a caller can go on from there.
int utf8_to_wc(wchar_t *d, const char *s, int n);
// `n` -1: up to the NUL. Stops when fewer than 8 of the `maxb` bytes are left, so a whole
// character and the NUL always fit; returns the bytes written, the NUL not counted.
int wc_to_utf8(char *d, const wchar_t *s, int n, int maxb);
// Encodes one code point (at most U+10FFFF) as UTF-8 into `d`, which has room for 4 bytes;
// returns the bytes written (no NUL).
int put_utf8(char *d, uint32_t c);
// The three below write no NUL; `d` needs MB_LEN_MAX bytes for each character converted.
int one_utf8_to_mb(char **d, const char **s, mbstate_t *cs);
void utf8_to_mb(char **d, const char *s, mbstate_t *cs);
int wc_to_mb(char *d, const wchar_t *s, int n, mbstate_t *cs);
// `d` holds `size` bytes; conversion stops before it would overflow.
void utf8_to_local(char *d, const char *s, size_t size = BUFFER_SIZE);
void local_to_utf8(char *d, const char *s, int maxb, mbstate_t *cs);
int utf8_width(const char *s);
// Where a text cut after its first `n` bytes must end instead so that no character is split:
// `n`, or the start of the last character when its bytes run past `n`. Stray continuation
// bytes are not a character and are kept.
size_t utf8_cut(const char *s, size_t n);
