// The common set-up of every fuzz target (see fuzz_support.h).
#include "fuzz_support.h"

#include <cctype>

namespace fuzz {
namespace {

void discard_text(const char *) {}
void discard_draft(const char *, bool) {}

void harmless(const char *, session *) {}
session *harmless_c(const char *, session *ses) {
    return ses;
}

// Commands that open files, programs or connections, end the program or wait for a very
// long time: every abbreviation that leads to one of them leads to nothing instead.
const char *const outside[] = {
    "session",  "sslsession", "run",    "system", "shell",        "suspend", "end",
    "unlink",   "zap",        "read",   "write",  "writesession", "log",     "debuglog",
    "deathlog", "condump",    "textin", "help",   "loop",         "bell",    "sendchar",
};

// The command keeps its name and abbreviations; only what it does is replaced.
void disarm(const char *name) {
    const command_entry *c = find_command(name);
    if (!c || strcmp(c->name, name)) return;
    if (std::holds_alternative<t_c_command>(c->handler))
        replace_command_handler(name, harmless_c);
    else
        replace_command_handler(name, harmless);
}

void init_once() {
    static bool done = false;
    if (done) return;
    done = true;
    userpipe_initdriver();
    user_init();
    tty = false;
    user_textout = discard_text;
    user_textout_draft = discard_draft;
    init_parse();
    for (const char *name : outside)
        disarm(name);
    COLS = 80;
    LINES = 25;
}

} // namespace

void begin_input() {
    init_once();
    zorvek_char = '#';
    puts_echoing = true;
    recursion = 0;
    // Enough for every command an input of this size can mean, short of scripts that branch
    // out exponentially.
    fuzz_parse_budget = 10000;
    in_read = 0;
    real_quiet = false;
    aborting = false;
    in_alias = false;
    pvars = nullptr;
    init_nullsession();
}

void end_input() {
    // Sessions a target opened itself are its own to close; their records are freed here,
    // as the main loop would, and only the null session is left.
    free_closed_sessions();
    free_session_record(nullsession);
    nullsession = sessionlist = activesession = nullptr;
}

std::string as_text(const uint8_t *data, size_t size, size_t limit) {
    std::string text;
    for (size_t i = 0; i < size && text.size() < limit; i++)
        if (data[i]) text += static_cast<char>(data[i]);
    return text;
}

bool slow_repeat(const std::string &text) {
    auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (size_t i = 0; i + 4 < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c > ' ' && !isalnum(c) && digit(i + 1) && digit(i + 2) && digit(i + 3) && digit(i + 4))
            return true;
    }
    return false;
}

} // namespace fuzz
