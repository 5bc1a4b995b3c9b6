// Aliases and the substitution of argument slots %0..%9.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(alias)
PLACEHOLDER_COMMAND(unalias)

void substitute_vars(const char *input, char *output) { str_copy(output, input, BUFFER_SIZE); }
