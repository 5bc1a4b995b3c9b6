// Recording walked paths and walking them back.
#pragma once

void map_command(const char *arg, session *ses);
void mark_command(const char *arg, session *ses);
void path_command(const char *arg, session *ses);
void pathdir_command(const char *arg, session *ses);
void unpathdir_command(const char *arg, session *ses);
void return_command(const char *arg, session *ses);
void savepath_command(const char *arg, session *ses);
void unmap_command(const char *arg, session *ses);
void check_insert_path(const char *command, session *ses);
