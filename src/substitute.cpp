// Substitutes and gags: rewriting or hiding the parts of incoming lines that match a
// trigger pattern, #changeto and #gagthis for the line an action fired on, and
// #dosubstitutes for a text given by the user.
#include "zorvek.h"

static const char GAG[] = "-gag-";

namespace {
// Builds a rewritten line: everything past 4095 characters is dropped. The cut never splits
// a character, and once it is made nothing more goes on, so the line stays a prefix of the
// full result even where a split character left a byte or two of room.
struct line_writer {
    char *start;
    char *pos;
    bool full = false;
    explicit line_writer(char *buf) : start(buf), pos(buf) {}
    void put(const char *s, size_t n) {
        if (full) return;
        size_t room = static_cast<size_t>(MAX_TEXT - (pos - start));
        if (n > room) {
            n = utf8_cut(s, room);
            full = true;
        }
        memcpy(pos, s, n);
        pos += n;
    }
    void put(const char *s) { put(s, strlen(s)); }
    void done() { *pos = '\0'; }
};
} // namespace

static bool is_gag(const listnode *node) {
    return !strcmp(node->right, GAG);
}

// ---- definitions ----

static void list_subs(const char *pattern, bool gag, session *ses) {
    bool shown = false;
    for (listnode *node = ses->subs->next; node; node = node->next) {
        if (!match(pattern, node->left) || (gag && !is_gag(node))) continue;
        if (!shown)
            zorvek_printf(ses, "%s",
                          gag ? "#THESE GAGS HAVE BEEN DEFINED:"
                              : "#THESE SUBSTITUTES HAVE BEEN DEFINED:");
        shown = true;
        if (gag)
            zorvek_printf(nullptr, "{%s~7~}", node->left);
        else
            shownode_list(node);
    }
    if (shown || !ses->mesvar[MSG_SUBSTITUTE]) return;
    const char *what = gag ? "GAG" : "SUBSTITUTE";
    if (!strcmp(pattern, "*"))
        zorvek_printf(ses, "#NO %sS HAVE BEEN DEFINED.", what);
    else
        zorvek_printf(ses, "#THAT %s IS NOT DEFINED.", what);
}

void parse_sub(const char *arg, bool gag, session *ses) {
    char pattern[BUFFER_SIZE], replacement[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, pattern, false);
    get_arg_in_braces(arg, replacement, true);
    if (!*replacement) {
        list_subs(*pattern ? pattern : "*", gag, ses);
        return;
    }
    if (listnode *old = searchnode_list(ses->subs, pattern)) deletenode_list(ses->subs, old);
    insertnode_list(ses->subs, pattern, replacement, nullptr, ALPHA);
    subnum++;
    if (!ses->mesvar[MSG_SUBSTITUTE]) return;
    if (!strcmp(replacement, GAG))
        zorvek_printf(ses, "#Ok. {%s} is now gagged.", pattern);
    else
        zorvek_printf(ses, "#Ok. {%s} now replaces {%s}.", replacement, pattern);
}

void unsub(const char *arg, bool gag, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    bool removed = false;
    for (listnode *node = ses->subs->next, *next; node; node = next) {
        next = node->next;
        if (!match(pattern, node->left) || (gag && !is_gag(node))) continue;
        if (ses->mesvar[MSG_SUBSTITUTE])
            zorvek_printf(ses,
                          is_gag(node) ? "#Ok. {%s} is no longer gagged."
                                       : "#Ok. {%s} is no longer substituted.",
                          node->left);
        deletenode_list(ses->subs, node);
        removed = true;
    }
    if (!removed && ses->mesvar[MSG_SUBSTITUTE])
        zorvek_printf(ses, "#THAT SUBSTITUTE (%s) IS NOT DEFINED.", pattern);
}

void substitute_command(const char *arg, session *ses) {
    parse_sub(arg, false, ses);
}

void gag_command(const char *arg, session *ses) {
    if (!*space_out(arg)) {
        parse_sub("", true, ses);
        return;
    }
    char pattern[BUFFER_SIZE], text[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    str_format(text, BUFFER_SIZE, "{%s} {%s}", pattern, GAG);
    parse_sub(text, true, ses);
}

void unsubstitute_command(const char *arg, session *ses) {
    unsub(arg, false, ses);
}
void ungag_command(const char *arg, session *ses) {
    unsub(arg, true, ses);
}

// ---- applying them ----

/*
 * Each substitute works on the line as the ones before it left it. After the first match
 * the pattern is tried again on the rest of the line (with `inside` set, so '^' never
 * matches there), replacing every further occurrence left to right; a match that takes
 * no characters ends that repetition, so an empty pattern prefixes the line once.
 * A gag turns the whole line into the gag marker and ends the work.
 */
void do_all_sub(char *line, session *ses) {
    listnode *head = ses->subs;
    if (!head->next) return;
    // One capture set serves every call: no command runs in here, so calls never nest.
    static pvars_t captures;
    scoped_set sub_slots(pvars, &captures);
    bool was_aborting = aborting;
    char rebuilt[BUFFER_SIZE], replacement[BUFFER_SIZE];
    text_signature sig;
    make_signature(line, sig);
    prepared_walk walk(head, sig, ses, prepared_trigger);
    listnode *node;
    const prepared_pattern *t;
    while (walk.next(node, t)) {
        if (!check_prepared(line, *t, &sig, &captures, false, ses)) continue;
        if (is_gag(node)) {
            str_copy(line, GAG, BUFFER_SIZE);
            break;
        }
        line_writer out(rebuilt);
        out.put(line, static_cast<size_t>(match_start - line));
        prepare_actionalias(node->right, replacement, ses);
        out.put(replacement);
        for (const char *rest = match_end; *rest; rest = match_end) {
            if (!check_prepared(rest, *t, nullptr, &captures, true, ses) ||
                match_end == match_start) {
                out.put(rest);
                break;
            }
            out.put(rest, static_cast<size_t>(match_start - rest));
            prepare_actionalias(node->right, replacement, ses);
            out.put(replacement);
        }
        out.done();
        str_copy(line, rebuilt, BUFFER_SIZE);
        make_signature(line, sig);
        walk.resync(sig);
    }
    // An overlong replacement has been reported; there is no command here to abandon.
    aborting = was_aborting;
}

// ---- the line being processed ----

void changeto_command(const char *arg, session *ses) {
    if (!_) {
        zorvek_eprintf(ses, "#ERROR: #change is allowed only inside an action/promptaction");
        return;
    }
    char raw[BUFFER_SIZE], text[BUFFER_SIZE];
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, text, ses);
    str_copy(_, text, BUFFER_SIZE);
}

void gagthis_command(const char *, session *ses) {
    if (!_) {
        zorvek_eprintf(ses, "#ERROR: #gagthis is allowed only inside an action/promptaction");
        return;
    }
    str_copy(_, GAG, BUFFER_SIZE);
}

void dosubstitutes_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, name, false, ses);
    get_arg(arg, text, true, ses);
    if (!*name || !*text) {
        zorvek_eprintf(ses, "#Syntax: #dosubstitutes <var> <text>");
        return;
    }
    do_all_sub(text, ses);
    set_variable(name, text, ses);
}
