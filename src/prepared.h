// The pattern pre-filter that the line scans of actions, substitutes, antisubstitutes and
// highlights share: a signature of each line, a prepared form of each list entry, an index
// from signature bits to entries, and the walk that yields the entries a line may match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which bytes and (hashed) byte pairs a text holds: a literal can only occur in the text
// if all of its bits are set, so most patterns are ruled out by a few bit tests.
struct text_signature {
    uint64_t bits[4 + 16]; // 256 byte bits, then 1024 pair bits
};
void make_signature(const char *text, text_signature &sig);

// Which preparation made a prepared pattern: a trigger pattern, a highlight's fastener, or
// a highlight pattern without one.
enum prepared_tag : uint8_t { TRIGGER_TAG = 1, FASTENER_TAG, PATTERN_TAG };

// The signature bits a prepared pattern keeps: enough to rule out almost any line.
constexpr int MAX_NEEDED = 20;

// What a scan reads of each list entry, made when the entry is first met: one cache line.
struct prepared_pattern {
    listnode *node = nullptr;       // the entry
    const char *text = nullptr;     // the entry's text it was made from
    uint16_t need[MAX_NEEDED] = {}; // signature bits that every matching text has
    uint8_t needed = 0;             // how many of them
    uint8_t tag = 0;                // which preparation made it
    uint8_t kind = 0;               // how the pattern is matched (set by the preparation)
    bool marked = false;            // the text is a deleted action's marker
};

inline bool has_needed(const text_signature &sig, const prepared_pattern &p) {
    for (int k = 0; k < p.needed; k++) {
        unsigned b = p.need[k];
        if (!(sig.bits[b >> 6] >> (b & 63) & 1)) return false;
    }
    return true;
}

// The prepared patterns of one list, in list order.
struct prepared_list {
    using prepare_fn = void (*)(prepared_pattern &, const char *);
    std::vector<prepared_pattern> items;
    std::vector<std::string> keys; // copies of the texts, to tell a changed entry
    uint64_t checked = 0; // pattern_generation when every item last matched its entry's text

    // The index of the items, valid while `indexed`: for each signature bit, the items whose
    // rarest needed bit it is (need[0]: in by_bit, from start[slot[bit]] on); the items to
    // try on every line; and those that a variable with the empty name makes try always.
    bool indexed = false;
    uint64_t used[4 + 16] = {}; // the bits that are some item's rarest
    std::vector<uint16_t> slot; // for each of those, its rank among them
    std::vector<uint32_t> start, fill;
    std::vector<uint32_t> by_bit, always, final_dollar;
    uint32_t rebuild_at = 0; // made again once this many signatures have been sampled

    // The prepared form of `node` (whose text is `key`) met at position `i` of a walk.
    const prepared_pattern &at(size_t &i, listnode *node, const char *key, int tag,
                               prepare_fn prepare) {
        if (i < items.size()) {
            const prepared_pattern &p = items[i];
            if (p.node == node && p.text == key && p.tag == tag && checked == pattern_generation)
                return p;
        }
        return remake(i, node, key, tag, prepare);
    }
    // The same after a change: finds or makes the form; `i` is pulled back if the list
    // shrank under the walk.
    const prepared_pattern &remake(size_t &i, listnode *node, const char *key, int tag,
                                   prepare_fn prepare);
    // A walk of `n` entries reached the list's end: what lies behind is dropped, and when no
    // list changed since the walk began (`generation` then), the items are known current.
    void walked(size_t n, uint64_t generation);
    void build_index();
};
// The prepared patterns of the list with this head.
prepared_list &prepared_for(const listnode *head);
// Adds to `need` the signature bits that the n bytes at `lit` set.
void add_needed(const char *lit, size_t n, std::vector<uint16_t> &need);
// Keeps the rarest of the collected bits in the prepared pattern.
void set_needed(prepared_pattern &p, std::vector<uint16_t> &need);

// One pass over a list in list order for a line: yields every entry that may match it.
// While no list has changed since the list was last walked in full, only the entries whose
// rarest needed bit the line's signature has are visited, straight from the index; before
// that, or as soon as a list changes under the walk, it goes from entry to entry.
struct prepared_walk {
    using entry_fn = const prepared_pattern &(*)(prepared_list &, size_t &, listnode *);
    prepared_list &plans;
    listnode *head;
    entry_fn entry;
    uint64_t generation; // pattern_generation when the walk began
    session *ses;        // whose variables a final '$' may name (null: no trigger patterns)
    bool indexed;
    bool started = false;
    size_t i = 0;             // position of the current entry
    listnode *node = nullptr; // the current entry
    size_t depth;             // how many walks were running when this one began
    // what the candidates were chosen by: the line's signature and whether a variable with
    // the empty name existed
    text_signature built_from;
    bool built_with_dollar = false;

    prepared_walk(listnode *list, const text_signature &sig, session *var_session,
                  entry_fn prepared_entry);
    ~prepared_walk();
    prepared_walk(const prepared_walk &) = delete;
    prepared_walk &operator=(const prepared_walk &) = delete;
    // The next entry to try and its prepared form (valid until a command runs), or false at
    // the end of the list.
    bool next(listnode *&entry_node, const prepared_pattern *&form);
    // After commands ran: the line may have changed, and the variables.
    void resync(const text_signature &sig);
};
