// The route graph and shortest-way travel.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(goto)
PLACEHOLDER_COMMAND(route)
PLACEHOLDER_COMMAND(unroute)
PLACEHOLDER_COMMAND(dogoto)

void kill_routes(session *) {}

void copyroutes(session *, session *) {}

int count_routes(session *) { return 0; }
