// The route graph and shortest-way travel.
#pragma once

void goto_command(const char *arg, session *ses);
void route_command(const char *arg, session *ses);
void unroute_command(const char *arg, session *ses);
void dogoto_command(const char *arg, session *ses);
// Frees the names of locations that no route starts or ends at.
void kill_unused_locations(session *ses);
// Frees the whole graph of a session.
void kill_routes(session *ses);
// Copies the graph of `ses1` into the empty graph of `ses2` (each list comes out reversed).
void copyroutes(session *ses1, session *ses2);
int count_routes(session *ses);
