// Local programs on pseudo-terminals and piped commands.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"


