// Hooks: a command line per kind of session event, run by the session itself, and the
// hidden close hook that ends the program when its last session closes.
#include "zorvek.h"

static int find_kind(const char *word, bool only_set, const session *ses);
static void list_hooks(session *ses);

const char *const hook_names[NHOOKS] = {"open", "close",    "zap",        "end",
                                        "send", "activate", "deactivate", "title",
                                        "tick", "pretick",  "gmcp",       "msdp"};

bool magic_close_hook = true;

// A kind is named by any beginning of its name; the table order settles ties, so "t" is
// title and "o" is open. With `only_set`, kinds without a hook are passed over.
static int find_kind(const char *word, bool only_set, const session *ses) {
    for (int t = 0; t < NHOOKS; t++)
        if (is_abrev(word, hook_names[t]) && (!only_set || ses->hooks[t])) return t;
    return -1;
}

static void list_hooks(session *ses) {
    bool any = false;
    for (int t = 0; t < NHOOKS; t++) {
        if (!ses->hooks[t]) continue;
        if (!any) zorvek_printf(ses, "#Defined hooks:");
        any = true;
        zorvek_printf(ses, "%-10s: {%s}", hook_names[t], ses->hooks[t]);
    }
    if (!any) zorvek_printf(ses, "#No hooks defined.");
}

void hooks_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], commands[BUFFER_SIZE];
    arg = get_arg(arg, name, false, ses);
    get_arg_in_braces(arg, commands, true);
    if (!*name) {
        list_hooks(ses);
        return;
    }
    if (!*commands) {
        int t = find_kind(name, true, ses);
        if (t < 0)
            zorvek_printf(ses, "#No such hook.");
        else
            zorvek_printf(ses, "%-10s: {%s}", hook_names[t], ses->hooks[t]);
        return;
    }
    int t = find_kind(name, false, ses);
    if (t < 0) {
        zorvek_eprintf(ses, "#Invalid hook: {%s}", name);
        return;
    }
    replace_str(ses->hooks[t], commands);
    if (ses->mesvar[MSG_HOOK])
        zorvek_printf(ses, "#Ok, will do {%s} on %s.", commands, hook_names[t]);
    hooknum++;
    magic_close_hook = false;
}

void unhook_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE];
    get_arg(arg, name, true, ses);
    if (!*name) {
        list_hooks(ses);
        return;
    }
    int t = find_kind(name, false, ses);
    if (t < 0) {
        zorvek_eprintf(ses, "#Invalid hook: {%s}", name);
        return;
    }
    bool was_set = ses->hooks[t] != nullptr;
    free_str(ses->hooks[t]);
    if (!ses->mesvar[MSG_HOOK]) return;
    if (was_set)
        zorvek_printf(ses, "#Removing hook on {%s}", hook_names[t]);
    else
        zorvek_printf(ses, "#There was no hook on {%s} anyway", hook_names[t]);
}

// The hook runs with its own argument slots (the data, if any, in %0 and %1, or `more` in %1
// when given) and, when `blockzap` is set, with `closing` at -1, which keeps #zap from
// closing the session under the caller's feet. A hook run without that guard may close
// `ses`: it is not touched after.
session *do_hook(session *ses, int t, const char *data, bool blockzap, const char *more) {
    if (!ses->hooks[t]) return ses;
    int closing = ses->closing;
    if (blockzap) ses->closing = -1;
    slot_frame slots;
    if (data) {
        str_copy((*slots)[0], data, BUFFER_SIZE);
        str_copy((*slots)[1], more ? more : data, BUFFER_SIZE);
        // A title and out-of-band data are the server's text: they go in inert, like what a
        // trigger captures.
        if (t == HOOK_TITLE || t == HOOK_GMCP || t == HOOK_MSDP) {
            make_inert((*slots)[0]);
            make_inert((*slots)[1]);
        }
    }
    scoped_set hook_slots(pvars, slots.get());
    if (ses->mesvar[MSG_HOOK] && !magic_close_hook) {
        char shown[BUFFER_SIZE];
        prepare_actionalias(ses->hooks[t], shown, ses);
        zorvek_printf(ses, "[HOOK: %s]", shown);
    }
    in_alias = true;
    char copy[BUFFER_SIZE];
    str_copy(copy, ses->hooks[t], BUFFER_SIZE);
    session *result = parse_input(copy, true, ses);
    if (blockzap) ses->closing = closing;
    return result;
}

// The text set last, to know the hidden hook again in the sessions that copied it.
static char magic_text[BUFFER_SIZE];

void set_magic_hook(session *ses) {
    str_format(magic_text, BUFFER_SIZE, "%cif {1==%clistlength {$SESSIONS}} %cend", zorvek_char,
               zorvek_char, zorvek_char);
    replace_str(ses->hooks[HOOK_CLOSE], magic_text);
}

bool is_magic_close_hook(const char *hook) {
    return hook && *magic_text && !strcmp(hook, magic_text);
}
