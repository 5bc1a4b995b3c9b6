// Toggle, setting and utility commands: the switches of a session's behaviour and the
// commands that act once.
#include "zorvek.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

// Reads a boolean argument and flips, sets or clears the flag; reports only a change.
void togglebool(bool *b, const char *arg, session *ses, const char *msg1, const char *msg2) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    // The old value is kept so that the end can tell a change from a repeat: "#echo on" given
    // while echo is already true prints nothing.
    bool old = *b;
    if (!*text) {
        *b = !*b;
    } else {
        // Only 0 and 1 are taken as answers here. Any other result of yes_no ends in the error and
        // leaves the flag as it was, with neither message shown.
        switch (yes_no(text)) {
        case 0: *b = false; break;
        case 1: *b = true; break;
        default:
            zorvek_eprintf(
                ses, "#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {%s}.", text);
            return;
        }
    }
    if (*b != old) zorvek_printf(ses, "%s", *b ? msg1 : msg2);
}

void echo_command(const char *arg, session *ses) {
    togglebool(&ses->echo, arg, ses, "#ECHO IS NOW ON.", "#ECHO IS NOW OFF.");
}

void ignore_command(const char *arg, session *ses) {
    // The null session is refused here, while toggles such as #echo, #presub and #blank set that
    // session's own flag without this check.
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

// Mind the sense of the flag: true means substitutes are skipped, so turning this toggle on turns
// substitution off. #info prints the same raw value.
void togglesubs_command(const char *arg, session *ses) {
    togglebool(&ses->togglesubs, arg, ses, "#SUBSTITUTES ARE NOW IGNORED.",
               "#SUBSTITUTES ARE NO LONGER IGNORED.");
}

void speedwalk_command(const char *arg, session *ses) {
    togglebool(&ses->speedwalk, arg, ses, "#SPEEDWALK IS NOW ON.", "#SPEEDWALK IS NOW OFF.");
}

void verbatim_command(const char *arg, session *ses) {
    togglebool(&ses->verbatim, arg, ses, VERBATIM_ON, VERBATIM_OFF);
}

void verbose_command(const char *arg, session *ses) {
    real_quiet = true;
    togglebool(&ses->verbose, arg, ses, "#Output from #reads will now be shown.",
               "#The #read command will no longer output messages.");
    // The flag alone does not reach puts_echoing, so while in_read is set the new value is copied
    // there at once. Outside of that, puts_echoing is left alone.
    if (in_read) puts_echoing = ses->verbose;
}

void keypad_command(const char *arg, session *ses) {
    if (!ui_keyboard) {
        zorvek_eprintf(ses, "#UI: no access to keyboard => no keybindings");
        return;
    }
    // keypad is one flag for the whole program and not a member of the session; ses serves to read
    // the argument and to receive the messages.
    togglebool(&keypad, arg, ses, "#KEYPAD NOW WORKS IN THE ALTERNATE MODE.",
               "#KEYPAD KEYS ARE NOW EQUAL TO NON-KEYPAD ONES.");
    // togglebool does not say whether it changed anything, so this runs after a repeated or
    // invalid value too and simply passes on the current state.
    user_keypad(keypad);
}

void retain_command(const char *arg, session *ses) {
    if (!ui_sep_input) {
        zorvek_eprintf(ses, "#UI: no managed windows => no input bar");
        return;
    }
    togglebool(&retain, arg, ses, "#INPUT BAR WILL NOW RETAIN THE LAST LINE TYPED.",
               "#INPUT BAR WILL NOW BE CLEARED EVERY LINE.");
    // As with the keypad, this call follows even when the flag kept its value, since togglebool
    // returns nothing to tell the cases apart.
    user_retain();
}

// #screenreader: the line-by-line driver on the terminal, for screen readers, switched at run
// time. The message is shown by the driver that is in use afterwards, so a screen reader
// hears that the mode came on.
void screenreader_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    // Without an argument the mode flips. A valid word replaces this default below, and an invalid
    // one returns before any driver is touched.
    bool want = !screen_reader;
    if (*text) {
        int v = yes_no(text);
        if (v < 0) {
            zorvek_eprintf(
                ses, "#Valid boolean values are: 1/0, YES/NO, TRUE/FALSE, ON/OFF. Got {%s}.", text);
            return;
        }
        want = v == 1;
    }
    // Asking for the mode already in use stops here, so the display is not shut down and started
    // again for nothing, and came_from_full_screen is not overwritten.
    if (want == screen_reader) return;
    // This lives across calls, so that switching the mode off can go back to the driver that was
    // in use before it was switched on. If this command never switched the mode on, it is still
    // false and switching off selects driver 0.
    static bool came_from_full_screen = false;
    if (want) {
        came_from_full_screen = ui_own_output;
        // The running driver has to be shut down before user_setdriver picks another, and
        // screen_reader changes only after that shutdown. The user_init below then starts
        // whichever driver was chosen, for both directions.
        if (ui_own_output) user_done();
        screen_reader = true;
        user_setdriver(0);
    } else {
        user_done();
        screen_reader = false;
        user_setdriver(came_from_full_screen ? 1 : 0);
    }
    user_init();
    zorvek_printf(ses, "%s",
                  screen_reader ? "#SCREEN READER MODE IS NOW ON."
                                : "#SCREEN READER MODE IS NOW OFF.");
}

