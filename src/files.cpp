// Session logs (raw, line-feed and ttyrec; plain, appended, piped or compressed), the debug
// and death logs, the console dump, tilde expansion and local-charset output to a file.
// Command files (#read, #write) are in cmdfile.cpp.
#include "zorvek.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <unistd.h>

const char *const logtypes[3] = {"raw", "lf", "ttyrec"};

static void log_write_failed(session *ses);
static bool write_log_record(session *ses, char *data, size_t len);
static size_t convert_out_long(charset_conv *conv, const char *in, size_t inlen, char *out,
                               size_t outsize);
static const char *resolved_logcharset(const session *ses);
static bool log_is_messaged(const session *ses);
static FILE *open_private(const char *path, bool append);
static bool read_log_name(char *marked, char *name, shell_args &args, session *ses);
static void start_log(session *ses, FILE *f, const char *name);

// ---- file names and local output ----

void expand_filename(const char *arg, char *result, char *lstr) {
    str_copy(result, arg, BUFFER_SIZE);
    if (arg[0] == '~') {
        const char *slash = strchr(arg, '/');
        const char *home = nullptr;
        if (slash == arg + 1) {
            home = getenv("HOME");
        } else if (slash) {
            std::string user(arg + 1, static_cast<size_t>(slash - arg - 1));
            if (const passwd *pw = getpwnam(user.c_str())) home = pw->pw_dir;
        }
        if (home) str_format(result, BUFFER_SIZE, "%s%s", home, slash);
    }
    utf8_to_local(lstr, result, BUFFER_SIZE);
}

void cfprintf(FILE *f, const char *fmt, ...) {
    static char utf8[CFPRINTF_SIZE];
    static char local[CFPRINTF_SIZE * 4];
    va_list ap;
    va_start(ap, fmt);
    str_vformat(utf8, CFPRINTF_SIZE, fmt, ap);
    va_end(ap);
    plain_text(utf8); // definitions may hold captured text
    utf8_to_local(local, utf8, sizeof local);
    fputs(local, f);
}

// ---- the debug log ----

void debuglog(session *ses, const char *format, ...) {
    if (!ses || !ses->debuglogfile) return;
    char msg[BUFFER_SIZE];
    va_list ap;
    va_start(ap, format);
    size_t n = str_vformat(msg, MAX_TEXT, format, ap);
    va_end(ap);
    if (n >= static_cast<size_t>(MAX_TEXT)) msg[MAX_MESSAGE - 1] = '>';
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    cfprintf(ses->debuglogfile, "%4ld.%06d: %s\n", static_cast<long>(tv.tv_sec - ses->sessionstart),
             static_cast<int>(tv.tv_usec), msg);
    // A trace is read while the client runs (and after it crashed): never keep it back.
    fflush(ses->debuglogfile);
}

static void debuglog_off(session *ses) {
    if (ses->debuglogfile) fclose(ses->debuglogfile);
    ses->debuglogfile = nullptr;
    free_str(ses->debuglogname);
}

void debuglog_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE];
    shell_args args;
    char marked[BUFFER_SIZE];
    get_script_arg(arg, marked, true, ses);
    if (!read_log_name(marked, name, args, ses)) return;
    if (!*name && !ses->debuglogfile) {
        zorvek_printf(ses, "#DEBUGLOG ALREADY OFF.");
        return;
    }
    if (ses->debuglogfile) {
        debuglog_off(ses);
        if (log_is_messaged(ses)) zorvek_printf(ses, "#OK. DEBUGLOG TURNED OFF.");
    }
    if (!*name) return;
    FILE *f =
        open_logfile(ses, name, "#OK. DEBUGLOG SET TO {%s} .....",
                     "#OK. DEBUGLOG APPENDING TO {%s} .....", "#OK. DEBUGLOG PIPED TO {%s} .....");
    if (!f) return;
    ses->debuglogfile = f;
    ses->debuglogname = mystrdup(name);
}

