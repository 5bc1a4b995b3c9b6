// User and built-in variables: #variable, #unvariable, #initvariable, set_variable (the one
// way commands store results), and the substitution of $name and ${name} references into
// command texts and patterns.
#include "zorvek.h"

#include <algorithm>
#include <cctype>

namespace {

// ${...} names may themselves hold references; each level needs its own buffers on the
// stack, so nesting deeper than this leaves the reference as it is.
constexpr int MAX_NAME_NESTING = 32;
int name_nesting = 0;

// The text the names of one pass may read, all levels together: a buffer per level of
// nesting. A name that writes itself back twice (${$1 $1}) doubles the work at every
// level; the budget stops it after work linear in the buffer size times the nesting
// limit, far beyond what any name built of a few references (${hp_$who}) needs.
constexpr long NAME_WORK_BUDGET = static_cast<long>(BUFFER_SIZE) * MAX_NAME_NESTING;
long name_work = 0;
} // namespace

static bool builtin_value(const char *name, char *value, session *ses);

// ---- built-in variables ----

static void put_number(char *value, long long n) {
    str_format(value, BUFFER_SIZE, "%lld", n);
}

// Values computed at the moment of substitution; false for names that are no built-in.
static bool builtin_value(const char *name, char *value, session *ses) {
    time_t now = time(nullptr);
    if (!strcmp(name, "secstotick")) {
        // door: $secstotick reads the ticker
        put_number(value, timetilltick(ses));
    } else if (!strcmp(name, "LINES")) {
        put_number(value, LINES);
    } else if (!strcmp(name, "COLS")) {
        put_number(value, COLS);
    } else if (!strcmp(name, "PATH")) {
        // door: $PATH reads the recorded path
        path2var(value, ses);
    } else if (!strcmp(name, "IDLETIME")) {
        put_number(value, static_cast<long long>(now - ses->idle_since));
    } else if (!strcmp(name, "SERVERIDLE")) {
        put_number(value, static_cast<long long>(now - ses->server_idle_since));
    } else if (!strcmp(name, "LINE") || !strcmp(name, "_")) {
        // only while a line is being processed; otherwise these are unknown names
        if (!_) return false;
        str_copy(value, _, BUFFER_SIZE);
    } else if (!strcmp(name, "SESSION")) {
        str_copy(value, ses->name, BUFFER_SIZE);
    } else if (!strcmp(name, "SESSIONS")) {
        value[0] = '\0';
        // door: $SESSIONS reads the session list
        seslist(value);
    } else if (!strcmp(name, "ASESSION")) {
        str_copy(value, activesession ? activesession->name : "", BUFFER_SIZE);
    } else if (!strcmp(name, "LOGFILE")) {
        str_copy(value, ses->logfile && ses->logname ? ses->logname : "", BUFFER_SIZE);
    } else if (!strcmp(name, "_random")) {
        put_number(value, rand());
    } else if (!strcmp(name, "_time") || !strcmp(name, "time")) {
        put_number(value, static_cast<long long>(time0));
    } else if (!strcmp(name, "_clock")) {
        put_number(value, static_cast<long long>(now));
    } else if (!strcmp(name, "_msec")) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        put_number(value, static_cast<long long>(tv.tv_sec - time0) * 1000 +
                              (static_cast<long long>(tv.tv_usec) - utime0) / 1000);
    } else if (!strcmp(name, "HOME")) {
        const char *home = getenv("HOME");
        str_copy(value, home ? home : "", BUFFER_SIZE);
    } else if (!strcmp(name, "ACTIVITY")) {
        backlog_activity(value);
    } else {
        return false;
    }
    return true;
}

// ---- substitution ----

static bool is_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // ASCII is read the same in every locale: only the other bytes need asking.
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '_';
    // The marks of captured text are letters in some single-byte locales.
    if (c == INERT_DOLLAR || c == INERT_PERCENT || c == ARG_OPEN || c == ARG_CLOSE) return false;
    return isalnum(u);
}

