// Recording walked paths and walking them back.
#pragma once

// Most moves a session's path keeps; the oldest goes when a new one comes.
constexpr int MAX_PATH_LENGTH = 256;

// False only while #return sends its reverse moves, which are never recorded.
extern bool return_flag;

void map_command(const char *arg, session *ses);
void mark_command(const char *arg, session *ses);
void path_command(const char *arg, session *ses);
void pathdir_command(const char *arg, session *ses);
void unpathdir_command(const char *arg, session *ses);
void return_command(const char *arg, session *ses);
void savepath_command(const char *arg, session *ses);
void unmap_command(const char *arg, session *ses);
// Records `command` in the path when it is a defined movement.
void check_insert_path(const char *command, session *ses);
// The recorded moves, oldest first, as a list (the $PATH variable) into `var`, which
// holds BUFFER_SIZE bytes.
void path2var(char *var, session *ses);
