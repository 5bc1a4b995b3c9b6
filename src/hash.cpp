// Open-addressing string hash tables: aliases, variables, path directions, key bindings and
// the parser's two command tables. Lookups allocate nothing; the slot array is rebuilt only
// when the fill rule asks for it.
#include "zorvek.h"

#include <cstdint>

// Slots of a new table, and of a copy of a small one.
static constexpr int INITIAL_SLOTS = 8;
// Number of partial runs of the list merge sort: run k holds 2^k nodes, more than any table.
static constexpr int SORT_RUNS = 32;

static uint32_t hash_step(uint32_t h, char c);
static uint32_t hash_end(uint32_t h);
static uint32_t hash_key(const char *key);
static int home_slot(const hashtable *h, const char *key);
static int prev_slot(const hashtable *h, int i);
static bool is_live(const hashentry &e);
static hashentry *alloc_slots(int size);
static bool same_key(const char *stored, const char *key, size_t len);
static int find_slot_at(const hashtable *h, uint32_t hash, const char *key, size_t len);
static int find_slot(const hashtable *h, const char *key);
static void rebuild(hashtable *h, int size);
static hashentry *claim_slot(hashtable *h, const char *key, bool *fresh);
static listnode *alloc_node();
static listnode *merge_runs(listnode *a, listnode *b);

// Never handed out by malloc and never used as text: it only marks a slot whose entry was
// deleted, so that searches walk on past it.
static char deleted_slot_tag;
char *const DELETED_HASHENTRY = &deleted_slot_tag;

/*
 * Layout: `tab` holds `size` slots. A key lives on the probe path that starts at its home slot
 * (one-at-a-time hash modulo size) and walks downward, wrapping from slot 0 to size-1. A search
 * ends at the first empty slot, so a deleted entry leaves a marker behind rather than an empty
 * slot, which would cut the path of keys placed beyond it. `nent` counts live entries plus
 * markers, `nval` live entries only.
 *
 * Rebuilds: before an insertion, a table more than 4/5 full (markers included) is rebuilt with
 * 3 slots per live entry; after a deletion, a table less than 1/5 live is halved. A rebuild moves
 * the entries (no string is copied) and drops every marker. The fill rule keeps an empty slot
 * whenever something is inserted, but a very small table can still end up with every slot in
 * use, so every search also stops after visiting each slot once.
 */

static uint32_t hash_step(uint32_t h, char c) {
    // Bytes count as signed values, sign-extended: this fixes where non-ASCII keys live.
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    h += h << 10;
    return h ^ (h >> 6);
}

static uint32_t hash_end(uint32_t h) {
    h += h << 3;
    h ^= h >> 11;
    return h + (h << 15);
}

static uint32_t hash_key(const char *key) {
    uint32_t h = 0;
    for (const char *p = key; *p; ++p)
        h = hash_step(h, *p);
    return hash_end(h);
}

static int home_slot(const hashtable *h, const char *key) {
    return static_cast<int>(hash_key(key) % static_cast<uint32_t>(h->size));
}

static int prev_slot(const hashtable *h, int i) {
    return i ? i - 1 : h->size - 1;
}

static bool is_live(const hashentry &e) {
    return e.left && e.left != DELETED_HASHENTRY;
}

static hashentry *alloc_slots(int size) {
    auto *tab = static_cast<hashentry *>(calloc(static_cast<size_t>(size), sizeof(hashentry)));
    if (!tab) syserr("couldn't alloc hashtable");
    return tab;
}

// Whether a stored key is the `len` bytes at `key` (which hold no NUL). Keys are names of a
// few bytes: a loop of our own costs less than a call to the library.
static bool same_key(const char *stored, const char *key, size_t len) {
    for (size_t k = 0; k < len; k++)
        if (stored[k] != key[k]) return false;
    return stored[len] == '\0';
}

// Index of the live slot holding the `len` bytes at `key`, whose hash is `hash`, or -1.
static int find_slot_at(const hashtable *h, uint32_t hash, const char *key, size_t len) {
    int i = static_cast<int>(hash % static_cast<uint32_t>(h->size));
    for (int n = 0; n < h->size; ++n, i = prev_slot(h, i)) {
        const hashentry &e = h->tab[i];
        if (!e.left) return -1;
        if (e.left != DELETED_HASHENTRY && same_key(e.left, key, len)) return i;
    }
    return -1;
}

// Index of the live slot holding `key`, or -1. The key is measured while it is hashed.
static int find_slot(const hashtable *h, const char *key) {
    uint32_t hash = 0;
    const char *p = key;
    for (; *p; ++p)
        hash = hash_step(hash, *p);
    return find_slot_at(h, hash_end(hash), key, static_cast<size_t>(p - key));
}

// A table always keeps at least one slot: a remainder modulo zero has no meaning.
static void rebuild(hashtable *h, int size) {
    if (size < 1) size = 1;
    hashentry *old = h->tab;
    int old_size = h->size;
    h->tab = alloc_slots(size);
    h->size = size;
    for (int j = 0; j < old_size; ++j) {
        if (!is_live(old[j])) continue;
        int i = home_slot(h, old[j].left);
        while (h->tab[i].left)
            i = prev_slot(h, i);
        h->tab[i] = old[j];
    }
    h->nent = h->nval;
    free(old);
}

