// Actions and promptactions: triggers that run commands when a line matches, the trigger
// matcher they share with substitutes and #match, the prepared patterns that let every line
// scan skip what a line cannot match, and the scan that fires them. Entries removed while a
// scan runs are only marked, and freed when the outermost scan ends.
#include "zorvek.h"

#include <algorithm>
#include <memory>
#include <vector>

const char *var_ptr[10];
int var_len[10];
const char *match_start;
const char *match_end;

int inActions = 0;
int deletedActions = 0;

static bool is_marker(const char *p);
static const char *find_stretch(const char *q, const char *p, int &r);
static bool match_trigger(const char *line, const char *p, bool inside);
static void copy_captures(pvars_t *vars);
static uint8_t kind_of(const char *pattern);
static void prepare_trigger(prepared_pattern &t, const char *pattern);
static bool is_marked(const listnode *node);
static pvars_t *scan_slots(int depth);
static void check_all(const char *line, session *ses, bool prompts);

// ---- the trigger matcher ----

/*
 * A trigger pattern is literal text with capture markers %0..%9, an optional leading '^'
 * that anchors it at the start of the line and a final '$' that anchors it at the end.
 * The matcher works in place: the pattern is cut into literal stretches at its markers.
 * The first stretch is found at the leftmost position where it matches (or at the start
 * for '^'); then each marker captures the shortest text after which the next stretch
 * matches, and a marker at the very end takes the rest of the line. Nothing is copied:
 * captures are recorded as pointer and length in var_ptr/var_len.
 */

static bool is_marker(const char *p) {
    return p[0] == '%' && p[1] >= '0' && p[1] <= '9';
}

// Compares a literal stretch of the pattern with the text. Returns the number of text
// characters compared when the stretch ends (pattern end or marker) or when the text ends
// where the pattern may end there too; -1 at the first difference.
int match_a_string(const char *text, const char *pattern) {
    const char *t = text;
    const char *p = pattern;
    for (;;) {
        if (!*p || is_marker(p)) return static_cast<int>(t - text);
        if (!*t) return p[0] == '$' && !p[1] ? static_cast<int>(t - text) : -1;
        if (*t != *p) return -1;
        t++;
        p++;
    }
}

// The first position from `q` on where the stretch at `p` matches (`r`: its length); the
// end of the text itself is not tried. A stretch that starts with a literal character can
// only match where that character is, so the search jumps from one to the next.
static const char *find_stretch(const char *q, const char *p, int &r) {
    bool literal = *p && !is_marker(p);
    while (*q) {
        if (literal && !(q = strchr(q, *p))) return nullptr;
        if ((r = match_a_string(q, p)) >= 0) return q;
        q++;
    }
    return nullptr;
}

// Steps after the variable substitution: `p` is the pattern as it is matched.
static bool match_trigger(const char *line, const char *p, bool inside) {
    for (int &len : var_len)
        len = -1;
    const char *l = line;
    int r;
    if (*p == '^') {
        if (inside) return false;
        p++;
        if ((r = match_a_string(l, p)) < 0) return false;
    } else if (!(l = find_stretch(l, p, r))) {
        return false;
    }
    match_start = l;
    l += r;
    p += r;

    while (*l) {
        if (!*p) {
            match_end = l;
            return true;
        }
        // p is at a marker: match_a_string stops before the text ends only there.
        int d = p[1] - '0';
        p += 2;
        if (!*p) {
            var_ptr[d] = l;
            var_len[d] = static_cast<int>(strlen(l));
            match_end = l + var_len[d];
            return true;
        }
        const char *q = find_stretch(l, p, r);
        if (!q) return false;
        var_ptr[d] = l;
        var_len[d] = static_cast<int>(q - l);
        l = q + r;
        p += r;
    }
    if (is_marker(p)) {
        int d = p[1] - '0';
        var_ptr[d] = l;
        var_len[d] = 0;
        p += 2;
    }
    if (p[0] == '$' && !p[1]) p++;
    match_end = l;
    return !*p;
}

bool check_a_action(const char *line, const char *pattern, bool inside, session *ses) {
    // A stored pattern's $name references take the variables' values now. A too long value
    // leaves the reference in place; no command is abandoned for it.
    // A pattern defined from a fired command may hold captured text: it matches as the
    // text it stands for.
    char substituted[BUFFER_SIZE];
    const char *p = pattern;
    if (strchr(pattern, '$')) {
        bool was_aborting = aborting;
        substitute_myvars(pattern, substituted, ses);
        aborting = was_aborting;
        plain_text(substituted);
        p = substituted;
    } else if (has_marks(pattern)) {
        str_copy(substituted, pattern, BUFFER_SIZE);
        plain_text(substituted);
        p = substituted;
    }
    return match_trigger(line, p, inside);
}

