// Delayed events: command lines run a number of seconds later.
#pragma once

void delay_command(const char *arg, session *ses);
void event_command(const char *arg, session *ses);
void removeevent_command(const char *arg, session *ses);
void undelay_command(const char *arg, session *ses);
void unevent_command(const char *arg, session *ses);
// Runs one event that the caller has already taken off the list (and frees afterwards).
void execute_event(eventnode *ev, session *ses);
// Frees every pending event of a session.
void kill_events(session *ses);
// Frees one event that is no longer in any list.
void free_event(eventnode *ev);
