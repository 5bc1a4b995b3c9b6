// Sessions: making, listing, switching and tearing down.
#pragma once

session *session_command(const char *arg, session *ses);
session *sslsession_command(const char *arg, session *ses);
session *run_command(const char *arg, session *ses);
session *socket_session(const char *arg, session *ses, bool ssl);
// `left` and `right` are BUFFER_SIZE bytes; true when the argument was fully handled.
bool list_sessions(const char *arg, session *ses, char *left, char *right);
void show_session(session *ses);
// `launch`: a local program's command as #run read it, kept for #reconnect.
session *new_session(const char *name, const char *address, int sock, bool issocket,
                     gnutls_session_int *ssl, session *ses, const char *launch = nullptr);
// An unlinked record with a copy of a closing session's definitions, settings, recorded path
// and the names of its open logs: what #reconnect gives the session back.
session *keep_definitions(session *ses);
// Opens a session anew from what keep_definitions kept, on a new connection, with its logs
// appended to; it becomes the active session with `make_active`. Returns as new_session.
session *restore_session(session *kept, int sock, gnutls_session_int *ssl, bool make_active);
session *newactive_session();
// Tears the session down and unlinks it; the record stays readable until
// free_closed_sessions (see session_alive).
void cleanup_session(session *ses);
// Clears every table of a session. The action lists are only released, since a running scan
// may still walk them. With `no_reinit` (the session is going) no empty tables replace them.
void kill_all(session *ses, bool no_reinit);
// Whether `ses` is still open: the same answer for a closed record until the main loop
// frees it, so it cannot be confused with a new session.
bool session_alive(const session *ses);
// Frees the records of closed sessions; only where no caller holds a session pointer.
void free_closed_sessions();
void make_name(char *str, const char *basis);
void seslist(char *result);
// A new, unlinked record with empty tables and the null session's start values.
session *make_session_record(const char *name);
void init_nullsession();
void free_session_record(session *ses);
// Closes, with their message, the sessions whose server left more output unread than the
// queue holds (see write_socket); called by the main loop where no command is running.
void close_stalled_sessions();
