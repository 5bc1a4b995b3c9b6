// Start-up and the main loop; main() is the only entry point of this module.
#pragma once
