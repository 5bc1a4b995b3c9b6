// Actions and promptactions: triggers on incoming lines.
// The commands answer that they are not available yet until their feature is built.
#include "zorvek.h"

PLACEHOLDER_COMMAND(action)
PLACEHOLDER_COMMAND(match)
PLACEHOLDER_COMMAND(promptaction)
PLACEHOLDER_COMMAND(unaction)
PLACEHOLDER_COMMAND(unpromptaction)
PLACEHOLDER_COMMAND(doactions)
PLACEHOLDER_COMMAND(dopromptactions)

void check_all_actions(const char *, session *) {}

void check_all_promptactions(const char *, session *) {}
