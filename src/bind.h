// Key bindings and the names of keys.
#pragma once

void bind_command(const char *arg, session *ses);
void unbind_command(const char *arg, session *ses);
void init_bind();
