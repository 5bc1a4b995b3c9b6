// The full-screen terminal driver: output area with its scrollback, drafts, the input
// line editor and the status line.
#pragma once
#include <cstdio>
#include <cwchar>

// Input-line margins (1-based cell numbers) drawn on red while `margins` is on.
extern bool margins;
extern int marginl, marginr;

void usertty_initdriver();
void usertty_init();
void usertty_done();
void usertty_pause();
void usertty_resume();
void usertty_textout(const char *txt);
void usertty_textout_draft(const char *txt, bool strong);
bool usertty_process_kbd(session *ses, wchar_t ch);
void usertty_beep();
void usertty_keypad(bool k);
void usertty_retain();
void usertty_passwd(bool x);
void usertty_condump(FILE *f);
void usertty_title(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void usertty_resize();
void usertty_show_status();
void usertty_mark_greeting();
// Writes what the driver's terminal buffer still holds. Output is gathered there across
// operations so a flood of lines goes out in few writes; the main loop calls this before it
// waits. With nothing pending (always so under the pipe driver) it does nothing.
void usertty_flush();

// Called when a read of the keyboard ended right after an escape: Esc pressed alone.
void usertty_escape_alone();

void margins_command(const char *arg, session *ses);
void status_command(const char *arg, session *ses);
void search_command(const char *arg, session *ses);
void splitscroll_command(const char *arg, session *ses);
// The value of #splitscroll, for #write.
int usertty_splitscroll();
void termcolors_command(const char *arg, session *ses);
bool usertty_termcolors();
void colordepth_command(const char *arg, session *ses);
