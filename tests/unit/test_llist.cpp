// Tests of the sorted lists: natural-order comparison, the three insertion orders, searching,
// deleting, copying, the listings, and the clearing of every table of a session.
#include "unit_support.h"

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- prioritycmp ----

struct cmp_case {
    // The result is compared for exact equality, so prioritycmp must return -1, 0 or 1 and not
    // just a number of the right sign.
    const char *a;
    const char *b;
    int expected;
};

// Googletest finds this overload by argument-dependent lookup and uses it to print the parameter;
// without it a failing case would show up as raw bytes.
void PrintTo(const cmp_case &c, std::ostream *os) {
    *os << "'" << c.a << "' vs '" << c.b << "'";
}

class PriorityCmp : public ::testing::TestWithParam<cmp_case> {};

// Each pair is checked both ways round, which makes the table double as a test of antisymmetry:
// "9" against "10" must give -1 and "10" against "9" must give 1. A case expecting 0 must give 0
// both ways.
TEST_P(PriorityCmp, ComparesDigitRunsByValue) {
    const cmp_case &c = GetParam();
    EXPECT_EQ(prioritycmp(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(prioritycmp(c.b, c.a), -c.expected) << "'" << c.b << "' vs '" << c.a << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PriorityCmp,
    ::testing::Values(
        cmp_case{"9", "10", -1}, cmp_case{"a2", "a10", -1}, cmp_case{"007", "7", 0},
        cmp_case{"abc", "abd", -1}, cmp_case{"", "x", -1}, cmp_case{"", "", 0},
        cmp_case{"abc", "abc", 0}, cmp_case{"ab", "abc", -1},
        // a sign is ordinary text
        cmp_case{"-5", "-3", 1}, cmp_case{"-10", "-9", 1},
        // longer significant runs are larger; equal lengths go digit by digit
        cmp_case{"123", "99", 1}, cmp_case{"123", "124", -1}, cmp_case{"0123", "124", -1},
        // all-zero runs: smaller than any other number, equal to each other
        cmp_case{"0", "00", 0}, cmp_case{"a0", "a1", -1}, cmp_case{"a00", "a000b", -1},
        cmp_case{"x0y", "x00y", 0},
        // after equal numbers the rest decides
        cmp_case{"a10b", "a10c", -1}, cmp_case{"a07b", "a7a", 1}, cmp_case{"1.5", "1.10", -1},
        // a digit against a non-digit compares as bytes
        cmp_case{"a0b", "ab", -1}, cmp_case{"a5", "a", 1}, cmp_case{"5", "a", -1},
        // bytes are signed: the end of a string sorts after bytes 0x80..0xFF
        cmp_case{"\xc3\xa9", "", -1}, cmp_case{"\xc3\xa9", "e", -1}, cmp_case{"a\xff", "a", -1}));

// ---- list fixture ----

class ListTest : public unit::client_test {
  protected:
    // Googletest builds a new fixture object for each test, so every test starts with its own
    // empty list. The initializer runs before SetUp, and the list is released in TearDown before
    // the base fixture is taken down.
    listnode *list = init_list();
    void TearDown() override {
        kill_list(list);
        unit::client_test::TearDown();
    }

    // Null fields get their own spelling, so a missing text can be told from an empty one: a null
    // right reads "(null)" while an empty one leaves nothing after the "=". The left text must not
    // be null.
    static std::string describe(const listnode *n) {
        return std::string(n->left) + "=" + (n->right ? n->right : "(null)") + "@" +
               (n->pr ? n->pr : "-");
    }
    // The walk starts at l->next because the first node is a head without an entry; describing the
    // head itself would read texts it does not hold.
    static std::vector<std::string> contents(listnode *l) {
        std::vector<std::string> out;
        for (listnode *n = l->next; n; n = n->next)
            out.push_back(describe(n));
        return out;
    }
};

TEST_F(ListTest, NewListIsAnEmptyHead) {
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(count_list(list), 0);
    // An empty search text and a lone "*" are the two wants most likely to match the head by
    // accident. Both must give null, which shows that the searches skip it.
    EXPECT_EQ(searchnode_list(list, ""), nullptr);
    EXPECT_EQ(search_node_with_wild(list, "*"), nullptr);
    show_list(list);
    show_list_action(list);
    EXPECT_EQ(output(), "");
}

// ---- insertion orders ----

struct entry {
    // A null priority is used in the ALPHA and LENGTH cases, whose orders do not compare it. The
    // right text must be non-null here, since InsertOrder appends it to a string without a check.
    const char *left;
    const char *right;
    const char *pr;
};

// The name becomes part of the test's name, so it has to be unique within the suite and made of
// letters, digits or underscores. The expected texts have the form left=right@priority, with "-"
// for a null priority.
struct order_case {
    const char *name;
    llist_mode_t mode;
    std::vector<entry> inserts;
    std::vector<std::string> expected;
};

void PrintTo(const order_case &c, std::ostream *os) {
    *os << c.name;
}

class InsertOrder : public ::testing::TestWithParam<order_case> {};

// The insertion sequence is part of each case, because a new node is placed in front of an equal
// one. Inserting k=old and then k=new gives new, old; appending after equals would give the
// reverse and fail the three EqualGoesFirst style cases.
TEST_P(InsertOrder, NewNodeGoesBeforeTheFirstNodeItDoesNotFollow) {
    const order_case &c = GetParam();
    listnode *l = init_list();
    for (const entry &e : c.inserts)
        insertnode_list(l, e.left, e.right, e.pr, c.mode);
    std::vector<std::string> got;
    for (listnode *n = l->next; n; n = n->next)
        got.push_back(std::string(n->left) + "=" + n->right + "@" + (n->pr ? n->pr : "-"));
    EXPECT_EQ(got, c.expected);
    kill_list(l);
}

// The orders differ in how they compare. ALPHA goes by unsigned bytes, so "a10" precedes "a2" and
// the bytes above 0x7F come last. PRIORITY compares priorities by value first: "aa" at "05" ties
// with the entries at "5" and wins on its text. LENGTH settles equal lengths by natural order, so
// "x9a" precedes "x10", although a byte comparison would swap them.
INSTANTIATE_TEST_SUITE_P(
    Modes, InsertOrder,
    ::testing::Values(
        order_case{"AlphaSorts",
                   ALPHA,
                   {{"b", "1", nullptr}, {"c", "2", nullptr}, {"a", "3", nullptr}},
                   {"a=3@-", "b=1@-", "c=2@-"}},
        order_case{"AlphaIsByteWise",
                   ALPHA,
                   {{"a2", "", nullptr},
                    {"a10", "", nullptr},
                    {"B", "", nullptr},
                    {"\xc3\xa9", "", nullptr}},
                   {"B=@-", "a10=@-", "a2=@-", "\xc3\xa9=@-"}},
        order_case{"AlphaEqualKeyGoesFirst",
                   ALPHA,
                   {{"k", "old", nullptr}, {"a", "x", nullptr}, {"k", "new", nullptr}},
                   {"a=x@-", "k=new@-", "k=old@-"}},
        order_case{"PriorityThenKey",
                   PRIORITY,
                   {{"x", "1", "5"}, {"y", "2", "10"}, {"a", "3", "5"}},
                   {"a=3@5", "x=1@5", "y=2@10"}},
        order_case{"PriorityKeysNaturally",
                   PRIORITY,
                   {{"hit 10", "", "5"}, {"hit 9", "", "5"}, {"zz", "", "1"}, {"aa", "", "05"}},
                   {"zz=@1", "aa=@05", "hit 9=@5", "hit 10=@5"}},
        order_case{"PriorityEqualGoesFirst",
                   PRIORITY,
                   {{"p", "old", "5"}, {"p", "new", "5"}, {"p", "late", "6"}},
                   {"p=new@5", "p=old@5", "p=late@6"}},
        order_case{"LengthThenNatural",
                   LENGTH,
                   {{"ab", "", nullptr}, {"abc", "", nullptr}, {"ac", "", nullptr}},
                   {"ab=@-", "ac=@-", "abc=@-"}},
        order_case{"LengthTiesNaturally",
                   LENGTH,
                   {{"x10", "", nullptr},
                    {"x9a", "", nullptr},
                    {"a", "", nullptr},
                    {"longest", "", nullptr}},
                   {"a=@-", "x9a=@-", "x10=@-", "longest=@-"}},
        order_case{"LengthEqualGoesFirst",
                   LENGTH,
                   {{"same", "old", nullptr}, {"same", "new", nullptr}},
                   {"same=new@-", "same=old@-"}}),
    [](const ::testing::TestParamInfo<order_case> &info) { return info.param.name; });

// The caller's buffers are overwritten after the insertion; a list that kept the pointers would
// now show "Xey=Xalue@X". The second insertion passes a null priority, which ALPHA accepts and
// stores as null.
TEST_F(ListTest, InsertCopiesTheStrings) {
    char l[] = "key", r[] = "value", p[] = "5";
    insertnode_list(list, l, r, p, PRIORITY);
    insertnode_list(list, "other", "v", nullptr, ALPHA);
    l[0] = r[0] = p[0] = 'X';
    EXPECT_EQ(contents(list), (std::vector<std::string>{"key=value@5", "other=v@-"}));
    EXPECT_NE(list->next->left, l);
}

// Two rules combine here: insertion puts a new node before an equal one, and the search returns
// the first match. Together they make a later definition hide an earlier one without removing it.
TEST_F(ListTest, AlphaSearchFindsTheNewestOfEqualKeys) {
    insertnode_list(list, "k", "first", nullptr, ALPHA);
    insertnode_list(list, "k", "second", nullptr, ALPHA);
    listnode *n = searchnode_list(list, "k");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->right, "second");
}

// The keys z, a, m are deliberately out of order: appending must keep them as they come, where
// ALPHA insertion would give a, m, z. A null right or priority has to stay null rather than become
// an empty string.
TEST_F(ListTest, AddAppendsAndCopiesOnlyWhatIsGiven) {
    addnode_list(list, "z", nullptr, nullptr);
    addnode_list(list, "a", "r", nullptr);
    addnode_list(list, "m", "r", "p");
    EXPECT_EQ(contents(list), (std::vector<std::string>{"z=(null)@-", "a=r@-", "m=r@p"}));
    EXPECT_EQ(count_list(list), 3);
}

// searchnode_list takes its text literally, so "a*" finds the entry spelled that way and "ab" does
// not match as a prefix of "abc". The wildcard search returns the first match in list order, "abc"
// for "ab*", and needs a backslash to look for a real star.
TEST_F(ListTest, SearchesFindTheFirstExactOrWildcardMatch) {
    addnode_list(list, "abc", "1", nullptr);
    addnode_list(list, "abd", "2", nullptr);
    addnode_list(list, "a*", "3", nullptr);
    EXPECT_STREQ(searchnode_list(list, "abd")->right, "2");
    EXPECT_STREQ(searchnode_list(list, "a*")->right, "3");
    EXPECT_EQ(searchnode_list(list, "ab"), nullptr);
    EXPECT_STREQ(search_node_with_wild(list, "ab*")->right, "1");
    EXPECT_STREQ(search_node_with_wild(list, "*d")->right, "2");
    EXPECT_STREQ(search_node_with_wild(list, "a\\*")->right, "3");
    EXPECT_EQ(search_node_with_wild(list, "x*"), nullptr);
}

// The deletions cover a middle node, the first node, the last node and finally the sole remaining
// one, since each relinks a different neighbour. After the last of them the head must point to
// null again.
TEST_F(ListTest, DeleteUnlinksOnlyNodesOfThisList) {
    for (const char *k : {"a", "b", "c", "d"})
        addnode_list(list, k, "v", nullptr);
    deletenode_list(list, searchnode_list(list, "b"));
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a=v@-", "c=v@-", "d=v@-"}));
    deletenode_list(list, list->next);
    deletenode_list(list, searchnode_list(list, "d"));
    EXPECT_EQ(contents(list), (std::vector<std::string>{"c=v@-"}));

    // A node of another list is neither unlinked nor freed.
    listnode *other = init_list();
    // This node has the same texts as the one left in the fixture's list, so a deletion that went
    // by text instead of by node address would remove the wrong entry and be noticed.
    addnode_list(other, "c", "v", nullptr);
    deletenode_list(list, other->next);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"c=v@-"}));
    EXPECT_EQ(contents(other), (std::vector<std::string>{"c=v@-"}));
    kill_list(other);

    deletenode_list(list, list->next);
    EXPECT_EQ(list->next, nullptr);
}

