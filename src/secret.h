// Secrets: patterns of lines (typically a one-line login) that are sent as they are but
// never echoed, kept in the history, logged or traced, like a line typed in password mode.
#pragma once

void secret_command(const char *arg, session *ses);
void unsecret_command(const char *arg, session *ses);
// True when the whole line matches one of the session's secret patterns.
bool is_secret_line(const char *line, const session *ses);
// True when a server's text asks for a password: "password" or "passphrase" in any case,
// followed by ':' or '?'.
bool looks_like_password_prompt(const char *text);
