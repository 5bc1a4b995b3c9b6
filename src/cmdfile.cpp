// Command files: #read runs a file of commands as if typed (continuation lines, the command
// character of its first line, the load counters); #write and #writesession write a
// session's state so that reading it back gives the same state; #textin and #unlink.
#include "zorvek.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unistd.h>
#include <vector>

static bool line_to_utf8(const char *raw, char *line, mbstate_t *cs);

// ---- writing command files ----

void prepare_for_write(const char *command, const char *left, const char *right, const char *pr,
                       char *result) {
    str_format(result, WRITE_LINE_SIZE, "%c%s {%s}", zorvek_char, command, left);
    if (right) {
        str_append(result, " {", WRITE_LINE_SIZE);
        str_append(result, right, WRITE_LINE_SIZE);
        str_append(result, "}", WRITE_LINE_SIZE);
    }
    if (pr && *pr) {
        str_append(result, " {", WRITE_LINE_SIZE);
        str_append(result, pr, WRITE_LINE_SIZE);
        str_append(result, "}", WRITE_LINE_SIZE);
    }
    str_append(result, "\n", WRITE_LINE_SIZE);
}

static bool same_text(const char *a, const char *b) {
    return !strcmp(a ? a : "", b ? b : "");
}

// One saved setting: its command (with the message class for "messages"), the session's
// value, and what a fresh client starts with.
struct saved_setting {
    char name[32];
    int value;
    int start;
};

// The settings in the order they are written, keypad and retain aside.
static int session_settings(const session *ses, saved_setting *out) {
    int n = 0;
    auto add = [&](const char *name, int value, int start) {
        str_copy(out[n].name, name, sizeof out[n].name);
        out[n].value = value;
        out[n].start = start;
        n++;
    };
    add("echo", ses->echo, ui_sep_input);
    add("ignore", ses->ignore, 0);
    add("speedwalk", ses->speedwalk, 0);
    add("presub", ses->presub, 0);
    add("togglesubs", ses->togglesubs, 0);
    add("verbose", ses->verbose, 0);
    add("blank", ses->blank, 1);
    for (int i = MSG_ALIAS; i <= MSG_HOOK; i++) {
        char name[32];
        str_format(name, sizeof name, "messages %s", msNAME[i]);
        add(name, ses->mesvar[i], 1);
    }
    add("verbatim", ses->verbatim, 0);
    add("ticksize", ses->tick_size, 60);
    add("pretick", ses->pretick, 10);
    return n;
}

static constexpr int MAX_SAVED_SETTINGS = 32;

/*
 * A written line has to give the reader back exactly the entry it was written from. The
 * reader runs it through the parser, which substitutes variables in the whole argument
 * (a run of k '$' is a reference where k is the brace depth + 1; \$ at depth 0 is a plain
 * '$'), and then through the command, which takes each argument out of its braces and, for
 * some arguments (get_arg), substitutes once more. Arguments are written in braces, where
 * no escape is undone, so a '$' can only be protected where that second pass meets it at
 * depth 0: there it is written as \$. '%' needs nothing: no argument slots are in force at
 * the top level of a file, so %N is never replaced there.
 *
 * Each line is then read back here the way the reader will, counting every reference that
 * some variable could replace as a change, since the reader may know any name. A line that
 * would not come back unchanged (unbalanced braces, a line end inside a text, a reference
 * that no escape reaches, a character the user's character set lacks, or a line longer
 * than the reader takes) is not written; the entry is named in a warning instead.
 */

// How the command reading a written argument takes it: out of its braces as it is, out
// of its braces and through variable substitution once more, or a number without braces.
enum class arg_pass { braced, substituted, bare };

struct written_arg {
    const char *text;
    arg_pass pass;
};

// The entries that could not be written, by the name their listing shows.
using unwritable_list = std::vector<std::string>;

// Whether the reader may take `c`, after a run of '$', as the start of a variable name. A
// byte of a multibyte character may be a letter in the user's locale.
static bool may_start_name(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == '{' || u == '_' || isalnum(u) || u >= 0x80;
}

