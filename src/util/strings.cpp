#include "util/strings.h"

#include "util/xmem.h"

#include <cstring>
#include <iterator>

// A string's characters live in the same heap block as its record, just
// past it: one allocation per string, and one release. A string of length
// 0 or less has no buffer, unless terminated asks for one (an empty copy of
// a span still holds its terminator).
template <typename S, typename C> static S* str_block(int32_t length, bool terminated = false) {
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    bool buffer = n > 0 || terminated;
    auto* s = static_cast<S*>(xmem_alloc(sizeof(S) + (buffer ? (n + 1) * sizeof(C) : 0)));
    s->chars = buffer ? reinterpret_cast<C*>(s + 1) : nullptr;
    if (buffer) s->chars[n] = 0;
    s->length = length;
    return s;
}

// The same in an area: characters that fit in the record's own inline room
// stay there, the others follow the record in the same piece.
static char* inline_room(NarrowString* s) {
    return s->inline_chars;
}
static char16_t* inline_room(WideString* s) {
    return s->inline_units;
}

template <typename S, typename C, size_t room>
static S* str_piece(XmemArea* area, int32_t length, bool terminated = false) {
    if (!area) return str_block<S, C>(length, terminated);
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    bool buffer = n > 0 || terminated;
    S* s = nullptr;
    if (buffer && n < room) {
        s = static_cast<S*>(xmem_area_alloc(area, sizeof(S)));
        s->chars = inline_room(s);
    } else {
        s = static_cast<S*>(xmem_area_alloc(area, sizeof(S) + (buffer ? (n + 1) * sizeof(C) : 0)));
        s->chars = buffer ? reinterpret_cast<C*>(s + 1) : nullptr;
    }
    if (buffer) s->chars[n] = 0;
    s->length = length;
    return s;
}

void nstr_destroy(NarrowString** owner) {
    xmem_free(*owner); // the characters go with their record
    *owner = nullptr;
}

NarrowString* nstr_new(int32_t length) {
    return str_block<NarrowString, char>(length);
}

NarrowString* nstr_from_bytes(const char* bytes, int32_t length) {
    NarrowString* s = nstr_new(length);
    if (length > 0) std::memcpy(s->chars, bytes, static_cast<size_t>(length));
    return s;
}

NarrowString* nstr_from_cstr(const char* text) {
    return nstr_from_bytes(text, static_cast<int32_t>(std::strlen(text)));
}

NarrowString* nstr_from_wide(const WideString* wide) {
    NarrowString* s = nstr_new(wide->length);
    for (int32_t i = 0; i < wide->length; ++i)
        s->chars[i] = static_cast<char>(wide->chars[i] & 0xFF);
    return s;
}

void wstr_destroy(WideString** owner) {
    xmem_free(*owner);
    *owner = nullptr;
}

WideString* wstr_new(int32_t length) {
    return str_block<WideString, char16_t>(length);
}

WideString* wstr_from_units(const char16_t* units, int32_t length) {
    WideString* s = wstr_new(length);
    if (length > 0) std::memcpy(s->chars, units, static_cast<size_t>(length) * sizeof(char16_t));
    return s;
}

WideString* wstr_from_span(const WideSpan* span) {
    int32_t n = span_length(span);
    WideString* s = str_block<WideString, char16_t>(n, true);
    if (n > 0) // begin may be null: never memcpy from nullptr
        std::memcpy(s->chars, span->begin, static_cast<size_t>(n) * sizeof(char16_t));
    return s;
}

NarrowString* nstr_new_in(XmemArea* area, int32_t length) {
    return str_piece<NarrowString, char, std::size(NarrowString{}.inline_chars)>(area, length);
}

WideString* wstr_new_in(XmemArea* area, int32_t length) {
    return str_piece<WideString, char16_t, std::size(WideString{}.inline_units)>(area, length);
}

WideString* wstr_from_units_in(XmemArea* area, const char16_t* units, int32_t length) {
    WideString* s = wstr_new_in(area, length);
    if (length > 0) std::memcpy(s->chars, units, static_cast<size_t>(length) * sizeof(char16_t));
    return s;
}

WideString* wstr_from_span_in(XmemArea* area, const WideSpan* span) {
    int32_t n = span_length(span);
    WideString* s = str_piece<WideString, char16_t, std::size(WideString{}.inline_units)>(area, n, true);
    if (n > 0) // begin may be null: never memcpy from nullptr
        std::memcpy(s->chars, span->begin, static_cast<size_t>(n) * sizeof(char16_t));
    return s;
}

void span_create(WideSpan** owner) {
    auto* s = static_cast<WideSpan*>(xmem_alloc(sizeof(WideSpan)));
    s->begin = nullptr;
    s->end = nullptr;
    *owner = s;
}

void span_destroy(WideSpan** owner) {
    xmem_free(*owner);
    *owner = nullptr;
}

int32_t span_length(const WideSpan* span) {
    // Measured in bytes and halved, so a trailing odd byte does not count.
    auto bytes =
        reinterpret_cast<const char*>(span->end) - reinterpret_cast<const char*>(span->begin);
    // A span whose end lies before its begin covers nothing.
    return bytes > 0 ? static_cast<int32_t>(bytes / 2) : 0;
}

void span_copy(const WideSpan* source, WideSpan* target) {
    target->begin = source->begin;
    target->end = source->end;
}

int span_equals(const WideSpan* a, const WideSpan* b) {
    int32_t n = span_length(a);
    if (n != span_length(b)) return 0;
    if (n == 0) return 1; // begin may be null: never memcmp(nullptr, ...)
    return std::memcmp(a->begin, b->begin, static_cast<size_t>(n) * sizeof(char16_t)) == 0;
}