// What a trigger captured is outside text: it goes into the slots inert (alias.h).
static void copy_captures(pvars_t *vars) {
    for (int i = 0; i < 10; i++) {
        if (var_len[i] < 0) {
            (*vars)[i][0] = '\0';
        } else {
            str_copy_n((*vars)[i], var_ptr[i], static_cast<size_t>(var_len[i]), BUFFER_SIZE);
            make_inert((*vars)[i]);
        }
    }
}

bool check_one_action(const char *line, const char *pattern, pvars_t *vars, bool inside,
                      session *ses) {
    if (!check_a_action(line, pattern, inside, ses)) return false;
    copy_captures(vars);
    return true;
}

// ---- prepared trigger patterns ----

static uint8_t kind_of(const char *pattern) {
    if (has_marks(pattern)) return SUBSTITUTED_TRIGGER;
    const char *dollar = strchr(pattern, '$');
    if (!dollar) return PLAIN_TRIGGER;
    if (dollar[1]) return SUBSTITUTED_TRIGGER;
    // Substitution leaves a lone final '$' alone inside braces; at depth 0 "\$" loses its
    // backslash, and a bare "$" names the variable with the empty name.
    int depth = 0;
    for (const char *q = pattern; q < dollar; q++)
        depth += *q == '{' ? 1 : *q == '}' ? -1 : 0;
    if (depth) return PLAIN_TRIGGER;
    if (dollar > pattern && dollar[-1] == '\\') return SUBSTITUTED_TRIGGER;
    return FINAL_DOLLAR_TRIGGER;
}

// Every literal stretch of a pattern that is matched as it is occurs in a matching line,
// all but a final '$', which may stand for the end of the line.
static void prepare_trigger(prepared_pattern &t, const char *pattern) {
    t.marked = !strcmp(pattern, DELETED_ACTION_MARKER);
    t.kind = kind_of(pattern);
    if (t.kind == SUBSTITUTED_TRIGGER) return;
    std::vector<uint16_t> need;
    const char *p = pattern + (*pattern == '^');
    const char *end = p + strlen(p);
    if (end > p && end[-1] == '$') end--;
    const char *stretch = p;
    for (const char *q = p; q < end;) {
        if (!is_marker(q)) {
            q++;
            continue;
        }
        add_needed(stretch, static_cast<size_t>(q - stretch), need);
        q += 2;
        stretch = q;
    }
    add_needed(stretch, static_cast<size_t>(end - stretch), need);
    set_needed(t, need);
}

const prepared_pattern &prepared_trigger(prepared_list &list, size_t &i, listnode *node) {
    return list.at(i, node, node->left, TRIGGER_TAG, prepare_trigger);
}

bool check_prepared_fully(const char *line, const prepared_pattern &t, const text_signature *sig,
                          pvars_t *vars, bool inside, session *ses) {
    bool matched;
    if (t.kind == SUBSTITUTED_TRIGGER || (t.kind == FINAL_DOLLAR_TRIGGER && empty_name_var(ses)))
        matched = check_a_action(line, t.text, inside, ses);
    else if (t.kind == FINAL_DOLLAR_TRIGGER && sig && !has_needed(*sig, t))
        return false;
    else
        matched = match_trigger(line, t.text, inside);
    if (matched && vars) copy_captures(vars);
    return matched;
}

bool empty_name_var(session *ses) {
    return get_hash(ses->myvars, "") != nullptr;
}

// ---- the two lists ----

namespace {
// What differs between #action and #promptaction.
struct action_kind {
    listnode *session::*list;
    const char *header;
    const char *not_defined;
    const char *unsyntax;
    const char *removed;
    const char *shown; // what the message of a fired entry puts before its commands

    const char *logged;
    bool counts;
};

const action_kind ACTIONS = {&session::actions,
                             "#Defined actions:",
                             "#That action (%s) is not defined.",
                             "#Syntax: #unaction <pattern>",
                             "#Ok. {%s} is no longer an action.",
                             "[ACTION: ",
                             "ACTION: {%s}->{%s}",
                             true};
const action_kind PROMPTS = {&session::prompts,
                             "#Defined prompts:",
                             "#That promptaction (%s) is not defined.",
                             "#Syntax: #unpromptaction <pattern>",
                             "#Ok. {%s} is no longer a promptaction.",
                             "[PROMPT-ACTION: ",
                             "PROMPTACTION: {%s}->{%s}",
                             false};

// Lists replaced as a whole while a scan may still walk them, freed when it ends. A scan
// that never ends (an action ran #end, which exits) leaves them to free_retired_at_exit.
std::vector<listnode *> retired_lists;

void free_retired_at_exit() {
    for (listnode *list : retired_lists)
        kill_list(list);
    retired_lists.clear();
}
} // namespace

