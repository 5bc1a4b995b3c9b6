// Closed sessions kept with their definitions, reopened by #reconnect or by themselves.
#pragma once
#include <ctime>

session *reconnect_command(const char *arg, session *ses);
void autoreconnect_command(const char *arg, session *ses);
// Keeps what a closing session had, for #reconnect, and schedules the automatic reconnection
// when the session asked for it and the server ended the connection.
void remember_closed(session *ses);
// Whether an automatic reconnection is waiting for its time.
bool reconnect_pending();
// Makes the automatic attempts that are due; returns the seconds the main loop may wait
// (`wait`, or less when an attempt falls due before; -1 stays -1 when none is pending).
long run_reconnects(long wait);
// The seconds before automatic attempt `attempt` (1 for the first after a loss).
int reconnect_delay(int attempt);
