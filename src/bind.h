// Key bindings and the names of keys.
#pragma once

// Raw key codes of escape sequences to readable key names.
extern hashtable *keynames;
extern char esckey[64];

void bind_command(const char *arg, session *ses);
void unbind_command(const char *arg, session *ses);
void init_bind();
// Adjusts the key names once the terminal has said whether it is xterm-like.
void bind_xterm(bool xterm);
// Runs the binding of a key code (bit 1 of `bits`: the Alt modifier); true if one ran.
// With `msg` an unbound key is reported.
bool find_bind(const char *key, int bits, bool msg, session *ses);