// Variable substitution by a reader that may know every name: false where it could
// replace a reference; otherwise `out` gets what it makes of `in` (each \$ at depth 0 a
// plain '$').
static bool unsubstituted(const char *in, char *out) {
    text_writer w(out);
    int depth = 0;
    for (const char *s = in; *s;) {
        if (*s == '\\' && s[1] == '$' && depth == 0) {
            w.put('$');
            s += 2;
            continue;
        }
        if (*s == '$') {
            const char *run = s;
            while (*s == '$')
                s++;
            if (s - run == depth + 1 && may_start_name(*s)) return false;
            w.put(run, static_cast<size_t>(s - run));
            continue;
        }
        if (*s == '{') depth++;
        if (*s == '}') depth--;
        w.put(*s++);
    }
    w.done();
    return true;
}

static bool balanced(const char *text) {
    int depth = 0;
    for (const char *s = text; *s; s++) {
        if (*s == '{') depth++;
        if (*s == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

// The written form of a text that is substituted once more after the parser: each '$' of
// a run at depth 0 that could start a reference, or that follows a backslash (which would
// otherwise escape it), becomes \$. False when the form does not fit a buffer.
static bool escape_dollars(const char *text, char *out) {
    size_t n = 0;
    int depth = 0;
    for (const char *s = text; *s;) {
        if (*s == '$' && depth == 0) {
            const char *run = s;
            while (*s == '$')
                s++;
            bool escape = may_start_name(*s) || (run > text && run[-1] == '\\');
            for (; run < s; run++) {
                if (escape) {
                    if (n >= static_cast<size_t>(MAX_TEXT)) return false;
                    out[n++] = '\\';
                }
                if (n >= static_cast<size_t>(MAX_TEXT)) return false;
                out[n++] = '$';
            }
            continue;
        }
        if (*s == '{') depth++;
        if (*s == '}') depth--;
        if (n >= static_cast<size_t>(MAX_TEXT)) return false;
        out[n++] = *s++;
    }
    out[n] = '\0';
    return true;
}

// Reads `line` (UTF-8, without its line end) back as #read will, after it has been put
// into the user's character set as `local`: true when it runs `command` with exactly
// `args`.
static bool reads_back(const char *line, const char *local, const char *command,
                       const written_arg *args, int n) {
    if (strchr(line, '\n') || strlen(local) > static_cast<size_t>(MAX_TEXT)) return false;
    char text[BUFFER_SIZE];
    mbstate_t cs{};
    if (!line_to_utf8(local, text, &cs) || strcmp(text, line)) return false;

    char word[BUFFER_SIZE], all[BUFFER_SIZE], parsed[BUFFER_SIZE];
    const char *p = get_command(text, word);
    if (word[0] != zorvek_char || strcmp(word + 1, command)) return false;
    p = get_arg_all(p, all);
    if (*p || !unsubstituted(all, parsed)) return false;
    p = parsed;
    for (int i = 0; i < n; i++) {
        char got[BUFFER_SIZE], plain[BUFFER_SIZE];
        p = get_arg_in_braces(p, got, false);
        const char *value = got;
        if (args[i].pass != arg_pass::braced) {
            if (!unsubstituted(got, plain)) return false;
            value = plain;
        }
        if (strcmp(value, args[i].text)) return false;
    }
    return !*space_out(p);
}

// Writes the line of one entry, or, when it would not read back as the entry, notes the
// entry under `shown` (its name as listings show it) and writes nothing.
static void put_entry(FILE *f, unwritable_list &unwritable, const char *shown, const char *command,
                      const written_arg *args, int n) {
    static constexpr int MAX_ARGS = 5;
    static char escaped[MAX_ARGS][BUFFER_SIZE];
    static char line[WRITE_LINE_SIZE];
    static char local[CFPRINTF_SIZE * 4];
    // Definitions made from captured text hold it marked; the file holds the text itself.
    static char plain[MAX_ARGS][BUFFER_SIZE];
    written_arg plain_args[MAX_ARGS];
    for (int i = 0; i < n; i++) {
        str_copy(plain[i], args[i].text, BUFFER_SIZE);
        plain_text(plain[i]);
        plain_args[i] = {plain[i], args[i].pass};
    }
    args = plain_args;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        ok = args[i].pass == arg_pass::bare || balanced(args[i].text);
        if (args[i].pass == arg_pass::substituted)
            ok = ok && escape_dollars(args[i].text, escaped[i]);
        else
            str_copy(escaped[i], args[i].text, BUFFER_SIZE);
    }
    if (ok) {
        if (!strcmp(command, "route") && n == 5)
            str_format(line, sizeof line, "%croute {%s} {%s} {%s} %s {%s}", zorvek_char, escaped[0],
                       escaped[1], escaped[2], escaped[3], escaped[4]);
        else if (!strcmp(command, "route"))
            str_format(line, sizeof line, "%croute {%s} {%s} {%s} %s", zorvek_char, escaped[0],
                       escaped[1], escaped[2], escaped[3]);
        else
            prepare_for_write(command, escaped[0], n > 1 ? escaped[1] : nullptr,
                              n > 2 ? escaped[2] : nullptr, line);
        // The line end is the file's; what is checked is the text before it.
        if (char *end = strrchr(line, '\n'); end && !end[1]) *end = '\0';
        utf8_to_local(local, line, sizeof local);
        ok = reads_back(line, local, command, args, n);
    }
    if (!ok) {
        unwritable.emplace_back(shown);
        return;
    }
    fputs(local, f);
    fputc('\n', f);
}

// Whether `list` holds an entry with this pattern and right-hand side.
static bool list_has(const listnode *list, const listnode *node) {
    for (const listnode *n = list->next; n; n = n->next)
        if (same_text(n->left, node->left) && same_text(n->right, node->right)) return true;
    return false;
}

// Whether a table entry of the session is new or differs from the base session's.
static bool hash_differs(const hashtable *base, const listnode *node) {
    const char *value = get_hash(base, node->left);
    return !value || !same_text(value, node->right);
}

// A table of names and texts, written in sorted order; `pass` says how the command that
// reads them back takes both.
static void write_hash(FILE *f, unwritable_list &unwritable, const char *command,
                       const hashtable *h, const hashtable *base, arg_pass pass) {
    listnode *sorted = hash2list(h, "*");
    for (const listnode *n = sorted->next; n; n = n->next) {
        if (base && !hash_differs(base, n)) continue;
        if (!strcmp(command, "var") && is_server_variable(n->left)) continue; // the server's
        const written_arg args[] = {{n->left, pass}, {n->right ? n->right : "", pass}};
        put_entry(f, unwritable, n->left, command, args, 2);
    }
    zap_list(sorted);
}

static bool base_has_route(const session *base, const char *from, const char *to,
                           const routenode *r) {
    for (int i = 0; i < MAX_LOCATIONS; i++) {
        if (!base->locations[i] || strcmp(base->locations[i], from)) continue;
        for (const routenode *b = base->routes[i]; b; b = b->next)
            if (base->locations[b->dest] && !strcmp(base->locations[b->dest], to) &&
                same_text(b->path, r->path) && b->distance == r->distance &&
                same_text(b->cond, r->cond))
                return true;
    }
    return false;
}

/*
 * #route puts a new route at the head of its location's list and gives a new location the
 * lowest free slot, so reading numbers the locations in the order the file first names
 * them. Each location's routes are therefore written last first, and the locations in the
 * order reading will number them: after the routes of one location come those of the
 * locations its written routes named, in that order, and only when none is left the next
 * location by slot. Read back and written again, the file comes out the same.
 */
static void write_routes(FILE *f, unwritable_list &unwritable, const session *ses,
                         const session *base) {
    std::vector<int> named; // slots in the order the written lines name them
    std::vector<bool> is_named(MAX_LOCATIONS), done(MAX_LOCATIONS);
    auto name = [&](int slot) {
        if (!is_named[slot]) named.push_back(slot);
        is_named[slot] = true;
    };
    size_t next_named = 0;
    int next_slot = 0;
    for (;;) {
        int from = -1;
        for (; next_named < named.size() && from < 0; next_named++)
            if (!done[named[next_named]]) from = named[next_named];
        for (; next_slot < MAX_LOCATIONS && from < 0; next_slot++)
            if (!done[next_slot] && ses->routes[next_slot]) from = next_slot;
        if (from < 0) return;
        done[from] = true;
        if (!ses->locations[from]) continue;
        std::vector<const routenode *> routes;
        for (const routenode *r = ses->routes[from]; r; r = r->next)
            routes.push_back(r);
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            const routenode *r = *it;
            const char *from_name = ses->locations[from], *to_name = ses->locations[r->dest];
            if (!to_name || (base && base_has_route(base, from_name, to_name, r))) continue;
            char distance[32];
            str_format(distance, sizeof distance, "%d", r->distance);
            const bool cond = r->cond && *r->cond;
            const written_arg args[] = {{from_name, arg_pass::substituted},
                                        {to_name, arg_pass::substituted},
                                        {r->path ? r->path : "", arg_pass::braced},
                                        {distance, arg_pass::bare},
                                        {cond ? r->cond : "", arg_pass::braced}};
            std::string shown = std::string(from_name) + "->" + to_name;
            size_t before = unwritable.size();
            put_entry(f, unwritable, shown.c_str(), "route", args, cond ? 5 : 4);
            if (unwritable.size() > before) continue;
            name(from);
            name(r->dest);
        }
    }
}

/* Writes the state of `ses` as commands. With `base` (the null session) only what differs
 * from it is written, and keypad and retain, which are not a session's, are left out. */
static void write_state(FILE *f, session *ses, session *base, unwritable_list &unwritable) {
    if (!base) {
        if (keypad) cfprintf(f, "%ckeypad {1}\n", zorvek_char);
        if (retain) cfprintf(f, "%cretain {1}\n", zorvek_char);
        if (screen_reader) cfprintf(f, "%cscreenreader {on}\n", zorvek_char);
    }
    saved_setting mine[MAX_SAVED_SETTINGS], theirs[MAX_SAVED_SETTINGS];
    int n = session_settings(ses, mine);
    if (base) session_settings(base, theirs);
    for (int i = 0; i < n; i++)
        if (mine[i].value != (base ? theirs[i].value : mine[i].start))
            cfprintf(f, "%c%s {%d}\n", zorvek_char, mine[i].name, mine[i].value);

    if (base ? strcmp(ses->charset, base->charset) : strcmp(ses->charset, "ISO-8859-1"))
        cfprintf(f, "%ccharset {%s}\n", zorvek_char, ses->charset);
    if (base ? strcmp(ses->logcharset, base->logcharset) : ses->logcharset != LOGCS_LOCAL)
        cfprintf(f, "%clogcharset {%s}\n", zorvek_char, ses->logcharset);

    constexpr arg_pass braced = arg_pass::braced, substituted = arg_pass::substituted;
    write_hash(f, unwritable, "alias", ses->aliases, base ? base->aliases : nullptr, braced);
    for (const listnode *a = ses->actions->next; a; a = a->next) {
        if (!strcmp(a->left, DELETED_ACTION_MARKER) || (base && list_has(base->actions, a)))
            continue;
        const written_arg args[] = {{a->left, braced}, {a->right, braced}, {a->pr, braced}};
        put_entry(f, unwritable, a->left, "action", args, a->pr && *a->pr ? 3 : 2);
    }
    for (const listnode *a = ses->antisubs->next; a; a = a->next) {
        if (base && list_has(base->antisubs, a)) continue;
        const written_arg args[] = {{a->left, braced}};
        put_entry(f, unwritable, a->left, base ? "antisubstitute" : "antisub", args, 1);
    }
    for (const listnode *s = ses->subs->next; s; s = s->next) {
        if (base && list_has(base->subs, s)) continue;
        const bool gag = same_text(s->right, "-gag-");
        const written_arg args[] = {{s->left, braced}, {s->right ? s->right : "", braced}};
        put_entry(f, unwritable, s->left, gag ? "gag" : "sub", args, gag ? 1 : 2);
    }
    write_hash(f, unwritable, "var", ses->myvars, base ? base->myvars : nullptr, substituted);
    for (const listnode *h = ses->highs->next; h; h = h->next) {
        if (base && list_has(base->highs, h)) continue;
        const written_arg args[] = {{h->right ? h->right : "", substituted},
                                    {h->left, substituted}};
        put_entry(f, unwritable, h->left, "highlight", args, 2);
    }
    write_hash(f, unwritable, "pathdir", ses->pathdirs, base ? base->pathdirs : nullptr, braced);
    write_routes(f, unwritable, ses, base);
    write_hash(f, unwritable, "bind", ses->binds, base ? base->binds : nullptr, braced);
    for (int t = 0; t < NHOOKS; t++) {
        if (!ses->hooks[t] || (base && same_text(base->hooks[t], ses->hooks[t]))) continue;
        const written_arg args[] = {{hook_names[t], substituted}, {ses->hooks[t], braced}};
        put_entry(f, unwritable, hook_names[t], "hook", args, 2);
    }
    for (const std::string &secret : ses->secrets) {
        if (base && std::binary_search(base->secrets.begin(), base->secrets.end(), secret))
            continue;
        const written_arg args[] = {{secret.c_str(), braced}};
        put_entry(f, unwritable, secret.c_str(), "secret", args, 1);
    }
    // The telnet extensions and certificate verification, last.
    for (const telnet_switch &t : TELNET_SWITCHES)
        if (ses->ext.*t.flag != (base && base->ext.*t.flag))
            cfprintf(f, "%ctelnet {%s} {%s}\n", zorvek_char, t.name,
                     ses->ext.*t.flag ? "on" : "off");
    if (ses->ext.sslverify != (base && base->ext.sslverify))
        cfprintf(f, "%csslverify {%s}\n", zorvek_char, ses->ext.sslverify ? "on" : "off");
    if (ses->ext.gmcp_supports != (base ? base->ext.gmcp_supports : "")) {
        const written_arg args[] = {{"supports", arg_pass::bare},
                                    {ses->ext.gmcp_supports.c_str(), arg_pass::braced}};
        put_entry(f, unwritable, "gmcp supports", "gmcp", args, 2);
    }
    if (ses->backlog.limit != (base ? base->backlog.limit : backlog_ring{}.limit))
        cfprintf(f, "%cbacklog {%d}\n", zorvek_char, ses->backlog.limit);
    if (ses->replay != (base && base->replay))
        cfprintf(f, "%creplay {%d}\n", zorvek_char, ses->replay);
    if (ses->autoreconnect != (base && base->autoreconnect))
        cfprintf(f, "%cautoreconnect {%d}\n", zorvek_char, ses->autoreconnect);
    // The screen's settings are the program's, not a session's.
    if (!base && usertty_splitscroll())
        cfprintf(f, "%csplitscroll {%d}\n", zorvek_char, usertty_splitscroll());
    if (!base && usertty_termcolors()) cfprintf(f, "%ctermcolors {on}\n", zorvek_char);
    if (!base && (color_depth_auto || color_depth != DEPTH_16))
        cfprintf(f, "%ccolordepth {%s}\n", zorvek_char, color_depth_name());
}

// Closes a written file, names each entry left out, and confirms.
static void finish_write(FILE *f, const unwritable_list &unwritable, session *ses) {
    fclose(f);
    for (const std::string &shown : unwritable)
        zorvek_eprintf(ses, "#Warning: {%s} cannot be written so that it reads back unchanged.",
                       shown.c_str());
    zorvek_printf(ses, "#COMMANDS-FILE WRITTEN.");
}

void write_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    get_arg(arg, name, true, ses);
    if (!*name) {
        zorvek_eprintf(ses, "#ERROR: syntax is: #write <filename>");
        return;
    }
    expand_filename(name, expanded, lstr);
    FILE *f = fopen(lstr, "we");
    if (!f) {
        zorvek_eprintf(ses, "#ERROR - COULDN'T OPEN FILE {%s}.", expanded);
        return;
    }
    unwritable_list unwritable;
    write_state(f, ses, nullptr, unwritable);
    finish_write(f, unwritable, ses);
}

