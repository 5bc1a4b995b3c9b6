// Sessions: the #session, #sslsession and #run commands with their listings, making a session
// as a copy of the one it was started from, choosing the next active session, clearing a
// session's tables and tearing a session down, and the session names made for command-line
// connections.
#include "zorvek.h"

#include <cerrno>
#include <gnutls/gnutls.h>
#include <unistd.h>
#include <vector>

// Longest session name a user may give.
static constexpr int MAX_SESSION_NAME = 512;
// Longest base of a name made from an address or a command.
static constexpr int MAX_MADE_NAME = 511;
// $SESSIONS: a name is added while the text is at most this long, and the text is cut here.
static constexpr size_t SESLIST_ADD_LIMIT = 4086;
static constexpr size_t SESLIST_MAX = 4090;

static bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static bool is_name_char(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_';
}

void show_session(session *ses) {
    zorvek_printf(nullptr, "%-10s{%s}%s%s%s", ses->name, ses->address ? ses->address : "",
                  ses == activesession ? " (active)" : "", ses->snoopstatus ? " (snooped)" : "",
                  ses->logfile ? " (logging)" : "");
}

/*
 * Whether a session is still open. Whatever runs commands (an action fired by a message,
 * a hook, an event, a loop) may close any session, the one its caller works on included,
 * so a caller asks here before it touches that session again.
 *
 * The answer is whether the record is still in sessionlist, which is only sound while no
 * new session can be given the address of a closed one. cleanup_session therefore tears a
 * session down and unlinks it at once, with every message and hook in its usual order, but
 * leaves the record itself to free_closed_sessions, which the main loop calls at its top:
 * there no command is running and no caller still holds a session pointer. Until then a
 * closed record never equals a live one; its tables are gone (null) while its name and
 * settings can still be read.
 */
namespace {
// Never destroyed, so that the records it holds stay reachable however the program ends
// (the leak checker runs after the static destructors).
union closed_list {
    std::vector<session *> records;
    closed_list() : records() {}
    ~closed_list() {}
};
closed_list closed;
} // namespace

bool session_alive(const session *ses) {
    for (const session *s = sessionlist; s; s = s->next)
        if (s == ses) return true;
    return false;
}

void free_closed_sessions() {
    for (session *s : closed.records)
        free_session_record(s);
    closed.records.clear();
}

// The session a listing command goes on in: an action fired by its message may have
// closed the one it was typed in.
static session *still_current(session *ses) {
    return session_alive(ses) ? ses : activesession;
}

// The listing forms and the checks of a new name. True when nothing is left to do.
bool list_sessions(const char *arg, session *ses, char *left, char *right) {
    const char *p = get_arg_in_braces(arg, left, false);
    get_arg_in_braces(space_out(p), right, true);
    if (!*left) {
        zorvek_puts("#THESE SESSIONS HAS BEEN DEFINED:", ses);
        for (session *s = sessionlist; s; s = s->next)
            if (s != nullsession) show_session(s);
        return true;
    }
    if (!*right) {
        if (session *s = find_session(left))
            show_session(s);
        else
            zorvek_puts("#THAT SESSION IS NOT DEFINED.", ses);
        return true;
    }
    if (strlen(left) > static_cast<size_t>(MAX_SESSION_NAME)) {
        zorvek_eprintf(ses, "#SESSION NAME TOO LONG.");
        return true;
    }
    if (find_session(left)) {
        zorvek_eprintf(ses, "#THERE'S A SESSION WITH THAT NAME ALREADY.");
        return true;
    }
    return false;
}

