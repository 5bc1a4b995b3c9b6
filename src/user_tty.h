// The full-screen terminal driver.
#pragma once

void usertty_initdriver();
void margins_command(const char *arg, session *ses);
void status_command(const char *arg, session *ses);
