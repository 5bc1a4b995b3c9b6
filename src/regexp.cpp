// #grep: matching with POSIX extended regular expressions.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(grep)
