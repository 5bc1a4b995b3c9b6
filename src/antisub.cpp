// Antisubstitutes: lines that substitutes leave alone.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(antisubstitute)
PLACEHOLDER_COMMAND(unantisubstitute)

bool do_one_antisub(const char *, session *) { return false; }
