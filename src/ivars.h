// Integer expressions with #math and #if, and the string tests (#strcmp, #ifexists,
// #ifstrequal) with their inline forms. Lists are in lists.h, strings and time in strings.h.
#pragma once

bool conv_to_ints(const char *arg, session *ses);
int eval_expression(const char *arg, session *ses);
// The same value and messages through the general reducer alone, for every expression: the
// reference the one-pass evaluation of plain chains is held to.
int eval_expression_by_reducer(const char *arg, session *ses);
void math_command(const char *arg, session *ses);
session *if_command(const char *arg, session *ses);
session *strcmp_command(const char *arg, session *ses);
session *ifexists_command(const char *arg, session *ses);
session *ifstrequal_command(const char *arg, session *ses);
int strcmp_inline(const char *arg, session *ses);
int ord_inline(const char *arg, session *ses);
