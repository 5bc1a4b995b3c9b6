// Whole-text wildcard patterns: '*' for any run of characters, '\' to quote.
#pragma once

bool match(const char *pattern, const char *text);
bool is_literal(const char *pattern);
