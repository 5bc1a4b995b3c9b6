// Reconnecting: the last closed sessions are kept with every definition and setting they had,
// so that #reconnect opens one again as it was, and a session with #autoreconnect comes back
// by itself after its server ended the connection, trying at growing intervals.
#include "zorvek.h"

#include <cerrno>
#include <unistd.h>

namespace {

// How many closed sessions are kept for #reconnect.
constexpr size_t MAX_KEPT = 10;
// The first automatic attempt waits this long; each failed one doubles the wait up to the last.
constexpr int FIRST_DELAY = 5;
constexpr int LONGEST_DELAY = 300;

struct closed_session {
    session *kept; // owned: an unlinked record from keep_definitions
    bool tls;
    bool pending; // an automatic attempt is due at `due`
    int attempt;  // the number of that attempt
    time_t due;
};

// Never destroyed, so that the records it holds stay reachable however the program ends
// (the leak checker runs after the static destructors). Oldest first.
union kept_list {
    std::vector<closed_session> entries;
    kept_list() : entries() {}
    ~kept_list() {}
};
kept_list closed;

enum class outcome { opened, failed, name_taken };

} // namespace

int reconnect_delay(int attempt) {
    int delay = FIRST_DELAY;
    for (int i = 1; i < attempt && delay < LONGEST_DELAY; i++)
        delay *= 2;
    return delay < LONGEST_DELAY ? delay : LONGEST_DELAY;
}

static void drop(size_t i) {
    free_session_record(closed.entries[i].kept);
    closed.entries.erase(closed.entries.begin() + static_cast<long>(i));
}

static closed_session *entry_of(const session *kept) {
    for (closed_session &e : closed.entries)
        if (e.kept == kept) return &e;
    return nullptr;
}

void remember_closed(session *ses) {
    if (ses == nullsession) return;
    // a name closed again replaces what was kept under it
    for (size_t i = 0; i < closed.entries.size(); i++)
        if (!strcmp(closed.entries[i].kept->name, ses->name)) {
            drop(i);
            break;
        }
    closed_session e{keep_definitions(ses), ses->ssl != nullptr, false, 1, 0};
    if (ses->autoreconnect && !ses->user_closed) {
        e.pending = true;
        e.due = time(nullptr) + reconnect_delay(1);
    }
    closed.entries.push_back(e);
    if (closed.entries.size() > MAX_KEPT) drop(0);
}

bool reconnect_pending() {
    for (const closed_session &e : closed.entries)
        if (e.pending) return true;
    return false;
}

// The connection a kept session had: the same address over TCP or TLS, or its program
// started again. Messages go to `ses`.
static bool open_connection(const session *kept, bool tls, session *ses, int *sock,
                            gnutls_session_int **ssl) {
    *ssl = nullptr;
    if (!kept->issocket) {
        char line[BUFFER_SIZE], command[BUFFER_SIZE];
        shell_args args; // the captures of the first start reach the program as data again
        args.build(kept->launch.c_str(), line);
        utf8_to_local(command, line, BUFFER_SIZE);
        *sock = run(command, COLS, window_height(), "Varnel");
        if (*sock == -1) {
            zorvek_eprintf(ses, "#forkpty() FAILED: %s", strerror(errno));
            return false;
        }
        return true;
    }
    char host[BUFFER_SIZE];
    str_copy(host, space_out(kept->address), BUFFER_SIZE);
    char *end = host;
    while (*end && !isaspace(static_cast<unsigned char>(*end)))
        end++;
    const char *port = *end ? space_out(end + 1) : end;
    *end = '\0';
    *sock = connect_mud(host, port, ses);
    if (!*sock) return false;
    if (tls) {
        *ssl = ssl_negotiate(*sock, host, kept->ext.sslverify, ses);
        if (!*ssl) {
            close(*sock);
            return false;
        }
    }
    return true;
}

// Opens a kept session again; on success `*next` is the session to continue in.
static outcome reopen(session *kept, session *ses, bool make_active, session **next) {
    if (find_session(kept->name)) {
        zorvek_eprintf(ses, "#SESSION '%s' IS ALREADY OPEN.", kept->name);
        return outcome::name_taken;
    }
    const closed_session *e = entry_of(kept);
    int sock;
    gnutls_session_int *ssl;
    if (!e || !open_connection(kept, e->tls, ses, &sock, &ssl)) return outcome::failed;
    // Out of the list before the session's open hook runs, which may use #reconnect itself.
    // Connecting runs no script, so the entry is still there.
    e = entry_of(kept);
    closed.entries.erase(closed.entries.begin() + (e - closed.entries.data()));
    *next = restore_session(kept, sock, ssl, make_active);
    free_session_record(kept);
    return outcome::opened;
}