// The source is in neither target order. LENGTH gives a, b, abc because the two one-letter keys
// tie on length and fall back to natural order; PRIORITY gives 1, 9, 10 by value, where a byte
// comparison would put 10 before 9.
TEST_F(ListTest, CopyInsertsDeepCopiesInTheNewOrder) {
    addnode_list(list, "abc", "1", "9");
    addnode_list(list, "b", "2", "10");
    addnode_list(list, "a", "3", "1");
    listnode *by_length = copy_list(list, LENGTH);
    listnode *by_priority = copy_list(list, PRIORITY);
    EXPECT_EQ(contents(by_length), (std::vector<std::string>{"a=3@1", "b=2@10", "abc=1@9"}));
    EXPECT_EQ(contents(by_priority), (std::vector<std::string>{"a=3@1", "abc=1@9", "b=2@10"}));
    // Both pointers belong to the entry "a", first in the copy and third in the source. Different
    // addresses show that the text itself was duplicated, so killing the copies cannot free the
    // source's strings.
    EXPECT_NE(by_length->next->left, list->next->next->next->left);
    // The source is untouched and independent of the copies.
    kill_list(by_priority);
    kill_list(by_length);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"abc=1@9", "b=2@10", "a=3@1"}));
}

// The copy is what inserting the entries one by one gives, also with many equal keys (whose
// order insertion reverses) and for a list whose entries are out of order.
TEST_F(ListTest, CopyGivesTheOrderOfInsertingOneByOne) {
    // A fixed seed makes the run repeatable, so the round and mode printed on failure are enough
    // to find the failing list again.
    std::mt19937 rng(12345);
    // The small set of texts forces many repeats, and several are equal in natural order without
    // being identical, such as "a1" and "a01" or the priorities "5" and "05". Those ties are where
    // a faster copy could differ from inserting one by one.
    const char *const texts[] = {"a", "b", "ab", "a1", "a01", "a2", "10", "9", "*x*", ""};
    const char *const priorities[] = {"5", "05", "1", "10", "2", "5a"};
    for (int round = 0; round < 300; round++) {
        for (llist_mode_t mode : {ALPHA, PRIORITY, LENGTH}) {
            listnode *source = init_list();
            // The length runs from 0 to 39, so copying an empty list is covered as well.
            int n = static_cast<int>(rng() % 40);
            for (int i = 0; i < n; i++) {
                const char *left = texts[rng() % std::size(texts)];
                // The index serves as the right text and is unique within a list. It shows the
                // order of entries whose key and priority are the same, which would otherwise look
                // alike in the comparison.
                std::string right = std::to_string(i);
                const char *pr = priorities[rng() % std::size(priorities)];
                // most lists are built in order; some are not (entries rewritten in place)
                if (round % 5)
                    insertnode_list(source, left, right.c_str(), pr, mode);
                else
                    addnode_list(source, left, right.c_str(), pr);
            }
            listnode *expected = init_list();
            // Walking the source front to back and inserting each entry turns a run of equal keys
            // around: a source holding k=1, k=0 gives k=0, k=1. The copy must show the same
            // reversal.
            for (listnode *node = source->next; node; node = node->next)
                insertnode_list(expected, node->left, node->right, node->pr, mode);
            listnode *copy = copy_list(source, mode);
            EXPECT_EQ(contents(copy), contents(expected)) << "round " << round << " mode " << mode;
            kill_list(copy);
            kill_list(expected);
            kill_list(source);
        }
    }
}