static bool is_marked(const listnode *node) {
    return !strcmp(node->left, DELETED_ACTION_MARKER);
}

void kill_action(listnode *head, listnode *node) {
    if (!inActions) {
        deletenode_list(head, node);
        return;
    }
    if (is_marked(node)) return;
    rewrite_node(node, DELETED_ACTION_MARKER, nullptr, nullptr);
    deletedActions++;
}

static void purge_marked(listnode *list) {
    if (list) deletenodes_list(list, is_marked);
}

void zap_actions(session *ses) {
    purge_marked(ses->actions);
    purge_marked(ses->prompts);
    deletedActions = 0;
}

void release_action_list(listnode *list) {
    if (!inActions) {
        kill_list(list);
        return;
    }
    static const bool registered = atexit(free_retired_at_exit) == 0;
    (void)registered;
    retired_lists.push_back(list);
}

static void list_matching(const action_kind &kind, const char *pattern, session *ses) {
    bool shown = false;
    for (listnode *node = (ses->*kind.list)->next; node; node = node->next) {
        if (is_marked(node) || !match(pattern, node->left)) continue;
        shownode_list_action(node);
        shown = true;
    }
    if (!shown && ses->mesvar[MSG_ACTION]) zorvek_printf(ses, kind.not_defined, pattern);
}

static void define_action(const action_kind &kind, const char *arg, session *ses) {
    char pattern[BUFFER_SIZE], commands[BUFFER_SIZE], priority[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, pattern, false);
    arg = get_arg_in_braces(arg, commands, true);
    get_arg_in_braces(arg, priority, true);
    if (!*priority) str_copy(priority, "5", BUFFER_SIZE);

    listnode *list = ses->*kind.list;
    if (!*pattern) {
        zorvek_printf(ses, "%s", kind.header);
        show_list_action(list);
        return;
    }
    if (!*commands) {
        list_matching(kind, pattern, ses);
        return;
    }
    // A redefinition at the same priority keeps its place in the list, so it is updated
    // in place: an action that redefines itself while it fires is then not met again
    // further down by the running scan, which would fire it for ever.
    listnode *old = searchnode_list(list, pattern);
    if (old && !prioritycmp(old->pr, priority)) {
        rewrite_node(old, nullptr, commands, priority);
    } else {
        if (old) kill_action(list, old);
        insertnode_list(list, pattern, commands, priority, PRIORITY);
    }
    if (ses->mesvar[MSG_ACTION])
        zorvek_printf(ses, "#Ok. {%s} now triggers {%s} @ {%s}", pattern, commands, priority);
    if (kind.counts) acnum++;
}

static void remove_actions(const action_kind &kind, const char *arg, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    if (!*pattern) {
        zorvek_eprintf(ses, "%s", kind.unsyntax);
        return;
    }
    listnode *list = ses->*kind.list;
    bool found = false;
    for (listnode *node = list->next, *next; node; node = next) {
        next = node->next;
        if (is_marked(node) || !match(pattern, node->left)) continue;
        found = true;
        if (ses->mesvar[MSG_ACTION]) zorvek_printf(ses, kind.removed, node->left);
        kill_action(list, node);
    }
    if (!found && ses->mesvar[MSG_ACTION])
        zorvek_printf(ses, "#No match(es) found for {%s}", pattern);
}

void action_command(const char *arg, session *ses) {
    define_action(ACTIONS, arg, ses);
}
void promptaction_command(const char *arg, session *ses) {
    define_action(PROMPTS, arg, ses);
}
void unaction_command(const char *arg, session *ses) {
    remove_actions(ACTIONS, arg, ses);
}
void unpromptaction_command(const char *arg, session *ses) {
    remove_actions(PROMPTS, arg, ses);
}

// ---- the scan ----

// The message of a fired entry, as zorvek_printf would format it, without a format: it is
// shown for every line that fires an entry. A text too long for a message is cut in the same
// place, as the buffer holds the whole of it.
static void show_fired(const action_kind &kind, const char *commands, session *ses) {
    char message[BUFFER_SIZE + 32];
    text_writer out(message, sizeof message - 1);
    out.put(kind.shown);
    out.put(commands);
    out.put("]");
    out.done();
    show_message(message, ses);
}

// One capture set per scan depth, made the first time that depth is reached, so a scan
// allocates nothing per line.
static pvars_t *scan_slots(int depth) {
    static std::vector<std::unique_ptr<pvars_t>> pool;
    while (static_cast<int>(pool.size()) < depth)
        pool.push_back(std::make_unique<pvars_t>());
    return pool[static_cast<size_t>(depth - 1)].get();
}

