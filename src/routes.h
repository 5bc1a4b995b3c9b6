// The route graph and shortest-way travel.
#pragma once

void goto_command(const char *arg, session *ses);
void route_command(const char *arg, session *ses);
void unroute_command(const char *arg, session *ses);
void dogoto_command(const char *arg, session *ses);
void kill_routes(session *ses);
void copyroutes(session *ses1, session *ses2);
int count_routes(session *ses);
