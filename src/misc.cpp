// Toggle, setting and utility commands: the switches of a session's behaviour and the
// commands that act once.
#include "zorvek.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

// Reads a boolean argument and flips, sets or clears the flag; reports only a change.
static void togglebool(bool *b, const char *arg, session *ses, const char *msg1,
                       const char *msg2) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    bool old = *b;
    if (!*text) {
        *b = !*b;
    } else {
        switch (yes_no(text)) {
        case 0: *b = false; break;
        case 1: *b = true; break;
        default:
            zorvek_eprintf(
                ses, "#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {%s}.", text);
            return;
        }
    }
    if (*b != old)
        zorvek_printf(ses, "%s", *b ? msg1 : msg2);
}

void echo_command(const char *arg, session *ses) {
    togglebool(&ses->echo, arg, ses, "#ECHO IS NOW ON.", "#ECHO IS NOW OFF.");
}

void ignore_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_printf(ses, "#No session active => Nothing to ignore!");
        return;
    }
    togglebool(&ses->ignore, arg, ses, "#ACTIONS ARE IGNORED FROM NOW ON.",
               "#ACTIONS ARE NO LONGER IGNORED.");
}

void presub_command(const char *arg, session *ses) {
    togglebool(&ses->presub, arg, ses, "#ACTIONS ARE NOW PROCESSED ON SUBSTITUTED BUFFER.",
               "#ACTIONS ARE NO LONGER DONE ON SUBSTITUTED BUFFER.");
}

void blank_command(const char *arg, session *ses) {
    togglebool(&ses->blank, arg, ses, "#INCOMING BLANK LINES ARE NOW DISPLAYED.",
               "#INCOMING BLANK LINES ARE NO LONGER DISPLAYED.");
}

void togglesubs_command(const char *arg, session *ses) {
    togglebool(&ses->togglesubs, arg, ses, "#SUBSTITUTES ARE NOW IGNORED.",
               "#SUBSTITUTES ARE NO LONGER IGNORED.");
}

void speedwalk_command(const char *arg, session *ses) {
    togglebool(&ses->speedwalk, arg, ses, "#SPEEDWALK IS NOW ON.", "#SPEEDWALK IS NOW OFF.");
}

void verbatim_command(const char *arg, session *ses) {
    togglebool(&ses->verbatim, arg, ses, "#All text is now sent 'as is'.",
               "#Text is no longer sent 'as is'.");
}

void verbose_command(const char *arg, session *ses) {
    real_quiet = true;
    togglebool(&ses->verbose, arg, ses, "#Output from #reads will now be shown.",
               "#The #read command will no longer output messages.");
    if (in_read)
        puts_echoing = ses->verbose;
}

void keypad_command(const char *arg, session *ses) {
    if (!ui_keyboard) {
        zorvek_eprintf(ses, "#UI: no access to keyboard => no keybindings");
        return;
    }
    togglebool(&keypad, arg, ses, "#KEYPAD NOW WORKS IN THE ALTERNATE MODE.",
               "#KEYPAD KEYS ARE NOW EQUAL TO NON-KEYPAD ONES.");
    user_keypad(keypad);
}

void retain_command(const char *arg, session *ses) {
    if (!ui_sep_input) {
        zorvek_eprintf(ses, "#UI: no managed windows => no input bar");
        return;
    }
    togglebool(&retain, arg, ses, "#INPUT BAR WILL NOW RETAIN THE LAST LINE TYPED.",
               "#INPUT BAR WILL NOW BE CLEARED EVERY LINE.");
    user_retain();
}

static bool is_punct_char(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}

void char_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg_in_braces(arg, text, true);
    if (!is_punct_char(static_cast<unsigned char>(*text))) {
        zorvek_eprintf(ses, "#SPECIFY A PROPER ZORVEK-CHAR! SOMETHING LIKE # OR /!");
        return;
    }
    zorvek_char = *text;
    zorvek_printf(ses, "#OK. ZORVEK-CHAR is now {%c}", zorvek_char);
}

void end_command(const char *, session *) { end_program(-1, true); }

void showme_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    zorvek_printf(ses, "%s", text);
}

void version_command(const char *, session *ses) {
    zorvek_printf(ses, "#You are using Varnel %s", VERSION_TEXT);
}

void bell_command(const char *, session *) { user_beep(); }

// Comments in command files.
void remark_command(const char *, session *) {}
void nope_command(const char *, session *) {}

// The valid forms are consumed by #if; reaching these means there was no #if before.
void else_command(const char *, session *ses) { zorvek_eprintf(ses, "#ELSE WITHOUT IF."); }
void elif_command(const char *, session *ses) { zorvek_eprintf(ses, "#ELIF WITHOUT IF."); }

PLACEHOLDER_COMMAND(messages)
PLACEHOLDER_COMMAND(snoop)
PLACEHOLDER_COMMAND(charset)
PLACEHOLDER_COMMAND(cr)
PLACEHOLDER_COMMAND(info)
PLACEHOLDER_COMMAND(killall)
PLACEHOLDER_COMMAND(loop)
PLACEHOLDER_COMMAND(shell)
PLACEHOLDER_COMMAND(system)
PLACEHOLDER_COMMAND(decolorize)
PLACEHOLDER_COMMAND(atoi)
PLACEHOLDER_COMMAND(send)
PLACEHOLDER_COMMAND(sendchar)
PLACEHOLDER_COMMAND(timecommands)
PLACEHOLDER_COMMAND(chr)
PLACEHOLDER_COMMAND(ord)
PLACEHOLDER_COMMAND(hexord)
PLACEHOLDER_C_COMMAND(all)
PLACEHOLDER_C_COMMAND(zap)

// ---- the orderly exit ----

void end_program(int sig, bool goodbye) {
    int saved_errno = errno;
    for (bool again = true; again;) {
        again = false;
        for (session *s = sessionlist; s; s = s->next) {
            if (s == nullsession || s->closing)
                continue;
            s->closing = 1;
            do_hook(s, HOOK_ZAP, nullptr, true);
            s->closing = 0;
            cleanup_session(s);
            again = true;
            break;
        }
    }
    activesession = nullsession;
    do_hook(nullsession, HOOK_END, nullptr, true);
    activesession = nullptr;
    if (ui_own_output) {
        if (goodbye)
            zorvek_printf(nullptr, "Goodbye!");
        user_textout("~7~\n");
        if (sig == SIGQUIT)
            user_textout("Quit\n");
        else if (sig == SIGTERM)
            user_textout("Terminated\n");
        else if (sig == 0) {
            char text[BUFFER_SIZE];
            str_format(text, BUFFER_SIZE, "%s\n", strerror(saved_errno));
            user_textout(text);
        }
        user_done();
    } else if (tty) {
        user_textout("~7~\n");
    }
    exit(0);
}

void suspend_command(const char *, session *) {
    if (ui_own_output)
        user_pause();
    kill(getpid(), SIGSTOP);
}

void myquitsig(int sig) { end_program(sig, false); }
