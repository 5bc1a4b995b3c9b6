// #help: shows the introduction or one entry of the gzip-compressed help file, which is
// looked for in four places (five when the environment names a help directory) and
// decompressed on the fly by a gzip child process.
#include "zorvek.h"

#include <fcntl.h>
#include <unistd.h>

#ifndef VARNEL_HELP_DIR
#define VARNEL_HELP_DIR "/usr/local/share/varnel"
#endif

static FILE *check_file(const char *filestring);

// Opens the help stream for one location: its ".gz" file fed to "gzip -cd ".
static FILE *check_file(const char *filestring) {
    char name[BUFFER_SIZE];
    str_format(name, BUFFER_SIZE, "%s.gz", filestring);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return mypopen("gzip -cd ", false, fd);
}

// A tree unpacked or installed somewhere else than its build prefix (a package unpacked into
// a scratch root, a copy under /opt) names its share/varnel directory in the environment
// variable VARNEL_HELP_DIR. It comes last, so the four usual places win as they always have.
static const char *relocated_help_dir() {
    const char *dir = getenv("VARNEL_HELP_DIR");
    return dir && *dir ? dir : nullptr;
}

static int help_locations() {
    return relocated_help_dir() ? 5 : 4;
}

// The locations in the order they are tried; `n` from 0 to help_locations() - 1.
static void help_location(int n, char *out) {
    const char *home = getenv("HOME");
    switch (n) {
    case 0: str_format(out, BUFFER_SIZE, "%s/Varnel_help", "."); break;
    case 1: str_format(out, BUFFER_SIZE, "%s/Varnel_help", VARNEL_HELP_DIR); break;
    case 2: str_format(out, BUFFER_SIZE, "%s_help", zorvek_exec); break;
    case 3: str_format(out, BUFFER_SIZE, "%s/Varnel_help", home ? home : ""); break;
    default: str_format(out, BUFFER_SIZE, "%s/Varnel_help", relocated_help_dir()); break;
    }
}

// Shows one line of help text without its line end.
static void show_help_line(char *line, session *ses) {
    size_t len = strlen(line);
    if (len) line[len - 1] = '\0';
    zorvek_printf(ses, "%s", line);
}

/* The file, once decompressed: a line "~~" ends the text being shown, "~*" ends the list of
 * entries, "~word" is a heading (the entry for word follows; headings in a row share one
 * text), anything else is text. The introduction is everything before the first "~~". */
void help_command(const char *arg, session *ses) {
    FILE *f = nullptr;
    char location[BUFFER_SIZE];
    const int locations = help_locations();
    for (int i = 0; i < locations && !f; i++) {
        help_location(i, location);
        f = check_file(location);
    }
    if (!f) {
        zorvek_eprintf(ses, "#Help file not found - no help available.");
        zorvek_eprintf(ses, "#Locations checked:");
        for (int i = 0; i < locations; i++) {
            help_location(i, location);
            zorvek_eprintf(ses, "#      %s%s", location, ".gz");
        }
        return;
    }

    char line[BUFFER_SIZE];
    bool ended = false;
    if (!*arg) {
        while (fgets(line, BUFFER_SIZE, f)) {
            if (line[0] == '~' && line[1] == '~') {
                ended = true;
                break;
            }
            if (line[0] != '~') show_help_line(line, ses);
        }
    } else {
        if (*arg == zorvek_char) arg++;
        char key[BUFFER_SIZE];
        str_format(key, BUFFER_SIZE, "~%s", arg);
        bool showing = false;
        while (!ended && fgets(line, BUFFER_SIZE, f)) {
            if (showing) {
                if (line[0] == '~' && line[1] == '~')
                    ended = true;
                else if (line[0] != '~')
                    show_help_line(line, ses);
                continue;
            }
            if (line[0] != '~') continue;
            if (line[1] == '*') break;
            showing = is_abrev(key, line);
        }
    }
    if (!ended) zorvek_printf(ses, "#Sorry, no help on that word.");
    mypclose(f);
}
