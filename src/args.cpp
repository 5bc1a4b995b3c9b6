// The argument readers every command handler uses: braces, quotes and escapes, the
// words of a command line, and the marks that keep captured text inert.
#include "zorvek.h"

#include <vector>

const char *space_out(const char *s) {
    while (isaspace(static_cast<unsigned char>(*s)))
        s++;
    return s;
}

const char *copy_unbraced(const char *s, text_writer &out, char stop, bool below,
                          bool keep_escapes) {
    // Both stops the readers use are in the set, so a run never passes the stop.
    static constexpr byte_set special("\\{};)");
    int depth = 0;
    for (;;) {
        if (special(stop)) {
            const char *run = s;
            s = next_in(s, special);
            out.put(run, static_cast<size_t>(s - run));
        }
        if (!*s || (*s == stop && (below ? depth <= 0 : depth == 0))) break;
        if (*s == '\\') {
            if (keep_escapes) out.put(*s);
            if (!*++s) break;
            out.put(*s++);
            continue;
        }
        if (*s == '{')
            depth++;
        else if (*s == '}')
            depth--;
        out.put(*s++);
    }
    out.done();
    return s;
}

// A word up to an unquoted byte of `stops`: '"' toggles quoting and is dropped, a backslash
// is dropped and the byte after it taken as it is (a backslash at the very end ends the word).
static const char *copy_word(const char *s, text_writer &out, const byte_set &stops) {
    bool quoted = false;
    while (*s && (quoted || !stops(*s))) {
        if (*s == '"') {
            quoted = !quoted;
            s++;
        } else if (*s == '\\') {
            if (!*++s) break;
            out.put(*s++);
        } else {
            out.put(*s++);
        }
    }
    out.done();
    return s;
}

const char *get_arg_in_braces(const char *s, char *arg, bool allow_spaces) {
    s = space_out(s);
    text_writer out(arg);
    if (*s == '{') {
        static constexpr byte_set braces("{}");
        const char *open = s;
        int depth = 1;
        s++;
        while (*s) {
            const char *run = s;
            s = next_in(s, braces);
            out.put(run, static_cast<size_t>(s - run));
            if (!*s) break;
            if (*s == '{')
                depth++;
            else if (--depth == 0)
                break;
            out.put(*s++);
        }
        out.done();
        if (!*s) {
            zorvek_eprintf(nullptr, "#Unmatched braces error! Bad argument is \"%s\".", open);
            return s;
        }
        return s + 1;
    }
    static constexpr byte_set word_end(" ");
    if (!allow_spaces) return copy_word(s, out, word_end);
    return copy_unbraced(s, out, ';', false, false);
}

const char *get_arg_with_spaces(const char *s, char *arg) {
    return get_arg_in_braces(s, arg, true);
}

const char *get_arg_stop_spaces(const char *s, char *arg) {
    return get_arg_in_braces(s, arg, false);
}

const char *get_arg_all(const char *s, char *arg) {
    text_writer out(arg);
    return copy_unbraced(space_out(s), out, ';', false, true);
}

const char *get_inline(const char *s, char *arg) {
    text_writer out(arg);
    return copy_unbraced(space_out(s), out, ')', true, true);
}

const char *get_command(const char *s, char *arg) {
    static constexpr byte_set command_end(" \t;");
    text_writer out(arg);
    return copy_word(s, out, command_end);
}

int yes_no(const char *text) {
    if (!*text) return -2;
    if (!strcmp(text, "0") || !strcasecmp(text, "NO") || !strcasecmp(text, "OFF") ||
        !strcasecmp(text, "FALSE"))
        return 0;
    if (!strcmp(text, "1") || !strcasecmp(text, "YES") || !strcasecmp(text, "ON") ||
        !strcasecmp(text, "TRUE"))
        return 1;
    return -1;
}

// ---- captured text (see args.h) ----

void make_inert(char *text) {
    for (char *p = text; *p; p++) {
        if (*p == '$')
            *p = INERT_DOLLAR;
        else if (*p == '%')
            *p = INERT_PERCENT;
    }
}

bool is_mark(char c) {
    return c == INERT_DOLLAR || c == INERT_PERCENT || c == ARG_OPEN || c == ARG_CLOSE;
}

bool has_marks(const char *text) {
    for (const char *p = text; *p; p++)
        if (is_mark(*p)) return true;
    return false;
}

void plain_text(char *text) {
    char *p = text;
    while (*p && !is_mark(*p))
        p++;
    char *out = p;
    for (; *p; p++) {
        if (*p == INERT_DOLLAR)
            *out++ = '$';
        else if (*p == INERT_PERCENT)
            *out++ = '%';
        else if (*p != ARG_OPEN && *p != ARG_CLOSE)
            *out++ = *p;
    }
    *out = '\0';
}

// ---- argument slots ----

namespace {
// Spare slots beyond what ordinary nesting needs go back to the allocator, so one deep
// recursion does not keep its memory for the rest of the run.
constexpr size_t MAX_SPARE_SLOTS = 16;
std::vector<std::unique_ptr<pvars_t>> spare_slots;
} // namespace

slot_frame::slot_frame() {
    if (spare_slots.empty()) {
        spare_slots.reserve(MAX_SPARE_SLOTS); // so giving back never allocates
        slots_ = std::make_unique_for_overwrite<pvars_t>();
    } else {
        slots_ = std::move(spare_slots.back());
        spare_slots.pop_back();
    }
    for (char *slot : slots_->slot)
        slot[0] = '\0';
}

slot_frame::~slot_frame() {
    if (spare_slots.size() < MAX_SPARE_SLOTS) spare_slots.push_back(std::move(slots_));
}