// ---- opening log targets ----

static bool log_is_messaged(const session *ses) {
    return ses->mesvar[MSG_LOG];
}

// Logs and dumps hold whole conversations: a file made for one is readable by its owner
// alone, whatever the umask. A file that is already there keeps the mode it has.
static FILE *open_private(const char *path, bool append) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, append ? "a" : "w");
    if (!f) close(fd);
    return f;
}

static bool ends_with(const char *s, size_t len, const char *suffix, size_t min_len) {
    size_t k = strlen(suffix);
    return len >= min_len && !strcmp(s + len - k, suffix);
}

// The compressor for a file name, by its ending; null for a plain file. A name that is
// nothing but the ending (".gz") is a plain file.
static const char *compressor_for(const char *name) {
    size_t len = strlen(name);
    if (ends_with(name, len, ".gz", 4)) return "gzip -9";
    if (ends_with(name, len, ".bz2", 5)) return "bzip2";
    if (ends_with(name, len, ".xz", 4)) return "xz";
    if (ends_with(name, len, ".zst", 5)) return "zstd";
    return nullptr;
}

FILE *open_logfile(session *ses, const char *name, const char *filemsg, const char *appendmsg,
                   const char *pipemsg) {
    char expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    FILE *f;
    if (*name == '|') {
        const char *command = name + 1;
        if (!*command) {
            zorvek_eprintf(ses, "#ERROR: {|} IS NOT A VALID PIPE.");
            return nullptr;
        }
        if (!(f = mypopen(command, true, -1))) {
            zorvek_eprintf(ses, "#ERROR: COULDN'T OPEN PIPE: {%s}.", command);
            return nullptr;
        }
        if (log_is_messaged(ses)) zorvek_printf(ses, pipemsg, command);
        return f;
    }
    if (name[0] == '>' && name[1] == '>') {
        expand_filename(name + 2, expanded, lstr);
        if (!(f = open_private(lstr, true))) {
            zorvek_eprintf(ses, "ERROR: COULDN'T APPEND TO FILE: {%s}.", expanded);
            return nullptr;
        }
        if (log_is_messaged(ses)) zorvek_printf(ses, appendmsg, expanded);
        return f;
    }
    if (name[0] == '>') {
        expand_filename(name + 1, expanded, lstr);
        if (!(f = open_private(lstr, false))) {
            zorvek_eprintf(ses, "ERROR: COULDN'T OPEN FILE: {%s}.", expanded);
            return nullptr;
        }
        if (log_is_messaged(ses)) zorvek_printf(ses, filemsg, expanded);
        return f;
    }
    expand_filename(name, expanded, lstr);
    if (const char *compressor = compressor_for(expanded)) {
        // The compressor writes into this descriptor, so the file it fills is private too.
        int fd = open(lstr, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            zorvek_eprintf(ses, "#ERROR: COULDN'T CREATE FILE {%s}: %s", expanded, strerror(errno));
            return nullptr;
        }
        // mypopen hands the descriptor to the compressor and closes our copy.
        if (!(f = mypopen(compressor, true, fd))) {
            zorvek_eprintf(ses, "#ERROR: COULDN'T OPEN PIPE {%s >%s}.", compressor, expanded);
            return nullptr;
        }
    } else if (!(f = open_private(lstr, false))) {
        zorvek_eprintf(ses, "#ERROR: COULDN'T OPEN FILE {%s}.", expanded);
        return nullptr;
    }
    if (log_is_messaged(ses)) zorvek_printf(ses, filemsg, expanded);
    return f;
}

// ---- the session log ----

// The character set the log is written in: "local" stands for the user's, "remote" for the
// session's own.
static const char *resolved_logcharset(const session *ses) {
    if (ses->logcharset == LOGCS_LOCAL) return user_charset_name ? user_charset_name : "ISO-8859-1";
    if (ses->logcharset == LOGCS_REMOTE) return ses->charset;
    return ses->logcharset;
}

