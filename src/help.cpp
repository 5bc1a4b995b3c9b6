// The help file.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(help)
