// The user-interface driver table: every terminal input and output goes through it.
#pragma once
#include <cstdio>
#include <cwchar>

extern bool tty, ui_sep_input, ui_con_buffer, ui_keyboard, ui_own_output, ui_drafts;
extern char done_input[BUFFER_SIZE];
extern color_t color, lastcolor;

extern void (*user_init)();
extern void (*user_pause)();
extern void (*user_resume)();
extern void (*user_textout)(const char *text);
extern void (*user_textout_draft)(const char *text, bool strong);
extern bool (*user_process_kbd)(session *ses, wchar_t ch);
extern void (*user_beep)();
extern void (*user_done)();
extern void (*user_keypad)(bool on);
extern void (*user_retain)();
extern void (*user_passwd)(bool on);
extern void (*user_condump)(FILE *f);
extern void (*user_title)(const char *format, ...);
extern void (*user_resize)();
extern void (*user_show_status)();
extern void (*user_mark_greeting)();

void user_setdriver(int dr);
[[noreturn]] void user_illegal();
void user_noop();
// Writes out what either driver has gathered: called wherever the program is about to wait,
// block, exit or let another program write to the terminal.
void user_flush();