void writesession_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        write_command(arg, ses);
        return;
    }
    char name[BUFFER_SIZE], expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    get_arg(arg, name, true, ses);
    expand_filename(name, expanded, lstr);
    FILE *f = *name ? fopen(lstr, "we") : nullptr;
    if (!f) {
        zorvek_eprintf(ses, "#ERROR - COULDN'T OPEN FILE {%s}.", expanded);
        return;
    }
    unwritable_list unwritable;
    write_state(f, ses, nullsession, unwritable);
    finish_write(f, unwritable, ses);
}

// ---- sending files, deleting files ----

void textin_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    get_arg(arg, name, true, ses);
    expand_filename(name, expanded, lstr);
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#You can't read any text in without a session being active.");
        return;
    }
    FILE *f = fopen(lstr, "re");
    if (!f) {
        zorvek_eprintf(ses, "ERROR: File {%s} doesn't exist.", expanded);
        return;
    }
    char raw[BUFFER_SIZE], line[BUFFER_SIZE];
    mbstate_t cs{};
    while (fgets(raw, BUFFER_SIZE, f)) {
        if (char *lf = strchr(raw, '\n')) *lf = '\0';
        local_to_utf8(line, raw, BUFFER_SIZE, &cs);
        write_line_mud(line, ses);
    }
    fclose(f);
    zorvek_printf(ses, "#File read - Success.");
}