// End of the brace group that starts at `open`, after its closing brace; null when the
// text ends before the braces balance.
static const char *group_end(const char *open) {
    int depth = 0;
    for (const char *p = open; *p; p++) {
        if (*p == '{')
            depth++;
        else if (*p == '}' && --depth == 0)
            return p + 1;
    }
    return nullptr;
}

enum class name_result { FOUND, SKIPPED, OUT_OF_WORK };

// The name of a ${...} reference, itself substituted, with the work it costs charged
// against the pass's budget.
static name_result braced_name(const char *open, const char *end, char *name, session *ses) {
    if (name_nesting >= MAX_NAME_NESTING) return name_result::SKIPPED; // too deep
    long raw_len = static_cast<long>(end - open - 2);
    if (name_work + raw_len >= NAME_WORK_BUDGET) return name_result::OUT_OF_WORK;
    name_work += raw_len + 1;
    char raw[BUFFER_SIZE], scratch[BUFFER_SIZE];
    str_copy_n(raw, open + 1, static_cast<size_t>(raw_len), BUFFER_SIZE);
    substitute_vars(raw, scratch);
    long scratch_len = static_cast<long>(strlen(scratch));
    if (name_work + scratch_len >= NAME_WORK_BUDGET) return name_result::OUT_OF_WORK;
    name_work += scratch_len;
    name_nesting++;
    substitute_myvars(scratch, name, ses);
    name_nesting--;
    return name_result::FOUND;
}

static void report_too_long(bool builtin, bool braced, const char *name, session *ses) {
    if (!aborting) {
        if (builtin)
            zorvek_eprintf(ses, "#ERROR: command+variables too long while substituting $%s.", name);
        else
            zorvek_eprintf(ses, "#ERROR: command+variables too long while substituting $%s%s%s.",
                           braced ? "{" : "", name, braced ? "}" : "");
    }
    aborting = true;
}

/*
 * $name and ${name} follow the brace-depth rule of argument substitution: a run of k '$'
 * is a reference to replace only where k is the brace depth + 1, so {$$hp} is replaced
 * inside one pair of braces and {$hp} is left for a later pass. At depth 0, \$ gives a
 * literal '$'. User variables come first, then the built-ins; an unknown name stays as
 * typed. A value that would make the text longer than 4086 characters is refused: the
 * reference stays, the error is shown once and the parser drops the command (aborting).
 */
void substitute_myvars(const char *input, char *output, session *ses) {
    if (name_nesting == 0) name_work = 0;
    text_writer out(output);
    // The length of the text so far substituted: the input's (measured only when a value
    // needs it) plus what the replacements changed.
    long input_len = -1, delta = 0;
    int depth = 0;
    const char *s = input;
    while (*s) {
        if (*s == '{' || *s == '}') {
            depth += *s == '{' ? 1 : -1;
            out.put(*s++);
            continue;
        }
        if (*s == '\\' && s[1] == '$' && depth == 0) {
            out.put('$');
            s += 2;
            delta--;
            continue;
        }
        if (*s != '$') {
            // Nothing in a run of other bytes can change: it is copied at once.
            static constexpr byte_set special("${}\\");
            const char *run = s;
            s = next_in(s, special);
            if (s == run) s++; // a backslash that protects nothing here
            out.put(run, static_cast<size_t>(s - run));
            continue;
        }

        const char *ref = s;
        while (*s == '$')
            s++;
        long k = s - ref;
        bool braced = *s == '{';
        char name[BUFFER_SIZE];
        const char *value;
        // An unbraced name is looked up where it stands and copied only for the built-ins
        // and the messages: it holds no NUL, and its length is known.
        const char *name_at = nullptr;
        size_t name_len = 0;
        auto named = [&]() -> const char * {
            if (name_at) {
                memcpy(name, name_at, name_len);
                name[name_len] = '\0';
                name_at = nullptr;
            }
            return name;
        };
        if (braced) {
            const char *end = group_end(s);
            if (!end) {
                char discard[BUFFER_SIZE];
                get_arg_in_braces(s, discard, false); // reports the unmatched brace
                out.put(ref, strlen(ref));
                break;
            }
            s = end;
            name_result found =
                k == depth + 1 ? braced_name(ref + k, end, name, ses) : name_result::SKIPPED;
            if (found == name_result::OUT_OF_WORK) {
                char raw[BUFFER_SIZE];
                str_copy_n(raw, ref + k + 1, static_cast<size_t>(end - ref - k - 2), BUFFER_SIZE);
                report_too_long(false, true, raw, ses);
            }
            if (found != name_result::FOUND) {
                out.put(ref, static_cast<size_t>(s - ref));
                continue;
            }
            value = get_hash(ses->myvars, name);
        } else {
            const char *start = s;
            while (is_name_char(*s))
                s++;
            if (k != depth + 1) {
                out.put(ref, static_cast<size_t>(s - ref));
                continue;
            }
            name_at = start;
            name_len = std::min(static_cast<size_t>(s - start), sizeof name - 1);
            value = get_hash_n(ses->myvars, name_at, name_len);
        }

        char computed[BUFFER_SIZE];
        bool builtin = false;
        if (!value && builtin_value(named(), computed, ses)) {
            value = computed;
            builtin = true;
        }
        size_t ref_len = static_cast<size_t>(s - ref);
        if (!value) {
            out.put(ref, ref_len);
            continue;
        }
        size_t value_len = strlen(value);
        if (input_len < 0) input_len = static_cast<long>(strlen(input));
        long grown = input_len + delta - static_cast<long>(ref_len) + static_cast<long>(value_len);
        if (grown > MAX_SUBST) {
            report_too_long(builtin, braced, named(), ses);
            out.put(ref, ref_len);
            continue;
        }
        delta = grown - input_len;
        out.put(value, value_len);
    }
    out.done();
}

