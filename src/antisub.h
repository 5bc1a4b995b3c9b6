// Antisubstitutes: lines that substitutes and gags leave alone.
#pragma once

void antisubstitute_command(const char *arg, session *ses);
void unantisubstitute_command(const char *arg, session *ses);
bool do_one_antisub(const char *line, session *ses);
