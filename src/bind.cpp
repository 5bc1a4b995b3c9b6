// Key bindings and the names of keys.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(bind)
PLACEHOLDER_COMMAND(unbind)

void init_bind() {}
