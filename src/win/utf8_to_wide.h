// The exact conversion of the library's UTF-8 strings to the UTF-16 of
// the wide shell call: nothing replaced, nothing guessed.
#ifndef SHOPEN_WIN_UTF8_TO_WIDE_H
#define SHOPEN_WIN_UTF8_TO_WIDE_H

#include <stddef.h>

// Converts the NUL-terminated UTF-8 `text` to UTF-16 in `out` (`capacity`
// units, its NUL included) and returns the units written before the NUL;
// with `out` null, returns the units that would be. Returns -1 for text
// that is no UTF-8: a stray or missing continuation byte, an overlong
// form, a surrogate (which would become an unpaired one) or a code point
// above U+10FFFF; and -2 when `capacity` is too small. Nothing of the
// process is consulted: no code page, no locale.
long Utf8ToWide(const char *text, char16_t *out, size_t capacity);

#endif