session *socket_session(const char *arg, session *ses, bool ssl) {
    char left[BUFFER_SIZE], right[BUFFER_SIZE];
    if (list_sessions(arg, ses, left, right)) return still_current(ses);
    char host[BUFFER_SIZE];
    str_copy(host, space_out(right), BUFFER_SIZE);
    if (!*host) {
        zorvek_eprintf(ses, "#session: HEY! SPECIFY AN ADDRESS WILL YOU?");
        return ses;
    }
    char *end = host;
    while (*end && !isaspace(static_cast<unsigned char>(*end)))
        end++;
    const char *port = *end ? space_out(end + 1) : end;
    if (!*port) {
        zorvek_eprintf(ses, "#session: HEY! SPECIFY A PORT NUMBER WILL YOU?");
        return ses;
    }
    *end = '\0';
    int sock = connect_mud(host, port, ses);
    if (!sock) return ses;
    gnutls_session_int *tls = nullptr;
    if (ssl) {
        tls = ssl_negotiate(sock, host, ses->ext.sslverify, ses);
        if (!tls) {
            close(sock);
            return ses;
        }
    }
    return new_session(left, right, sock, true, tls, ses);
}

session *session_command(const char *arg, session *ses) {
    return socket_session(arg, ses, false);
}

session *sslsession_command(const char *arg, session *ses) {
    return socket_session(arg, ses, true);
}

session *run_command(const char *arg, session *ses) {
    char left[BUFFER_SIZE], right[BUFFER_SIZE];
    if (list_sessions(arg, ses, left, right)) return still_current(ses);
    char command[BUFFER_SIZE], line[BUFFER_SIZE];
    shell_args args; // what $N put into the command line reaches the program as data
    args.build(right, line);
    std::string launch = right; // with its captures marked, to be started again the same way
    plain_text(right);
    utf8_to_local(command, line, BUFFER_SIZE);
    int pty = run(command, COLS, window_height(), "Varnel");
    if (pty == -1) {
        zorvek_eprintf(ses, "#forkpty() FAILED: %s", strerror(errno));
        return ses;
    }
    return new_session(left, right, pty, false, nullptr, ses, launch.c_str());
}

/*
 * What a session takes from the one it is made from: its settings, the copies of its tables
 * and its hooks. A new session takes them from the current one; a closed session keeps them
 * in a record of its own for #reconnect, and the reconnected session takes them from that.
 */
static void copy_definitions(session *s, session *ses) {
    s->tick_size = ses->tick_size;
    s->pretick = ses->pretick;
    s->logtype = ses->logtype;
    s->loginputprefix = mystrdup(ses->loginputprefix);
    s->loginputsuffix = mystrdup(ses->loginputsuffix);
    s->ignore = ses->ignore;
    s->verbose = ses->verbose;
    s->blank = ses->blank;
    s->echo = ses->echo;
    s->speedwalk = ses->speedwalk;
    s->togglesubs = ses->togglesubs;
    s->presub = ses->presub;
    s->verbatim = ses->verbatim;
    s->aliases = copy_hash(ses->aliases);
    s->myvars = copy_hash(ses->myvars);
    s->pathdirs = copy_hash(ses->pathdirs);
    s->binds = copy_hash(ses->binds);
    s->actions = copy_list(ses->actions, PRIORITY);
    s->prompts = copy_list(ses->prompts, PRIORITY);
    s->subs = copy_list(ses->subs, ALPHA);
    s->antisubs = copy_list(ses->antisubs, ALPHA);
    s->highs = copy_list(ses->highs, LENGTH);
    s->secrets = ses->secrets;
    s->path = init_list();
    copyroutes(ses, s);
    s->partial_line_marker = mystrdup(ses->partial_line_marker);
    for (int i = 0; i <= MAX_MESVAR; i++)
        s->mesvar[i] = ses->mesvar[i];
    for (int i = 0; i < NHOOKS; i++)
        s->hooks[i] = mystrdup(ses->hooks[i]);
    // The extensions the user switched on go with the session; what a server agreed does not.
    s->ext.charset = ses->ext.charset;
    s->ext.gmcp = ses->ext.gmcp;
    s->ext.msdp = ses->ext.msdp;
    s->ext.mtts = ses->ext.mtts;
    s->ext.sslverify = ses->ext.sslverify;
    s->ext.gmcp_supports = ses->ext.gmcp_supports;
    set_logcharset(s, ses->logcharset);
    s->backlog.limit = ses->backlog.limit;
    s->replay = ses->replay;
    s->autoreconnect = ses->autoreconnect;
}

