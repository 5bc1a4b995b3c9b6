// The history of typed lines.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(history)

void do_history(char *, session *) {}
