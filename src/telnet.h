// The telnet protocol: option negotiation, prompt marks, window sizes.
#pragma once

void telnet_resize_all();
