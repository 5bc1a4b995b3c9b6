// Substitutes and gags of incoming text.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(substitute)
PLACEHOLDER_COMMAND(gag)
PLACEHOLDER_COMMAND(unsubstitute)
PLACEHOLDER_COMMAND(ungag)
PLACEHOLDER_COMMAND(changeto)
PLACEHOLDER_COMMAND(gagthis)

void do_all_sub(char *, session *) {}
PLACEHOLDER_COMMAND(dosubstitutes)
