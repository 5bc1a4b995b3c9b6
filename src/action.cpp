// Actions and promptactions: triggers that run commands when a line matches, the trigger
// matcher they share with substitutes and #match, the prepared patterns that let every line
// scan skip what a line cannot match, and the scan that fires them. Entries removed while a
// scan runs are only marked, and freed when the outermost scan ends.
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
static bool match_trigger(const char *line, const char *p, bool inside);
static void copy_captures(pvars_t *vars);
static unsigned pair_bit(unsigned char a, unsigned char b);
static void sample_signature(const text_signature &sig);
static unsigned commonness(unsigned char c);
static bool is_session_list(const listnode *head);
static bool is_indexed_by_bit(const prepared_pattern &p);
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

// ---- prepared patterns ----

/*
 * The line scans try every pattern of a list on every line, and most patterns never match.
 * So each list entry gets, the first time a scan meets it, a prepared form: how it must be
 * matched, and the signature bits of the literal text that any match contains. A line's
 * signature (the bytes and byte pairs it holds) is made once; a pattern whose bits are not
 * all in it cannot match, and is skipped without a search.
 *
 * The forms of a list are kept in list order, keyed by the list head. Every change of any
 * pattern list is counted (patterns_changed). After a change, a walk meets every entry and
 * checks its form against the entry's pointers and text: entries may have been added,
 * replaced, marked or freed (and their memory reused) anywhere, also while a scan runs, and
 * a form whose text differs is simply made again. Once a walk has seen the whole list with
 * no change under it, the forms are known current: the list gets an index from each
 * entry's rarest needed bit to the entries, and until the next change a scan visits only
 * the entries whose rarest bit the line has. Which bits are rare is learnt from the lines
 * seen, so the index is made again now and then while that knowledge grows.
 *
 * Only a new or changed entry, and a remade index, cost an allocation; scanning a line
 * allocates nothing.
 */

namespace {
// How far a walk looks ahead for the form of an entry after removed ones.
constexpr size_t REMOVED_LOOKAHEAD = 32;
// Lists whose heads no session holds any more are forgotten once there are this many.
constexpr size_t PRUNE_AT = 64;
constexpr unsigned SIGNATURE_BITS = 64 * std::size(text_signature{}.bits);
// One signature in this many is counted into the bit frequencies.
constexpr unsigned SAMPLE_EVERY = 8;

std::unordered_map<const listnode *, prepared_list> prepared_lists;

// The signature made last, and of which text: the stages of one line ask for the same one.
struct {
    char text[BUFFER_SIZE];
    size_t len = static_cast<size_t>(-1);
    text_signature sig;
} last_signature;

// How many of the sampled signatures had each bit.
uint32_t bit_frequency[SIGNATURE_BITS];
uint32_t sampled_signatures = 0;
unsigned signatures_made = 0;
} // namespace

uint64_t pattern_generation = 1;

static unsigned pair_bit(unsigned char a, unsigned char b) {
    return 256 + ((static_cast<unsigned>(a & 31) << 5) | (b & 31));
}

static void sample_signature(const text_signature &sig) {
    for (size_t w = 0; w < std::size(sig.bits); w++)
        for (uint64_t m = sig.bits[w]; m; m &= m - 1)
            bit_frequency[w * 64 + static_cast<size_t>(__builtin_ctzll(m))]++;
    sampled_signatures++;
}