/*
 * Fires every matching entry in list order. A fired command may define, remove or list
 * entries, run another scan, clear all tables or close the session, so:
 * - a node's successor is read only after its commands ran, and removed nodes stay in
 *   place, marked, until the outermost scan ends (then every session is purged);
 * - a list replaced as a whole (kill_all) is kept alive until then, and the scan stops
 *   when its session's list is no longer the one it walks, or the session is gone;
 * - the command text is copied before it runs, since it may redefine its own action.
 * Only a scan entered at the top level (no command line being parsed) resets the
 * parser's depth counter after each command; a nested scan leaves it to its caller, so
 * actions that trigger each other stop at the nesting limit.
 */
static void check_all(const char *line, session *ses, bool prompts) {
    const action_kind &kind = prompts ? PROMPTS : ACTIONS;
    listnode *head = ses->*kind.list;
    int entry_recursion = recursion;
    pvars_t *captures = scan_slots(++inActions);
    char command[BUFFER_SIZE];

    // Nothing to prepare for an empty list.
    if (head->next) {
        text_signature sig;
        make_signature(line, sig);
        prepared_walk walk(head, sig, ses, prepared_trigger);
        listnode *node;
        const prepared_pattern *t;
        while (walk.next(node, t)) {
            if (t->marked || !check_prepared(line, *t, &sig, captures, false, ses)) continue;
            scoped_set fired_slots(pvars, captures);
            if (ses->mesvar[MSG_ACTION] && ses == activesession) {
                bool was_aborting = aborting;
                prepare_actionalias(node->right, command, ses);
                aborting = was_aborting;
                show_fired(kind, command, ses);
            }
            debuglog(ses, kind.logged, line, node->right);
            str_copy(command, node->right, BUFFER_SIZE);
            parse_input(command, true, ses);
            if (entry_recursion == 0) recursion = 0;
            if (!session_alive(ses) || ses->*kind.list != head) break;
            // the commands may have rewritten the line (#changeto) or set variables
            make_signature(line, sig);
            walk.resync(sig);
        }
    }

    if (--inActions == 0) {
        if (deletedActions) {
            for (session *s = sessionlist; s; s = s->next)
                zap_actions(s);
            deletedActions = 0;
        }
        for (listnode *list : retired_lists)
            kill_list(list);
        retired_lists.clear();
    }
}

void check_all_actions(const char *line, session *ses) {
    check_all(line, ses, false);
}
void check_all_promptactions(const char *line, session *ses) {
    check_all(line, ses, true);
}

void doactions_command(const char *arg, session *ses) {
    char line[BUFFER_SIZE];
    get_arg(arg, line, true, ses);
    check_all_actions(line, ses);
}

void dopromptactions_command(const char *arg, session *ses) {
    char line[BUFFER_SIZE];
    get_arg(arg, line, true, ses);
    check_all_promptactions(line, ses);
}

// ---- #match ----

void run_else_chain(const char *rest, bool matched, const char *what, session *ses) {
    char word[BUFFER_SIZE];
    rest = get_arg_in_braces(rest, word, false);
    if (*word == zorvek_char) {
        if (is_abrev(word + 1, "else")) {
            char commands[BUFFER_SIZE];
            get_arg_in_braces(rest, commands, true);
            if (!matched) parse_input(commands, true, ses);
            return;
        }
        if (is_abrev(word + 1, "elif")) {
            if (!matched) if_command(rest, ses);
            return;
        }
    }
    if (*word) zorvek_eprintf(ses, "#ERROR: cruft after #%s: {%s}", what, word);
}

void match_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE], raw[BUFFER_SIZE], line[BUFFER_SIZE], commands[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, pattern, false);
    arg = get_arg_in_braces(arg, raw, false);
    prepare_actionalias(raw, line, ses);
    arg = get_arg_in_braces(arg, commands, false);
    if (!*pattern || !*commands) {
        zorvek_eprintf(ses,
                       "#ERROR: valid syntax is: #match <pattern> <line> <command> [#else ...]");
        return;
    }
    // Heap, not stack: #match may nest as deep as the parser allows.
    auto captures = std::make_unique<pvars_t>();
    bool matched = check_one_action(line, pattern, captures.get(), false, ses);
    if (matched) {
        scoped_set match_slots(pvars, captures.get());
        parse_input(commands, true, ses);
    }
    run_else_chain(arg, matched, "match", ses);
}

int match_inline(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE], line[BUFFER_SIZE];
    arg = get_arg(arg, pattern, false, ses);
    get_arg(arg, line, true, ses);
    if (!*pattern) {
        zorvek_eprintf(ses, "#ERROR: valid syntax is: (#match <pattern> <line>)");
        return 0;
    }
    return check_a_action(line, pattern, false, ses) ? 1 : 0;
}
