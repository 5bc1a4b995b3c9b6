// TLS sessions and the store of server certificates.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"


