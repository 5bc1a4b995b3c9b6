// The pipe driver: lines from standard input, plain text to standard output.
#pragma once
#include <string>

// The mode for screen readers: the pipe driver on a terminal, with no colour escapes, each
// prompt written once as it grows, and the terminal's own echo off while a password is asked.
extern bool screen_reader;

void userpipe_initdriver();
void userpipe_init();
void userpipe_textout(const char *txt);
bool userpipe_process_kbd(session *ses, wchar_t ch);
void userpipe_beep();
void userpipe_passwd(bool on);
void userpipe_resize();
// Writes out what the pipe driver has gathered; harmless when nothing is pending.
void userpipe_flush();