// A record for a connection that is open, not linked yet; its character set is `charset`.
static session *open_record(const char *name, const char *address, int sock, bool issocket,
                            gnutls_session_int *ssl, session *from, const char *charset) {
    session *s = new session{};
    time_t now = time(nullptr);
    s->name = mystrdup(name);
    s->address = mystrdup(address);
    copy_definitions(s, from);
    s->socket = sock;
    s->issocket = issocket;
    s->naws = !issocket;
    s->idle_since = s->server_idle_since = s->sessionstart = now;
    s->charset = mystrdup(charset);
    if (!new_conv(&s->c_io, s->charset, 0))
        zorvek_printf(nullptr, "#Warning: can't open charset: %s", s->charset);
    nullify_conv(&s->c_log);
    s->ssl = ssl;
    return s;
}

static void link_session(session *s) {
    s->next = sessionlist;
    sessionlist = s;
}

session *new_session(const char *name, const char *address, int sock, bool issocket,
                     gnutls_session_int *ssl, session *ses, const char *launch) {
    // The user's character set is known once the locale is set up; Latin-1 until then.
    const char *own_charset = user_charset_name ? user_charset_name : "ISO-8859-1";
    session *s =
        open_record(name, address, sock, issocket, ssl, ses, issocket ? ses->charset : own_charset);
    if (launch) s->launch = launch;
    link_session(s);
    activesession = s;
    return do_hook(s, HOOK_OPEN, nullptr, false);
}

session *keep_definitions(session *ses) {
    session *t = new session{};
    t->name = mystrdup(ses->name);
    t->address = mystrdup(ses->address);
    copy_definitions(t, ses);
    for (const listnode *n = ses->path ? ses->path->next : nullptr; n; n = n->next)
        addnode_list(t->path, n->left, n->right, n->pr);
    t->path_length = ses->path_length;
    t->no_return = ses->no_return;
    t->tickstatus = ses->tickstatus;
    t->issocket = ses->issocket;
    t->socket = -1;
    t->charset = mystrdup(ses->charset);
    // the logs that were open: they go on in the reconnected session
    if (ses->logfile) t->logname = mystrdup(ses->logname);
    if (ses->debuglogfile) t->debuglogname = mystrdup(ses->debuglogname);
    t->launch = ses->launch;
    nullify_conv(&t->c_io);
    nullify_conv(&t->c_log);
    return t;
}

session *restore_session(session *t, int sock, gnutls_session_int *ssl, bool make_active) {
    session *s = open_record(t->name, t->address, sock, t->issocket, ssl, t, t->charset);
    for (const listnode *n = t->path->next; n; n = n->next)
        addnode_list(s->path, n->left, n->right, n->pr);
    s->path_length = t->path_length;
    s->no_return = t->no_return;
    if (t->tickstatus) {
        // the ticker goes on, counted from the new connection
        s->tickstatus = true;
        s->time0 = time(nullptr);
    }
    s->launch = t->launch;
    link_session(s);
    if (make_active) activesession = s;
    reopen_logs(s, t->logname, t->debuglogname);
    return do_hook(s, HOOK_OPEN, nullptr, false);
}

session *newactive_session() {
    session *next = sessionlist;
    while (next && next == nullsession)
        next = next->next;
    if (next) {
        activesession = next;
        char msg[BUFFER_SIZE];
        str_format(msg, BUFFER_SIZE, "#SESSION '%s' ACTIVATED.", next->name);
        zorvek_puts1(msg, next);
        // An action on the message closed it: that #zap has chosen the next one already.
        if (!session_alive(next)) return activesession;
        backlog_show(next);
    } else {
        activesession = nullsession;
        zorvek_puts1("#THERE'S NO ACTIVE SESSION NOW.", nullsession);
    }
    return do_hook(activesession, HOOK_ACTIVATE, nullptr, false);
}

