// Session logs, the debug and death logs, the console dump, and writing to local files.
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
void debuglog(session *ses, const char *format, ...) __attribute__((format(printf, 2, 3)));
void write_log(session *ses, const char *txt, int n);
void write_logf(session *ses, const char *txt, const char *prefix, const char *suffix);
void log_off(session *ses);
// Opens again the session log and the debug log (either name may be null) of a session that
// is reconnected: files are appended to, pipes started anew.
void reopen_logs(session *ses, const char *logname, const char *debuglogname);
// A session's log character set is LOGCS_LOCAL, LOGCS_REMOTE or a name the session owns:
// set_logcharset keeps a marker as it is and copies any other name, free_logcharset lets go
// of the one held. Nothing else assigns or frees it.
void set_logcharset(session *ses, const char *charset);
void free_logcharset(session *ses);
// What the debug log records instead of a line parsed in password mode.
constexpr char PASSWORD_PLACEHOLDER[] = "(input hidden: password mode)";
// Opens a log target: "|command", ">>file", ">file", or a file compressed by its ending.
// The three formats (one %s each) are shown on success while the session's log messages
// are on. Null after an error message.
FILE *open_logfile(session *ses, const char *name, const char *filemsg, const char *appendmsg,
                   const char *pipemsg);
void expand_filename(const char *arg, char *result, char *lstr);
// Room for 16 KiB of UTF-8 text in cfprintf, and for the same once converted to the user's
// character set (a character never takes more than four times its UTF-8 length there).
constexpr size_t CFPRINTF_SIZE = 16384;
void cfprintf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ttyrec_timestamp(ttyrec_header *th);

// Names of the log types, in the order of logtype_t.
extern const char *const logtypes[3];
