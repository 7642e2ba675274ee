// strings.h - counted 8-bit and UTF-16 strings, and spans that view runs of
// UTF-16 units inside a buffer owned elsewhere. The stored length is the
// truth: a 0 inside a string is an ordinary character.
#ifndef KESTRANE_UTIL_STRINGS_H
#define KESTRANE_UTIL_STRINGS_H

#include <cstddef>
#include <cstdint>

struct XmemArea; // util/xmem.h

// An 8-bit string. A string of length > 0 holds its characters in chars
// (length + 1 bytes, the last one 0), in the same heap block as the record.
// One of length 0 or less (a length read from a file may be negative) has
// chars null. A string carved from an area keeps up to 3 characters (and
// the 0) in the record itself, in inline_chars, which otherwise go unused.
struct NarrowString {
    char* chars;
    int32_t length;
    char inline_chars[4];
};

// A UTF-16 string, with the same rules as NarrowString counted in units;
// one carved from an area keeps a text of one unit in inline_units.
// Units are carried as they are: a surrogate pair is two units.
struct WideString {
    char16_t* chars;
    int32_t length;
    char16_t inline_units[2];
};

// A view of the units from begin up to end (exclusive). It owns nothing and
// must not outlive the buffer it points into. An empty span may hold nulls.
struct WideSpan {
    const char16_t* begin;
    const char16_t* end;
};

// Releases the string and its buffer; *owner becomes null. No-op on null.
void nstr_destroy(NarrowString** owner);
// New string with room for length characters (not yet set, terminated);
// chars is null when length is 0 or less, and length is kept as given.
[[nodiscard]] NarrowString* nstr_new(int32_t length);
// New string holding a copy of length bytes; chars stays null when length
// is 0 or less, and length is kept as given.
[[nodiscard]] NarrowString* nstr_from_bytes(const char* bytes, int32_t length);
// New string holding the bytes of text before its first 0 byte.
[[nodiscard]] NarrowString* nstr_from_cstr(const char* text);
// New string with one byte per unit of wide: the unit's low 8 bits.
[[nodiscard]] NarrowString* nstr_from_wide(const WideString* wide);

void wstr_destroy(WideString** owner);
// As nstr_new, counted in UTF-16 units.
[[nodiscard]] WideString* wstr_new(int32_t length);
// New string holding a copy of length units; chars stays null when length
// is 0 or less, and length is kept as given.
[[nodiscard]] WideString* wstr_from_units(const char16_t* units, int32_t length);
// New string holding a copy of the span's units. It always has a buffer,
// also for an empty span (then only the terminator).
[[nodiscard]] WideString* wstr_from_span(const WideSpan* span);

// The same strings carved from area (xmem.h), released with the area and
// never alone (no nstr_destroy or wstr_destroy); a null area gives a heap
// string as above.
[[nodiscard]] NarrowString* nstr_new_in(XmemArea* area, int32_t length);
[[nodiscard]] WideString* wstr_new_in(XmemArea* area, int32_t length);
[[nodiscard]] WideString* wstr_from_units_in(XmemArea* area, const char16_t* units,
                                             int32_t length);
[[nodiscard]] WideString* wstr_from_span_in(XmemArea* area, const WideSpan* span);

// New span with both ends null, stored at *owner.
void span_create(WideSpan** owner);
// Releases the span record only, never the units; *owner becomes null.
void span_destroy(WideSpan** owner);
// Whole units between begin and end.
int32_t span_length(const WideSpan* span);
// Sets target's ends to those of source.
void span_copy(const WideSpan* source, WideSpan* target);
// 1 when both spans hold the same units in the same order, else 0.
int span_equals(const WideSpan* a, const WideSpan* b);

#endif
