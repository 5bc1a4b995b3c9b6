// Actions and promptactions: triggers on incoming lines.
#pragma once

void action_command(const char *arg, session *ses);
void match_command(const char *arg, session *ses);
void promptaction_command(const char *arg, session *ses);
void unaction_command(const char *arg, session *ses);
void unpromptaction_command(const char *arg, session *ses);
void doactions_command(const char *arg, session *ses);
void dopromptactions_command(const char *arg, session *ses);
void check_all_actions(const char *line, session *ses);
void check_all_promptactions(const char *line, session *ses);
