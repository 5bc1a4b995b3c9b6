// Network connections: connecting, reading, line assembly, writing, MCCP.
#pragma once

void write_line_mud(const char *line, session *ses);
void write_raw_mud(const char *line, int len, session *ses);
void read_mud(session *ses);
void flush_socket(session *ses);
