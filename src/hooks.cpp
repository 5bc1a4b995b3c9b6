// Hooks: a command line per kind of session event, run by the session itself, and the
// hidden close hook that ends the program when its last session closes.
#include "zorvek.h"

#include <memory>

const char *const hook_names[NHOOKS] = {"open",     "close",      "zap",   "end",  "send",
                                        "activate", "deactivate", "title", "tick", "pretick"};

bool magic_close_hook = true;

PLACEHOLDER_COMMAND(hooks)
PLACEHOLDER_COMMAND(unhook)

session *do_hook(session *ses, int t, const char *data, bool blockzap) {
    if (!ses->hooks[t])
        return ses;
    int closing = ses->closing;
    if (blockzap)
        ses->closing = -1;
    auto slots = std::make_unique<pvars_t>();
    if (data) {
        str_copy((*slots)[0], data, BUFFER_SIZE);
        str_copy((*slots)[1], data, BUFFER_SIZE);
    }
    pvars_t *saved = pvars;
    pvars = slots.get();
    if (ses->mesvar[MSG_HOOK] && !magic_close_hook)
        zorvek_printf(ses, "[HOOK: %s]", ses->hooks[t]);
    in_alias = true;
    char copy[BUFFER_SIZE];
    str_copy(copy, ses->hooks[t], BUFFER_SIZE);
    session *result = parse_input(copy, true, ses);
    if (blockzap)
        ses->closing = closing;
    pvars = saved;
    return result;
}

void set_magic_hook(session *ses) {
    char text[BUFFER_SIZE];
    str_format(text, BUFFER_SIZE, "%cif {1==%clistlength {$SESSIONS}} %cend", zorvek_char,
               zorvek_char, zorvek_char);
    replace_str(ses->hooks[HOOK_CLOSE], text);
}
