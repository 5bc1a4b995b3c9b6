// Ordered singly linked lists of string triples, and the count of their changes.
#pragma once
#include <cstdint>

// Counts the changes of the lists. Every function below that adds, removes, rewrites or frees
// entries (and so copy_list) counts its change itself, so no caller has to. The prepared
// trigger patterns trust their entries' pointers only while this count stands still, and
// compare texts otherwise.
extern uint64_t pattern_generation;
inline void patterns_changed() {
    pattern_generation++;
}

listnode *init_list();
void kill_list(listnode *list);
void zap_list(listnode *list);
void insertnode_list(listnode *list, const char *ltext, const char *rtext, const char *prtext,
                     llist_mode_t mode);
void addnode_list(listnode *list, const char *ltext, const char *rtext, const char *prtext);
// `list` is the list's head (the shape of a long list is kept with it).
void deletenode_list(listnode *list, listnode *node);
// Takes out and frees, in one pass, every node for which `doomed` is true.
void deletenodes_list(listnode *list, bool (*doomed)(const listnode *));
// Replaces an entry's texts in place (a null text is kept), where it stands in its list.
void rewrite_node(listnode *node, const char *ltext, const char *rtext, const char *prtext);
listnode *searchnode_list(listnode *list, const char *text);
listnode *search_node_with_wild(listnode *list, const char *pattern);
listnode *copy_list(listnode *list, llist_mode_t mode);
int count_list(listnode *list);
void shownode_list(listnode *node);
void shownode_list_action(listnode *node);
void show_list(listnode *list);
void show_list_action(listnode *list);
int prioritycmp(const char *a, const char *b);

// Pattern of an action removed while a scan may still visit it.
extern const char DELETED_ACTION_MARKER[];
