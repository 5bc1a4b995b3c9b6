// Open-addressing string hash tables with linear downward probing.
#pragma once

extern char *const DELETED_HASHENTRY;

hashtable *init_hash();
void kill_hash(hashtable *h);
void set_hash(hashtable *h, const char *key, const char *value);
void set_hash_nostring(hashtable *h, const char *key, char *value);
char *get_hash(const hashtable *h, const char *key);
// The value of the key made of the `len` bytes at `key`, which hold no NUL.
char *get_hash_n(const hashtable *h, const char *key, size_t len);
bool delete_hash(hashtable *h, const char *key);
listnode *hash2list(const hashtable *h, const char *pattern);
hashtable *copy_hash(const hashtable *h);
