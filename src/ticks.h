// The per-session ticker and the timing of due events.
#pragma once

void tick_command(const char *arg, session *ses);
void tickoff_command(const char *arg, session *ses);
void tickon_command(const char *arg, session *ses);
void ticksize_command(const char *arg, session *ses);
void pretick_command(const char *arg, session *ses);
void show_pretick_command(const char *arg, session *ses);
// Runs what is due for `ses` at `now`: delayed events, the tick and the tick warning.
// Returns when the session next needs attention, or -1 when something closed a session
// (then `ses` may be gone and the caller must walk the session list again).
time_t check_event(time_t now, session *ses);
// Seconds to the session's next tick.
int timetilltick(session *ses);
