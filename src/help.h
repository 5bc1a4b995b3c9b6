// The help file.
#pragma once

void help_command(const char *arg, session *ses);
