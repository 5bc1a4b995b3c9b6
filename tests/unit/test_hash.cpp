// Tests of the string hash tables: slot placement and downward probing, deleted-slot markers,
// the grow and shrink rules with their exact slot counts, sorted listing and copying.
#include "zorvek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Home slots in a table of 8 slots, worked out by hand from the one-at-a-time hash:
// "e" and "l" both live at slot 0, "a" and "h" at slot 2.
constexpr int HOME_OF_E = 0;
constexpr int HOME_OF_A = 2;

class HashTable : public ::testing::Test {
  protected:
    hashtable *h = init_hash();
    void TearDown() override { kill_hash(h); }

    int slot_of(const char *key) const {
        for (int i = 0; i < h->size; ++i)
            if (h->tab[i].left && h->tab[i].left != DELETED_HASHENTRY &&
                !strcmp(h->tab[i].left, key))
                return i;
        return -1;
    }
    void fill(int n, const char *prefix = "key") {
        for (int i = 0; i < n; ++i) {
            std::string k = prefix + std::to_string(i);
            set_hash(h, k.c_str(), ("v" + k).c_str());
        }
    }
};

TEST_F(HashTable, NewTableHasEightEmptySlots) {
    EXPECT_EQ(h->size, 8);
    EXPECT_EQ(h->nent, 0);
    EXPECT_EQ(h->nval, 0);
    for (int i = 0; i < h->size; ++i)
        EXPECT_EQ(h->tab[i].left, nullptr);
    EXPECT_EQ(get_hash(h, "x"), nullptr);
    EXPECT_FALSE(delete_hash(h, "x"));
}

// Known answers of the hash: a table of 8 and one of 21 slots. "\xe9" lands elsewhere when
// bytes are taken unsigned (slot 5 of 8), and the empty key always hashes to slot 0.
TEST(HashHomeSlot, KeysLandInTheirHomeSlot) {
    struct {
        const char *key;
        int slot8;
        int slot21;
    } cases[] = {{"a", 2, 0},         {"b", 3, 17},    {"c", 1, 0}, {"north", 1, 7},
                 {"\xc3\xa9", 6, 11}, {"\xe9", 7, 15}, {"", 0, 0}};
    for (const auto &c : cases) {
        hashtable *h = init_hash();
        set_hash(h, c.key, "v");
        EXPECT_TRUE(h->tab[c.slot8].left && !strcmp(h->tab[c.slot8].left, c.key))
            << "key '" << c.key << "' in 8 slots";
        kill_hash(h);

        // Seven fillers and this key make the eighth insertion rebuild to 21 slots.
        h = init_hash();
        for (int i = 0; i < 7; ++i)
            set_hash(h, ("filler" + std::to_string(i)).c_str(), "f");
        set_hash(h, c.key, "v");
        ASSERT_EQ(h->size, 21);
        bool found = false;
        // Fillers may occupy the home slot, so follow the downward path from it.
        for (int i = c.slot21, n = 0; n < h->size && h->tab[i].left; ++n, i = i ? i - 1 : 20)
            if (!strcmp(h->tab[i].left, c.key)) {
                found = true;
                break;
            }
        EXPECT_TRUE(found) << "key '" << c.key << "' in 21 slots";
        kill_hash(h);
    }
}

TEST_F(HashTable, CollisionsProbeDownwardAndWrapAround) {
    set_hash(h, "a", "1");
    set_hash(h, "h", "2");
    EXPECT_EQ(slot_of("a"), HOME_OF_A);
    EXPECT_EQ(slot_of("h"), HOME_OF_A - 1);

    set_hash(h, "e", "3");
    set_hash(h, "l", "4");
    EXPECT_EQ(slot_of("e"), HOME_OF_E);
    EXPECT_EQ(slot_of("l"), 7); // from slot 0 the path goes on at the top
    EXPECT_STREQ(get_hash(h, "l"), "4");
    EXPECT_STREQ(get_hash(h, "h"), "2");
}

