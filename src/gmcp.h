// GMCP: the JSON messages a game sends beside its text, turned into variables and hooks.
#pragma once

#include <cstddef>

// Registers the GMCP and MSDP handlers with the telnet layer; called once at start.
void init_out_of_band();
void gmcp_agreed(session *ses);
void gmcp_message(session *ses, const char *data, size_t len);
void gmcp_command(const char *arg, session *ses);
// Text of at most MAX_TEXT bytes, cut between characters; `cut` is set when it was cut.
std::string fit_text(const std::string &s, bool &cut);
// Stores a server-given value under `name`, inert like captured text, without a message.
void set_server_variable(session *ses, const std::string &name, const std::string &value,
                         bool &cut);
// One item of a brace list as the list commands read it.
void append_list_item(std::string &list, const std::string &item);
