// Ordered singly linked lists of string triples, and clearing a session's tables.
#pragma once

listnode *init_list();
void kill_list(listnode *list);
void zap_list(listnode *list);
void insertnode_list(listnode *list, const char *ltext, const char *rtext, const char *prtext,
                     llist_mode_t mode);
void addnode_list(listnode *list, const char *ltext, const char *rtext, const char *prtext);
void deletenode_list(listnode *list, listnode *node);
listnode *searchnode_list(listnode *list, const char *text);
listnode *search_node_with_wild(listnode *list, const char *pattern);
listnode *copy_list(listnode *list, llist_mode_t mode);
int count_list(listnode *list);
void shownode_list(listnode *node);
void shownode_list_action(listnode *node);
void show_list(listnode *list);
void show_list_action(listnode *list);
void kill_all(session *ses, bool no_reinit);
int prioritycmp(const char *a, const char *b);

// Pattern of an action removed while a scan may still visit it.
extern const char DELETED_ACTION_MARKER[];
