// Hooks: command lines a session runs when something happens to it.
#pragma once

void hooks_command(const char *arg, session *ses);
void unhook_command(const char *arg, session *ses);
extern const char *const hook_names[NHOOKS];
extern bool magic_close_hook;
session *do_hook(session *ses, int t, const char *data, bool blockzap, const char *more = nullptr);
void set_magic_hook(session *ses);
// Whether a close hook is the hidden one of the sessions started from the command line.
bool is_magic_close_hook(const char *hook);
