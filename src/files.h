// Session logs, debug logs and command files.
#pragma once
#include <cstddef>
#include <cstdio>

void condump_command(const char *arg, session *ses);
void deathlog_command(const char *arg, session *ses);
void log_command(const char *arg, session *ses);
void debuglog_command(const char *arg, session *ses);
void logtype_command(const char *arg, session *ses);
void logcomment_command(const char *arg, session *ses);
void logcharset_command(const char *arg, session *ses);
void loginputformat_command(const char *arg, session *ses);
void unlink_command(const char *arg, session *ses);
void textin_command(const char *arg, session *ses);
void write_command(const char *arg, session *ses);
void writesession_command(const char *arg, session *ses);
session *read_command(const char *arg, session *ses);
session *do_read(FILE *myfile, const char *filename, session *ses);
void debuglog(session *ses, const char *format, ...) __attribute__((format(printf, 2, 3)));
void write_log(session *ses, const char *txt, int n);
void write_logf(session *ses, const char *txt, const char *prefix, const char *suffix);
void log_off(session *ses);
// What the debug log records instead of a line parsed in password mode.
constexpr char PASSWORD_PLACEHOLDER[] = "(input hidden: password mode)";
// Opens a log target: "|command", ">>file", ">file", or a file compressed by its ending.
// The three formats (one %s each) are shown on success while the session's log messages
// are on. Null after an error message.
FILE *open_logfile(session *ses, const char *name, const char *filemsg, const char *appendmsg,
                   const char *pipemsg);
void expand_filename(const char *arg, char *result, char *lstr);
void cfprintf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ttyrec_timestamp(ttyrec_header *th);

// Names of the log types, in the order of logtype_t.
extern const char *const logtypes[3];

// A written command line holds a command name and up to three texts of a full buffer each.
constexpr size_t WRITE_LINE_SIZE = 3 * BUFFER_SIZE + 64;
// Composes "#cmd {left}", then " {right}" when right is not null, then " {pr}" when pr is
// neither null nor empty, then LF; `result` holds WRITE_LINE_SIZE bytes.
void prepare_for_write(const char *command, const char *left, const char *right, const char *pr,
                       char *result);