TEST_F(HashTable, ResettingAKeyReplacesOnlyTheValue) {
    set_hash(h, "a", "old");
    set_hash(h, "b", "x");
    char *key = h->tab[slot_of("a")].left;
    set_hash(h, "a", "new");
    EXPECT_EQ(h->nval, 2);
    EXPECT_EQ(h->nent, 2);
    EXPECT_EQ(h->tab[slot_of("a")].left, key);
    EXPECT_STREQ(get_hash(h, "a"), "new");

    // A value that is the table's own current value is copied before the old one goes.
    set_hash(h, "a", get_hash(h, "a"));
    EXPECT_STREQ(get_hash(h, "a"), "new");
}

// A key given by its length is the key those bytes make, not one that starts with them or
// that they start: "hp" in "hp+1" is neither "h" nor "hpmax".
TEST_F(HashTable, KeyOfKnownLengthIsExactlyThoseBytes) {
    set_hash(h, "hp", "10");
    set_hash(h, "hpmax", "20");
    set_hash(h, "\xc3\xa9t\xc3\xa9", "summer"); // non-ASCII bytes hash as signed values
    const struct {
        const char *text;
        size_t len;
        const char *value; // null: absent
    } cases[] = {
        {"hp+1", 2, "10"}, {"hpmax", 5, "20"},     {"hpma", 4, nullptr},
        {"h", 1, nullptr}, {"hpmaxx", 6, nullptr}, {"\xc3\xa9t\xc3\xa9!", 5, "summer"},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        const char *got = get_hash_n(h, c.text, c.len);
        if (!c.value)
            EXPECT_EQ(got, nullptr) << c.text;
        else
            EXPECT_STREQ(got, c.value) << c.text;
        EXPECT_EQ(got, get_hash(h, std::string(c.text, c.len).c_str())) << c.text;
    }
}

TEST_F(HashTable, KeysAndValuesAreCopies) {
    char key[] = "name";
    char value[] = "value";
    set_hash(h, key, value);
    key[0] = 'X';
    value[0] = 'X';
    EXPECT_STREQ(get_hash(h, "name"), "value");
    EXPECT_NE(get_hash(h, "name"), value);
}

TEST_F(HashTable, DeletionLeavesAMarkerThatSearchesPass) {
    // Two keys off the path (slots 3 and 5) keep the table from shrinking below.
    set_hash(h, "b", "pad");
    set_hash(h, "d", "pad");
    set_hash(h, "a", "1");
    set_hash(h, "h", "2"); // behind "a" on the same path
    ASSERT_EQ(slot_of("h"), HOME_OF_A - 1);
    ASSERT_EQ(h->nent, 4);

    EXPECT_TRUE(delete_hash(h, "a"));
    EXPECT_EQ(h->tab[HOME_OF_A].left, DELETED_HASHENTRY);
    EXPECT_EQ(h->nval, 3);
    EXPECT_EQ(h->nent, 4);
    EXPECT_EQ(h->size, 8);
    EXPECT_STREQ(get_hash(h, "h"), "2");
    EXPECT_EQ(get_hash(h, "a"), nullptr);
    EXPECT_FALSE(delete_hash(h, "a"));

    // An existing key behind the marker is replaced in place, not added again.
    set_hash(h, "h", "2b");
    EXPECT_EQ(slot_of("h"), HOME_OF_A - 1);
    EXPECT_EQ(h->tab[HOME_OF_A].left, DELETED_HASHENTRY);
    EXPECT_EQ(h->nval, 3);

    // A new key on the same path takes the marked slot; nent does not grow.
    set_hash(h, "k", "3");
    EXPECT_EQ(slot_of("k"), HOME_OF_A);
    EXPECT_EQ(h->nval, 4);
    EXPECT_EQ(h->nent, 4);
}

TEST_F(HashTable, EightSlotsTakeSevenEntriesThenGrowToTwentyOne) {
    fill(7);
    EXPECT_EQ(h->size, 8);
    EXPECT_EQ(h->nent, 7);
    fill(8);
    EXPECT_EQ(h->size, 21);
    EXPECT_EQ(h->nent, 8);
    EXPECT_EQ(h->nval, 8);
    for (int i = 0; i < 8; ++i) {
        std::string k = "key" + std::to_string(i);
        EXPECT_STREQ(get_hash(h, k.c_str()), ("v" + k).c_str());
    }
}

