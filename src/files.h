// Session logs, debug logs and command files.
#pragma once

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
void expand_filename(const char *arg, char *result, char *lstr);
void cfprintf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