void make_signature(const char *text, text_signature &sig) {
    size_t len = strlen(text);
    if (len == last_signature.len && !memcmp(text, last_signature.text, len)) {
        sig = last_signature.sig;
        return;
    }
    memset(sig.bits, 0, sizeof sig.bits);
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    // Bytes below 128 gather in two registers without a branch on each byte (text mixes
    // letters with spaces and digits unpredictably); the pair bits spread over 16 words.
    uint64_t low = 0, high = 0;
    auto add_byte = [&](unsigned c) {
        if (c >= 128) [[unlikely]]
            sig.bits[c >> 6] |= 1ULL << (c & 63);
        uint64_t bit = (c < 128 ? 1ULL : 0) << (c & 63);
        uint64_t below_64 = c < 64 ? ~0ULL : 0;
        low |= bit & below_64;
        high |= bit & ~below_64;
    };
    if (len) add_byte(t[0]);
    for (size_t k = 1; k < len; k++) {
        unsigned c = t[k];
        add_byte(c);
        unsigned b = ((t[k - 1] & 31U) << 5) | (c & 31); // pair_bit(t[k - 1], c) - 256
        sig.bits[4 + (b >> 6)] |= 1ULL << (b & 63);
    }
    sig.bits[0] |= low;
    sig.bits[1] |= high;
    if (++signatures_made % SAMPLE_EVERY == 0) sample_signature(sig);
    if (len < sizeof last_signature.text) {
        memcpy(last_signature.text, text, len);
        last_signature.len = len;
        last_signature.sig = sig;
    }
}

// Until lines have been seen, a guess at how common a byte is in game text: 0 rare ..
// 3 found in nearly every line.
static unsigned commonness(unsigned char c) {
    if (c == ' ' || (c && strchr("etaoinsrhl", c))) return 3;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '\'')
        return 2;
    if (c >= 'A' && c <= 'Z') return 1;
    return 0;
}

// The guessed rank goes into the bits above the signature bit until set_needed sorts.
constexpr unsigned RANK_SHIFT = 11;

