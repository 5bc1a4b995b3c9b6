// Key bindings: the readable names of the key codes that the input editor reports, and the
// per-session table that makes a key run a command line.
#include "zorvek.h"

hashtable *keynames = nullptr;
// Names with the Alt- prefix; longer ones are cut at 63 characters.
char esckey[64];

namespace {
struct keyname {
    const char *code;
    const char *name;
};
} // namespace

// Loaded in order; a later pair for the same code replaces an earlier one.
static const keyname KEYNAMES[] = {
    {"ESC[[A", "F1"},         {"ESC[[B", "F2"},          {"ESC[[C", "F3"},
    {"ESC[[D", "F4"},         {"ESC[[E", "F5"},          {"ESC[11~", "F1"},
    {"ESC[12~", "F2"},        {"ESC[13~", "F3"},         {"ESC[14~", "F4"},
    {"ESC[15~", "F5"},        {"ESC[17~", "F6"},         {"ESC[18~", "F7"},
    {"ESC[19~", "F8"},        {"ESC[20~", "F9"},         {"ESC[21~", "F10"},
    {"ESC[23~", "F11"},       {"ESC[24~", "F12"},        {"ESC[25~", "F13"},
    {"ESC[26~", "F14"},       {"ESC[27~", "F15"},        {"ESC[28~", "F16"},
    {"ESC[29~", "F17"},       {"ESC[30~", "F18"},        {"ESC[31~", "F19"},
    {"ESC[32~", "F20"},       {"ESC[33~", "F21"},        {"ESC[34~", "F22"},
    {"ESC[35~", "F23"},       {"ESC[36~", "F24"},        {"ESC[A", "UpArrow"},
    {"ESC[B", "DownArrow"},   {"ESC[C", "RightArrow"},   {"ESC[D", "LeftArrow"},
    {"ESC[E", "MidArrow"},    {"ESC[G", "MidArrow"},     {"ESC[P", "Pause"},
    {"ESC[1~", "Home"},       {"ESC[2~", "Ins"},         {"ESC[3~", "Del"},
    {"ESC[4~", "End"},        {"ESC[5~", "PgUp"},        {"ESC[6~", "PgDn"},
    {"ESC[OA", "UpArrow"},    {"ESC[OB", "DownArrow"},   {"ESC[OC", "RightArrow"},
    {"ESC[OD", "LeftArrow"},  {"ESC[OE", "MidArrow"},    {"ESCOM", "KpadEnter"},
    {"ESCOP", "KpadNumLock"}, {"ESCOQ", "KpadDivide"},   {"ESCOR", "KpadMultiply"},
    {"ESCOS", "KpadMinus"},   {"ESCOj", "KpadMultiply"}, {"ESCOk", "KpadPlus"},
    {"ESCOl", "KpadPlus"},    {"ESCOm", "KpadMinus"},    {"ESCOn", "KpadDot"},
    {"ESCOo", "KpadMinus"},   {"ESCOp", "Kpad0"},        {"ESCOq", "Kpad1"},
    {"ESCOr", "Kpad2"},       {"ESCOs", "Kpad3"},        {"ESCOt", "Kpad4"},
    {"ESCOu", "Kpad5"},       {"ESCOv", "Kpad6"},        {"ESCOw", "Kpad7"},
    {"ESCOx", "Kpad8"},       {"ESCOy", "Kpad9"},
};

// xterm-like terminals send ESC O P..S for F1..F4; elsewhere those are keypad keys.
static const keyname NORMAL_KEYNAMES[] = {
    {"ESCOP", "KpadNumLock"}, {"ESCOQ", "KpadDivide"}, {"ESCOR", "KpadMultiply"},
    {"ESCOS", "KpadMinus"},   {"ESCOo", "KpadDivide"},
};

