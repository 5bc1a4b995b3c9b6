// The computing side of the scripting language: integer expressions with #math and #if
// (ivars.cpp), list commands (lists.cpp), string and time commands (strings.cpp).
#pragma once
#include <climits>
#include <cstddef>

// time2secs answers this for a text that is not a time length.
constexpr int INVALID_TIME = INT_MIN;

// ---- expressions, #math, #if and the string tests (ivars.cpp) ----

bool conv_to_ints(const char *arg, session *ses);
int eval_expression(const char *arg, session *ses);
void math_command(const char *arg, session *ses);
session *if_command(const char *arg, session *ses);
session *strcmp_command(const char *arg, session *ses);
session *ifexists_command(const char *arg, session *ses);
session *ifstrequal_command(const char *arg, session *ses);
int strcmp_inline(const char *arg, session *ses);
int ord_inline(const char *arg, session *ses);

// ---- lists (lists.cpp) ----

// A text is an atom when it holds no space: it can then be written as a list item bare.
bool isatom(const char *text);
void deleteitems_command(const char *arg, session *ses);
void finditem_command(const char *arg, session *ses);
void getitem_command(const char *arg, session *ses);
void isatom_command(const char *arg, session *ses);
void listlength_command(const char *arg, session *ses);
void splitlist_command(const char *arg, session *ses);
void sortlist_command(const char *arg, session *ses);
void collate_command(const char *arg, session *ses);
void expand_command(const char *arg, session *ses);
session *foreach_command(const char *arg, session *ses);
session *forall_command(const char *arg, session *ses);
int listlength_inline(const char *arg, session *ses);
int finditem_inline(const char *arg, session *ses);
int isatom_inline(const char *arg, session *ses);

// A result text built in a caller's 4096-byte buffer. What would pass `limit` characters
// is dropped (and `len` keeps counting, so the caller can tell and report a cut); the
// buffer always stays NUL-terminated.
struct text_out {
    char *buf;
    size_t limit;
    size_t len = 0;
    text_out(char *b, size_t lim) : buf(b), limit(lim) { *buf = '\0'; }
    bool cut() const { return len > limit; }
    void put(const char *s, size_t n);
    void put(const char *s);
    void put(char c) { put(&c, 1); }
    // An item of a list being written: braced unless it is an atom (or, with
    // `brace_empty`, when it is empty).
    void put_item(const char *item, bool brace_empty);
};

// ---- strings and time (strings.cpp) ----

// The length of a time text such as "1h 30m" in seconds (32-bit arithmetic), or
// INVALID_TIME after reporting why the text is not one.
int time2secs(const char *text, session *ses);
void ctime_command(const char *arg, session *ses);
void explode_command(const char *arg, session *ses);
void firstupper_command(const char *arg, session *ses);
void firstlower_command(const char *arg, session *ses);
void implode_command(const char *arg, session *ses);
void prepad_command(const char *arg, session *ses);
void postpad_command(const char *arg, session *ses);
void random_command(const char *arg, session *ses);
void reverse_command(const char *arg, session *ses);
void time_command(const char *arg, session *ses);
void substring_command(const char *arg, session *ses);
void strlen_command(const char *arg, session *ses);
void tolower_command(const char *arg, session *ses);
void toupper_command(const char *arg, session *ses);
void localtime_command(const char *arg, session *ses);
void gmtime_command(const char *arg, session *ses);
void ctoi_command(const char *arg, session *ses);
int strlen_inline(const char *arg, session *ses);
int random_inline(const char *arg, session *ses);
// Reads a whole text as a decimal integer ([white space][sign]digits, nothing after);
// values beyond the int range are held at its ends.
bool read_int_arg(const char *text, int *value);
