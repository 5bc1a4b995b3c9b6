// Command files and the file helpers shared by the file commands: reading a file of
// commands as if typed, tilde expansion of file names, formatted writing in the user's
// character set, and the debug log.
#include "zorvek.h"

#include <pwd.h>
#include <string>

PLACEHOLDER_COMMAND(condump)
PLACEHOLDER_COMMAND(deathlog)
PLACEHOLDER_COMMAND(log)
PLACEHOLDER_COMMAND(debuglog)
PLACEHOLDER_COMMAND(logtype)
PLACEHOLDER_COMMAND(logcomment)
PLACEHOLDER_COMMAND(logcharset)
PLACEHOLDER_COMMAND(loginputformat)
PLACEHOLDER_COMMAND(unlink)
PLACEHOLDER_COMMAND(textin)
PLACEHOLDER_COMMAND(write)
PLACEHOLDER_COMMAND(writesession)

void write_log(session *, const char *, int) {}

void write_logf(session *, const char *, const char *, const char *) {}

void log_off(session *ses) {
    if (ses->logfile) {
        fclose(ses->logfile);
        ses->logfile = nullptr;
    }
    free_str(ses->logname);
    cleanup_conv(&ses->c_log);
}

// Room for 16 KiB of UTF-8 text once converted to the user's character set.
static constexpr size_t CFPRINTF_SIZE = 16384;

void cfprintf(FILE *f, const char *fmt, ...) {
    std::string utf8(CFPRINTF_SIZE, '\0');
    va_list ap;
    va_start(ap, fmt);
    str_vformat(utf8.data(), CFPRINTF_SIZE, fmt, ap);
    va_end(ap);
    std::string local(CFPRINTF_SIZE * 4, '\0');
    utf8_to_local(local.data(), utf8.c_str(), local.size());
    fputs(local.c_str(), f);
}

void debuglog(session *ses, const char *format, ...) {
    if (!ses || !ses->debuglogfile)
        return;
    char msg[BUFFER_SIZE];
    va_list ap;
    va_start(ap, format);
    size_t n = str_vformat(msg, MAX_TEXT, format, ap);
    va_end(ap);
    if (n >= static_cast<size_t>(MAX_TEXT))
        msg[MAX_MESSAGE - 1] = '>';
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    cfprintf(ses->debuglogfile, "%4ld.%06d: %s\n", static_cast<long>(tv.tv_sec - ses->sessionstart),
             static_cast<int>(tv.tv_usec), msg);
}

void expand_filename(const char *arg, char *result, char *lstr) {
    str_copy(result, arg, BUFFER_SIZE);
    if (arg[0] == '~') {
        const char *slash = strchr(arg, '/');
        const char *home = nullptr;
        if (slash == arg + 1) {
            home = getenv("HOME");
        } else if (slash) {
            std::string user(arg + 1, static_cast<size_t>(slash - arg - 1));
            if (const passwd *pw = getpwnam(user.c_str()))
                home = pw->pw_dir;
        }
        if (home)
            str_format(result, BUFFER_SIZE, "%s%s", home, slash);
    }
    utf8_to_local(lstr, result, BUFFER_SIZE);
}

// ---- reading ----

// Longest command that continuation lines may build up.
static constexpr size_t MAX_JOINED = 2047;

static bool is_file_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

static bool is_punct_char(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}

// Reads one physical line into `buf` (4096 bytes). A line longer than the buffer keeps
// its first 4095 bytes; the rest is skipped so it never runs as commands of its own.
// Returns false at the end of the file; sets `too_long` when something was cut.
static bool read_line(FILE *f, char *buf, bool *too_long) {
    *too_long = false;
    if (!fgets(buf, BUFFER_SIZE, f))
        return false;
    size_t len = strlen(buf);
    if (len == static_cast<size_t>(MAX_TEXT) && buf[len - 1] != '\n') {
        int c;
        while ((c = getc(f)) != EOF && c != '\n')
            *too_long = true;
    }
    return true;
}