void end_command(const char *, session *) {
    // end_program is declared noreturn, so nothing after this call would run. #zap in the null
    // session leaves with the same arguments.
    end_program(-1, true);
}

void showme_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    // The text goes through "%s" so that a percent sign in it is printed and not taken as a format
    // directive.
    zorvek_printf(ses, "%s", text);
}

void version_command(const char *, session *ses) {
    zorvek_printf(ses, "#You are using Varnel %s", VERSION_TEXT);
}

void bell_command(const char *, session *) {
    user_beep();
}

// Comments in command files.
void remark_command(const char *, session *) {}
void nope_command(const char *, session *) {}

// The valid forms are consumed by #if; reaching these means there was no #if before.
void else_command(const char *, session *ses) {
    zorvek_eprintf(ses, "#ELSE WITHOUT IF.");
}
void elif_command(const char *, session *ses) {
    zorvek_eprintf(ses, "#ELIF WITHOUT IF.");
}

// ---- message classes, snooping, character sets ----

void messages_command(const char *arg, session *ses) {
    // The type is read first and the rest of the line is the value. With no type at all the
    // command changes nothing and lists the state of every class.
    char type[BUFFER_SIZE], onoff[BUFFER_SIZE];
    arg = get_arg(arg, type, false, ses);
    get_arg(arg, onoff, true, ses);
    if (!*type) {
        for (int i = 0; i < MAX_MESVAR; i++)
            zorvek_printf(ses, "#Messages concerning %s are %s", msNAME[i],
                          ses->mesvar[i] ? "ON." : "OFF.");
        return;
    }
    // msNAME holds one entry more than there are classes: index MAX_MESVAR stands for all of them
    // together and has no mesvar element. The first name that the typed word abbreviates wins, so
    // the order of the table decides between names with a common beginning.
    int m = 0;
    while (m <= MAX_MESVAR && !is_abrev(type, msNAME[m]))
        m++;
    if (m > MAX_MESVAR) {
        zorvek_eprintf(ses, "#Invalid message type to toggle: {%s}", type);
        return;
    }
    // Four results matter below: 1 and 0 are the values asked for, -2 means no value was given,
    // and -1 means a word that is not a boolean.
    int b = yes_no(onoff);
    if (m == MAX_MESVAR) {
        if (b == -1) {
            zorvek_eprintf(
                ses,
                "#messages: Hey! What should I do with all messages? Specify a boolean, not {%s}.",
                onoff);
            return;
        }
        // Without a value "all" turns everything off unless everything is off already.
        if (b == -2) {
            // With any class on, b ends as 0 and all go off; with all of them off, it stays 1 and
            // all come on. For example, states 1, 0, 0 become 0, 0, 0, and the same command again
            // gives 1, 1, 1.
            b = 1;
            for (int i = 0; i < MAX_MESVAR; i++)
                if (ses->mesvar[i]) b = 0;
        }
        for (int i = 0; i < MAX_MESVAR; i++)
            ses->mesvar[i] = b;
        zorvek_printf(ses, "#Ok. All messages are now %s", b ? "ON." : "OFF.");
        return;
    }
    if (b == -1) {
        zorvek_eprintf(
            ses, "#messages: Hey! What should I do with %s? Specify a boolean value, not {%s}.",
            msNAME[m], onoff);
        return;
    }
    // A missing value (-2) flips this one class. The error for -1 has already returned, so
    // otherwise b is 0 or 1 and is stored as it is.
    ses->mesvar[m] = b == -2 ? !ses->mesvar[m] : b;
    zorvek_printf(ses, "#Ok. messages concerning %s are now %s", msNAME[m],
                  ses->mesvar[m] ? "ON." : "OFF.");
}

void snoop_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_printf(ses, "#NO SESSION ACTIVE => NO SNOOPING");
        return;
    }
    char name[BUFFER_SIZE];
    get_arg(arg, name, false, ses);
    session *target = ses;
    // Without a name the command acts on ses itself. With one, the flag flipped belongs to the
    // session found, while the report still goes to the session that gave the command.
    if (*name && !(target = find_session(name))) {
        zorvek_eprintf(ses, "#There is no session named {%s}!", name);
        return;
    }
    target->snoopstatus = !target->snoopstatus;
    zorvek_printf(ses, target->snoopstatus ? "#SNOOPING SESSION '%s'" : "#UNSNOOPING SESSION '%s'",
                  target->name);
}

