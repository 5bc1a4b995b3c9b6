// Aliases, the listing and deleting of hash tables by pattern (shared with variables, key
// bindings and path directions), and the substitution of the argument slots %0..%9 and
// $0..$9 with its brace-depth and escape rules.
#include "zorvek.h"

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// ---- #alias and #unalias ----

void alias_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], body[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, name, false);
    get_arg_in_braces(arg, body, true);
    if (!*name || !*body) {
        show_hashlist(ses, ses->aliases, name,
                      "#Defined aliases:", "#No match(es) found for {%s}.");
        return;
    }
    if (char *space = strchr(name, ' ')) {
        zorvek_eprintf(ses, "#ERROR: aliases cannot contain spaces! Bad alias: {%s}", name);
        if (space == name) return;
        *space = '\0';
        zorvek_printf(ses, "#Converted offending alias to {%s}.", name);
    }
    set_hash(ses->aliases, name, body);
    if (ses->mesvar[MSG_ALIAS]) zorvek_printf(ses, "#Ok. {%s} aliases {%s}.", name, body);
    alnum++;
}

void unalias_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    bool on = ses->mesvar[MSG_ALIAS];
    delete_hashlist(ses, ses->aliases, pattern, on ? "#Ok. {%s} is no longer an alias." : nullptr,
                    on ? "#No match(es) found for {%s}" : nullptr);
}

// ---- listing and deleting by pattern ----

void show_hashlist(session *ses, hashtable *h, const char *pat, const char *msg_all,
                   const char *msg_none) {
    const char *pattern = pat;
    if (!*pat) {
        zorvek_printf(ses, "%s", msg_all);
        pattern = "*";
    }
    listnode *list = hash2list(h, pattern);
    show_list(list);
    bool none = !list->next;
    zap_list(list);
    if (*pat && none) zorvek_eprintf(ses, msg_none, pat);
}

void delete_hashlist(session *ses, hashtable *h, const char *pat, const char *msg_ok,
                     const char *msg_none) {
    if (is_literal(pat)) {
        if (delete_hash(h, pat)) {
            if (msg_ok) zorvek_printf(ses, msg_ok, pat);
        } else if (msg_none) {
            zorvek_eprintf(ses, msg_none, pat);
        }
        return;
    }
    listnode *list = hash2list(h, pat);
    if (!list->next && msg_none) zorvek_eprintf(ses, msg_none, pat);
    for (listnode *node = list->next; node; node = node->next) {
        // The list borrows the table's strings: take the key before the entry goes.
        char key[BUFFER_SIZE];
        str_copy(key, node->left, BUFFER_SIZE);
        if (msg_ok) zorvek_printf(ses, msg_ok, key);
        delete_hash(h, key);
    }
    zap_list(list);
}

// ---- argument substitution ----

static void too_long(const char *input) {
    if (!aborting) zorvek_eprintf(nullptr, "#ERROR: command+vars too long in {%s}.", input);
    aborting = true;
}

size_t defang_var(const char *text, char *output, size_t size) {
    // Openers that have a later matching '}' stay braces; the others become '('. A '}'
    // with no opener before it becomes ')', and ';' goes, so the text cannot end a
    // command or unbalance the braces around the place it is inserted.
    int opens = 0, depth = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '{') {
            opens++;
            depth++;
        } else if (*p == '}' && depth > 0) {
            depth--;
        }
    }
    int matched = opens - depth, emitted = 0;
    size_t n = 0;
    for (const char *p = text; *p && n + 1 < size; p++) {
        char c = *p;
        // The whole insertion is marked as one argument, not its pieces.
        if (c == ';' || c == ARG_OPEN || c == ARG_CLOSE) continue;
        if (c == '{') {
            c = matched > 0 ? '{' : '(';
            matched--;
            emitted++;
        } else if (c == '}') {
            if (emitted > 0)
                emitted--;
            else
                c = ')';
        }
        output[n++] = c;
    }
    if (size) output[n] = '\0';
    return n;
}

