// Actions and promptactions: triggers that run commands when a line matches, the trigger
// matcher they share with substitutes and #match, and the scan that fires them. Entries
// removed while a scan runs are only marked, and freed when the outermost scan ends.
#include "zorvek.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

const char *var_ptr[10];
int var_len[10];
const char *match_start;
const char *match_end;

int inActions = 0;
int deletedActions = 0;

static bool is_marker(const char *p);
static const char *find_stretch(const char *q, const char *p, int &r);
static bool is_marked(const listnode *node);
static bool session_alive(const session *ses);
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

bool captures_dirty = true;

void forget_captures() {
    for (int &len : var_len)
        len = -1;
    captures_dirty = false;
}

// Steps after the variable substitution: `p` is the pattern as it is matched.
static bool match_trigger(const char *line, const char *p, bool inside) {
    for (int &len : var_len)
        len = -1;
    captures_dirty = true;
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
    char substituted[BUFFER_SIZE];
    const char *p = pattern;
    if (strchr(pattern, '$')) {
        bool was_aborting = aborting;
        substitute_myvars(pattern, substituted, ses);
        aborting = was_aborting;
        p = substituted;
    }
    return match_trigger(line, p, inside);
}

static void copy_captures(pvars_t *vars) {
    for (int i = 0; i < 10; i++) {
        if (var_len[i] < 0)
            (*vars)[i][0] = '\0';
        else
            str_copy_n((*vars)[i], var_ptr[i], static_cast<size_t>(var_len[i]), BUFFER_SIZE);
    }
}

bool check_one_action(const char *line, const char *pattern, pvars_t *vars, bool inside,
                      session *ses) {
    if (!check_a_action(line, pattern, inside, ses)) return false;
    copy_captures(vars);
    return true;
}

// ---- prepared patterns ----

/*
 * The line scans run every pattern of a list against every line, and most patterns never
 * match. So each list entry gets, the first time a scan meets it, a prepared form: how it
 * must be matched and the signature bits of the literal text that any match contains.
 * A line's signature (the bytes and byte pairs it holds) is made once per scan; a pattern
 * whose bits are not all in it cannot match and is skipped without a search.
 *
 * The prepared forms of a list are kept in list order, keyed by the list head, and each is
 * checked against its entry's text whenever the scan meets it: entries may be added,
 * replaced, marked or freed (and their memory reused) anywhere, by any command, also while
 * a scan runs, and a form whose text differs is simply made again. Only a new or changed
 * entry costs an allocation; a walk over an unchanged list allocates nothing.
 */

namespace {
constexpr int TRIGGER_TAG = 1;
// How far a walk looks ahead for the form of an entry after removed ones.
constexpr size_t REMOVED_LOOKAHEAD = 32;
// Lists whose heads no session holds any more are forgotten once there are this many.
constexpr size_t PRUNE_AT = 64;

std::unordered_map<const listnode *, prepared_list> prepared_lists;

// The signature made last, and of which text: the stages of one line ask for the same one.
struct {
    char text[BUFFER_SIZE];
    size_t len = static_cast<size_t>(-1);
    text_signature sig;
} last_signature;
} // namespace

static unsigned pair_bit(unsigned char a, unsigned char b) {
    return 256 + ((static_cast<unsigned>(a & 31) << 5) | (b & 31));
}

void make_signature(const char *text, text_signature &sig) {
    size_t len = strlen(text);
    if (len == last_signature.len && !memcmp(text, last_signature.text, len)) {
        sig = last_signature.sig;
        return;
    }
    memset(sig.bits, 0, sizeof sig.bits);
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    if (len) {
        // bytes below 128 gather in two registers; the pair bits spread over 16 words
        uint64_t low = 0, high = 0;
        unsigned prev = 0;
        for (size_t k = 0; k < len; k++) {
            unsigned c = t[k];
            if (c < 64)
                low |= 1ULL << c;
            else if (c < 128)
                high |= 1ULL << (c & 63);
            else
                sig.bits[c >> 6] |= 1ULL << (c & 63);
            if (k) {
                unsigned b = pair_bit(static_cast<unsigned char>(prev), static_cast<unsigned char>(c));
                sig.bits[b >> 6] |= 1ULL << (b & 63);
            }
            prev = c;
        }
        sig.bits[0] |= low;
        sig.bits[1] |= high;
    }
    if (len < sizeof last_signature.text) {
        memcpy(last_signature.text, text, len);
        last_signature.len = len;
        last_signature.sig = sig;
    }
}

