// Local programs on pseudo-terminals and piped commands.
#pragma once


