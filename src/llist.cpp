// Ordered singly linked lists of string triples (actions, substitutes, highlights, the path,
// the start-up options), the natural-order comparison that sorts them, and the count of the
// changes made to any list.
#include "zorvek.h"

#include <string_view>
#include <unordered_map>

static bool is_digit(char c);
static listnode *alloc_node();
static void free_node(listnode *node);
static bool goes_before(const listnode *node, const char *ltext, size_t llen, const char *prtext,
                        llist_mode_t mode);

const char DELETED_ACTION_MARKER[] = "#X~4~~2~~12~[This action is being deleted!]~7~X";

uint64_t pattern_generation = 1;

/*
 * Profiles define thousands of triggers one by one, and each definition first searches its
 * list for the pattern and then walks it to the insertion point: time quadratic in the
 * length. So a long list gets a shape on the side: its last node, the node inserted last,
 * which order (if any) its nodes are known to be in, and how many nodes have a left text of
 * each hash. A new node that sorts after the last one of a sorted list goes straight to the
 * end (the orders are total preorders, so no earlier node can take it either), one that sorts
 * right after the node inserted last goes next to it, and a search for a text whose hash no
 * node has ends at once. Every function here that changes a list keeps its shape exact; a
 * node's left text rewritten in place (whose list is not known here) drops every shape, and a
 * shape is made again, in one walk, when the list is next searched or inserted into.
 */
namespace {
struct list_shape {
    listnode *tail = nullptr;
    listnode *inserted = nullptr; // the node inserted last, while it is in the list
    int sorted_as = -1;           // the llist_mode_t whose order the nodes are in; -1: not known
    // hash of a left text -> how many nodes have a left text of that hash, and the last one
    // counted (the only one when the count is 1)
    struct lefts_entry {
        uint32_t count = 0;
        listnode *node = nullptr;
    };
    std::unordered_map<size_t, lefts_entry> lefts;
};
// Shorter lists are walked: a shape would save nothing there.
constexpr int SHAPE_AT = 64;
std::unordered_map<const listnode *, list_shape> shapes;

size_t left_hash(const char *text) {
    return std::hash<std::string_view>{}(text);
}

void count_left(list_shape &shape, listnode *node) {
    list_shape::lefts_entry &e = shape.lefts[left_hash(node->left)];
    e.count++;
    e.node = node;
}

void uncount_left(list_shape &shape, const listnode *node) {
    auto it = shape.lefts.find(left_hash(node->left));
    if (it == shape.lefts.end()) return;
    if (--it->second.count == 0)
        shape.lefts.erase(it);
    else if (it->second.node == node)
        it->second.node = nullptr; // which one is left is not known
}

// Keeps a list's shape when `node`, the successor of `prev`, is taken out. A node taken out
// of a sorted list leaves it sorted.
void unlinked(listnode *list, const listnode *prev, const listnode *node) {
    auto it = shapes.find(list);
    if (it == shapes.end()) return;
    uncount_left(it->second, node);
    if (it->second.tail == node)
        it->second.tail = prev == list ? nullptr : const_cast<listnode *>(prev);
    if (it->second.inserted == node) it->second.inserted = nullptr;
}
} // namespace

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

static listnode *alloc_node() {
    auto *node = static_cast<listnode *>(calloc(1, sizeof(listnode)));
    if (!node) syserr("couldn't malloc listhead");
    return node;
}

static void free_node(listnode *node) {
    free(node->left);
    free(node->right);
    free(node->pr);
    free(node);
}

/*
 * Natural order: text compares byte by byte, but a run of decimal digits in both strings at the
 * same place compares by its numeric value, so "a2" < "a10" and "007" equals "7". Leading zeros
 * do not count; of two significant runs the longer is the larger, and equal lengths compare
 * digit by digit. A sign is plain text ("-5" > "-3"). Where the walk stops, the two bytes decide
 * as signed values, so the end of a string sorts before ASCII but after bytes 0x80 to 0xFF.
 */
int prioritycmp(const char *a, const char *b) {
    for (;;) {
        while (*a && *a == *b && !is_digit(*a)) {
            ++a;
            ++b;
        }
        if (!is_digit(*a) || !is_digit(*b)) break;

        while (*a == '0')
            ++a;
        while (*b == '0')
            ++b;
        const char *a_digits = a;
        const char *b_digits = b;
        while (is_digit(*a))
            ++a;
        while (is_digit(*b))
            ++b;
        // A run that was all zeros is now empty, and any other number beats it.
        ptrdiff_t a_len = a - a_digits;
        ptrdiff_t b_len = b - b_digits;
        if (a_len != b_len) return a_len < b_len ? -1 : 1;
        int digits = memcmp(a_digits, b_digits, static_cast<size_t>(a_len));
        if (digits) return digits < 0 ? -1 : 1;
    }
    signed char ca = static_cast<signed char>(*a);
    signed char cb = static_cast<signed char>(*b);
    return ca < cb ? -1 : ca > cb ? 1 : 0;
}