void add_needed(const char *lit, size_t n, std::vector<uint16_t> &need) {
    const auto *t = reinterpret_cast<const unsigned char *>(lit);
    for (size_t i = 0; i < n; i++) {
        unsigned c = commonness(t[i]);
        // a common byte alone rules out nothing; a one-byte literal has nothing better
        if (c < 3 || n == 1)
            need.push_back(static_cast<uint16_t>((2 * c + 1) << RANK_SHIFT | t[i]));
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

const prepared_pattern &prepared_list::remake(size_t &i, listnode *node, const char *key, int tag,
                                              prepare_fn prepare) {
    if (i > items.size()) i = items.size();
    auto same = [&](size_t j) {
        const prepared_pattern &p = items[j];
        return p.node == node && p.text == key && p.tag == tag && keys[j] == key;
    };
    if (i < items.size() && same(i)) return items[i];
    indexed = false;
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
        indexed = false;
    }
    if (generation != pattern_generation) return;
    checked = generation;
    if (!indexed) build_index();
}

static bool is_session_list(const listnode *head) {
    for (const session *s = sessionlist; s; s = s->next)
        if (head == s->actions || head == s->prompts || head == s->subs || head == s->antisubs ||
            head == s->highs)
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

// ---- the index and the walk ----

static bool is_indexed_by_bit(const prepared_pattern &p) {
    return p.needed && p.kind != SUBSTITUTED_TRIGGER;
}

void prepared_list::build_index() {
    indexed = false;
    if (items.size() > MAX_INDEXED) return;
    // the rarest bits first, as far as the lines seen tell
    for (prepared_pattern &p : items)
        for (int k = 1; k < p.needed; k++) // an insertion sort: stable, and in place
            for (int j = k; j > 0 && bit_frequency[p.need[j]] < bit_frequency[p.need[j - 1]]; j--)
                std::swap(p.need[j], p.need[j - 1]);
    memset(used, 0, sizeof used);
    for (const prepared_pattern &p : items)
        if (is_indexed_by_bit(p)) used[p.need[0] >> 6] |= 1ULL << (p.need[0] & 63);
    slot.assign(SIGNATURE_BITS, 0);
    uint16_t total = 0;
    for (unsigned b = 0; b < SIGNATURE_BITS; b++)
        if (used[b >> 6] >> (b & 63) & 1) slot[b] = total++;
    // a counting sort of the items by their rarest bit keeps list order within each bit
    start.assign(total + 1U, 0);
    for (const prepared_pattern &p : items)
        if (is_indexed_by_bit(p)) start[slot[p.need[0]] + 1U]++;
    for (unsigned r = 0; r < total; r++)
        start[r + 1] += start[r];
    by_bit.assign(start[total], 0);
    fill.assign(start.begin(), start.end());
    always.clear();
    final_dollar.clear();
    for (size_t j = 0; j < items.size(); j++) {
        const prepared_pattern &p = items[j];
        auto index = static_cast<uint16_t>(j);
        if (!is_indexed_by_bit(p)) {
            always.push_back(index);
            continue;
        }
        by_bit[fill[slot[p.need[0]]]++] = index;
        if (p.kind == FINAL_DOLLAR_TRIGGER) final_dollar.push_back(index);
    }
    rebuild_at = sampled_signatures < (1U << 24) ? 2 * sampled_signatures + 64 : UINT32_MAX;
    indexed = true;
}

prepared_walk::prepared_walk(listnode *list, const text_signature &sig, session *var_session,
                             entry_fn prepared_entry)
    : plans(prepared_for(list)), head(list), entry(prepared_entry), generation(pattern_generation),
      ses(var_session) {
    bool current = plans.checked == pattern_generation;
    if (current && plans.indexed && sampled_signatures >= plans.rebuild_at) plans.build_index();
    indexed = current && plans.indexed;
    resync(sig);
}

void prepared_walk::resync(const text_signature &sig) {
    // A list that changed under the walk may have left the index behind: the walk then goes
    // on from entry to entry after the current one.
    if (indexed && (pattern_generation != generation || !plans.indexed)) indexed = false;
    if (!indexed) return;
    size_t words = (plans.items.size() + 63) / 64;
    memset(candidates, 0, words * sizeof candidates[0]);
    auto add = [&](uint16_t j) { candidates[j >> 6] |= 1ULL << (j & 63); };
    for (uint16_t j : plans.always)
        add(j);
    // with the variable, a final '$' is substituted and says nothing of the line
    if (!plans.final_dollar.empty() && ses && empty_name_var(ses))
        for (uint16_t j : plans.final_dollar)
            add(j);
    for (size_t w = 0; w < std::size(plans.used); w++) {
        for (uint64_t m = plans.used[w] & sig.bits[w]; m; m &= m - 1) {
            unsigned r = plans.slot[w * 64 + static_cast<size_t>(__builtin_ctzll(m))];
            for (uint32_t k = plans.start[r]; k < plans.start[r + 1]; k++)
                add(plans.by_bit[k]);
        }
    }
    // what the walk has passed is not tried again
    if (started) {
        size_t w = i >> 6;
        memset(candidates, 0, w * sizeof candidates[0]);
        candidates[w] &= (i & 63) == 63 ? 0 : ~0ULL << ((i & 63) + 1);
    }
}

bool prepared_walk::next(listnode *&entry_node, const prepared_pattern *&form) {
    if (indexed && (pattern_generation != generation || !plans.indexed)) indexed = false;
    if (indexed) {
        size_t words = (plans.items.size() + 63) / 64;
        for (size_t w = started ? i >> 6 : 0; w < words; w++) {
            if (!candidates[w]) continue;
            i = w * 64 + static_cast<size_t>(__builtin_ctzll(candidates[w]));
            candidates[w] &= candidates[w] - 1;
            started = true;
            const prepared_pattern &p = plans.items[i];
            node = p.node;
            entry_node = node;
            form = &p;
            return true;
        }
        return false;
    }
    if (started) {
        node = node->next;
        i++;
    } else {
        node = head->next;
        started = true;
    }
    if (!node) {
        plans.walked(i, generation);
        return false;
    }
    entry_node = node;
    form = &entry(plans, i, node);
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
                zorvek_printf(ses, kind.shown, command);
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