// The null session has no connection: it only keeps the name for the sessions made from it.
void charset_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE];
    get_arg(arg, name, false, ses);
    if (!*name) {
        zorvek_printf(ses, "#Remote charset: %s", ses->charset);
        return;
    }
    // The converter keeps a pointer to its name, so it is made for the copy the session keeps.
    char *copy = mystrdup(name);
    charset_conv conv;
    // The new converter is made before anything old is given up, so an unknown name leaves the
    // session with its former charset and a working converter.
    if (!new_conv(&conv, copy, 0)) {
        free(copy);
        zorvek_eprintf(ses, "#No such charset: {%s}", name);
        return;
    }
    // For the null session, making the converter served only to check the name, so it is released
    // again at once and c_io is not touched.
    if (ses == nullsession) {
        cleanup_conv(&conv);
    } else {
        // The old converter must go before the old name is freed below, because it points to that
        // name. Afterwards c_io and charset both refer to the same copy, which the session owns.
        cleanup_conv(&ses->c_io);
        ses->c_io = conv;
    }
    free(ses->charset);
    ses->charset = copy;
    zorvek_printf(ses, "#Charset set to %s", ses->charset);
}

// ---- sessions ----

session *all_command(const char *arg, session *ses) {
    std::vector<session *> targets;
    for (session *s = sessionlist; s; s = s->next)
        if (s != nullsession) targets.push_back(s);
    if (targets.empty()) {
        zorvek_eprintf(ses, "#all: BUT THERE ISN'T ANY SESSION AT ALL!");
        return ses;
    }
    char text[BUFFER_SIZE];
    // The command text is read once, with ses, and the same text is then run in each session that
    // is still alive when its turn comes.
    get_script_arg(arg, text, true, ses);
    // The list is taken first: the commands may open or close sessions on the way.
    for (session *s : targets)
        if (session_alive(s)) parse_input(text, true, s);
    // One of the commands may have closed the calling session. The returned pointer is what the
    // caller goes on with, so it must not be a dead one.
    return session_alive(ses) ? ses : activesession;
}

session *zap_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg_in_braces(arg, text, true);
    if (*text) {
        zorvek_eprintf(ses, "#ZAP <ses> is still unimplemented.");
        return ses;
    }
    // This does not return, so the code below can rely on ses being a real session.
    if (ses == nullsession) end_program(-1, true);
    // A mark of -1 is answered with an error, whereas any other nonzero mark, such as the 1 set
    // below during the farewell, makes a nested #zap return silently.
    if (ses->closing == -1) {
        zorvek_eprintf(ses, "#You can't use #ZAP from here.");
        return ses;
    }
    if (ses->closing) return ses;
    ses->user_closed = true; // wanted closed: not to be reconnected by itself
    // Marked before the farewell: an action on it that zaps again then does nothing, and
    // nothing else can close the session under us.
    ses->closing = 1;
    zorvek_puts("#ZZZZZZZAAAAAAAAPPPP!!!!!!!!! LET'S GET OUTTA HERE!!!!!!!!", ses);
    do_hook(ses, HOOK_ZAP, nullptr, true);
    ses->closing = 0;
    // This is noted before the cleanup because ses must not be used after it. If the zapped
    // session was the active one, a new active session has to be chosen; otherwise the active one
    // stays.
    bool was_active = ses == activesession;
    cleanup_session(ses);
    return was_active ? newactive_session() : activesession;
}

void killall_command(const char *, session *ses) {
    kill_all(ses, false);
}

// ---- sending ----

void cr_command(const char *, session *ses) {
    // In the null session this does nothing and says nothing, unlike #send, which reports an error
    // there.
    if (ses != nullsession) write_line_mud("", ses);
}

void send_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#No session -> can't #send anything");
        return;
    }
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    if (!*text) {
        zorvek_eprintf(ses, "#send what?");
        return;
    }
    write_line_mud(text, ses);
}

// Largest code point there is.
constexpr unsigned long MAX_UNICODE = 0x10FFFF;
// Digits past this value change nothing: the code is out of range anyway.
constexpr unsigned long CODE_CAP = 0xFFFFFFFFUL;

// Returns 0 to 15 for a hex digit of either case and -1 for any other character, including the NUL
// at the end of a string. Loops over digits therefore stop at the end without a separate test.
static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads digits of `base` (8 or 16) at `p`; the value saturates instead of overflowing.
static unsigned long read_code(const char *&p, int base) {
    // For base 16 the limit tested is 0x0FFFFFFF, and 0x0FFFFFFF * 16 + 15 is exactly CODE_CAP, so
    // even a 32-bit unsigned long cannot overflow. Once at the cap the value stays there, while p
    // still moves past the remaining digits. In base 8 the digits 8 and 9 end the number.
    unsigned long v = 0;
    for (int d; (d = hex_value(*p)) >= 0 && d < base; p++)
        v = v > CODE_CAP / static_cast<unsigned long>(base)
                ? CODE_CAP
                : v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    return v;
}