listnode *init_list() {
    auto *list = static_cast<listnode *>(calloc(1, sizeof(listnode)));
    if (!list) syserr("couldn't alloc listhead");
    return list;
}

void kill_list(listnode *list) {
    patterns_changed();
    if (!list) syserr("NULL PTR");
    shapes.erase(list);
    listnode *node = list->next;
    while (node) {
        listnode *next = node->next;
        free_node(node);
        node = next;
    }
    // The head's strings are never set.
    free(list);
}

// For lists whose nodes borrow their strings from elsewhere (see hash2list).
void zap_list(listnode *list) {
    if (!list) syserr("NULL PTR");
    shapes.erase(list);
    listnode *node = list->next;
    while (node) {
        listnode *next = node->next;
        free(node);
        node = next;
    }
    free(list);
}

// Whether a new node (ltext, prtext) belongs in front of `node`. Ties go to the new node, so
// it lands before existing nodes that compare equal.
static bool goes_before(const listnode *node, const char *ltext, size_t llen, const char *prtext,
                        llist_mode_t mode) {
    switch (mode) {
    case ALPHA: return strcmp(ltext, node->left) <= 0;
    case PRIORITY: {
        int by_priority = prioritycmp(node->pr, prtext);
        return by_priority > 0 || (by_priority == 0 && prioritycmp(ltext, node->left) <= 0);
    }
    case LENGTH: {
        size_t len = strlen(node->left);
        return len > llen || (len == llen && prioritycmp(ltext, node->left) <= 0);
    }
    }
    return false;
}

// Whether `a` goes before `b` in the list's order (insertnode_list's rule), and whether the two
// are equal in it.
static bool in_order(const listnode *a, const listnode *b, llist_mode_t mode) {
    return goes_before(b, a->left, strlen(a->left), a->pr, mode);
}
static bool equal_in_order(const listnode *a, const listnode *b, llist_mode_t mode) {
    return in_order(a, b, mode) && in_order(b, a, mode);
}

// The shape of a list, made in one walk if the list has none and is long enough; null for a
// short list.
static list_shape *shape_of(listnode *list) {
    auto it = shapes.find(list);
    if (it != shapes.end()) return &it->second;
    int n = 0;
    for (listnode *node = list->next; node && n < SHAPE_AT; node = node->next)
        n++;
    if (n < SHAPE_AT) return nullptr;
    list_shape &shape = shapes[list];
    for (listnode *node = list->next; node; node = node->next) {
        count_left(shape, node);
        shape.tail = node;
    }
    return &shape;
}

// Whether the nodes are in `mode` order, learnt in one walk when not known yet.
static bool sorted_as(list_shape &shape, listnode *list, llist_mode_t mode) {
    if (shape.sorted_as == mode) return true;
    for (listnode *node = list->next; node && node->next; node = node->next)
        if (!in_order(node, node->next, mode)) return false;
    shape.sorted_as = mode;
    return true;
}

void insertnode_list(listnode *list, const char *ltext, const char *rtext, const char *prtext,
                     llist_mode_t mode) {
    patterns_changed();
    listnode *node = alloc_node();
    node->left = mystrdup(ltext);
    node->right = mystrdup(rtext);
    node->pr = mystrdup(prtext);

    size_t llen = strlen(ltext);
    list_shape *shape = shape_of(list);
    listnode *prev = list;
    // In a sorted list the nodes a new one does not go before come first, so the place
    // after the last of them is found from any node: the last one, or the one inserted last
    // (definitions typed in order follow each other also in the middle of a list).
    listnode *hint = shape ? shape->inserted : nullptr;
    auto after = [&](const listnode *n) { return !goes_before(n, ltext, llen, prtext, mode); };
    if (shape && shape->tail && sorted_as(*shape, list, mode) && after(shape->tail)) {
        prev = shape->tail;
    } else if (hint && shape->sorted_as == mode && after(hint) && !after(hint->next)) {
        prev = hint; // not the last node, or the branch above had taken it
    } else {
        while (prev->next && after(prev->next))
            prev = prev->next;
    }
    node->next = prev->next;
    prev->next = node;
    if (!shape) return;
    shape->inserted = node;
    // Put where the order wants it, the node keeps a sorted list sorted; only that order.
    if (shape->sorted_as != mode) shape->sorted_as = -1;
    if (!node->next) shape->tail = node;
    count_left(*shape, node);
}

