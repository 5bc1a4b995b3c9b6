// MSDP: the variables a game reports beside its text, turned into variables and hooks.
#pragma once

#include <cstddef>

void msdp_message(session *ses, const char *data, size_t len);
void msdp_command(const char *arg, session *ses);
