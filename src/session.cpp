// Sessions: making, listing, switching and tearing down.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_C_COMMAND(session)
PLACEHOLDER_C_COMMAND(sslsession)
PLACEHOLDER_C_COMMAND(run)

session *new_session(const char *, const char *, int, bool, gnutls_session_int *, session *ses) {
    return ses;
}

session *newactive_session() {
    activesession = nullsession;
    return nullsession;
}

void cleanup_session(session *) {}

void make_name(char *str, const char *basis) { str_copy(str, basis, BUFFER_SIZE); }

void seslist(char *result) { result[0] = '\0'; }

// The null session stands for having no connection; it always exists, is named "main",
// and every new session starts from a copy of its tables and settings.
void init_nullsession() {
    session *s = new session{};
    time_t now = time(nullptr);
    s->name = mystrdup("main");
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
    s->logcharset = LOGCS_LOCAL;
    nullify_conv(&s->c_io);
    nullify_conv(&s->c_log);
    nullsession = sessionlist = activesession = s;
}

// Frees a session record and everything it owns; the record must already be unlinked.
void free_session_record(session *ses) {
    kill_all(ses, true);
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
    if (ses->logcharset != LOGCS_LOCAL && ses->logcharset != LOGCS_REMOTE)
        free(ses->logcharset);
    cleanup_conv(&ses->c_io);
    cleanup_conv(&ses->c_log);
    delete ses;
}

session *find_session(const char *name) {
    for (session *s = sessionlist; s; s = s->next)
        if (!strcmp(s->name, name))
            return s;
    return nullptr;
}
