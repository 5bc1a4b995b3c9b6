// Delayed events: each session keeps the command lines it is to run later in a list ordered
// by due time; the ticker runs the due ones from the main loop, never inside a command.
#include "zorvek.h"

static bool read_delay(const char *text, time_t *seconds);
static void add_event(session *ses, time_t when, const char *command);
static void list_events(const char *pattern, session *ses);
static bool event_matches(const char *pattern, const eventnode *ev);

// Delays longer than this are kept at this length: the event is never due within the
// life of the program, and the due time cannot overflow.
static constexpr time_t MAX_DELAY = static_cast<time_t>(1) << 48;

// A delay is a plain decimal number of seconds: no sign, no fraction, no unit.
static bool read_delay(const char *text, time_t *seconds) {
    if (!*text) return false;
    time_t value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        if (value < MAX_DELAY) value = value * 10 + (*p - '0');
    }
    *seconds = value < MAX_DELAY ? value : MAX_DELAY;
    return true;
}

// The list stays sorted by time; a new event goes after every event due no later than
// itself, so events of the same second run in the order they were added.
static void add_event(session *ses, time_t when, const char *command) {
    auto *ev = new eventnode{nullptr, mystrdup(command), when};
    eventnode **link = &ses->events;
    while (*link && (*link)->time <= when)
        link = &(*link)->next;
    ev->next = *link;
    *link = ev;
}

void free_event(eventnode *ev) {
    free(ev->event);
    delete ev;
}

void kill_events(session *ses) {
    while (eventnode *ev = ses->events) {
        ses->events = ev->next;
        free_event(ev);
    }
}

void execute_event(eventnode *ev, session *ses) {
    if (ses == activesession && ses->mesvar[MSG_EVENT])
        zorvek_printf(ses, "[EVENT: %s]", ev->event);
    parse_top_level(ev->event, true, ses);
}

// An event's text may hold captured text, inert until it runs; patterns match it as shown.
static bool event_matches(const char *pattern, const eventnode *ev) {
    char shown[BUFFER_SIZE];
    str_copy(shown, ev->event, BUFFER_SIZE);
    plain_text(shown);
    return match(pattern, shown);
}

static void list_events(const char *pattern, session *ses) {
    time_t now = time(nullptr);
    if (!*pattern) {
        zorvek_printf(ses, "#Defined events:");
        for (eventnode *ev = ses->events; ev; ev = ev->next)
            zorvek_printf(ses, "(%lld)\t {%s}", static_cast<long long>(ev->time - now), ev->event);
        return;
    }
    bool found = false;
    for (eventnode *ev = ses->events; ev; ev = ev->next) {
        if (!event_matches(pattern, ev)) continue;
        found = true;
        zorvek_printf(ses, "(%lld)\t {%s}", static_cast<long long>(ev->time - now), ev->event);
    }
    if (!found) zorvek_printf(ses, "#THAT EVENT (%s) IS NOT DEFINED.", pattern);
}

void delay_command(const char *arg, session *ses) {
    char raw[BUFFER_SIZE], left[BUFFER_SIZE], right[BUFFER_SIZE];
    const char *rest = get_arg_in_braces(arg, raw, false);
    prepare_actionalias(raw, left, ses);
    get_arg_in_braces(rest, raw, true);
    // The command is parsed when it runs: captured text in it must stay inert until then.
    prepare_script(raw, right, ses);
    if (!*right) {
        get_arg_in_braces(arg, raw, true);
        prepare_actionalias(raw, left, ses);
        list_events(left, ses);
        return;
    }
    time_t seconds;
    if (!read_delay(left, &seconds)) {
        zorvek_eprintf(ses, "#EVENT IGNORED (DELAY={%s}), NEGATIVE DELAY", left);
        return;
    }
    add_event(ses, time(nullptr) + seconds, right);
}

void event_command(const char *arg, session *ses) {
    delay_command(arg, ses);
}

void undelay_command(const char *arg, session *ses) {
    char raw[BUFFER_SIZE], pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, pattern, ses);
    if (!*pattern) {
        zorvek_eprintf(ses, "#ERROR: valid syntax is: #undelay {event pattern}");
        return;
    }
    time_t now = time(nullptr);
    bool found = false;
    eventnode **link = &ses->events;
    while (eventnode *ev = *link) {
        if (!event_matches(pattern, ev)) {
            link = &ev->next;
            continue;
        }
        found = true;
        *link = ev->next;
        if (ses == activesession && ses->mesvar[MSG_EVENT])
            zorvek_printf(ses, "#Ok. Event {%s} at %ld won't be executed.", ev->event,
                          static_cast<long>(ev->time - now));
        free_event(ev);
    }
    if (!found) zorvek_printf(ses, "#THAT EVENT IS NOT DEFINED.");
}

void removeevent_command(const char *arg, session *ses) {
    undelay_command(arg, ses);
}

void unevent_command(const char *arg, session *ses) {
    undelay_command(arg, ses);
}
