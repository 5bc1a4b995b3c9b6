// Delayed events: command lines run a number of seconds later.
#pragma once

void delay_command(const char *arg, session *ses);
void event_command(const char *arg, session *ses);
void removeevent_command(const char *arg, session *ses);
void undelay_command(const char *arg, session *ses);
void unevent_command(const char *arg, session *ses);
void kill_events(session *ses);
