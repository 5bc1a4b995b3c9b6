// The lines a background session receives while nobody watches it, kept for the user.
#pragma once

void backlog_command(const char *arg, session *ses);
void replay_command(const char *arg, session *ses);
// Keeps a line shown for a background session that is not snooped (without its line end).
void backlog_keep(session *ses, const char *text);
// The session has just been made active: shows what it kept, under #replay, and forgets it.
void backlog_show(session *ses);
// $ACTIVITY: "{name count}" for each background session holding lines, in list order.
void backlog_activity(char *result);
// Most lines #backlog accepts.
constexpr int MAX_BACKLOG = 100000;
