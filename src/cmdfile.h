// Command files: reading a file of commands as if typed (#read, the start-up file), writing
// a session's state as such a file (#write, #writesession), and the file commands that work
// for a session (#textin, #unlink).
#pragma once
#include <cstddef>
#include <cstdio>

void unlink_command(const char *arg, session *ses);
void textin_command(const char *arg, session *ses);
void write_command(const char *arg, session *ses);
void writesession_command(const char *arg, session *ses);
session *read_command(const char *arg, session *ses);
session *do_read(FILE *myfile, const char *filename, session *ses);

// A written command line holds a command name and up to three texts of a full buffer each.
constexpr size_t WRITE_LINE_SIZE = 3 * BUFFER_SIZE + 64;
// Composes "#cmd {left}", then " {right}" when right is not null, then " {pr}" when pr is
// neither null nor empty, then LF; `result` holds WRITE_LINE_SIZE bytes.
void prepare_for_write(const char *command, const char *left, const char *right, const char *pr,
                       char *result);
