// The string and time commands of the scripting language (#explode, #substring, #pad,
// #ctime, #localtime, ...) and the reading of time lengths and whole numbers.
#pragma once
#include <climits>

// time2secs answers this for a text that is not a time length.
constexpr int INVALID_TIME = INT_MIN;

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
