// Recording walked paths and walking them back.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(map)
PLACEHOLDER_COMMAND(mark)
PLACEHOLDER_COMMAND(path)
PLACEHOLDER_COMMAND(pathdir)
PLACEHOLDER_COMMAND(unpathdir)
PLACEHOLDER_COMMAND(return)
PLACEHOLDER_COMMAND(savepath)
PLACEHOLDER_COMMAND(unmap)

void check_insert_path(const char *, session *) {}