static const keyname XTERM_KEYNAMES[] = {
    {"ESCOP", "F1"}, {"ESCOQ", "F2"}, {"ESCOR", "F3"}, {"ESCOS", "F4"}, {"ESCOm", "KpadMinus"},
};

template <size_t N> static void load_keynames(const keyname (&table)[N]) {
    for (const keyname &k : table)
        set_hash(keynames, k.code, k.name);
}

void init_bind() {
    if (keynames) kill_hash(keynames);
    keynames = init_hash();
    if (ui_keyboard) load_keynames(KEYNAMES);
}

void bind_xterm(bool xterm) {
    if (!keynames) return;
    if (xterm)
        load_keynames(XTERM_KEYNAMES);
    else
        load_keynames(NORMAL_KEYNAMES);
}

// The key as bindings know it: with "Alt-" in front when the Alt bit is set.
static const char *prefixed(const char *key, int bits) {
    if (!(bits & 1)) return key;
    str_format(esckey, sizeof esckey, "Alt-%s", key);
    return esckey;
}

// The binding may remove itself (or every binding) while it runs: it runs from a copy.
static void run_binding(const char *command, session *ses) {
    char line[BUFFER_SIZE];
    str_copy(line, command, BUFFER_SIZE);
    parse_top_level(line, true, ses);
}

// Runs the binding of `code` if the session has one.
static bool run_bound(const char *code, session *ses) {
    if (!ses || !ses->binds) return false;
    const char *command = get_hash(ses->binds, code);
    if (!command) return false;
    run_binding(command, ses);
    return true;
}

// ESC O P..S are F1..F4 on most terminals that do not say they are xterm (tmux, screen, the
// VTE-based ones), and keypad keys only while the keypad is in application mode. So without
// that mode a binding on F1..F4 also answers them; one made on the keypad name is looked up
// first and wins.
static const keyname FUNCTION_KEYNAMES[] = {
    {"ESCOP", "F1"},
    {"ESCOQ", "F2"},
    {"ESCOR", "F3"},
    {"ESCOS", "F4"},
};

static const char *function_key_name(const char *key) {
    if (keypad) return nullptr;
    for (const keyname &k : FUNCTION_KEYNAMES)
        if (!strcmp(key, k.code)) return k.name;
    return nullptr;
}

bool find_bind(const char *key, int bits, bool msg, session *ses) {
    if (run_bound(prefixed(key, bits), ses)) return true;
    const char *name = keynames ? get_hash(keynames, key) : nullptr;
    if (name && run_bound(prefixed(name, bits), ses)) return true;
    const char *fname = function_key_name(key);
    if (fname && run_bound(prefixed(fname, bits), ses)) return true;
    if (msg) zorvek_printf(ses, "#Unbound keycode: %s", prefixed(name ? name : key, bits));
    return false;
}

void bind_command(const char *arg, session *ses) {
    if (!ui_keyboard) {
        zorvek_eprintf(ses, "#UI: no access to keyboard => no keybindings");
        return;
    }
    char key[BUFFER_SIZE], command[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, key, false);
    get_arg_in_braces(arg, command, true);
    if (*key && *command) {
        set_hash(ses->binds, key, command);
        if (ses->mesvar[MSG_BIND])
            zorvek_printf(ses, "#Ok. {%s} is now bound to {%s}.", key, command);
        bindnum++;
        return;
    }
    show_hashlist(ses, ses->binds, key, "#Bound keys:", "#No match(es) found for {%s}");
}

void unbind_command(const char *arg, session *ses) {
    if (!ui_keyboard) {
        zorvek_eprintf(ses, "#UI: no access to keyboard => no keybindings");
        return;
    }
    char raw[BUFFER_SIZE], pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, pattern, ses);
    bool on = ses->mesvar[MSG_BIND];
    delete_hashlist(ses, ses->binds, pattern, on ? "#Ok. {%s} is no longer bound." : nullptr,
                    on ? "#No match(es) found for {%s}" : nullptr);
}
