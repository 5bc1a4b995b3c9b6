// Unit-test help for the scripting modules: a second session record made the way the
// null session is, linked into the session list, for what only shows in a session that
// is not the null session (or not the active one).
#pragma once

#include "zorvek.h"

namespace scripting {

// Makes a session named `name` behind the null session; it is not made active.
inline session *add_session(const char *name) {
    session *s = new session{};
    s->name = mystrdup(name);
    s->tick_size = 60;
    s->pretick = 10;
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
    for (int i = 0; i < MAX_MESVAR; i++)
        s->mesvar[i] = true;
    s->idle_since = s->server_idle_since = s->sessionstart = time(nullptr);
    s->charset = mystrdup("ISO-8859-1");
    s->logcharset = LOGCS_LOCAL;
    nullify_conv(&s->c_io);
    nullify_conv(&s->c_log);
    s->next = nullsession->next;
    nullsession->next = s;
    return s;
}

// Unlinks and frees a session made by add_session.
inline void remove_session(session *s) {
    for (session *p = sessionlist; p; p = p->next)
        if (p->next == s) {
            p->next = s->next;
            break;
        }
    if (activesession == s) activesession = nullsession;
    free_session_record(s);
}

} // namespace scripting
