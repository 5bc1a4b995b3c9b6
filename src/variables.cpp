// User and built-in variables and their substitution.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(variable)
PLACEHOLDER_COMMAND(unvariable)
PLACEHOLDER_COMMAND(initvariable)

void substitute_myvars(const char *input, char *output, session *) {
    str_copy(output, input, BUFFER_SIZE);
}

void set_variable(const char *name, const char *value, session *ses) {
    set_hash(ses->myvars, name, value);
}
