// Background text: what a session that is neither active nor snooped receives is kept, after
// its triggers ran, so that the user can see how much came ($ACTIVITY) and read it when the
// session is made active (#replay). The newest lines are kept, up to the session's #backlog.
#include "zorvek.h"

// Longest $ACTIVITY text: an entry is added only while the text is at most this long.
static constexpr size_t ACTIVITY_ADD_LIMIT = 4086;

/*
 * The ring: `slots` grows to `limit` strings and then stays; the oldest line is at `first`,
 * and a new line overwrites it once the ring is full. A slot keeps its storage when it is
 * overwritten, so a session that has filled its ring keeps lines without allocating.
 */
static std::string &slot(backlog_ring &b, size_t i) {
    return b.slots[(b.first + i) % b.slots.size()];
}

static void forget(backlog_ring &b) {
    b.first = 0;
    b.held = 0;
}

// Keeps the newest `limit` lines in order, in a ring of exactly that many slots.
static void set_limit(backlog_ring &b, int limit) {
    size_t keep = b.held < static_cast<size_t>(limit) ? b.held : static_cast<size_t>(limit);
    std::vector<std::string> lines;
    lines.reserve(keep);
    for (size_t i = b.held - keep; i < b.held; i++)
        lines.push_back(std::move(slot(b, i)));
    b.slots = std::move(lines);
    b.first = 0;
    b.held = keep;
    b.limit = limit;
}

void backlog_keep(session *ses, const char *text) {
    backlog_ring &b = ses->backlog;
    if (b.limit <= 0) return;
    if (b.slots.size() < static_cast<size_t>(b.limit) && b.held == b.slots.size()) {
        b.slots.emplace_back(text);
        b.held++;
        return;
    }
    if (b.held < b.slots.size()) {
        slot(b, b.held++).assign(text);
        return;
    }
    slot(b, 0).assign(text);
    b.first = (b.first + 1) % b.slots.size();
}

void backlog_show(session *ses) {
    backlog_ring &b = ses->backlog;
    if (!b.held) return;
    if (ses->replay) {
        zorvek_printf(ses, "#--- %zu lines while '%s' was in the background ---", b.held,
                      ses->name);
        char line[BUFFER_SIZE];
        for (size_t i = 0; i < b.held; i++) {
            size_t n = str_copy(line, slot(b, i).c_str(), BUFFER_SIZE);
            if (n > static_cast<size_t>(MAX_MESSAGE)) n = utf8_cut(line, MAX_MESSAGE);
            line[n] = '\n';
            line[n + 1] = '\0';
            user_textout(line);
        }
        zorvek_printf(ses, "#--- end of the background lines of '%s' ---", ses->name);
    }
    forget(b);
}

void backlog_activity(char *result) {
    result[0] = '\0';
    size_t len = 0;
    for (session *s = sessionlist; s; s = s->next) {
        if (s == nullsession || s == activesession || !s->backlog.held) continue;
        if (len > ACTIVITY_ADD_LIMIT) break;
        char entry[BUFFER_SIZE];
        str_format(entry, BUFFER_SIZE, "%s{%s %zu}", len ? " " : "", s->name, s->backlog.held);
        len = str_append(result, entry, BUFFER_SIZE);
        if (len >= BUFFER_SIZE) len = BUFFER_SIZE - 1;
    }
}

// Without an argument it tells the bound; a smaller bound drops the oldest lines at once.
void backlog_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (!*text) {
        zorvek_printf(ses, "#THE BACKLOG KEEPS %d LINES.", ses->backlog.limit);
        return;
    }
    long n = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9' && n <= MAX_BACKLOG; p++)
        n = n * 10 + (*p - '0');
    if (*p || n > MAX_BACKLOG) {
        zorvek_eprintf(ses, "#backlog: SPECIFY A NUMBER OF LINES FROM 0 TO %d, NOT {%s}.",
                       MAX_BACKLOG, text);
        return;
    }
    set_limit(ses->backlog, static_cast<int>(n));
    zorvek_printf(ses, "#OK. THE BACKLOG NOW KEEPS %ld LINES.", n);
}

void replay_command(const char *arg, session *ses) {
    togglebool(&ses->replay, arg, ses, "#BACKGROUND LINES WILL BE SHOWN ON SWITCHING.",
               "#BACKGROUND LINES WILL ONLY BE COUNTED.");
}
