// Highlights: colouring parts of incoming lines.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(highlight)
PLACEHOLDER_COMMAND(unhighlight)

void do_all_high(char *, session *) {}
PLACEHOLDER_COMMAND(dohighlights)
