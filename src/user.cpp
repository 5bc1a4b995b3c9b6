// The user-interface driver table: the operations and capability flags of the driver
// chosen at start-up, through which all terminal input and output goes.
#include "zorvek.h"

bool tty, ui_sep_input, ui_con_buffer, ui_keyboard, ui_own_output, ui_drafts;
char done_input[BUFFER_SIZE];
color_t color = 7, lastcolor = 7;

void (*user_init)();
void (*user_pause)();
void (*user_resume)();
void (*user_textout)(const char *text);
void (*user_textout_draft)(const char *text, bool strong);
bool (*user_process_kbd)(session *ses, wchar_t ch);
void (*user_beep)();
void (*user_done)();
void (*user_keypad)(bool on);
void (*user_retain)();
void (*user_passwd)(bool on);
void (*user_condump)(FILE *f);
void (*user_title)(const char *format, ...);
void (*user_resize)();
void (*user_show_status)();
void (*user_mark_greeting)();

void user_illegal() {
    syserr("DRIVER: operation not supported");
}

void user_noop() {}

void user_flush() {
    userpipe_flush();
    usertty_flush();
}

void user_setdriver(int dr) {
    switch (dr) {
    case 0: userpipe_initdriver(); break;
    case 1: usertty_initdriver(); break;
    default: syserr("No such driver: %d", dr);
    }
}