namespace {
// The bytes #sendchar gathers: at most one buffer's worth, the rest is dropped.
struct raw_bytes {
    // Both pointers belong to the caller, so successive items append to the same buffer and the
    // count survives from one call to the next.
    char *buf;
    int *len;
    void put(char c) {
        // The count stops at BUFFER_SIZE and further bytes are ignored, so callers can put without
        // checking for room themselves.
        if (*len < BUFFER_SIZE) buf[(*len)++] = c;
    }
    void put_code(unsigned long code) {
        char u[4];
        int n = put_utf8(u, static_cast<uint32_t>(code));
        for (int i = 0; i < n; i++)
            put(u[i]);
    }
};
} // namespace

// A result of 0 means that c is not one of these escapes. That is unambiguous because none of them
// stands for a NUL byte; "\0" is read as an octal code by the caller instead.
static char simple_escape(char c) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 'a': return 7;
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return 0;
    }
}

void sendchar_translate(const char *word, char *buf, int *len, session *ses) {
    raw_bytes out{buf, len};
    const char *p = word;
    while (*p) {
        if (*p == '\\') {
            // at stays on the character after the backslash while p moves on, so it can still
            // choose the base and show the offending text in an error.
            const char *at = p + 1;
            if (char c = simple_escape(*at)) {
                out.put(c);
                p += 2;
                continue;
            }
            // "\x" needs at least one hex digit after it, else it counts as an unknown escape. For
            // octal the leading 0 is itself read as a digit, so "\0" alone gives code 0 and
            // "\0101" gives 65, the letter A. Digits are taken greedily: "\x41B" is the single
            // code 0x41B, not A followed by B.
            if (*at == '0' || (*at == 'x' && hex_value(at[1]) >= 0)) {
                p = *at == '0' ? at : at + 1;
                unsigned long code = read_code(p, *at == '0' ? 8 : 16);
                if (code > MAX_UNICODE)
                    zorvek_eprintf(ses, "#sendchar: code %lx out of Unicode at {\\%s}", code, at);
                else
                    out.put_code(code);
                continue;
            }
            zorvek_eprintf(ses, "#sendchar: unknown escape at {\\%s}", at);
            // The backslash and the character after it are skipped together. If the backslash was
            // the last character, p stops on the NUL, so that the loop ends and does not step
            // beyond the string.
            p = *at ? at + 1 : at;
            continue;
        }
        // A U starts a code only when a hex digit follows, directly or after a plus sign: "U41"
        // and "U+41" both give the letter A, while the U of "Under" is sent as a plain letter.
        if (*p == 'U' && (hex_value(p[1]) >= 0 || (p[1] == '+' && hex_value(p[2]) >= 0))) {
            const char *at = p + 1;
            p = *at == '+' ? at + 1 : at;
            unsigned long code = read_code(p, 16);
            if (code > MAX_UNICODE)
                zorvek_eprintf(ses, "#sendchar: code %lx out of Unicode at {U%s}", code, at);
            else
                out.put_code(code);
            continue;
        }
        if (*p == '^') {
            char c = p[1];
            // The range from @ to _ maps to the control codes 0 to 31: "^A" is 65 - 64 = 1 and
            // "^[" is 91 - 64 = 27. Lower-case letters give the same codes as their capitals, so
            // "^a" is 97 - 96 = 1.
            if (c >= '@' && c <= '_') {
                out.put(static_cast<char>(c - 64));
            } else if (c >= 'a' && c <= 'z') {
                out.put(static_cast<char>(c - 96));
            } else {
                zorvek_eprintf(ses, "#sendchar: invalid ^ char at {^%s}", p + 1);
                // A bad character is skipped along with the ^, but a ^ at the very end has only
                // the NUL after it and moves p by one.
                p += c ? 2 : 1;
                continue;
            }
            p += 2;
            continue;
        }
        out.put(*p++);
    }
}

// Reads one #sendchar item: a braced group, or a word whose backslashes are all kept so
// that its escapes reach the translation (the usual word reader would eat them).
static const char *get_sendchar_item(const char *s, char *item, session *ses) {
    char raw[BUFFER_SIZE], tmp[BUFFER_SIZE];
    s = space_out(s);
    if (*s == '{') {
        s = get_arg_in_braces(s, raw, false);
    } else {
        int n = 0;
        bool quoted = false;
        // Outside quotes a space ends the word. Quotes are dropped from the result and only switch
        // this rule, so "a b" in quotes is one item containing a space.
        while (*s && (quoted || *s != ' ')) {
            if (*s == '"') {
                quoted = !quoted;
                s++;
                continue;
            }
            // A backslash and the next character are copied as a pair. An escaped quote therefore
            // does not open or close a quotation, and an escaped space does not end the word.
            int k = *s == '\\' && s[1] ? 2 : 1;
            // Characters past MAX_TEXT are still consumed though not stored, so the rest of an
            // overlong word is not mistaken for the next item.
            for (int i = 0; i < k; i++, s++)
                if (n < MAX_TEXT) raw[n++] = *s;
        }
        raw[n] = '\0';
    }
    if (!*raw) {
        *item = '\0';
        return s;
    }
    // Substitution comes after the item has been cut out, so a space in a value does not split it.
    // It also comes before the translation, so escapes inside a value are translated too.
    substitute_vars(raw, tmp);
    substitute_myvars(tmp, item, ses);
    return s;
}

