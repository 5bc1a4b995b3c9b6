// Network connections: connecting, reading, line assembly, writing, MCCP.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

void write_line_mud(const char *, session *) {}

void write_raw_mud(const char *, int, session *) {}

void read_mud(session *) {}

void flush_socket(session *) {}
