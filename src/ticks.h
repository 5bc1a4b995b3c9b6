// The per-session ticker and the timing of due events.
#pragma once

void tick_command(const char *arg, session *ses);
void tickoff_command(const char *arg, session *ses);
void tickon_command(const char *arg, session *ses);
void ticksize_command(const char *arg, session *ses);
void pretick_command(const char *arg, session *ses);
void show_pretick_command(const char *arg, session *ses);
time_t check_event(time_t now, session *ses);
