// Unit-test help for the scripting modules: a second session record made the way the
// null session is, linked into the session list, for what only shows in a session that
// is not the null session (or not the active one).
#pragma once

#include "zorvek.h"

namespace scripting {

// Makes a session named `name` behind the null session; it is not made active.
inline session *add_session(const char *name) {
    session *s = make_session_record(name);
    s->snoopstatus = false;
    s->echo = false;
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
