// Walked paths: showing them, walking them back, saving them (the parser records them).
#pragma once

// Most moves a session's path keeps; the oldest goes when a new one comes.
constexpr int MAX_PATH_LENGTH = 256;

void map_command(const char *arg, session *ses);
void mark_command(const char *arg, session *ses);
void path_command(const char *arg, session *ses);
void pathdir_command(const char *arg, session *ses);
void unpathdir_command(const char *arg, session *ses);
void return_command(const char *arg, session *ses);
void savepath_command(const char *arg, session *ses);
void unmap_command(const char *arg, session *ses);
// The recorded moves, oldest first, as a list (the $PATH variable) into `var`, which
// holds BUFFER_SIZE bytes.
void path2var(char *var, session *ses);