void set_logcharset(session *ses, const char *charset) {
    // The copy comes first: `charset` may be the name being replaced.
    char *kept = charset == LOGCS_LOCAL    ? LOGCS_LOCAL
                 : charset == LOGCS_REMOTE ? LOGCS_REMOTE
                                           : mystrdup(charset);
    free_logcharset(ses);
    ses->logcharset = kept;
}

void free_logcharset(session *ses) {
    if (ses->logcharset != LOGCS_LOCAL && ses->logcharset != LOGCS_REMOTE) free(ses->logcharset);
    ses->logcharset = nullptr;
}

void log_off(session *ses) {
    if (ses->logfile) fclose(ses->logfile);
    ses->logfile = nullptr;
    free_str(ses->logname);
    cleanup_conv(&ses->c_log);
    // A CR held back belongs to the log that just ended.
    ses->halfcr_log = false;
}

static void log_write_failed(session *ses) {
    log_off(ses);
    zorvek_eprintf(ses, "#WRITE ERROR -- LOGGING DISABLED.  Disk full?");
}

void ttyrec_timestamp(ttyrec_header *th) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    th->sec = static_cast<uint32_t>(tv.tv_sec);
    th->usec = static_cast<uint32_t>(tv.tv_usec);
}

static void put_le32(char *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header of a ttyrec record: seconds, microseconds and data length, each an unsigned
// 32-bit little-endian number, whatever the byte order of this machine.
static constexpr size_t TTYREC_HEADER_SIZE = 12;

// One record of the log: for ttyrec the header goes in front. Header and data go out in one
// write and are flushed at once, so a full disk or a dead reader is seen at this record.
// The caller has TTYREC_HEADER_SIZE bytes free in front of `data`.
static bool write_log_record(session *ses, char *data, size_t len) {
    const char *out = data;
    size_t outlen = len;
    if (ses->logtype == LOG_TTYREC) {
        ttyrec_header th;
        ttyrec_timestamp(&th);
        th.len = static_cast<uint32_t>(len);
        char *head = data - TTYREC_HEADER_SIZE;
        put_le32(head, th.sec);
        put_le32(head + 4, th.usec);
        put_le32(head + 8, th.len);
        out = head;
        outlen += TTYREC_HEADER_SIZE;
    }
    if (fwrite(out, 1, outlen, ses->logfile) != outlen || fflush(ses->logfile)) {
        log_write_failed(ses);
        return false;
    }
    return true;
}

// Converts `inlen` bytes of UTF-8 for the log; the converter works on one buffer at a time,
// so a long text goes through in pieces cut between characters. A piece of at most 1000
// bytes stays within the converter's 4095 bytes even at four output bytes a character.
static size_t convert_out_long(charset_conv *conv, const char *in, size_t inlen, char *out,
                               size_t outsize) {
    static constexpr size_t PIECE = 1000;
    size_t used = 0;
    out[0] = '\0';
    while (inlen > 0) {
        size_t k = inlen < PIECE ? inlen : PIECE;
        while (k < inlen && k > 0 && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80)
            k--;
        if (k == 0) k = inlen < PIECE ? inlen : PIECE;
        char piece[PIECE + 1], converted[BUFFER_SIZE];
        memcpy(piece, in, k);
        piece[k] = '\0';
        convert(conv, converted, piece, 1);
        size_t clen = strlen(converted);
        if (clen >= outsize - used) clen = outsize - used - 1;
        memcpy(out + used, converted, clen);
        used += clen;
        out[used] = '\0';
        in += k;
        inlen -= k;
    }
    return used;
}

/* Incoming data is logged chunk by chunk as line assembly receives it. In the lf and
 * ttyrec formats CR LF becomes LF, also when the pair is split between two chunks: a CR
 * that ends a chunk is held back (halfcr_log) and, unless the next chunk starts with its
 * LF, written at the front of that next chunk's data. So it lands inside the next ttyrec
 * record and is counted in its length, never as stray bytes between two records. */
void write_log(session *ses, const char *txt, int n) {
    if (!ses->logfile || n <= 0) return;
    // The ttyrec header in front, a held-back CR, a whole chunk and the NUL.
    static char raw[TTYREC_HEADER_SIZE + 1 + INPUT_CHUNK + 1];
    char *data = raw + TTYREC_HEADER_SIZE;
    // Longer texts than one chunk are logged one chunk-sized piece at a time.
    while (n > INPUT_CHUNK) {
        write_log(ses, txt, INPUT_CHUNK);
        if (!ses->logfile) return;
        txt += INPUT_CHUNK;
        n -= INPUT_CHUNK;
    }
    size_t len = 0;
    if (ses->logtype == LOG_RAW) {
        memcpy(data, txt, static_cast<size_t>(n));
        len = static_cast<size_t>(n);
    } else {
        if (ses->halfcr_log) {
            ses->halfcr_log = false;
            if (txt[0] != '\n') data[len++] = '\r';
        }
        for (int i = 0; i < n; i++) {
            if (txt[i] != '\r') {
                data[len++] = txt[i];
            } else if (i + 1 == n) {
                ses->halfcr_log = true;
            } else if (txt[i + 1] != '\n') {
                data[len++] = '\r';
            }
        }
    }
    if (!len) return;
    data[len] = '\0';

    const char *logcs = resolved_logcharset(ses);
    if (ses->logcharset == LOGCS_REMOTE || !strcasecmp(logcs, ses->charset)) {
        write_log_record(ses, data, len);
        return;
    }
    // Remote bytes to UTF-8, then to the log's character set.
    char utf8[BUFFER_SIZE];
    convert(&ses->c_io, utf8, data, -1);
    static char converted[TTYREC_HEADER_SIZE + 4 * BUFFER_SIZE];
    char *out = converted + TTYREC_HEADER_SIZE;
    size_t outlen = convert_out_long(&ses->c_log, utf8, strlen(utf8), out, 4 * BUFFER_SIZE);
    if (outlen) write_log_record(ses, out, outlen);
}

// Longest line composed by write_logf: prefix, text, suffix and line end.
static constexpr size_t LOGF_LINE = 8192;

void write_logf(session *ses, const char *txt, const char *prefix, const char *suffix) {
    if (!ses->logfile) return;
    const char *eol = ses->logtype == LOG_RAW ? "\r\n" : "\n";
    // The line end is kept even when the rest has to be cut, so lines never run together.
    char line[LOGF_LINE + 1];
    size_t room = LOGF_LINE + 1 - strlen(eol);
    str_format(line, room, "%s%s%s", prefix, txt, suffix);
    str_append(line, eol, sizeof line);

    static char converted[TTYREC_HEADER_SIZE + 4 * LOGF_LINE + 1];
    char *out = converted + TTYREC_HEADER_SIZE;
    size_t len = convert_out_long(&ses->c_log, line, strlen(line), out, 4 * LOGF_LINE + 1);
    write_log_record(ses, out, len);
}

/*
 * The name of a log from the text #log and #debuglog read (marks kept). What $N put into it is a
 * file name and nothing else: a name that starts with captured text is a file even when that text
 * starts with '|' or '>' (it gets a "./" in front); a pipe the user wrote takes captured text as
 * data (shell_args), but never as the command it runs. False after the error.
 */
static bool read_log_name(char *marked, char *name, shell_args &args, session *ses) {
    if (*marked == ARG_OPEN) {
        plain_text(marked);
        if (*marked == '|' || *marked == '>')
            str_format(name, BUFFER_SIZE, "./%s", marked);
        else
            str_copy(name, marked, BUFFER_SIZE);
        return true;
    }
    if (*marked == '|' && has_marks(marked)) {
        if (*space_out(marked + 1) == ARG_OPEN) {
            plain_text(marked);
            zorvek_eprintf(ses, "#ERROR: COULDN'T OPEN PIPE: {%s}.", marked + 1);
            return false;
        }
        char line[BUFFER_SIZE];
        args.build(marked + 1, line);
        str_format(name, BUFFER_SIZE, "|%s", line);
        return true;
    }
    plain_text(marked);
    str_copy(name, marked, BUFFER_SIZE);
    return true;
}

static void start_log(session *ses, FILE *f, const char *name) {
    ses->logfile = f;
    ses->logname = mystrdup(name);
    ses->halfcr_log = false;
    const char *cs = resolved_logcharset(ses);
    if (!new_conv(&ses->c_log, cs, 1)) zorvek_eprintf(ses, "#Warning: can't open charset: %s", cs);
}

/*
 * A log of a session that is opened again goes on where it ended: a file named as #log was
 * given it is appended to (a compressed one gets a compressed stream of its own after the
 * ones it holds, which its tools read as one), and a pipe's command is started again.
 */
static FILE *reopen_log_target(session *ses, const char *name, const char *appendmsg,
                               const char *pipemsg) {
    if (*name == '|') return open_logfile(ses, name, pipemsg, pipemsg, pipemsg);
    char appended[BUFFER_SIZE];
    if (*name == '>') {
        str_format(appended, BUFFER_SIZE, ">>%s", name + (name[1] == '>' ? 2 : 1));
        return open_logfile(ses, appended, appendmsg, appendmsg, pipemsg);
    }
    char expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    expand_filename(name, expanded, lstr);
    const char *compressor = compressor_for(expanded);
    if (!compressor) {
        str_format(appended, BUFFER_SIZE, ">>%s", name);
        return open_logfile(ses, appended, appendmsg, appendmsg, pipemsg);
    }
    int fd = open(lstr, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        zorvek_eprintf(ses, "ERROR: COULDN'T APPEND TO FILE: {%s}.", expanded);
        return nullptr;
    }
    FILE *f = mypopen(compressor, true, fd);
    if (!f) {
        zorvek_eprintf(ses, "#ERROR: COULDN'T OPEN PIPE {%s >>%s}.", compressor, expanded);
        return nullptr;
    }
    if (log_is_messaged(ses)) zorvek_printf(ses, appendmsg, expanded);
    return f;
}

void reopen_logs(session *ses, const char *logname, const char *debuglogname) {
    if (logname) {
        if (FILE *f = reopen_log_target(ses, logname, "#OK. APPENDING LOG TO {%s} .....",
                                        "#OK. PIPING LOG TO {%s} ....."))
            start_log(ses, f, logname);
    }
    if (debuglogname) {
        if (FILE *f = reopen_log_target(ses, debuglogname, "#OK. DEBUGLOG APPENDING TO {%s} .....",
                                        "#OK. DEBUGLOG PIPED TO {%s} .....")) {
            ses->debuglogfile = f;
            ses->debuglogname = mystrdup(debuglogname);
        }
    }
}

void log_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#THERE'S NO SESSION TO LOG.");
        return;
    }
    char name[BUFFER_SIZE];
    shell_args args;
    char marked[BUFFER_SIZE];
    get_script_arg(arg, marked, true, ses);
    if (!read_log_name(marked, name, args, ses)) return;
    if (!*name && !ses->logfile) {
        if (log_is_messaged(ses)) zorvek_printf(ses, "#LOGGING ALREADY OFF.");
        return;
    }
    if (ses->logfile) {
        log_off(ses);
        if (log_is_messaged(ses)) zorvek_printf(ses, "#OK. LOGGING TURNED OFF.");
    }
    if (!*name) return;
    FILE *f = open_logfile(ses, name, "#OK. LOGGING TO {%s} .....",
                           "#OK. APPENDING LOG TO {%s} .....", "#OK. PIPING LOG TO {%s} .....");
    if (!f) return;
    start_log(ses, f, name);
}

