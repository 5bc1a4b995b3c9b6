// #grep: matching with POSIX extended regular expressions.
#pragma once

void grep_command(const char *arg, session *ses);
