// The pattern pre-filter (see prepared.h): signatures, prepared forms, the index and the
// walk.
#include "zorvek.h"

#include <algorithm>
#include <unordered_map>

static unsigned pair_bit(unsigned char a, unsigned char b);
static void sample_signature(const text_signature &sig);
static unsigned next_sample_gap();
static unsigned commonness(unsigned char c);
static bool is_session_list(const listnode *head);
static bool is_indexed_by_bit(const prepared_pattern &p);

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
// About one signature in this many is counted into the bit frequencies.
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

// The items that the walks still have to try, one bit per item, and one summary bit per word
// of them that may be non-zero, so that neither clearing the set nor finding the next item
// looks at the words of the many patterns a line cannot match. Walks nest (an action's
// commands scan lines too), so each depth has its own set, grown to the longest list it met
// and then kept, so that a walk allocates nothing.
struct candidate_set {
    std::vector<uint64_t> words, summary;
};
std::vector<candidate_set> candidate_sets;
size_t running_walks = 0;
// Signatures to make until the next sample. The gap varies: game text repeats in cycles, and
// the signatures of one line (its own, those of the messages its actions print) come in
// fixed numbers, so a fixed step would sample the same few kinds of line for ever.
unsigned until_sample = 1;
uint32_t sample_state = 0x9e3779b9U;
} // namespace

static unsigned next_sample_gap() {
    sample_state ^= sample_state << 13; // xorshift32
    sample_state ^= sample_state >> 17;
    sample_state ^= sample_state << 5;
    return 1 + sample_state % (2 * SAMPLE_EVERY - 1);
}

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
    if (--until_sample == 0) {
        sample_signature(sig);
        until_sample = next_sample_gap();
    }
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
        auto index = static_cast<uint32_t>(j);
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
      ses(var_session), depth(running_walks++) {
    if (candidate_sets.size() <= depth) candidate_sets.emplace_back();
    bool current = plans.checked == pattern_generation;
    if (current && plans.indexed && sampled_signatures >= plans.rebuild_at) plans.build_index();
    indexed = current && plans.indexed;
    resync(sig);
}

prepared_walk::~prepared_walk() {
    running_walks--;
}

void prepared_walk::resync(const text_signature &sig) {
    // A list that changed under the walk may have left the index behind: the walk then goes
    // on from entry to entry after the current one.
    if (indexed && (pattern_generation != generation || !plans.indexed)) indexed = false;
    if (!indexed) return;
    // with the variable, a final '$' is substituted and says nothing of the line
    bool dollar = !plans.final_dollar.empty() && ses && empty_name_var(ses);
    // Commands that left the line, the variable and every list alone (most do) leave the
    // candidates as they are: what the walk passed is already taken out.
    if (started && dollar == built_with_dollar && !memcmp(&sig, &built_from, sizeof sig)) return;
    built_from = sig;
    built_with_dollar = dollar;
    size_t words = (plans.items.size() + 63) / 64;
    candidate_set &set = candidate_sets[depth];
    if (set.words.size() < words) {
        set.words.resize(words);
        set.summary.resize((words + 63) / 64);
    }
    uint64_t *candidates = set.words.data(), *summary = set.summary.data();
    for (size_t s = 0; s < set.summary.size(); s++) {
        for (uint64_t m = summary[s]; m; m &= m - 1)
            candidates[s * 64 + static_cast<size_t>(__builtin_ctzll(m))] = 0;
        summary[s] = 0;
    }
    auto add = [&](uint32_t j) {
        candidates[j >> 6] |= 1ULL << (j & 63);
        summary[j >> 12] |= 1ULL << (j >> 6 & 63);
    };
    for (uint32_t j : plans.always)
        add(j);
    if (dollar)
        for (uint32_t j : plans.final_dollar)
            add(j);
    for (size_t w = 0; w < std::size(plans.used); w++) {
        for (uint64_t m = plans.used[w] & sig.bits[w]; m; m &= m - 1) {
            unsigned r = plans.slot[w * 64 + static_cast<size_t>(__builtin_ctzll(m))];
            for (uint32_t k = plans.start[r]; k < plans.start[r + 1]; k++)
                add(plans.by_bit[k]);
        }
    }
    // what the walk has passed is not tried again: next() starts from the current word
    if (started) candidates[i >> 6] &= (i & 63) == 63 ? 0 : ~0ULL << ((i & 63) + 1);
}

bool prepared_walk::next(listnode *&entry_node, const prepared_pattern *&form) {
    if (indexed && (pattern_generation != generation || !plans.indexed)) indexed = false;
    if (indexed) {
        candidate_set &set = candidate_sets[depth];
        uint64_t *candidates = set.words.data(), *summary = set.summary.data();
        size_t from = started ? i >> 6 : 0; // the first word that may hold what is left
        size_t summaries = (plans.items.size() + 4095) / 4096;
        for (size_t s = from >> 6; s < summaries; s++) {
            uint64_t m = summary[s];
            if (s == from >> 6) m &= ~0ULL << (from & 63);
            for (; m; m &= m - 1) {
                size_t w = s * 64 + static_cast<size_t>(__builtin_ctzll(m));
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