// A list and, beside it, the plain walk that insertion and search are defined by, on a
// vector: the oracle for long lists, where nodes are found faster.
class plain_walk_model {
  public:
    // The model owns this list, and its destructor kills it. Copying is deleted because two models
    // sharing the pointer would both kill the same list.
    listnode *list = init_list();
    ~plain_walk_model() { kill_list(list); }
    plain_walk_model() = default;
    plain_walk_model(const plain_walk_model &) = delete;
    plain_walk_model &operator=(const plain_walk_model &) = delete;

    size_t size() const { return nodes.size(); }
    // The index must be below size(), since the walk does not check for the end. It follows the
    // real list, so the result is the right node only while list and vector have the same order.
    listnode *node_at(size_t index) const {
        listnode *n = list->next;
        while (index--)
            n = n->next;
        return n;
    }
    // The same entry goes into both structures. The vector side looks for the first node that the
    // new entry goes before and uses the end if there is none, so its answer depends on nothing
    // but the current contents. The priority must not be null, because the vector stores it as a
    // std::string.
    void insert(const std::string &left, const std::string &right, const char *pr,
                llist_mode_t mode) {
        insertnode_list(list, left.c_str(), right.c_str(), pr, mode);
        size_t at = 0;
        while (at < nodes.size() && !goes_before(nodes[at], left, pr, mode))
            at++;
        nodes.insert(nodes.begin() + static_cast<long>(at), {left, right, pr});
    }
    void add(const std::string &left, const std::string &right, const char *pr) {
        addnode_list(list, left.c_str(), right.c_str(), pr);
        nodes.push_back({left, right, pr});
    }
    void remove(size_t at) {
        deletenode_list(list, node_at(at));
        nodes.erase(nodes.begin() + static_cast<long>(at));
    }
    // The predicate and its counterpart read the first character without checking the length. On
    // an empty text both see the terminating zero, so such an entry stays in both structures.
    void remove_starting_with_x() {
        deletenodes_list(list, [](const listnode *n) { return n->left[0] == 'x'; });
        std::erase_if(nodes, [](const entry_texts &n) { return n.left[0] == 'x'; });
    }
    // A null argument leaves that text as it was. The node keeps its place whatever the new texts
    // are, so the list may be out of order afterwards; later insertions must still land where a
    // walk from the front would stop.
    void rewrite(size_t at, const char *left, const char *right, const char *pr) {
        rewrite_node(node_at(at), left, right, pr);
        if (left) nodes[at].left = left;
        if (right) nodes[at].right = right;
        if (pr) nodes[at].pr = pr;
    }
    // The list holds what the plain walk gives, and a search finds the first node of a text.
    ::testing::AssertionResult agrees(const std::string &wanted) const {
        // Among equal texts the first index is wanted. If no entry matches, first ends at
        // nodes.size() and the search has to return null.
        size_t first = 0;
        while (first < nodes.size() && nodes[first].left != wanted)
            first++;
        listnode *found = searchnode_list(list, wanted.c_str());
        // The node's address is compared, not its text, so returning a later duplicate counts as a
        // failure even though it reads the same.
        if (found != (first == nodes.size() ? nullptr : node_at(first)))
            return ::testing::AssertionFailure() << "search for '" << wanted << "'";
        std::vector<std::string> expected, got;
        for (const entry_texts &n : nodes)
            expected.push_back(n.left + "=" + n.right + "@" + n.pr);
        for (listnode *n = list->next; n; n = n->next)
            got.push_back(std::string(n->left) + "=" + n->right + "@" + n->pr);
        if (got != expected) return ::testing::AssertionFailure() << "order";
        return ::testing::AssertionSuccess();
    }