// ---- commands ----

void set_variable(const char *name, const char *value, session *ses) {
    // A counter set at every step of a loop keeps its length or nearly: a new value
    // overwrites the old text where it fits instead of freeing it and allocating anew.
    char *old = get_hash(ses->myvars, name);
    size_t len = strlen(value);
    if (old && strlen(old) >= len)
        memmove(old, value, len + 1);
    else
        set_hash(ses->myvars, name, value);
    varnum++;
    if (ses->mesvar[MSG_VARIABLE]) zorvek_printf(ses, "#Ok. $%s is now set to {%s}.", name, value);
}

// Reads "name value" as #variable and #initvariable take it. `has_value` tells whether
// anything but white space followed the name.
static void read_name_value(const char *arg, char *name, char *value, bool &has_value,
                            session *ses) {
    arg = get_arg(arg, name, false, ses);
    has_value = *space_out(arg) != '\0';
    get_arg(arg, value, true, ses);
}

void variable_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], value[BUFFER_SIZE];
    bool has_value;
    read_name_value(arg, name, value, has_value, ses);
    if (!*name || !has_value) {
        show_hashlist(ses, ses->myvars, name,
                      "#THESE VARIABLES HAVE BEEN SET:", "#THAT VARIABLE IS NOT DEFINED.");
        return;
    }
    set_variable(name, value, ses);
}

void unvariable_command(const char *arg, session *ses) {
    bool on = ses->mesvar[MSG_VARIABLE];
    const char *p = space_out(arg);
    while (*p) {
        char name[BUFFER_SIZE];
        p = get_arg(p, name, true, ses);
        delete_hashlist(ses, ses->myvars, name, on ? "#Ok. $%s is no longer a variable." : nullptr,
                        on ? "#THAT VARIABLE (%s) IS NOT DEFINED." : nullptr);
        // A ';' can only be here when substitution put it there; the reader stops at it.
        if (*p == ';') p++;
        p = space_out(p);
    }
}

void initvariable_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], value[BUFFER_SIZE];
    bool has_value;
    read_name_value(arg, name, value, has_value, ses);
    if (!*name) {
        zorvek_eprintf(ses, "#Syntax: #initvar <var> <value>");
        return;
    }
    if (get_hash(ses->myvars, name)) return;
    set_variable(name, value, ses);
}
