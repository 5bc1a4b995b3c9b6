// Chinese numerals turned into decimal digits.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"


