// Start-up, the main loop and the orderly exit; main() is the entry point of this module,
// and the exit is what it offers the others.
#pragma once

// The orderly exit shared by #end, #zap in the null session, the quit signals and the end
// of piped input.
[[noreturn]] void end_program(int sig, bool goodbye);