void unlink_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], expanded[BUFFER_SIZE], lstr[BUFFER_SIZE];
    get_arg(arg, name, true, ses);
    if (!*name) {
        zorvek_eprintf(ses, "#ERROR: valid syntax is: #unlink <filename>");
        return;
    }
    expand_filename(name, expanded, lstr);
    unlink(lstr);
}

// ---- reading ----

// Longest command that continuation lines may build up.
static constexpr size_t MAX_JOINED = 2047;

static bool is_file_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Reads one physical line into `buf` (4096 bytes), its line end included. A line whose
// text (without its LF or CR LF) is longer than 4095 bytes sets `too_long`: `buf` keeps
// its first 4095 bytes and the rest is skipped. Returns false at the end of the file.
static bool read_line(FILE *f, char *buf, bool *too_long) {
    *too_long = false;
    if (!fgets(buf, BUFFER_SIZE, f)) return false;
    size_t len = strlen(buf);
    if (len < static_cast<size_t>(MAX_TEXT) || buf[len - 1] == '\n') return true;
    int c = getc(f);
    if (c == '\r') {
        int after = getc(f);
        if (after == '\n' || after == EOF) return true;
        c = after;
    }
    if (c == '\n' || c == EOF) return true;
    while (c != EOF && c != '\n')
        c = getc(f);
    *too_long = true;
    return true;
}

