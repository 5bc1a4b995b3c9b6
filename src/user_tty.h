// The full-screen terminal driver.
#pragma once

void usertty_initdriver();