// How common a byte is in game text: 0 rare, 1 usual, 2 found in nearly every line.
static unsigned commonness(unsigned char c) {
    if (c == ' ' || (c && strchr("etaoinsrhl", c))) return 2;
    if ((c >= 'a' && c <= 'z') || c == '.' || c == ',' || c == '\'') return 1;
    return 0;
}

// The rank goes into the bits above the signature bit until set_needed sorts by it.
constexpr unsigned RANK_SHIFT = 11;

void add_needed(const char *lit, size_t n, std::vector<uint16_t> &need) {
    const auto *t = reinterpret_cast<const unsigned char *>(lit);
    for (size_t i = 0; i < n; i++) {
        unsigned c = commonness(t[i]);
        // a common byte alone rules out nothing; a one-byte literal has nothing better
        if (c < 2 || n == 1) need.push_back(static_cast<uint16_t>((2 * c) << RANK_SHIFT | t[i]));
        if (i)
            need.push_back(static_cast<uint16_t>((c + commonness(t[i - 1])) << RANK_SHIFT |
                                                 pair_bit(t[i - 1], t[i])));
    }
}

void set_needed(prepared_pattern &p, std::vector<uint16_t> &need) {
    std::sort(need.begin(), need.end());
    p.needed = 0;
    for (uint16_t v : need) {
        auto bit = static_cast<uint16_t>(v & ((1U << RANK_SHIFT) - 1));
        if (std::find(p.need, p.need + p.needed, bit) != p.need + p.needed) continue;
        p.need[p.needed++] = bit;
        if (p.needed == MAX_NEEDED) break;
    }
}

uint64_t pattern_generation = 1;

const prepared_pattern &prepared_list::remake(size_t &i, const listnode *node, const char *key,
                                              int tag, prepare_fn prepare) {
    if (i > items.size()) i = items.size();
    auto same = [&](size_t j) {
        const prepared_pattern &p = items[j];
        return p.node == node && p.text == key && p.tag == tag && keys[j] == key;
    };
    if (i < items.size() && same(i)) return items[i];
    size_t limit = std::min(items.size(), i + 1 + REMOVED_LOOKAHEAD);
    for (size_t j = i + 1; j < limit; j++) {
        if (!same(j)) continue;
        items.erase(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(j));
        keys.erase(keys.begin() + static_cast<long>(i), keys.begin() + static_cast<long>(j));
        return items[i];
    }
    prepared_pattern &p = *items.emplace(items.begin() + static_cast<long>(i));
    keys.emplace(keys.begin() + static_cast<long>(i), key);
    p.node = node;
    p.text = key;
    p.tag = static_cast<uint8_t>(tag);
    prepare(p, key);
    return p;
}

void prepared_list::walked(size_t n, uint64_t generation) {
    if (items.size() > n) {
        items.erase(items.begin() + static_cast<long>(n), items.end());
        keys.erase(keys.begin() + static_cast<long>(n), keys.end());
    }
    if (generation == pattern_generation) checked = generation;
}

static bool is_session_list(const listnode *head) {
    for (const session *s = sessionlist; s; s = s->next)
        if (head == s->actions || head == s->prompts || head == s->subs ||
            head == s->antisubs || head == s->highs)
            return true;
    return false;
}

prepared_list &prepared_for(const listnode *head) {
    auto it = prepared_lists.find(head);
    if (it != prepared_lists.end()) return it->second;
    // Forgetting lists only while no scan runs keeps every list a scan holds alive.
    if (!inActions && prepared_lists.size() >= PRUNE_AT)
        std::erase_if(prepared_lists, [](const auto &e) { return !is_session_list(e.first); });
    return prepared_lists[head];
}

