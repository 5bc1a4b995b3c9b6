// The full-screen terminal driver.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

// Until the full-screen interface is built, a terminal is served line by line
// through the pipe driver; the kernel's line editing gives the user a usable prompt.
void usertty_initdriver() { userpipe_initdriver(); }
PLACEHOLDER_COMMAND(margins)
PLACEHOLDER_COMMAND(status)
