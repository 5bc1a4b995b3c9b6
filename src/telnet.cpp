// The telnet protocol: option negotiation, prompt marks, window sizes.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

void telnet_resize_all() {}