void sendchar_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#No session -> can't #sendchar anything");
        return;
    }
    if (!*space_out(arg)) {
        zorvek_eprintf(ses, "#sendchar what?");
        return;
    }
    // One byte more than the bytes sent: the sender wants a NUL after them.
    char item[BUFFER_SIZE], bytes[BUFFER_SIZE + 1];
    int len = 0;
    // The items are joined with nothing between them: "U41 ^M" sends the two bytes 65 and 13. An
    // item that is empty after substitution adds nothing.
    while (*(arg = space_out(arg))) {
        arg = get_sendchar_item(arg, item, ses);
        if (*item) sendchar_translate(item, bytes, &len, ses);
    }
    bytes[len] = '\0';
    // The length is passed explicitly because the bytes may themselves contain a NUL, for instance
    // from "^@". If every item was empty or bad, nothing is sent.
    if (len) write_raw_mud(bytes, len, ses);
}

// ---- loops and timing ----

// Reads a decimal int as scanf would: leading whitespace, a sign, digits, nothing past the
// range of an int.
static bool scan_int(const char *&p, int &value) {
    p = space_out(p);
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') p++;
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        // One more than INT_MAX is let through here because it is the magnitude of INT_MIN. With a
        // 32-bit int, "-2147483648" is accepted, while the same digits without the sign pass this
        // test and fail the range check below. Stopping early also keeps v from overflowing on a
        // long row of digits.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    v = neg ? -v : v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

void loop_command(const char *arg, session *ses) {
    char range[BUFFER_SIZE], body[BUFFER_SIZE];
    arg = get_arg(arg, range, false, ses);
    int from, to;
    const char *p = range;
    // The comma must follow the first number directly, but spaces are allowed before either
    // number, so "1, 5" is accepted and "1 ,5" is not. Whatever follows the second number is not
    // looked at.
    if (!scan_int(p, from) || *p++ != ',' || !scan_int(p, to)) {
        zorvek_eprintf(ses, "#Wrong number of arguments in #loop: {%s}.", range);
        return;
    }
    // Not substituted here: the parser substitutes the body anew for every counter value.
    get_arg_in_braces(arg, body, true);

    // The loop gets a frame of its own: slot 0 takes the counter, and slots 1 to 9 are copied from
    // the surrounding frame when there is one, so the body can use those values too.
    slot_frame slots;
    if (pvars)
        for (int i = 1; i < 10; i++)
            str_copy((*slots)[i], (*pvars)[i], BUFFER_SIZE);
    scoped_set loop_slots(pvars, slots.get());
    // The direction follows from the bounds and both ends are included: "3,1" runs 3, 2, 1. Equal
    // bounds run the body once.
    int step = from <= to ? 1 : -1;
    // The counter is compared before it moves, so it never steps past an int's range.
    for (int i = from;; i += step) {
        format_number((*slots)[0], i);
        parse_input(body, true, ses);
        // The tests come after the body, which may have closed the session or gone too deep in
        // recursion. In either case the remaining counter values are given up.
        if (i == to || recursion > MAX_RECURSION + 1 || !session_alive(ses)) break;
    }
}

void timecommands_command(const char *arg, session *ses) {
    char sec_var[BUFFER_SIZE], usec_var[BUFFER_SIZE], command[BUFFER_SIZE];
    arg = get_arg(arg, sec_var, false, ses);
    arg = get_arg(arg, usec_var, false, ses);
    get_script_arg(arg, command, true, ses);
    if (!*command) {
        zorvek_eprintf(ses, "#Syntax: #timecommand <sec> <usec> <command>");
        return;
    }
    struct timeval start, end;
    gettimeofday(&start, nullptr);
    parse_input(command, true, ses);
    gettimeofday(&end, nullptr);
    // The difference is taken in microseconds as a whole, because the microsecond part alone can
    // be negative. From 10.900000 to 12.100000 it is 2000000 - 800000 = 1200000, giving 1 second
    // and a rest of 200000.
    long long usec = (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000LL +
                     (end.tv_usec - start.tv_usec);
    int sec = static_cast<int>(usec / 1000000);
    int rest = static_cast<int>(usec % 1000000);
    // The command may have closed the session: then there is nowhere to report or store.
    if (!session_alive(ses)) return;
    // The report appears only when neither variable is named. With just one of them given, that
    // one is set and the other part is dropped.
    if (!*sec_var && !*usec_var) {
        zorvek_printf(ses, "#Time elapsed: %d.%06d", sec, rest);
        return;
    }
    char num[32];
    if (*sec_var) {
        str_format(num, sizeof num, "%d", sec);
        set_variable(sec_var, num, ses);
    }
    if (*usec_var) {
        // This is the part beyond the whole seconds and not the total, and it is stored without
        // leading zeros: 0.000500 seconds gives "500".
        str_format(num, sizeof num, "%d", rest);
        set_variable(usec_var, num, ses);
    }
}

// ---- local programs ----

// Reads the command of #system and #shell into `local`, in the user's character set, and
// announces it; false when there is none (after the error) or when an action on the
// announcement closed the session, whose command then is not run. What $N put into it
// reaches the command through `args` as data.
static bool shell_command_text(const char *arg, session *ses, char *local, shell_args &args) {
    char command[BUFFER_SIZE], line[BUFFER_SIZE];
    get_script_arg(arg, command, true, ses);
    if (!*command) {
        zorvek_eprintf(ses, "#EXECUTE WHAT COMMAND?");
        return false;
    }
    if (ses->mesvar[MSG_SYSTEM]) {
        zorvek_puts1("#EXECUTING SHELL COMMAND.", ses);
        // The announcement can set off actions, so the session is checked again before anything
        // more is done with it.
        if (!session_alive(ses)) return false;
    }
    // args is owned by the caller because it has to outlive this function: the command is started
    // only after the return.
    args.build(command, line);
    utf8_to_local(local, line);
    return true;
}

// Output of a local command goes to the screen as it is, whatever session is active.
void system_command(const char *arg, session *ses) {
    char local[BUFFER_SIZE];
    shell_args args;
    if (!shell_command_text(arg, ses, local, args)) return;
    FILE *f = mypopen(local, false, -1);
    if (!f) {
        zorvek_eprintf(ses, "#ERROR EXECUTING SHELL COMMAND.");
        return;
    }
    // The title state belongs to the session's own incoming text. It is cleared before each line
    // of the command's output and put back afterwards, so that neither affects the other.
    int saved_title = ses->lastintitle;
    char line[BUFFER_SIZE], text[BUFFER_SIZE];
    // The conversion state is kept across the lines, so a multibyte character split between two
    // reads of fgets can still be put together.
    mbstate_t cs{};
    while (fgets(line, BUFFER_SIZE, f)) {
        ses->lastintitle = 0;
        translate_incoming(line, true, ses);
        local_to_utf8(text, line, BUFFER_SIZE, &cs);
        user_textout(text);
        user_flush(); // the command may run for long: show its output as it comes
    }
    ses->lastintitle = saved_title;
    mypclose(f);
    if (ses->mesvar[MSG_SYSTEM]) zorvek_puts1("#OK COMMAND EXECUTED.", ses);
}

void shell_command(const char *arg, session *ses) {
    char local[BUFFER_SIZE];
    shell_args args;
    if (!shell_command_text(arg, ses, local, args)) return;
    // The program gets the terminal to itself while it runs: a driver with its own output steps
    // aside first and takes over again after system returns. Unlike in #system, the output does
    // not pass through this code.
    if (ui_own_output) user_pause();
    user_flush();
    int ignored = system(local);
    (void)ignored;
    if (ui_own_output) user_resume();
    if (ses->mesvar[MSG_SYSTEM]) zorvek_puts1("#OK COMMAND EXECUTED.", ses);
}

// ---- the session report ----

static int count_locations(const session *ses) {
    int n = 0;
    // The location table can have empty slots, so its size is not the number of locations in use.
    for (const char *loc : ses->locations)
        if (loc) n++;
    return n;
}

void info_command(const char *, session *ses) {
    if (ses == nullsession) {
        zorvek_printf(ses, "Session : {%s}  (null session)", ses->name);
    } else {
        // issocket is tested first, so the SSL flag matters only for network sessions. The same
        // flag decides below whether the address is labelled as such or as a command line.
        const char *type = !ses->issocket ? "pty" : ses->ssl ? "TCP/IP+SSL" : "TCP/IP";
        zorvek_printf(ses, "Session : {%s}  Type: %s  %s : {%s}", ses->name, type,
                      ses->issocket ? "Address" : "Command line", ses->address ? ses->address : "");
        if (ses->issocket)
            zorvek_printf(ses, "MCCP compression : %s", ses->mccp ? "enabled" : "disabled");
    }
    zorvek_printf(ses, "You have defined the following:");
    zorvek_printf(ses, "Actions : %d  Promptactions: %d", count_list(ses->actions),
                  count_list(ses->prompts));
    zorvek_printf(ses, "Aliases : %d", ses->aliases->nval);
    zorvek_printf(ses, "Substitutes : %d  Antisubstitutes : %d", count_list(ses->subs),
                  count_list(ses->antisubs));
    zorvek_printf(ses, "Variables : %d", ses->myvars->nval);
    zorvek_printf(ses, "Highlights : %d", count_list(ses->highs));
    zorvek_printf(ses, "Routes : %d between %d locations", count_routes(ses), count_locations(ses));
    zorvek_printf(ses, "Binds : %d", ses->binds->nval);
    zorvek_printf(ses, "Pathdirs : %d", ses->pathdirs->nval);
    zorvek_printf(ses, "Flags: echo=%d, speedwalking=%d, blank=%d, verbatim=%d", ses->echo,
                  ses->speedwalk, ses->blank, ses->verbatim);
    zorvek_printf(ses, " toggle subs=%d, ignore actions=%d, PreSub=%d, verbose=%d", ses->togglesubs,
                  ses->ignore, ses->presub, ses->verbose);
    zorvek_printf(ses, "Ticker is %s (ticksize=%d, pretick=%d)",
                  ses->tickstatus ? "enabled" : "disabled", ses->tick_size, ses->pretick);
    if (ui_own_output) {
        char line[BUFFER_SIZE];
        // Sizes below these limits are treated as not known. The line is built up in a buffer
        // because the keypad and input bar parts are added only when the driver supports them.
        if (LINES < 2 || COLS < 1)
            str_copy(line, "Terminal size: unknown", BUFFER_SIZE);
        else
            str_format(line, BUFFER_SIZE, "Terminal size: %dx%d", COLS, LINES);
        if (ui_keyboard)
            str_append(line, keypad ? ", keypad: alt mode" : ", keypad: cursor/numeric mode",
                       BUFFER_SIZE);
        if (ui_sep_input) str_append(line, retain ? ", retain: 1" : ", retain: 0", BUFFER_SIZE);
        zorvek_printf(ses, "%s", line);
    } else {
        zorvek_printf(ses, "Non-fullscreen mode");
    }
    zorvek_printf(ses, "Local charset: %s, remote charset: %s",
                  user_charset_name ? user_charset_name : "", ses->charset);
    // The order must match the values of logtype, which is used directly as the index.
    static const char *const log_types[] = {"raw", "lf", "ttyrec"};
    // The "local" and "remote" markers read as their own names.
    zorvek_printf(ses, "Log type: %s, log charset: %s", log_types[ses->logtype],
                  ses->logcharset ? ses->logcharset : LOGCS_LOCAL);
    if (ses->logfile)
        zorvek_printf(ses, "Logging to: {%s}", ses->logname ? ses->logname : "");
    else
        zorvek_printf(ses, "Not logging");
    if (ses->debuglogfile)
        zorvek_printf(ses, "Debuglog: {%s}", ses->debuglogname ? ses->debuglogname : "");
    if (ses != nullsession) {
        time_t now = time(nullptr);
        zorvek_printf(ses, "Idle time: %d, server idle: %d",
                      static_cast<int>(now - ses->idle_since),
                      static_cast<int>(now - ses->server_idle_since));
    }
    // The rate is the inverse of the time, so a time of zero must be left out to avoid a division
    // by zero. A line time of 0.000500 seconds is shown as 2000.0 per second.
    if (ses->line_time.tv_sec || ses->line_time.tv_usec) {
        double secs = static_cast<double>(ses->line_time.tv_sec) +
                      static_cast<double>(ses->line_time.tv_usec) * 1e-6;
        zorvek_printf(ses, "Line processing time: %d.%06ds (%1.1f per second)",
                      static_cast<int>(ses->line_time.tv_sec),
                      static_cast<int>(ses->line_time.tv_usec), 1 / secs);
    }
    if (ses->closing)
        zorvek_printf(ses, "The session has it's closing mark set to %d!", ses->closing);
}

// ---- conversions into variables ----

void decolorize_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE], result[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var || !*text) {
        zorvek_eprintf(ses, "#Syntax: #decolorize <var> <text>");
        return;
    }
    // getcolor wants a colour to start from and updates it, but the value is not used here; what
    // matters is that it moves p over the code. A tilde that starts no valid code is copied like
    // any other character.
    int c = 7;
    char *out = result;
    for (const char *p = text; *p; p++) {
        if (*p == '~' && getcolor(&p, &c, true))
            continue; // getcolor stops on the code's closing tilde
        *out++ = *p;
    }
    *out = '\0';
    // The result cannot outgrow its buffer, because each step consumes at least one character of
    // the text and writes at most one.
    set_variable(var, result, ses);
}

