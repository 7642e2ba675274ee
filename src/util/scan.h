// scan.h - the scans that go over every byte of a PO file or every unit of
// a text: sixteen bytes at a time where the processor has vectors (SSE2),
// else one at a time.
#ifndef KESTRANE_UTIL_SCAN_H
#define KESTRANE_UTIL_SCAN_H

#include <cstdint>

// Whether the n bytes at s are valid UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF.
[[nodiscard]] bool utf8_valid(const char* s, int64_t n);

// The first unit from p up to end that is a, b or c; end when none is.
[[nodiscard]] const char16_t* units_find(const char16_t* p, const char16_t* end, char16_t a,
                                         char16_t b, char16_t c);

#endif
