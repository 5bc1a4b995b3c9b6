// Delayed events: command lines run a number of seconds later.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(delay)
PLACEHOLDER_COMMAND(event)
PLACEHOLDER_COMMAND(removeevent)
PLACEHOLDER_COMMAND(undelay)
PLACEHOLDER_COMMAND(unevent)

void kill_events(session *ses) {
    while (eventnode *ev = ses->events) {
        ses->events = ev->next;
        free(ev->event);
        delete ev;
    }
}
