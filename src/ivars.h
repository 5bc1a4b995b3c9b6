// Expressions, #math and #if; list commands; string and time commands.
#pragma once

void deleteitems_command(const char *arg, session *ses);
void finditem_command(const char *arg, session *ses);
void getitem_command(const char *arg, session *ses);
void isatom_command(const char *arg, session *ses);
void listlength_command(const char *arg, session *ses);
void splitlist_command(const char *arg, session *ses);
void sortlist_command(const char *arg, session *ses);
void collate_command(const char *arg, session *ses);
void expand_command(const char *arg, session *ses);
void ctime_command(const char *arg, session *ses);
void explode_command(const char *arg, session *ses);
void firstupper_command(const char *arg, session *ses);
void firstlower_command(const char *arg, session *ses);
void implode_command(const char *arg, session *ses);
void prepad_command(const char *arg, session *ses);
void postpad_command(const char *arg, session *ses);
void random_command(const char *arg, session *ses);
void reverse_command(const char *arg, session *ses);
void time_command(const char *arg, session *ses);
void substring_command(const char *arg, session *ses);
void strlen_command(const char *arg, session *ses);
void tolower_command(const char *arg, session *ses);
void toupper_command(const char *arg, session *ses);
void localtime_command(const char *arg, session *ses);
void gmtime_command(const char *arg, session *ses);
void ctoi_command(const char *arg, session *ses);
void math_command(const char *arg, session *ses);
session *foreach_command(const char *arg, session *ses);
session *forall_command(const char *arg, session *ses);
session *if_command(const char *arg, session *ses);
session *strcmp_command(const char *arg, session *ses);
session *ifexists_command(const char *arg, session *ses);
session *ifstrequal_command(const char *arg, session *ses);