void addnode_list(listnode *list, const char *ltext, const char *rtext, const char *prtext) {
    patterns_changed();
    listnode *node = alloc_node();
    node->left = mystrdup(ltext);
    node->right = mystrdup(rtext);
    node->pr = mystrdup(prtext);

    list_shape *shape = shape_of(list);
    listnode *prev = list;
    if (shape && shape->tail) {
        prev = shape->tail;
    } else {
        while (prev->next)
            prev = prev->next;
    }
    prev->next = node;
    if (!shape) return;
    if (shape->sorted_as >= 0 && prev != list &&
        !in_order(prev, node, static_cast<llist_mode_t>(shape->sorted_as)))
        shape->sorted_as = -1;
    shape->tail = node;
    count_left(*shape, node);
}

void deletenode_list(listnode *list, listnode *node) {
    patterns_changed();
    for (listnode *prev = list; prev->next; prev = prev->next)
        if (prev->next == node) {
            prev->next = node->next;
            unlinked(list, prev, node);
            free_node(node);
            return;
        }
}

void deletenodes_list(listnode *list, bool (*doomed)(const listnode *)) {
    listnode *prev = list;
    while (listnode *node = prev->next) {
        if (!doomed(node)) {
            prev = node;
            continue;
        }
        patterns_changed();
        prev->next = node->next;
        unlinked(list, prev, node);
        free_node(node);
    }
}

void rewrite_node(listnode *node, const char *ltext, const char *rtext, const char *prtext) {
    patterns_changed();
    // An equal priority keeps the node's place in every order; a new left text is counted
    // in a shape that cannot be found from here.
    if (ltext || (prtext && (!node->pr || prioritycmp(node->pr, prtext)))) shapes.clear();
    if (ltext) replace_str(node->left, ltext);
    if (rtext) replace_str(node->right, rtext);
    if (prtext) replace_str(node->pr, prtext);
}

listnode *searchnode_list(listnode *list, const char *text) {
    if (list_shape *shape = shape_of(list)) {
        auto it = shape->lefts.find(left_hash(text));
        if (it == shape->lefts.end()) return nullptr;
        // the only node of that hash is the first of that text, if it has it
        if (it->second.count == 1 && it->second.node)
            return strcmp(it->second.node->left, text) ? nullptr : it->second.node;
    }
    for (listnode *node = list->next; node; node = node->next)
        if (!strcmp(node->left, text)) return node;
    return nullptr;
}

listnode *search_node_with_wild(listnode *list, const char *pattern) {
    for (listnode *node = list->next; node; node = node->next)
        if (match(pattern, node->left)) return node;
    return nullptr;
}

/*
 * A copy gets the order that inserting the entries one by one would give. When the list is
 * already in that order, each insertion lands before the entries equal to it that came
 * earlier and after all the others: the copy is the list with every run of equal entries
 * reversed, made here in one pass (inserting one by one costs time quadratic in the length,
 * seconds for a profile of thousands of triggers). A list out of that order (an action rewritten
 * in place while a scan runs) is copied by insertion.
 */
listnode *copy_list(listnode *list, llist_mode_t mode) {
    listnode *copy = init_list();
    bool sorted = true;
    for (listnode *node = list->next; node && node->next && sorted; node = node->next)
        sorted = in_order(node, node->next, mode);
    if (!sorted) {
        for (listnode *node = list->next; node; node = node->next)
            insertnode_list(copy, node->left, node->right, node->pr, mode);
        return copy;
    }
    patterns_changed();
    listnode *tail = copy;
    for (listnode *run = list->next; run;) {
        listnode *end = run->next;
        while (end && equal_in_order(run, end, mode))
            end = end->next;
        listnode *last = nullptr;
        for (listnode *n = run; n != end; n = n->next) {
            listnode *node = alloc_node();
            node->left = mystrdup(n->left);
            node->right = mystrdup(n->right);
            node->pr = mystrdup(n->pr);
            node->next = tail->next;
            tail->next = node;
            if (!last) last = node;
        }
        tail = last;
        run = end;
    }
    return copy;
}

int count_list(listnode *list) {
    int count = 0;
    for (listnode *node = list->next; node; node = node->next)
        ++count;
    return count;
}

void shownode_list(listnode *node) {
    zorvek_printf(nullptr, "~7~{%s~7~}={%s~7~}", node->left, node->right);
}

void shownode_list_action(listnode *node) {
    zorvek_printf(nullptr, "~7~{%s~7~}={%s~7~} @ {%s}", node->left, node->right, node->pr);
}

void show_list(listnode *list) {
    for (listnode *node = list->next; node; node = node->next)
        shownode_list(node);
}

// Actions removed while a scan runs stay in the list under the marker until the scan ends;
// they are not shown.
void show_list_action(listnode *list) {
    for (listnode *node = list->next; node; node = node->next)
        if (strcmp(node->left, DELETED_ACTION_MARKER)) shownode_list_action(node);
}