void atoi_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var) {
        zorvek_eprintf(ses, "#Syntax: #atoi <var> <text>");
        return;
    }
    // The number as written: "007" stays "007", and there is no range to overflow.
    const char *digits = *text == '-' ? text + 1 : text;
    const char *p = digits;
    while (*p >= '0' && *p <= '9')
        p++;
    // The text is cut in place after the last digit, keeping the sign: "-12abc" becomes "-12".
    // With no digits, as in "abc" or a lone "-", it is cut at the start and the variable becomes
    // empty.
    text[p == digits ? 0 : p - text] = '\0';
    set_variable(var, text, ses);
}

// Reads one #chr code at `p`: decimal, "0x" hex, or "U"/"u" with an optional '+' and hex.
// Only the low 16 bits count. Returns false after reporting a bad number.
static bool read_chr_code(const char *&p, const char *word, unsigned &code, session *ses) {
    int base = 10;
    // The prefix must be a lower-case "0x"; with a capital X the 0 is read as a decimal number and
    // the X makes it invalid.
    if (p[0] == '0' && p[1] == 'x') {
        base = 16;
        p += 2;
    } else if (*p == 'U' || *p == 'u') {
        base = 16;
        p += p[1] == '+' ? 2 : 1;
    }
    const char *digits = p;
    code = 0;
    // Masking at every step gives the same low 16 bits as masking at the end and keeps the product
    // small. So 65601, which is 65536 + 65, comes out as 65, the letter A.
    for (int d; (d = hex_value(*p)) >= 0 && d < base; p++)
        code = (code * static_cast<unsigned>(base) + static_cast<unsigned>(d)) & 0xFFFF;
    // At least one digit is required, and the number must end at a space or at the end of the
    // word, so "65x" is refused as a whole.
    if (p == digits || (*p && !isaspace(static_cast<unsigned char>(*p)))) {
        zorvek_eprintf(ses,
                       base == 16 ? "#chr: not a valid hex number in {%s}"
                                  : "#chr: not a valid number in {%s}",
                       word);
        return false;
    }
    return true;
}

