// The list commands of the scripting language: a list is a text of items separated by
// spaces, an item with spaces in it braced (#getitem, #splitlist, #foreach, ...).
#pragma once
#include <cstddef>

// A text is an atom when it holds no space: it can then be written as a list item bare.
bool isatom(const char *text);
void deleteitems_command(const char *arg, session *ses);
void finditem_command(const char *arg, session *ses);
void getitem_command(const char *arg, session *ses);
void isatom_command(const char *arg, session *ses);
void listlength_command(const char *arg, session *ses);
void splitlist_command(const char *arg, session *ses);
void sortlist_command(const char *arg, session *ses);
void collate_command(const char *arg, session *ses);
void expand_command(const char *arg, session *ses);
session *foreach_command(const char *arg, session *ses);
session *forall_command(const char *arg, session *ses);
int listlength_inline(const char *arg, session *ses);
int finditem_inline(const char *arg, session *ses);
int isatom_inline(const char *arg, session *ses);

// Writes an item of a list: braced unless it is an atom (or, with `brace_empty`, when it is
// empty).
void put_item(text_writer &out, const char *item, bool brace_empty);
