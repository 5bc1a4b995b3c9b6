// Network connections: connecting, reading, line assembly, writing, MCCP.
#pragma once

extern volatile bool abort_connect;

int connect_mud(const char *host, const char *port, session *ses);
// `buffer` must hold BUFFER_SIZE bytes: the end of a compressed stream and the plain text
// after it in the same read come back together.
int read_buffer_mud(char *buffer, session *ses);
void read_mud(session *ses);
void write_line_mud(const char *line, session *ses);
void write_raw_mud(const char *line, int len, session *ses);
// Sends at once what the connection takes and queues the rest behind earlier output; -1 when
// nothing can be sent any more (a failed write, or a server that stopped reading).
int write_socket(session *ses, const char *buffer, int len);
// For the main loop: whether the session has output waiting for a writable socket, and
// sending it on. A session whose server left more than the queue holds unread is marked
// (out.overflow) for the main loop to close.
bool output_waiting(const session *ses);
void send_waiting_output(session *ses);
void flush_socket(session *ses);
void alarm_func(int k);