// Shows what the server had sent of its last line before the connection ended.
static void show_last_line(session *ses) {
    char raw[BUFFER_SIZE];
    str_copy(raw, ses->last_line, MAX_TEXT);
    str_append(raw, "\n", BUFFER_SIZE);
    char text[BUFFER_SIZE];
    convert(&ses->c_io, text, raw, -1);
    do_in_MUD_colors(text, false);
    user_textout(text);
}

void kill_all(session *ses, bool no_reinit) {
    kill_hash(ses->aliases);
    // A running action scan may still walk these lists: let it release them when it ends.
    release_action_list(ses->actions);
    release_action_list(ses->prompts);
    kill_hash(ses->myvars);
    kill_list(ses->highs);
    kill_list(ses->subs);
    kill_list(ses->antisubs);
    kill_list(ses->path);
    kill_hash(ses->pathdirs);
    kill_hash(ses->binds);
    kill_routes(ses);

    if (no_reinit) {
        // The session is being torn down: leave no dangling table behind.
        ses->aliases = ses->myvars = ses->pathdirs = ses->binds = nullptr;
        ses->actions = ses->prompts = ses->highs = ses->subs = ses->antisubs = ses->path = nullptr;
        return;
    }

    ses->aliases = init_hash();
    ses->actions = init_list();
    ses->prompts = init_list();
    ses->myvars = init_hash();
    ses->highs = init_list();
    ses->subs = init_list();
    ses->antisubs = init_list();
    ses->path = init_list();
    ses->binds = init_hash();
    ses->pathdirs = init_hash();
    ses->secrets.clear();
    ses->path_length = 0;
    ses->no_return = 0;
    zorvek_printf(ses, "#Lists cleared.");
}

void cleanup_session(session *ses) {
    if (ses->closing) return;
    ses->closing = 2;
    any_closed = true;
    // What the server had sent of its last line is shown before the close hook runs: the
    // hook may end the program (the last session of a command-line connection), and the
    // text must not be lost with it.
    if (ses == activesession) {
        user_textout_draft(nullptr, false);
        show_last_line(ses);
    }
    // Kept with every definition for #reconnect; a command-line session's hidden close hook
    // would end the program, which must wait while a reconnection is pending.
    remember_closed(ses);
    if (!reconnect_pending() || !is_magic_close_hook(ses->hooks[HOOK_CLOSE]))
        do_hook(ses, HOOK_CLOSE, nullptr, true);
    kill_all(ses, true);
    if (sessionlist == ses) {
        sessionlist = ses->next;
    } else {
        for (session *s = sessionlist; s; s = s->next)
            if (s->next == ses) {
                s->next = ses->next;
                break;
            }
    }
    char msg[BUFFER_SIZE];
    str_format(msg, BUFFER_SIZE, "#SESSION '%s' DIED.", ses->name);
    zorvek_puts(msg, nullptr);
    if (close(ses->socket)) syserr("close in cleanup");
    if (ses->logfile) log_off(ses);
    if (ses->debuglogfile) {
        fclose(ses->debuglogfile);
        ses->debuglogfile = nullptr;
    }
    if (lastdraft == ses) lastdraft = nullptr;
    closed.records.push_back(ses);
}

// A name from the last path component of an address or command: "localhost 4000" gives
// localhost (then localhost2, ...), "/usr/games/nethack -u x" gives nethack, and a base that
// does not start with a letter ("127.0.0.1 23") gives the first free of a, b, ..., z, aa, ...
void make_name(char *str, const char *basis) {
    const char *base = basis;
    const char *p = basis;
    for (; is_name_char(*p) || *p == '/'; p++)
        if (*p == '/') base = p + 1;
    if (!is_ascii_letter(*base)) {
        for (long n = 1;; n++) {
            char rev[32];
            int len = 0;
            for (long k = n; k > 0; k = (k - 1) / 26)
                rev[len++] = static_cast<char>('a' + (k - 1) % 26);
            for (int i = 0; i < len; i++)
                str[i] = rev[len - 1 - i];
            str[len] = '\0';
            if (!find_session(str)) return;
        }
    }
    int len = 0;
    while (len < MAX_MADE_NAME && is_name_char(base[len])) {
        str[len] = base[len];
        len++;
    }
    str[len] = '\0';
    if (!find_session(str)) return;
    for (int n = 2;; n++) {
        str_format(str + len, BUFFER_SIZE - static_cast<size_t>(len), "%d", n);
        if (!find_session(str)) return;
    }
}

