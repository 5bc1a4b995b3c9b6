// The per-session ticker: a count of seconds towards the server's next tick, announced when
// it comes and, optionally, a few seconds before. Also the session's timing function, which
// the main loop calls to run due events and ticks and to learn when to wake up next.
#include "zorvek.h"

#include <climits>

static bool read_count(const char *text, long *value);
static void toggle_pretick(session *ses);

// Largest tick length and warning offset: one below the largest int, so that the
// range message can name the bound.
static constexpr int MAX_TICK = INT_MAX - 1;

/*
 * The tick grid: `time0` is the latest tick, the next comes `tick_size` seconds later. A
 * late pass moves `time0` to the last grid point not after now, so missed ticks are not
 * repeated and the phase is kept, also while the ticker is off. The warning comes in the one
 * second `pretick` before the tick; the returned wake-up time makes the loop run then.
 *
 * Due events run first. Only the events that were due on entry run in this pass: one that a
 * running event adds for "now" waits for the next pass (a second later), so an event that
 * keeps re-adding itself cannot hold the main loop here.
 */
time_t check_event(time_t now, session *ses) {
    int due = 0;
    for (eventnode *ev = ses->events; ev && ev->time <= now; ev = ev->next)
        due++;
    for (; due > 0 && ses->events && ses->events->time <= now; due--) {
        eventnode *ev = ses->events;
        ses->events = ev->next;
        execute_event(ev, ses);
        free_event(ev);
        if (any_closed) return -1;
    }
    time_t et = ses->events ? ses->events->time : 0;
    if (et && et <= now) et = now + 1;

    time_t tt = ses->time0 + ses->tick_size;
    if (now >= tt) {
        if (ses->tickstatus) {
            session *after = do_hook(ses, HOOK_TICK, nullptr, false);
            if (after == ses && (!any_closed || session_alive(ses))) zorvek_puts1("#TICK!!!", ses);
            if (any_closed) return -1;
        }
        ses->time0 = now - (now - ses->time0) % ses->tick_size;
        tt = ses->time0 + ses->tick_size;
        if (ses->tickstatus && ses->pretick < ses->tick_size && ses->pretick < tt - now)
            tt -= ses->pretick;
    } else if (ses->tickstatus) {
        if (tt - ses->pretick != now) {
            if (ses->pretick < ses->tick_size && ses->pretick < tt - now) tt -= ses->pretick;
        } else if (ses->pretick < ses->tick_size && ses->time10 != now) {
            session *after = do_hook(ses, HOOK_PRETICK, nullptr, false);
            // The text names ten seconds whatever the warning offset is.
            if (after == ses && (!any_closed || session_alive(ses)))
                zorvek_puts1("#10 SECONDS TO TICK!!!", ses);
            if (any_closed) return -1;
            ses->time10 = now;
        }
    }
    return et && et < tt ? et : tt;
}

int timetilltick(session *ses) {
    time_t now = time(nullptr);
    return static_cast<int>(ses->tick_size - (now - ses->time0) % ses->tick_size);
}

void tick_command(const char *, session *ses) {
    char buf[BUFFER_SIZE];
    str_format(buf, BUFFER_SIZE, "THERE'S NOW %d SECONDS TO NEXT TICK.", timetilltick(ses));
    zorvek_puts(buf, ses);
}

void tickoff_command(const char *, session *ses) {
    ses->tickstatus = false;
    zorvek_puts("#TICKER IS NOW OFF.", ses);
}

void tickon_command(const char *, session *ses) {
    ses->tickstatus = true;
    if (ses->time0 == 0) ses->time0 = time(nullptr);
    zorvek_puts("#TICKER IS NOW ON.", ses);
}

// A whole decimal number with nothing after it; false for anything else or above MAX_TICK.
static bool read_count(const char *text, long *value) {
    if (!*text) return false;
    long v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > MAX_TICK) return false;
    }
    *value = v;
    return true;
}

void ticksize_command(const char *arg, session *ses) {
    char buf[BUFFER_SIZE];
    get_arg(arg, buf, false, ses);
    if (*buf < '0' || *buf > '9') {
        zorvek_eprintf(ses, "#SYNTAX: #ticksize <number>");
        return;
    }
    long n;
    if (!read_count(buf, &n) || n < 1) {
        zorvek_eprintf(ses, "#TICKSIZE OUT OF RANGE (1..%d)", INT_MAX);
        return;
    }
    ses->tick_size = static_cast<int>(n);
    ses->time0 = time(nullptr);
    zorvek_printf(ses, "#OK. NEW TICKSIZE SET");
}

static void toggle_pretick(session *ses) {
    static constexpr int DEFAULT_PRETICK = 10;
    if (ses->pretick) {
        ses->pretick = 0;
        ses->time10 = time(nullptr);
        zorvek_printf(ses, "#OK. PRETICK TURNED OFF");
        return;
    }
    if (ses->tick_size <= DEFAULT_PRETICK) {
        zorvek_eprintf(ses, "#PRETICK (%d) has to be smaller than #TICKSIZE (%d)", DEFAULT_PRETICK,
                       ses->tick_size);
        return;
    }
    ses->pretick = DEFAULT_PRETICK;
    ses->time10 = time(nullptr);
    zorvek_printf(ses, "#OK. PRETICK SET TO %d", DEFAULT_PRETICK);
}

void pretick_command(const char *arg, session *ses) {
    char buf[BUFFER_SIZE];
    get_arg(arg, buf, false, ses);
    if (!*buf) {
        toggle_pretick(ses);
        return;
    }
    long n;
    if (!read_count(buf, &n)) {
        zorvek_eprintf(ses, "#PRETICK VALUE OUT OF RANGE (0..%d)", INT_MAX);
        return;
    }
    if (n >= ses->tick_size) {
        zorvek_eprintf(ses, "#PRETICK (%ld) has to be smaller than #TICKSIZE (%d)", n,
                       ses->tick_size);
        return;
    }
    ses->pretick = static_cast<int>(n);
    ses->time10 = time(nullptr);
    if (n)
        zorvek_printf(ses, "#OK. PRETICK SET TO %ld", n);
    else
        zorvek_printf(ses, "#OK. PRETICK TURNED OFF");
}

void show_pretick_command(const char *arg, session *ses) {
    pretick_command(arg, ses);
}