void chr_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], word[BUFFER_SIZE], result[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    if (!*var || !*space_out(arg)) {
        zorvek_eprintf(ses, "#Syntax: #chr <var> <char> [...]");
        return;
    }
    int len = 0;
    while (*(arg = space_out(arg))) {
        arg = get_arg(arg, word, false, ses);
        const char *p = word;
        // A braced word can hold several codes separated by spaces, and each turn reads one of
        // them. An error returns at once, so the variable keeps its old value even if earlier
        // codes were good.
        do {
            unsigned code = 0;
            if (*p && !isaspace(static_cast<unsigned char>(*p)) &&
                !read_chr_code(p, word, code, ses))
                return;
            // An empty word leaves code at 0 and is reported here, as is a number whose low 16
            // bits are all zero, such as 65536.
            if (!code) {
                zorvek_eprintf(ses, "#chr: can't represent 0 in {%s}", word);
                return;
            }
            char u[4];
            int n = put_utf8(u, static_cast<uint32_t>(code));
            // A character is added whole or not at all, so the result never ends in the middle of
            // a UTF-8 sequence. Characters that do not fit are dropped without a message.
            if (len + n <= MAX_TEXT) {
                memcpy(result + len, u, static_cast<size_t>(n));
                len += n;
            }
            p = space_out(p);
        } while (*p);
    }
    result[len] = '\0';
    set_variable(var, result, ses);
}