static uint8_t kind_of(const char *pattern) {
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

const prepared_pattern &prepared_trigger(prepared_list &list, size_t &i, const listnode *node) {
    return list.at(i, node, node->left, TRIGGER_TAG, prepare_trigger);
}

bool check_prepared_fully(const char *line, const prepared_pattern &t, pvars_t *vars,
                          bool inside, session *ses) {
    bool matched;
    if (t.kind == SUBSTITUTED_TRIGGER ||
        (t.kind == FINAL_DOLLAR_TRIGGER && get_hash(ses->myvars, "")))
        matched = check_a_action(line, t.text, inside, ses);
    else
        matched = match_trigger(line, t.text, inside);
    if (matched && vars) copy_captures(vars);
    return matched;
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
    const char *shown;
    const char *logged;
    bool counts;
};

const action_kind ACTIONS = {&session::actions,
                             "#Defined actions:",
                             "#That action (%s) is not defined.",
                             "#Syntax: #unaction <pattern>",
                             "#Ok. {%s} is no longer an action.",
                             "[ACTION: %s]",
                             "ACTION: {%s}->{%s}",
                             true};
const action_kind PROMPTS = {&session::prompts,
                             "#Defined prompts:",
                             "#That promptaction (%s) is not defined.",
                             "#Syntax: #unpromptaction <pattern>",
                             "#Ok. {%s} is no longer a promptaction.",
                             "[PROMPT-ACTION: %s]",
                             "PROMPTACTION: {%s}->{%s}",
                             false};

// Lists replaced as a whole while a scan may still walk them, freed when it ends.
std::vector<listnode *> retired_lists;
} // namespace

static bool is_marked(const listnode *node) {
    return !strcmp(node->left, DELETED_ACTION_MARKER);
}

void kill_action(listnode *head, listnode *node) {
    patterns_changed();
    if (!inActions) {
        deletenode_list(head, node);
        return;
    }
    if (is_marked(node)) return;
    replace_str(node->left, DELETED_ACTION_MARKER);
    deletedActions++;
}

static void purge_marked(listnode *list) {
    if (!list) return;
    listnode *prev = list;
    while (listnode *node = prev->next) {
        if (is_marked(node)) {
            deletenode_list(prev, node); // unlinks the successor of prev
            patterns_changed();
        } else
            prev = node;
    }
}

void zap_actions(session *ses) {
    purge_marked(ses->actions);
    purge_marked(ses->prompts);
    deletedActions = 0;
}

void release_action_list(listnode *list) {
    // kill_all comes here first, before it frees the other lists of the session too
    patterns_changed();
    if (!inActions)
        kill_list(list);
    else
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
    patterns_changed();
    if (old && !prioritycmp(old->pr, priority)) {
        replace_str(old->right, commands);
        replace_str(old->pr, priority);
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

static bool session_alive(const session *ses) {
    for (const session *s = sessionlist; s; s = s->next)
        if (s == ses) return true;
    return false;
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
    prepared_list *plans = head->next ? &prepared_for(head) : nullptr;
    uint64_t generation = pattern_generation;
    text_signature sig;
    if (plans) make_signature(line, sig);
    size_t i = 0;
    listnode *node = head->next;
    for (; node; node = node->next, i++) {
        const prepared_pattern &t = prepared_trigger(*plans, i, node);
        if (t.marked || !check_prepared(line, t, &sig, captures, false, ses)) continue;
        pvars_t *saved = pvars;
        pvars = captures;
        if (ses->mesvar[MSG_ACTION] && ses == activesession) {
            bool was_aborting = aborting;
            prepare_actionalias(node->right, command, ses);
            aborting = was_aborting;
            zorvek_printf(ses, kind.shown, command);
        }
        debuglog(ses, kind.logged, line, node->right);
        str_copy(command, node->right, BUFFER_SIZE);
        parse_input(command, true, ses);
        if (entry_recursion == 0) recursion = 0;
        pvars = saved;
        if (!session_alive(ses) || ses->*kind.list != head) break;
        // the commands may have rewritten the line (#changeto)
        make_signature(line, sig);
    }
    if (plans && !node) plans->walked(i, generation);

    if (--inActions == 0) {
        if (deletedActions) {
            for (session *s = sessionlist; s; s = s->next)
                zap_actions(s);
            deletedActions = 0;
        }
        if (!retired_lists.empty()) patterns_changed();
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
        pvars_t *saved = pvars;
        pvars = captures.get();
        parse_input(commands, true, ses);
        pvars = saved;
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
