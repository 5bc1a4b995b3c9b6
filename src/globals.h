// The state shared between modules: the session list and the program-wide settings.
#pragma once
#include <ctime>

struct session;

extern session *sessionlist;
// The session of that name in the session list; null for none.
session *find_session(const char *name);
extern session *activesession;
extern session *nullsession;
extern char zorvek_char;
extern char verbatim_char;
extern pvars_t *pvars;
extern bool puts_echoing;
extern bool term_echoing;
extern int gotpassword;
extern bool got_more_kludge;
extern char prev_command[BUFFER_SIZE];
extern bool eofinput;
extern volatile bool need_resize;
extern bool any_closed;
extern bool aborting;
extern int in_read;
extern bool real_quiet;
extern char *_; // the incoming line being processed, or null
extern session *lastdraft;
extern int hist_num;
extern char *history[HISTORY_SIZE];
extern char status[BUFFER_SIZE];
extern int LINES, COLS;
extern bool isstatus;
extern const char *zorvek_exec;
extern bool keypad, retain;
extern int alnum, acnum, subnum, varnum, hinum, routnum, pdnum, antisubnum, bindnum, hooknum;
extern time_t time0;
extern int utime0;

// Names of the message classes, "all" last.
extern const char *msNAME[MAX_MESVAR + 1];
// The program's version text.
extern const char VERSION_TEXT[];