// The rebuild counts live entries only, so a table full of markers can come out smaller.
TEST_F(HashTable, GrowthDropsMarkersAndSizesByLiveEntries) {
    fill(30);
    ASSERT_EQ(h->nval, 30);
    int size = h->size;
    // Delete without crossing the shrink threshold (nval * 5 < size).
    int deleted = 0;
    for (int i = 0; i < 30 && (h->nval - 1) * 5 >= h->size; ++i, ++deleted)
        ASSERT_TRUE(delete_hash(h, ("key" + std::to_string(i)).c_str()));
    ASSERT_EQ(h->size, size);
    ASSERT_EQ(h->nent, 30);
    int live = h->nval;
    // Fill with new keys until the check before an insertion fires.
    int added = 0;
    while (h->nent * 5 <= h->size * 4) {
        set_hash(h, ("new" + std::to_string(added++)).c_str(), "n");
        if (h->size != size) FAIL() << "rebuilt before the fill rule asked for it";
    }
    int before = h->nval;
    set_hash(h, "last", "n");
    EXPECT_EQ(h->size, before * 3);
    EXPECT_EQ(h->nent, before + 1);
    EXPECT_EQ(h->nval, before + 1);
    for (int i = 0; i < h->size; ++i)
        EXPECT_NE(h->tab[i].left, DELETED_HASHENTRY);
    EXPECT_GT(deleted, 0);
    EXPECT_EQ(live + added, before);
}

TEST_F(HashTable, ShrinksByHalvesAndKeepsOneSlot) {
    set_hash(h, "a", "1");
    set_hash(h, "b", "2");
    EXPECT_TRUE(delete_hash(h, "a"));
    EXPECT_EQ(h->size, 4);
    EXPECT_EQ(h->nval, 1);
    EXPECT_EQ(h->nent, 1);
    EXPECT_STREQ(get_hash(h, "b"), "2");

    EXPECT_TRUE(delete_hash(h, "b"));
    EXPECT_EQ(h->size, 2);
    set_hash(h, "c", "3");
    EXPECT_TRUE(delete_hash(h, "c"));
    EXPECT_EQ(h->size, 1);
    // Halving one slot would leave none.
    set_hash(h, "d", "4");
    EXPECT_TRUE(delete_hash(h, "d"));
    EXPECT_EQ(h->size, 1);
    EXPECT_EQ(h->nent, 0);

    set_hash(h, "e", "5");
    EXPECT_STREQ(get_hash(h, "e"), "5");
    set_hash(h, "f", "6"); // 1 * 5 > 1 * 4: rebuilt with 3 slots first
    EXPECT_EQ(h->size, 3);
    EXPECT_STREQ(get_hash(h, "e"), "5");
    EXPECT_STREQ(get_hash(h, "f"), "6");
}

// Small tables may have every slot in use; a search for an absent key must still end.
TEST_F(HashTable, FullSmallTableAnswersAbsentKeys) {
    set_hash(h, "a", "1");
    set_hash(h, "b", "2");
    delete_hash(h, "a");
    delete_hash(h, "b");
    ASSERT_EQ(h->size, 2);
    set_hash(h, "c", "3");
    set_hash(h, "d", "4");
    ASSERT_EQ(h->size, 2);
    ASSERT_EQ(h->nent, 2);
    EXPECT_EQ(get_hash(h, "absent"), nullptr);
    EXPECT_FALSE(delete_hash(h, "absent"));
    EXPECT_STREQ(get_hash(h, "c"), "3");
    EXPECT_STREQ(get_hash(h, "d"), "4");

    // A deletion that does not shrink the table leaves a marker: still no free slot.
    EXPECT_TRUE(delete_hash(h, "c"));
    ASSERT_EQ(h->size, 2);
    ASSERT_EQ(h->nent, 2);
    EXPECT_EQ(get_hash(h, "absent"), nullptr);
    EXPECT_FALSE(delete_hash(h, "absent"));
    EXPECT_STREQ(get_hash(h, "d"), "4");
}