void logtype_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, false, ses);
    if (!*text) {
        zorvek_printf(ses, "#The log type is: %s", logtypes[ses->logtype]);
        return;
    }
    for (int t = LOG_RAW; t <= LOG_TTYREC; t++) {
        if (is_abrev(text, logtypes[t])) {
            ses->logtype = static_cast<logtype_t>(t);
            if (log_is_messaged(ses)) zorvek_printf(ses, "#Ok, log type is now %s.", logtypes[t]);
            return;
        }
    }
    zorvek_eprintf(ses, "#No such logtype: {%s}\n", text);
}

void logcharset_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, false, ses);
    if (!*text) {
        zorvek_printf(ses, "#Log charset: %s", ses->logcharset);
        return;
    }
    char *marker = nullptr;
    const char *resolved = text;
    if (!strcasecmp(text, "local")) {
        marker = LOGCS_LOCAL;
        resolved = user_charset_name ? user_charset_name : "ISO-8859-1";
    } else if (!strcasecmp(text, "remote")) {
        marker = LOGCS_REMOTE;
        resolved = ses->charset;
    }
    charset_conv conv;
    if (!new_conv(&conv, resolved, 1)) {
        zorvek_eprintf(ses, "#No such charset: {%s}", resolved);
        return;
    }
    set_logcharset(ses, marker ? marker : text);
    if (!marker) conv.name = ses->logcharset;
    if (ses != nullsession && ses->logfile) {
        cleanup_conv(&ses->c_log);
        ses->c_log = conv;
    } else {
        cleanup_conv(&conv);
    }
    if (log_is_messaged(ses)) zorvek_printf(ses, "#Log charset set to %s", ses->logcharset);
}