static void report_counters(session *ses) {
    static const struct {
        int *counter;
        const char *message;
    } reports[] = {
        {&alnum, "#OK. %d ALIASES LOADED."},     {&acnum, "#OK. %d ACTIONS LOADED."},
        {&antisubnum, "#OK. %d ANTISUBS LOADED."}, {&subnum, "#OK. %d SUBSTITUTES LOADED."},
        {&varnum, "#OK. %d VARIABLES LOADED."},  {&hinum, "#OK. %d HIGHLIGHTS LOADED."},
        {&routnum, "#OK. %d ROUTES LOADED."},    {&bindnum, "#OK. %d BINDS LOADED."},
        {&pdnum, "#OK. %d PATHDIRS LOADED."},    {&hooknum, "#OK. %d HOOKS LOADED."},
    };
    for (const auto &r : reports)
        if (*r.counter > 0)
            zorvek_printf(ses, r.message, *r.counter);
}

static session *run_accumulated(char *acc, session *ses) {
    if (*acc) {
        ses = parse_input(acc, true, ses);
        recursion = 0;
    }
    return ses;
}

session *do_read(FILE *myfile, const char *filename, session *ses) {
    if (!ses->verbose)
        puts_echoing = false;
    bool outer = in_read == 0;
    if (outer)
        alnum = acnum = antisubnum = subnum = varnum = hinum = routnum = bindnum = pdnum =
            hooknum = 0;
    in_read++;

    char raw[BUFFER_SIZE], line[BUFFER_SIZE], acc[BUFFER_SIZE] = "";
    mbstate_t cs{};
    int lineno = 0;
    bool first_handled = false;
    bool too_long;
    while (read_line(myfile, raw, &too_long)) {
        local_to_utf8(line, raw, BUFFER_SIZE, &cs);
        lineno++;
        if (too_long)
            zorvek_eprintf(ses, "#ERROR! LINE %d TOO LONG IN %s, TRUNCATING", lineno, filename);
        if (lineno == 1 && line[0] == '#' && line[1] == '!')
            continue;
        if (outer && !first_handled && is_punct_char(static_cast<unsigned char>(line[0]))) {
            puts_echoing = ses->verbose || !real_quiet;
            char_command(line, ses);
            puts_echoing = ses->verbose;
        }
        first_handled = true;
        line[strcspn(line, "\r\n")] = '\0';

        if (is_file_space(line[0]) && acc[0] && acc[0] == zorvek_char) {
            const char *rest = line;
            while (is_file_space(*rest))
                rest++;
            size_t alen = strlen(acc), rlen = strlen(rest);
            if (alen + rlen > MAX_JOINED) {
                zorvek_eprintf(ses, "#ERROR! LINE %d TOO LONG IN %s, TRUNCATING", lineno,
                               filename);
                ses = run_accumulated(acc, ses);
                acc[0] = '\0';
                continue;
            }
            if (!rlen)
                continue;
            char last = acc[alen - 1];
            bool glue = is_file_space(last) || last == '\n' || last == ';' || rest[0] == '}' ||
                        (rest[0] == zorvek_char && last == '{');
            if (!glue)
                acc[alen++] = ' ';
            memcpy(acc + alen, rest, rlen + 1);
            continue;
        }
        ses = run_accumulated(acc, ses);
        str_copy(acc, line, BUFFER_SIZE);
    }
    ses = run_accumulated(acc, ses);

    if (--in_read == 0) {
        puts_echoing = true;
        if (!ses->verbose && !real_quiet)
            report_counters(ses);
    }
    fclose(myfile);
    return ses;
}

session *read_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    get_arg(arg, name, true, ses);
    if (!*name) {
        zorvek_eprintf(ses, "#Syntax: #read filename");
        return ses;
    }
    expand_filename(name, expanded, lstr);
    FILE *f = fopen(lstr, "r");
    if (!f) {
        zorvek_eprintf(ses, "#ERROR - COULDN'T OPEN FILE {%s}.", expanded);
        return ses;
    }
    return do_read(f, expanded, ses);
}