// The slot that holds `key` from now on. A key that is not yet present gets a new entry with a
// copy of the key and a null value; `fresh` tells the caller which case it was.
static hashentry *claim_slot(hashtable *h, const char *key, bool *fresh) {
    if (h->nent * 5 > h->size * 4) rebuild(h, h->nval * 3);

    int i = home_slot(h, key);
    int marker = -1;
    // The fill rule leaves an empty slot on every path, so this walk ends.
    while (h->tab[i].left) {
        hashentry &e = h->tab[i];
        if (e.left == DELETED_HASHENTRY) {
            if (marker < 0) marker = i;
        } else if (!strcmp(e.left, key)) {
            *fresh = false;
            return &e;
        }
        i = prev_slot(h, i);
    }

    // Reusing a marked slot keeps the path short and does not fill the table any further.
    if (marker >= 0)
        i = marker;
    else
        h->nent++;
    h->nval++;
    h->tab[i].left = mystrdup(key);
    h->tab[i].right = nullptr;
    *fresh = true;
    return &h->tab[i];
}

hashtable *init_hash() {
    auto *h = static_cast<hashtable *>(malloc(sizeof(hashtable)));
    if (!h) syserr("couldn't alloc hashtable");
    h->size = INITIAL_SLOTS;
    h->nent = 0;
    h->nval = 0;
    h->tab = alloc_slots(INITIAL_SLOTS);
    return h;
}

void kill_hash(hashtable *h) {
    if (h->nval)
        for (int i = 0; i < h->size; ++i)
            if (is_live(h->tab[i])) {
                free(h->tab[i].left);
                free(h->tab[i].right);
            }
    free(h->tab);
    free(h);
}

void set_hash(hashtable *h, const char *key, const char *value) {
    char *copy = mystrdup(value);
    bool fresh;
    hashentry *e = claim_slot(h, key, &fresh);
    if (!fresh) free(e->right);
    e->right = copy;
}

// The command tables store function pointers here; such a value is never owned by the table.
void set_hash_nostring(hashtable *h, const char *key, char *value) {
    bool fresh;
    claim_slot(h, key, &fresh)->right = value;
}

char *get_hash(const hashtable *h, const char *key) {
    int i = find_slot(h, key);
    return i < 0 ? nullptr : h->tab[i].right;
}

char *get_hash_n(const hashtable *h, const char *key, size_t len) {
    uint32_t hash = 0;
    for (size_t k = 0; k < len; ++k)
        hash = hash_step(hash, key[k]);
    int i = find_slot_at(h, hash_end(hash), key, len);
    return i < 0 ? nullptr : h->tab[i].right;
}

bool delete_hash(hashtable *h, const char *key) {
    int i = find_slot(h, key);
    if (i < 0) return false;
    free(h->tab[i].left);
    free(h->tab[i].right);
    h->tab[i].left = DELETED_HASHENTRY;
    h->tab[i].right = nullptr;
    h->nval--;
    if (h->nval * 5 < h->size) rebuild(h, h->size / 2);
    return true;
}

static listnode *alloc_node() {
    auto *node = static_cast<listnode *>(calloc(1, sizeof(listnode)));
    if (!node) syserr("couldn't malloc listhead");
    return node;
}

// Merges two sorted chains; on equal keys the node of `a` comes first, which keeps the sort
// stable as long as `a` holds the earlier nodes.
static listnode *merge_runs(listnode *a, listnode *b) {
    listnode head;
    listnode *tail = &head;
    while (a && b) {
        if (strcmp(a->left, b->left) <= 0) {
            tail->next = a;
            a = a->next;
        } else {
            tail->next = b;
            b = b->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

/*
 * The matching entries are sorted without any array: a bottom-up merge sort whose partial runs
 * work like the digits of a binary counter. Run k is empty or holds 2^k sorted nodes; each new
 * node is carried upward, merging with every full run it meets, until it reaches an empty one.
 * At the end the runs are merged, smallest first. Older nodes always sit in the higher runs and
 * are passed first to the merge.
 */
listnode *hash2list(const hashtable *h, const char *pattern) {
    listnode *runs[SORT_RUNS] = {};
    for (int i = 0; i < h->size; ++i) {
        const hashentry &e = h->tab[i];
        if (!is_live(e) || !match(pattern, e.left)) continue;
        listnode *carry = alloc_node();
        carry->left = e.left;
        carry->right = e.right;
        int k = 0;
        for (; k < SORT_RUNS - 1 && runs[k]; ++k) {
            carry = merge_runs(runs[k], carry);
            runs[k] = nullptr;
        }
        runs[k] = runs[k] ? merge_runs(runs[k], carry) : carry;
    }

    listnode *sorted = nullptr;
    for (int k = 0; k < SORT_RUNS; ++k)
        if (runs[k]) sorted = merge_runs(runs[k], sorted);

    listnode *list = alloc_node();
    list->next = sorted;
    return list;
}

hashtable *copy_hash(const hashtable *h) {
    auto *copy = static_cast<hashtable *>(malloc(sizeof(hashtable)));
    if (!copy) syserr("couldn't alloc hashtable");
    copy->size = h->nval < 5 ? INITIAL_SLOTS : h->nval * 2;
    copy->nent = 0;
    copy->nval = 0;
    copy->tab = alloc_slots(copy->size);
    for (int i = 0; i < h->size; ++i)
        if (is_live(h->tab[i])) set_hash(copy, h->tab[i].left, h->tab[i].right);
    return copy;
}
