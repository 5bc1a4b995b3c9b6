// Toggle, setting and utility commands.
#pragma once

void verbatim_command(const char *arg, session *ses);
void blank_command(const char *arg, session *ses);
void keypad_command(const char *arg, session *ses);
void echo_command(const char *arg, session *ses);
void ignore_command(const char *arg, session *ses);
void messages_command(const char *arg, session *ses);
void presub_command(const char *arg, session *ses);
void snoop_command(const char *arg, session *ses);
void speedwalk_command(const char *arg, session *ses);
void togglesubs_command(const char *arg, session *ses);
void verbose_command(const char *arg, session *ses);
void retain_command(const char *arg, session *ses);
void charset_command(const char *arg, session *ses);
void end_command(const char *arg, session *ses);
void bell_command(const char *arg, session *ses);
void cr_command(const char *arg, session *ses);
void else_command(const char *arg, session *ses);
void elif_command(const char *arg, session *ses);
void info_command(const char *arg, session *ses);
void killall_command(const char *arg, session *ses);
void loop_command(const char *arg, session *ses);
void nope_command(const char *arg, session *ses);
void remark_command(const char *arg, session *ses);
void showme_command(const char *arg, session *ses);
void shell_command(const char *arg, session *ses);
void system_command(const char *arg, session *ses);
void version_command(const char *arg, session *ses);
void decolorize_command(const char *arg, session *ses);
void atoi_command(const char *arg, session *ses);
void send_command(const char *arg, session *ses);
void sendchar_command(const char *arg, session *ses);
void timecommands_command(const char *arg, session *ses);
void chr_command(const char *arg, session *ses);
void ord_command(const char *arg, session *ses);
void hexord_command(const char *arg, session *ses);
session *all_command(const char *arg, session *ses);
session *zap_command(const char *arg, session *ses);
void suspend_command(const char *arg, session *ses);
// Appends the raw bytes one #sendchar item stands for to `buf`, which holds `*len` bytes
// and room for BUFFER_SIZE; bytes past that are dropped. Bad escapes are reported to `ses`
// and skipped.
void sendchar_translate(const char *word, char *buf, int *len, session *ses);
// Reads a boolean argument (none flips it) and sets the flag; reports only a change.
void togglebool(bool *b, const char *arg, session *ses, const char *msg1, const char *msg2);
void screenreader_command(const char *arg, session *ses);