void seslist(char *result) {
    result[0] = '\0';
    size_t len = 0;
    for (session *s = sessionlist; s; s = s->next) {
        if (s == nullsession) continue;
        if (len > SESLIST_ADD_LIMIT) break;
        if (len) len = str_append(result, " ", SESLIST_MAX + 1);
        // a name with a space in it is not an atom: it goes in braces
        bool atom = !strchr(s->name, ' ');
        if (!atom) str_append(result, "{", SESLIST_MAX + 1);
        str_append(result, s->name, SESLIST_MAX + 1);
        if (!atom) str_append(result, "}", SESLIST_MAX + 1);
        len = strlen(result);
    }
}

// The null session stands for having no connection; it always exists, is named "main",
// and every new session starts from a copy of its tables and settings.
session *make_session_record(const char *name) {
    session *s = new session{};
    time_t now = time(nullptr);
    s->name = mystrdup(name);
    s->tick_size = 60;
    s->pretick = 10;
    s->snoopstatus = true;
    s->loginputprefix = mystrdup("");
    s->loginputsuffix = mystrdup("");
    s->logtype = LOG_LF;
    s->actions = init_list();
    s->prompts = init_list();
    s->subs = init_list();
    s->highs = init_list();
    s->antisubs = init_list();
    s->aliases = init_hash();
    s->myvars = init_hash();
    s->pathdirs = init_hash();
    s->binds = init_hash();
    s->path = init_list();
    s->blank = true;
    s->echo = ui_sep_input;
    for (int i = 0; i < MAX_MESVAR; i++)
        s->mesvar[i] = true;
    s->idle_since = s->server_idle_since = s->sessionstart = now;
    s->charset = mystrdup("ISO-8859-1");
    set_logcharset(s, LOGCS_LOCAL);
    nullify_conv(&s->c_io);
    nullify_conv(&s->c_log);
    return s;
}

void init_nullsession() {
    nullsession = sessionlist = activesession = make_session_record("main");
}

// Frees a session record and everything it owns; the record must already be unlinked.
// The tables may already be gone (a session being torn down frees them first).
void free_session_record(session *ses) {
    if (ses->actions) kill_all(ses, true);
    kill_events(ses);
    for (char *&hook : ses->hooks)
        free_str(hook);
    free_str(ses->name);
    free_str(ses->address);
    free_str(ses->loginputprefix);
    free_str(ses->loginputsuffix);
    free_str(ses->logname);
    free_str(ses->debuglogname);
    free_str(ses->partial_line_marker);
    free_str(ses->charset);
    free_logcharset(ses);
    cleanup_conv(&ses->c_io);
    cleanup_conv(&ses->c_log);
    if (ses->ssl) gnutls_deinit(ses->ssl);
    delete ses;
}

// Closes each session whose server left more output unread than its queue holds.
void close_stalled_sessions() {
    for (session *s = sessionlist; s;) {
        if (!s->out.overflow || s->closing) {
            s = s->next;
            continue;
        }
        zorvek_eprintf(nullptr, "#SESSION '%s' CLOSED: THE SERVER STOPPED READING.", s->name);
        bool was_active = s == activesession;
        s->user_closed = true; // the client ended it: no reconnecting by itself
        cleanup_session(s);
        if (was_active) activesession = newactive_session();
        // the close hook may have closed or opened others
        s = sessionlist;
    }
    any_closed = false;
}