void logcomment_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (!*text) {
        zorvek_eprintf(ses, "#Logcomment what?");
        return;
    }
    if (!ses->logfile) {
        zorvek_eprintf(ses, "#You're not logging.");
        return;
    }
    write_logf(ses, text, "", "");
}

void loginputformat_command(const char *arg, session *ses) {
    char prefix[BUFFER_SIZE], suffix[BUFFER_SIZE];
    arg = get_arg(arg, prefix, false, ses);
    get_arg(arg, suffix, true, ses);
    replace_str(ses->loginputprefix, prefix);
    replace_str(ses->loginputsuffix, suffix);
    if (log_is_messaged(ses))
        zorvek_printf(ses, "#OK. INPUT LOG FORMAT NOW: %s%%0%s", prefix, suffix);
}

// ---- one-shot logs ----

void deathlog_command(const char *arg, session *ses) {
    char file[BUFFER_SIZE], text[BUFFER_SIZE], expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    if (!*space_out(arg)) {
        zorvek_eprintf(ses, "#ERROR: valid syntax is: #deathlog <file> <text>");
        return;
    }
    arg = get_arg(arg, file, false, ses);
    get_arg(arg, text, true, ses);
    expand_filename(file, expanded, lstr);
    FILE *f = open_private(lstr, true);
    if (!f) {
        zorvek_eprintf(ses, "#ERROR: COULDN'T OPEN FILE {%s}.", expanded);
        return;
    }
    cfprintf(f, "%s\n", text);
    fclose(f);
}

void condump_command(const char *arg, session *ses) {
    if (!ui_con_buffer) {
        zorvek_eprintf(ses, "#UI: No console buffer => can't dump it.");
        return;
    }
    char name[BUFFER_SIZE];
    get_arg(arg, name, false, ses);
    if (!*name) {
        zorvek_eprintf(ses, "#Syntax: #condump <file>");
        return;
    }
    FILE *f = open_logfile(ses, name, "#DUMPING CONSOLE TO {%s}", "#APPENDING CONSOLE DUMP TO {%s}",
                           "#PIPING CONSOLE DUMP TO {%s}");
    if (!f) return;
    user_condump(f);
    fclose(f);
}
