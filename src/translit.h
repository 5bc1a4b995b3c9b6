// The ASCII look-alikes of the characters from U+00A0 on, for output that cannot show them.
#pragma once
#include <cwchar>

extern const char tlits[9552];
// The look-alike of `ch`, or '?' where the table has none.
char translit(wchar_t ch);