  private:
    // These are plain strings and cannot hold null, which is why entries made through the model
    // need a right text and a priority.
    struct entry_texts {
        std::string left, right, pr;
    };
    std::vector<entry_texts> nodes;

    // True when the new entry belongs in front of the given node. Ties count as true in all three
    // orders, which puts the newest of equal entries first.
    static bool goes_before(const entry_texts &node, const std::string &left, const char *pr,
                            llist_mode_t mode) {
        switch (mode) {
        case ALPHA: return strcmp(left.c_str(), node.left.c_str()) <= 0;
        case PRIORITY: {
            // The node's priority is the first argument, so a positive result means that the node
            // has the larger number and the new entry precedes it. With a node at "10" and a new
            // entry at "9" the result is 1 and the walk stops there.
            int by_priority = prioritycmp(node.pr.c_str(), pr);
            return by_priority > 0 ||
                   (by_priority == 0 && prioritycmp(left.c_str(), node.left.c_str()) <= 0);
        }
        case LENGTH:
            return node.left.size() > left.size() ||
                   (node.left.size() == left.size() &&
                    prioritycmp(left.c_str(), node.left.c_str()) <= 0);
        }
        return false;
    }
};

// Padding to six digits makes byte order, natural order and length order agree: p000002 precedes
// p000010 in each. A rising series is therefore appended in every mode, and one test body can
// serve all three.
std::string numbered(const char *stem, int n) {
    char t[32];
    snprintf(t, sizeof t, "%s%06d", stem, n);
    return t;
}

