// The state shared between modules: the session list, the program-wide settings and the
// counters of definitions that command-file reading reports.
#include "zorvek.h"

session *sessionlist = nullptr;
session *activesession = nullptr;
session *nullsession = nullptr;
char zorvek_char = '#';
char verbatim_char = '\\';
pvars_t *pvars = nullptr;
bool puts_echoing = true;
bool term_echoing = true;
int gotpassword = 0;
bool got_more_kludge = false;
char prev_command[BUFFER_SIZE] = "";
bool eofinput = false;
volatile bool need_resize = false;
bool any_closed = false;
bool aborting = false;
int in_read = 0;
bool real_quiet = false;
char *_ = nullptr;
session *lastdraft = nullptr;
int hist_num = -1;
char *history[HISTORY_SIZE];
char status[BUFFER_SIZE] = "-gag-";
int LINES = 0, COLS = 0;
bool isstatus = false;
const char *zorvek_exec = "varnel";
bool keypad = false, retain = false;
int alnum, acnum, subnum, varnum, hinum, routnum, pdnum, antisubnum, bindnum, hooknum;
time_t time0;
int utime0;

char LOGCS_LOCAL[] = "local";
char LOGCS_REMOTE[] = "remote";

const char *msNAME[MAX_MESVAR + 1] = {
    "aliases", "actions", "substitutes", "events", "highlights", "variables", "routes", "gotos",
    "binds",   "#system", "paths",       "errors", "hooks",      "logging",   "all"};

const char VERSION_TEXT[] = "1.0.0";

// The parser asks this of every command word: names are short and most words differ from
// them at the first byte or two, so the bytes are compared here rather than in the library.
session *find_session(const char *name) {
    for (session *s = sessionlist; s; s = s->next) {
        const char *a = s->name, *b = name;
        while (*a && *a == *b) {
            a++;
            b++;
        }
        if (*a == *b) return s;
    }
    return nullptr;
}