// Converts a line of the file to UTF-8 into `line` (4096 bytes): false when it is longer
// than 4095 bytes there, and then `line` holds only its beginning.
static bool line_to_utf8(const char *raw, char *line, mbstate_t *cs) {
    // A byte of the user's character set never takes more than four in UTF-8.
    static char converted[4 * BUFFER_SIZE + 16];
    local_to_utf8(converted, raw, sizeof converted, cs);
    return str_copy(line, converted, BUFFER_SIZE) <= static_cast<size_t>(MAX_TEXT);
}

// A line ends at its LF, at CR LF, or at a CR that ends the file; any other CR is text.
static void cut_line_end(char *line) {
    size_t len = strlen(line);
    if (len && line[len - 1] == '\n') line[--len] = '\0';
    if (len && line[len - 1] == '\r') line[--len] = '\0';
}

static void report_counters(session *ses) {
    static const struct {
        int *counter;
        const char *message;
    } reports[] = {
        {&alnum, "#OK. %d ALIASES LOADED."},       {&acnum, "#OK. %d ACTIONS LOADED."},
        {&antisubnum, "#OK. %d ANTISUBS LOADED."}, {&subnum, "#OK. %d SUBSTITUTES LOADED."},
        {&varnum, "#OK. %d VARIABLES LOADED."},    {&hinum, "#OK. %d HIGHLIGHTS LOADED."},
        {&routnum, "#OK. %d ROUTES LOADED."},      {&bindnum, "#OK. %d BINDS LOADED."},
        {&pdnum, "#OK. %d PATHDIRS LOADED."},      {&hooknum, "#OK. %d HOOKS LOADED."},
    };
    for (const auto &r : reports)
        if (*r.counter > 0) zorvek_printf(ses, r.message, *r.counter);
}