// A long list defined in order, as a profile defines it, then changed in one way, then
// defined further and searched: the order and the searches stay those of the plain walk.
struct disturbance_case {
    // This is a plain function pointer, so the lambdas in the table can be passed as long as they
    // capture nothing.
    const char *name;
    void (*disturb)(plain_walk_model &, llist_mode_t mode);
};

void PrintTo(const disturbance_case &c, std::ostream *os) {
    *os << c.name;
}

class LongListDisturbed : public ::testing::TestWithParam<disturbance_case> {};

TEST_P(LongListDisturbed, KeepsThePlainWalksOrder) {
    for (llist_mode_t mode : {PRIORITY, ALPHA, LENGTH}) {
        plain_walk_model m;
        // Builds 100 entries, p000000 to p000198, with the even numbers. The odd ones are left
        // free so that later insertions have gaps to fall into.
        for (int i = 0; i < 200; i += 2)
            m.insert(numbered("p", i), "v", "5", mode);
        ASSERT_TRUE(m.agrees(numbered("p", 50))) << "mode " << mode;
        GetParam().disturb(m, mode);
        ASSERT_TRUE(m.agrees(numbered("p", 50))) << "mode " << mode;
        // The numbers 1, 7, 13 and so on fall between existing entries up to 193 and belong past
        // p000198 from 199 on, so both middle and end insertions follow the disturbance.
        for (int i = 1; i < 400; i += 6) {
            m.insert(numbered("p", i), "w", "5", mode);
            // The number before an inserted one is even. It is present up to 198 unless the
            // disturbance removed it, and absent from 204 on, so this search has to deal with both
            // hits and misses.
            ASSERT_TRUE(m.agrees(numbered("p", i - 1))) << "mode " << mode << " at " << i;
            // A text starting with q is normally missing. The exception is q000061, which
            // TextRewrittenInPlace creates; the loop reaches 61 and must then find that node.
            ASSERT_TRUE(m.agrees(numbered("q", i))) << "mode " << mode << " at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongListDisturbed,
    ::testing::Values(disturbance_case{"Nothing", [](plain_walk_model &, llist_mode_t) {}},
                      disturbance_case{"PriorityRaisedInPlace",
                                       [](plain_walk_model &m, llist_mode_t) {
                                           // Index 40 is p000080. With priority 9 among entries at
                                           // 5 it stops the walk in PRIORITY mode: p000085 now
                                           // lands in front of it, not behind p000084. The other
                                           // two modes do not compare priorities and keep their
                                           // places.
                                           m.rewrite(40, nullptr, "x", "9");
                                       }},
                      disturbance_case{"PriorityKeptInPlace",
                                       [](plain_walk_model &m, llist_mode_t) {
                                           // "05" has the same value as "5", so the order still
                                           // holds although the stored text changes.
                                           m.rewrite(40, nullptr, "x", "05");
                                       }},
                      disturbance_case{"TextRewrittenInPlace",
                                       [](plain_walk_model &m, llist_mode_t) {
                                           // The node that was p000080 now sorts after every p
                                           // entry but stays in the middle. In all three modes
                                           // p000085 is therefore placed before it.
                                           m.rewrite(40, "q000061", nullptr, nullptr);
                                       }},
                      disturbance_case{
                          "LastNodeRemoved",
                          [](plain_walk_model &m, llist_mode_t) { m.remove(m.size() - 1); }},
                      disturbance_case{"FirstNodeRemoved",
                                       [](plain_walk_model &m, llist_mode_t) { m.remove(0); }},
                      disturbance_case{"AddedAtTheEnd", [](plain_walk_model &m,
                                                           llist_mode_t) { m.add("p", "x", "1"); }},
                      // a node that another order puts first, where this order wants it last, into
                      // a list that is in this order but not in the other
                      disturbance_case{"InsertedInAnotherOrder",
                                       [](plain_walk_model &m, llist_mode_t mode) {
                                           // Each case first puts one entry at the front that fits
                                           // the mode but breaks the other order, then inserts a
                                           // second one by that other order. In PRIORITY mode z at
                                           // 1 goes first, and a at 9 is placed before it because
                                           // "a" precedes "z", although 9 is the largest priority
                                           // in the list.
                                           switch (mode) {
                                           case PRIORITY:
                                               m.insert("z", "x", "1", PRIORITY);
                                               m.insert("a", "x", "9", ALPHA);
                                               break;
                                           case ALPHA:
                                               m.insert("a", "x", "9", ALPHA);
                                               m.insert("zz", "x", "0", PRIORITY);
                                               break;
                                           case LENGTH:
                                               m.insert("a", "x", "9", LENGTH);
                                               m.insert("zzzzzzzzzz", "x", "0", PRIORITY);
                                               break;
                                           }
                                       }},
                      disturbance_case{"DuplicatesRemovedAgain",
                                       [](plain_walk_model &m, llist_mode_t) {
                                           m.insert(numbered("p", 61), "x", "5", PRIORITY);
                                           m.insert(numbered("p", 61), "y", "5", PRIORITY);
                                           m.remove(m.size() - 1);
                                           m.remove(0);
                                       }},
                      disturbance_case{"MarkedNodesPurged",
                                       [](plain_walk_model &m, llist_mode_t) {
                                           // Both entries sort after the p texts in ALPHA order
                                           // and so become the last two nodes. Purging them
                                           // removes the end of the list, and later insertions
                                           // have to find the new end.
                                           m.insert("x1", "x", "5", ALPHA);
                                           m.insert("x2", "x", "5", ALPHA);
                                           m.remove_starting_with_x();
                                       }}),
    [](const ::testing::TestParamInfo<disturbance_case> &info) { return info.param.name; });

// Long lists built, searched and changed at random in every way the list functions allow.
TEST_F(ListTest, LongListsKeepTheOrderAndSearchesOfThePlainWalk) {
    std::mt19937 rng(4242);
    const char *const priorities[] = {"5", "05", "1", "2", "10", "5a", "9"};
    int counter = 0, middle = 0;
    auto text = [&] {
        // mostly in order, as in a profile: at the end, and in a run in the middle
        if (rng() % 5 < 2) return numbered("z", counter++);
        if (rng() % 4 == 0) return numbered("m", middle++);
        static const char *const stems[] = {"trigger ", "a", "x", "hit ", "", "b0"};
        std::string t = stems[rng() % std::size(stems)];
        // Three quarters of the remaining texts get a number, a third of those with a leading
        // zero. That yields pairs such as "a7" and "a07", which tie naturally but differ as bytes;
        // an empty stem without a number gives the empty text.
        if (rng() % 4) t += (rng() % 3 ? "" : "0") + std::to_string(rng() % 120);
        return t;
    };
    for (int round = 0; round < 24; round++) {
        plain_walk_model m;
        // Eight of the 24 rounds go to each value. The cast relies on the three modes being
        // numbered 0 to 2.
        auto main_mode = static_cast<llist_mode_t>(round % 3);
        for (int step = 0; step < 600; step++) {
            // Out of 200, 150 values insert, 30 remove, 10 rewrite, 2 append and 2 purge; the last
            // 6 change nothing. Insertions outweigh removals, so the list grows long during a
            // round.
            unsigned what = rng() % 200;
            std::string left = text(), right = std::to_string(step);
            const char *pr = priorities[rng() % std::size(priorities)];
            if (what < 150) {
                // now and then in another order
                llist_mode_t mode = rng() % 50 ? main_mode : static_cast<llist_mode_t>(rng() % 3);
                // Half of the entries get priority "5", which keeps long runs of equal priority in
                // the list where the text decides the place.
                m.insert(left, right, rng() % 2 ? "5" : pr, mode);
            } else if (what < 180 && m.size()) {
                m.remove(rng() % m.size());
            } else if (what < 190 && m.size()) {
                m.rewrite(rng() % m.size(), rng() % 4 ? nullptr : left.c_str(), right.c_str(),
                          rng() % 2 ? pr : nullptr);
            } else if (what < 192) {
                m.add(left, right, pr);
            } else if (what < 194) {
                m.remove_starting_with_x();
            }
            // The text is drawn afresh. A z or m number taken here has not been inserted before,
            // so its search must miss, while the short texts may well be present, even several
            // times.
            ASSERT_TRUE(m.agrees(text())) << "round " << round << " step " << step;
        }
    }
}

// The entries have priorities, yet this listing leaves them out, unlike the action listing.
TEST_F(ListTest, ShowPrintsEveryNodeInOrder) {
    insertnode_list(list, "b", "two", "5", ALPHA);
    insertnode_list(list, "a", "one", "10", ALPHA);
    show_list(list);
    EXPECT_EQ(output(), "~7~{a~7~}={one~7~}\n~7~{b~7~}={two~7~}\n");
}

// The marked node ties with "%1 hits" on priority and precedes it because '#' is a smaller byte
// than '%'. It thus stands between the two printed actions, which shows that the listing goes on
// after skipping it.
TEST_F(ListTest, ActionListingSkipsNodesMarkedForDeletion) {
    EXPECT_STREQ(DELETED_ACTION_MARKER, "#X~4~~2~~12~[This action is being deleted!]~7~X");
    insertnode_list(list, "%1 hits", "flee", "5", PRIORITY);
    insertnode_list(list, DELETED_ACTION_MARKER, "gone", "5", PRIORITY);
    insertnode_list(list, "you die", "quit", "1", PRIORITY);
    show_list_action(list);
    EXPECT_EQ(output(), "~7~{you die~7~}={quit~7~} @ {1}\n~7~{%1 hits~7~}={flee~7~} @ {5}\n");
}

// EXPECT_EXIT runs the call in a child process, so ending the program does not end the test run.
// The exit status must be 1 and the message is looked for on standard error.
TEST(ListFatal, NullListIsFatal) {
    EXPECT_EXIT(kill_list(nullptr), ::testing::ExitedWithCode(1), "NULL PTR");
    EXPECT_EXIT(zap_list(nullptr), ::testing::ExitedWithCode(1), "NULL PTR");
}

// ---- kill_all ----

// The null session of the shared fixture, with an entry in every table.
class KillAll : public unit::client_test {
  protected:
    session *ses = nullptr;

    void SetUp() override {
        unit::client_test::SetUp();
        // The pointer is taken after the base SetUp has run, and the session is borrowed: this
        // fixture does not free it.
        ses = nullsession;
        set_hash(ses->aliases, "k", "kill %1");
        set_hash(ses->myvars, "hp", "100");
        set_hash(ses->pathdirs, "n", "s");
        set_hash(ses->binds, "F1", "look");
        insertnode_list(ses->actions, "%1 hits", "flee", "5", PRIORITY);
        insertnode_list(ses->prompts, "HP:%1", "x", "5", PRIORITY);
        insertnode_list(ses->subs, "a", "b", nullptr, ALPHA);
        insertnode_list(ses->highs, "dragon", "red", "dragon", LENGTH);
        insertnode_list(ses->antisubs, "safe", "safe", nullptr, ALPHA);
        addnode_list(ses->path, "n", "s", nullptr);
        // Matches the single node added to the path. This and the next value are non-zero so that
        // a reset by kill_all can be seen.
        ses->path_length = 1;
        ses->no_return = 2;
        ses->tick_size = 42;
        ses->hooks[HOOK_OPEN] = mystrdup("say hi");
        // Drops whatever the setup printed, so the tests see just the output of kill_all.
        unit::captured().clear();
    }
};

TEST_F(KillAll, ReplacesEveryTableWithAnEmptyOne) {
    kill_all(ses, false);
    // The pointers are read after the call, since kill_all replaces the tables and earlier copies
    // would point at freed ones.
    for (hashtable *h : {ses->aliases, ses->myvars, ses->pathdirs, ses->binds}) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->nval, 0);
        EXPECT_EQ(h->size, 8);
    }
    for (listnode *l :
         {ses->actions, ses->prompts, ses->subs, ses->highs, ses->antisubs, ses->path}) {
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(count_list(l), 0);
    }
    EXPECT_EQ(ses->path_length, 0);
    EXPECT_EQ(ses->no_return, 0);
    EXPECT_EQ(output(), "#Lists cleared.\n");
    // Settings and hooks are not tables: they stay.
    EXPECT_EQ(ses->tick_size, 42);
    EXPECT_STREQ(ses->hooks[HOOK_OPEN], "say hi");
}

TEST_F(KillAll, WithoutReinitFreesEverythingSilently) {
    kill_all(ses, true);
    EXPECT_EQ(ses->aliases, nullptr);
    EXPECT_EQ(ses->binds, nullptr);
    EXPECT_EQ(ses->actions, nullptr);
    EXPECT_EQ(ses->path, nullptr);
    EXPECT_EQ(output(), "");
    // In this mode the counters are left alone, although the path they describe is gone; resetting
    // them belongs to the variant that builds new tables.
    EXPECT_EQ(ses->path_length, 1);
    EXPECT_STREQ(ses->hooks[HOOK_OPEN], "say hi");

    // Tearing the session down clears its tables once more.
    ses->aliases = init_hash();
    ses->myvars = init_hash();
    ses->pathdirs = init_hash();
    ses->binds = init_hash();
    // The addresses of the session's fields are listed, because a loop over the pointers
    // themselves would assign the new lists to copies and leave the fields null, which kill_list
    // treats as fatal.
    for (listnode **l :
         {&ses->actions, &ses->prompts, &ses->subs, &ses->highs, &ses->antisubs, &ses->path})
        *l = init_list();
}

} // namespace