// #ord and #hexord: the codes of a text's characters, one format for each code.
static void list_codes(const char *arg, session *ses, const char *format, const char *syntax,
                       const char *too_long) {
    char var[BUFFER_SIZE], text[BUFFER_SIZE], result[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, text, true, ses);
    if (!*var) {
        zorvek_eprintf(ses, "%s", syntax);
        return;
    }
    wchar_t chars[BUFFER_SIZE];
    utf8_to_wc(chars, text, MAX_TEXT);
    size_t len = 0;
    result[0] = '\0';
    for (const wchar_t *w = chars; *w; w++) {
        char code[32];
        // The format takes a separator and the code, in that order, and the separator is empty for
        // the first one. For the text AB, #ord gives "65 66" and #hexord gives "U+0041 U+0042".
        size_t n = str_format(code, sizeof code, format, len ? " " : "", static_cast<unsigned>(*w));
        // The length is checked before the copy, so a code is never cut in half. When the limit is
        // reached the error is shown, and the variable still receives the codes collected so far.
        if (len + n > static_cast<size_t>(MAX_SUBST)) {
            zorvek_eprintf(ses, "%s", too_long);
            break;
        }
        // The extra byte is the NUL, so result is a complete string after every turn, also when
        // the loop breaks off.
        memcpy(result + len, code, n + 1);
        len += n;
    }
    set_variable(var, result, ses);
}

void ord_command(const char *arg, session *ses) {
    list_codes(arg, ses, "%s%u", "#Syntax: #ord <var> <string>", "#ord: result too long");
}

void hexord_command(const char *arg, session *ses) {
    list_codes(arg, ses, "%sU+%04X", "#Syntax: #hexord <var> <string>", "#hexord: result too long");
}

void suspend_command(const char *, session *) {
    // The display has to be given up before the signal: SIGSTOP cannot be caught or blocked, so
    // the process gets no chance to do it while being stopped.
    if (ui_own_output) user_pause();
    kill(getpid(), SIGSTOP);
}