TEST_F(HashTable, NostringStoresThePointerAndNeverFreesIt) {
    char *first = mystrdup("first");
    char *second = mystrdup("second");
    set_hash_nostring(h, "cmd", first);
    EXPECT_EQ(get_hash(h, "cmd"), first);
    set_hash_nostring(h, "cmd", second);
    EXPECT_EQ(get_hash(h, "cmd"), second);
    EXPECT_EQ(h->nval, 1);
    // Still ours: a table that had freed it would make this a double free.
    free(first);
    // The table frees what it holds when it is killed.
}

struct listing {
    std::vector<std::string> keys;
    bool borrowed = true;
};

static listing list_keys(const hashtable *h, const char *pattern) {
    listing out;
    listnode *list = hash2list(h, pattern);
    EXPECT_EQ(list->left, nullptr);
    for (listnode *n = list->next; n; n = n->next) {
        out.keys.emplace_back(n->left);
        EXPECT_EQ(n->pr, nullptr);
        if (n->right != get_hash(h, n->left)) out.borrowed = false;
    }
    zap_list(list);
    return out;
}

TEST_F(HashTable, Hash2ListSortsMatchingKeysByteWise) {
    const char *keys[] = {"a2", "B", "a10", "\xc3\xa9t\xc3\xa9", "b", "a", "", "ab"};
    for (const char *k : keys)
        set_hash(h, k, "v");
    listing all = list_keys(h, "*");
    EXPECT_EQ(all.keys, (std::vector<std::string>{"", "B", "a", "a10", "a2", "ab", "b",
                                                  "\xc3\xa9t\xc3\xa9"}));
    EXPECT_TRUE(all.borrowed);

    EXPECT_EQ(list_keys(h, "a*").keys, (std::vector<std::string>{"a", "a10", "a2", "ab"}));
    EXPECT_EQ(list_keys(h, "*2").keys, (std::vector<std::string>{"a2"}));

    listnode *none = hash2list(h, "zzz*");
    EXPECT_EQ(none->next, nullptr);
    zap_list(none);
}

TEST_F(HashTable, Hash2ListSkipsMarkersAndSortsLargeTables) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i)
        keys.push_back("k" + std::to_string(i));
    std::mt19937 rng(12345);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const auto &k : keys)
        set_hash(h, k.c_str(), "v");
    for (int i = 0; i < 1000; i += 3)
        delete_hash(h, ("k" + std::to_string(i)).c_str());

    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i)
        if (i % 3) expected.push_back("k" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_keys(h, "*").keys, expected);
}

TEST(HashCopy, SizeFollowsTheLiveEntryCount) {
    struct {
        int entries;
        int slots;
    } cases[] = {{0, 8}, {3, 8}, {4, 8}, {5, 10}, {10, 20}};
    for (const auto &c : cases) {
        hashtable *h = init_hash();
        for (int i = 0; i < c.entries; ++i)
            set_hash(h, ("k" + std::to_string(i)).c_str(), "v");
        hashtable *copy = copy_hash(h);
        EXPECT_EQ(copy->size, c.slots) << c.entries << " entries";
        EXPECT_EQ(copy->nval, c.entries);
        kill_hash(copy);
        kill_hash(h);
    }
}

TEST(HashCopy, IsADeepCopy) {
    hashtable *h = init_hash();
    for (int i = 0; i < 12; ++i)
        set_hash(h, ("k" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
    delete_hash(h, "k3");
    hashtable *copy = copy_hash(h);
    EXPECT_EQ(copy->nval, 11);
    for (int i = 0; i < 12; ++i) {
        std::string k = "k" + std::to_string(i);
        char *orig = get_hash(h, k.c_str());
        char *dup = get_hash(copy, k.c_str());
        if (i == 3) {
            EXPECT_EQ(dup, nullptr);
            continue;
        }
        ASSERT_NE(dup, nullptr);
        EXPECT_STREQ(dup, orig);
        EXPECT_NE(dup, orig);
    }
    set_hash(h, "k0", "changed");
    kill_hash(h);
    EXPECT_STREQ(get_hash(copy, "k0"), "v0");
    kill_hash(copy);
}

} // namespace