// Whether a shell could read anything in the text but the characters themselves. Text
// without such characters needs no argument marks, which keeps the marks out of the names
// and numbers that make up most of what triggers capture.
static bool needs_marking(const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))
            continue;
        if (strchr("_.,/@+-:", *p) || (*p >= 0x80 && !is_mark(static_cast<char>(*p)))) continue;
        return true;
    }
    return false;
}

/*
 * The brace-depth rule: a reference made of k '%' (or '$') and a digit is replaced only
 * where k equals the brace depth + 1. So %1 is replaced at the top level, {%%1} inside
 * one pair of braces, and {%1} is left for the pass that runs after those braces are
 * removed: a text can carry references for several levels of nesting at once.
 * At depth 0 a run of backslashes before '%' loses one backslash and protects the '%'
 * (\%1 gives %1, \\%1 gives \%1), one pass at a time. %N inserts the slot as it is, $N
 * its defanged form; substitute_args marks that form as one argument when a shell could
 * read anything in it. A replacement that would make the text longer than 4086 characters
 * is refused: the reference stays, the error is shown once and the parser drops the
 * command (aborting).
 */
static void substitute_slots(const char *input, char *output, bool mark) {
    if (!pvars) {
        str_copy(output, input, BUFFER_SIZE);
        return;
    }
    text_writer out(output);
    long length = static_cast<long>(strlen(input));
    int depth = 0;
    const char *s = input;
    while (*s) {
        if (*s == '{' || *s == '}') {
            depth += *s == '{' ? 1 : -1;
            out.put(*s++);
        } else if (*s == '\\' && depth == 0) {
            const char *run = s;
            while (*s == '\\')
                s++;
            if (*s != '%') {
                out.put(run, static_cast<size_t>(s - run));
                continue;
            }
            out.put(run, static_cast<size_t>(s - run - 1));
            out.put('%');
            if (!*++s) break;
            out.put(*s++);
        } else if (*s == '%' || *s == '$') {
            const char sign = *s;
            const char *run = s;
            while (*s == sign)
                s++;
            long k = s - run;
            in_alias = false;
            if (is_digit(*s) && k == depth + 1) {
                const char *slot = (*pvars)[*s - '0'];
                long grown = length - (k + 1) + static_cast<long>(strlen(slot));
                if (grown > MAX_SUBST) {
                    too_long(input);
                    out.put(run, static_cast<size_t>(k));
                    out.put(*s++);
                    continue;
                }
                length = grown;
                s++;
                if (sign == '%') {
                    out.put(slot, strlen(slot));
                } else {
                    char defanged[BUFFER_SIZE];
                    size_t n = defang_var(slot, defanged, sizeof defanged);
                    bool marked = mark && needs_marking(defanged);
                    if (marked) out.put(ARG_OPEN);
                    out.put(defanged, n);
                    if (marked) out.put(ARG_CLOSE);
                }
            } else {
                out.put(run, static_cast<size_t>(k));
                // After '%' the next character is taken as it is; after '$' it is read
                // normally ($hp is left for variable substitution).
                if (sign == '%' && *s) out.put(*s++);
            }
        } else {
            // Nothing in a run of other bytes can change: it is copied at once.
            static constexpr byte_set special("{}\\%$");
            const char *run = s;
            s = next_in(s, special);
            if (s == run) s++; // a backslash inside braces protects nothing here
            out.put(run, static_cast<size_t>(s - run));
        }
    }
    out.done();
}

// Whether the slot pass would do more to a text than copy it: replace a reference (or
// refuse to), or drop a backslash before a '%'. It reads the text as the pass does, to the
// byte: a '%' at another depth, or before no digit, leaves the text as it is. (Out of line:
// the scan every text gets stays small.)
[[gnu::noinline]] static bool slot_pass_changes(const char *s) {
    static constexpr byte_set special("{}\\%$");
    int depth = 0;
    while (*s) {
        if (*s == '{' || *s == '}') {
            depth += *s == '{' ? 1 : -1;
            s++;
        } else if (*s == '\\' && depth == 0) {
            while (*s == '\\')
                s++;
            if (*s == '%') return true;
        } else if (*s == '%' || *s == '$') {
            const char sign = *s;
            const char *run = s;
            while (*s == sign)
                s++;
            if (is_digit(*s) && s - run == depth + 1) return true;
            if (sign == '%' && *s) s++;
        } else {
            const char *run = s;
            s = next_in(s, special);
            if (s == run) s++;
        }
    }
    return false;
}