static session *run_accumulated(char *acc, session *ses) {
    if (*acc) ses = parse_top_level(acc, true, ses);
    return ses;
}

session *do_read(FILE *myfile, const char *filename, session *ses) {
    if (!ses->verbose) puts_echoing = false;
    bool outer = in_read == 0;
    if (outer)
        alnum = acnum = antisubnum = subnum = varnum = hinum = routnum = bindnum = pdnum = hooknum =
            0;
    in_read++;

    char raw[BUFFER_SIZE], line[BUFFER_SIZE], acc[BUFFER_SIZE] = "";
    mbstate_t cs{};
    int lineno = 0;
    bool first_handled = false;
    bool too_long;
    while (read_line(myfile, raw, &too_long)) {
        cut_line_end(raw);
        if (!line_to_utf8(raw, line, &cs)) too_long = true;
        lineno++;
        if (too_long)
            zorvek_eprintf(ses, "#ERROR! LINE %d TOO LONG IN %s, TRUNCATING", lineno, filename);
        if (lineno == 1 && line[0] == '#' && line[1] == '!') continue;
        if (outer && !first_handled && is_punct_char(static_cast<unsigned char>(line[0]))) {
            puts_echoing = ses->verbose || !real_quiet;
            char_command(line, ses);
            puts_echoing = ses->verbose;
        }
        first_handled = true;
        if (too_long) {
            // A command cut anywhere would run half-written: like a continuation that grows
            // too long, what came before runs, none of this line does, and the next line
            // starts afresh. Only its first byte has counted, for the command character.
            ses = run_accumulated(acc, ses);
            acc[0] = '\0';
            continue;
        }

        if (is_file_space(line[0]) && acc[0] && acc[0] == zorvek_char) {
            const char *rest = line;
            while (is_file_space(*rest))
                rest++;
            size_t alen = strlen(acc), rlen = strlen(rest);
            if (alen + rlen > MAX_JOINED) {
                zorvek_eprintf(ses, "#ERROR! LINE %d TOO LONG IN %s, TRUNCATING", lineno, filename);
                ses = run_accumulated(acc, ses);
                acc[0] = '\0';
                continue;
            }
            if (!rlen) continue;
            char last = acc[alen - 1];
            bool glue = is_file_space(last) || last == '\n' || last == ';' || rest[0] == '}' ||
                        (rest[0] == zorvek_char && last == '{');
            if (!glue) acc[alen++] = ' ';
            memcpy(acc + alen, rest, rlen + 1);
            continue;
        }
        ses = run_accumulated(acc, ses);
        str_copy(acc, line, BUFFER_SIZE);
    }
    ses = run_accumulated(acc, ses);

    if (--in_read == 0) {
        puts_echoing = true;
        if (!ses->verbose && !real_quiet) report_counters(ses);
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
    FILE *f = fopen(lstr, "re");
    if (!f) {
        zorvek_eprintf(ses, "#ERROR - COULDN'T OPEN FILE {%s}.", expanded);
        return ses;
    }
    return do_read(f, expanded, ses);
}
