// The per-session ticker and the timing of due events.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(tick)
PLACEHOLDER_COMMAND(tickoff)
PLACEHOLDER_COMMAND(tickon)
PLACEHOLDER_COMMAND(ticksize)
PLACEHOLDER_COMMAND(pretick)
PLACEHOLDER_COMMAND(show_pretick)

time_t check_event(time_t, session *) { return 0; }