void substitute_vars(const char *input, char *output) {
    substitute_slots(input, output, false);
}

void substitute_args(const char *input, char *output) {
    substitute_slots(input, output, true);
}

/*
 * Whether the two passes could change a text, read without copying it. `slots`: the slot
 * pass would replace a reference or drop a backslash (asked of slot_pass_changes only for
 * a text with a '%', or with a run of k '$' before a digit at brace depth k - 1); else it
 * copies the text unchanged. `vars`: a run of k '$' at depth k - 1, a '$' before a braced
 * name (at any depth: an unmatched brace there is reported), or a "\$" at depth 0; without
 * one the variable pass copies the text unchanged (it counts every brace, as this does).
 * `signs`: the text holds a '%' or a '$' at all; `marks`: a mark of captured text. What a
 * text holds decides them all, so a text read once may keep them.
 */
script_refs find_script_refs(const char *text) {
    const char *p = text;
    static constexpr char bytes[] = {'{',          '}',           '%',      '$',       '\\',
                                     INERT_DOLLAR, INERT_PERCENT, ARG_OPEN, ARG_CLOSE, '\0'};
    static constexpr byte_set special(bytes);
    script_refs r;
    int depth = 0;
    for (; *(p = next_in(p, special)); p++) {
        switch (*p) {
        case '{': depth++; break;
        case '}': depth--; break;
        case '%': r.slots = r.signs = true; break;
        case '\\':
            if (p[1] == '$' && depth == 0) r.vars = true;
            break;
        case INERT_DOLLAR:
        case INERT_PERCENT:
        case ARG_OPEN:
        case ARG_CLOSE: r.marks = true; break;
        default: { // '$'
            r.signs = true;
            const char *run = p;
            while (p[1] == '$')
                p++;
            long k = p - run + 1;
            if (p[1] == '{') {
                r.vars = true;
            } else if (k == depth + 1) {
                r.vars = true;
                if (is_digit(p[1])) r.slots = true;
            }
        }
        }
    }
    // A '%' or a '$' before a digit may still leave the slot pass nothing to do.
    if (r.slots) r.slots = slot_pass_changes(text);
    return r;
}

/*
 * The slot pass and then the variable pass, each run only where it could change the
 * text: most command texts hold no reference, and most of the rest only variables. A
 * skipped slot pass would still have ended the alias-argument rule at its first '%' or
 * '$', so that is kept.
 */
void run_script_passes(const char *input, const script_refs &refs, char *output, session *ses) {
    const bool run_slots = pvars && refs.slots;
    if (!run_slots && pvars && refs.signs) in_alias = false;
    char scratch[BUFFER_SIZE];
    if (run_slots) {
        substitute_args(input, scratch);
        input = scratch;
    } else if (input == output) {
        str_copy(scratch, input, BUFFER_SIZE);
        input = scratch;
    }
    substitute_myvars(input, output, ses);
}

bool prepare_script_known(const char *input, const script_refs &refs, char *output, session *ses) {
    if (!script_passes_change(refs)) {
        prepare_script_view(input, refs, output, ses);
        if (output != input) str_copy(output, input, BUFFER_SIZE);
        return false;
    }
    // The variable pass reads the text as a buffer holds it, cut to MAX_TEXT characters.
    char copy[BUFFER_SIZE];
    if (!(pvars && refs.slots)) {
        str_copy(copy, input, BUFFER_SIZE);
        input = copy;
    }
    run_script_passes(input, refs, output, ses);
    return true;
}

void prepare_script(const char *input, char *output, session *ses) {
    prepare_script_known(input, find_script_refs(input), output, ses);
}

void prepare_actionalias(const char *input, char *output, session *ses) {
    prepare_script(input, output, ses);
    plain_text(output);
}