static void list_closed(session *ses) {
    if (closed.entries.empty()) {
        zorvek_printf(ses, "#THERE'S NO CLOSED SESSION TO RECONNECT.");
        return;
    }
    zorvek_printf(ses, "#THESE CLOSED SESSIONS CAN BE RECONNECTED:");
    time_t now = time(nullptr);
    for (size_t i = closed.entries.size(); i-- > 0;) {
        const closed_session &e = closed.entries[i];
        char when[64] = "";
        if (e.pending)
            str_format(when, sizeof when, " (attempt %d in %lds)", e.attempt,
                       static_cast<long>(e.due > now ? e.due - now : 0));
        zorvek_printf(ses, "%-10s{%s}%s%s", e.kept->name, e.kept->address,
                      !e.kept->issocket ? " (run)"
                      : e.tls           ? " (ssl)"
                                        : "",
                      when);
    }
}

static void cancel_pending(session *ses) {
    bool any = false;
    for (closed_session &e : closed.entries) {
        any = any || e.pending;
        e.pending = false;
    }
    zorvek_printf(ses, any ? "#AUTOMATIC RECONNECTION CANCELLED."
                           : "#NO AUTOMATIC RECONNECTION IS PENDING.");
}

// "list" and "cancel" are the two forms that open nothing; a session of that name is reached
// by #reconnect alone while it is the last one closed.
session *reconnect_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE];
    get_arg_in_braces(arg, name, true);
    if (!strcmp(name, "list")) {
        list_closed(ses);
        return ses;
    }
    if (!strcmp(name, "cancel")) {
        cancel_pending(ses);
        return ses;
    }
    session *kept = nullptr;
    for (size_t i = closed.entries.size(); i-- > 0 && !kept;)
        if (!*name || !strcmp(closed.entries[i].kept->name, name)) kept = closed.entries[i].kept;
    if (!kept) {
        if (*name)
            zorvek_eprintf(ses, "#THERE'S NO CLOSED SESSION NAMED '%s'.", name);
        else
            zorvek_eprintf(ses, "#THERE'S NO CLOSED SESSION TO RECONNECT.");
        return ses;
    }
    session *next = nullptr;
    if (reopen(kept, ses, true, &next) == outcome::opened) return next;
    return session_alive(ses) ? ses : activesession;
}

void autoreconnect_command(const char *arg, session *ses) {
    togglebool(&ses->autoreconnect, arg, ses, "#AUTOMATIC RECONNECTION IS NOW ON.",
               "#AUTOMATIC RECONNECTION IS NOW OFF.");
}

/*
 * The automatic attempts, from the main loop where no command runs. A session that comes
 * back takes the user's input only when no other session has it: typing for one character
 * must never go to another that reconnected meanwhile. A failed attempt waits twice as long
 * before the next; a name a live session took in the meantime ends the attempts.
 */
long run_reconnects(long wait) {
    for (;;) {
        time_t now = time(nullptr);
        session *kept = nullptr;
        for (const closed_session &e : closed.entries)
            if (e.pending && e.due <= now) {
                kept = e.kept;
                break;
            }
        if (!kept) break;
        closed_session *e = entry_of(kept);
        zorvek_printf(nullptr, "#RECONNECTING '%s' (attempt %d)...", kept->name, e->attempt);
        bool take_input = activesession == nullsession;
        session *next = nullptr;
        switch (reopen(kept, activesession, take_input, &next)) {
        case outcome::opened:
            if (take_input) activesession = next;
            break;
        case outcome::name_taken:
            if ((e = entry_of(kept))) e->pending = false;
            break;
        case outcome::failed:
            if ((e = entry_of(kept))) {
                e->attempt++;
                e->due = time(nullptr) + reconnect_delay(e->attempt);
            }
            break;
        }
    }
    time_t now = time(nullptr);
    for (const closed_session &e : closed.entries) {
        if (!e.pending) continue;
        long left = e.due > now ? static_cast<long>(e.due - now) : 0;
        if (wait < 0 || left < wait) wait = left;
    }
    return wait;
}
