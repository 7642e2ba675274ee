#include "util/strings.h"

#include "util/xmem.h"

#include <cstring>

// A string made with its characters known keeps them in the same heap block
// as its record, just past it: one allocation instead of two. Destroy tells
// such a buffer from a separate one by its address.
static char* nstr_inline(NarrowString* s) {
    return reinterpret_cast<char*>(s + 1);
}
static char16_t* wstr_inline(WideString* s) {
    return reinterpret_cast<char16_t*>(s + 1);
}

// A record with room for room characters after it; chars is left to the caller.
static NarrowString* nstr_block(size_t room) {
    return static_cast<NarrowString*>(xmem_alloc(sizeof(NarrowString) + room));
}
static WideString* wstr_block(size_t room) {
    return static_cast<WideString*>(xmem_alloc(sizeof(WideString) + room * sizeof(char16_t)));
}

void nstr_create(NarrowString** owner) {
    NarrowString* s = nstr_block(0);
    s->chars = nullptr;
    s->length = 0;
    *owner = s;
}

void nstr_destroy(NarrowString** owner) {
    NarrowString* s = *owner;
    if (!s) return;
    if (s->chars != nstr_inline(s)) xmem_free(s->chars);
    xmem_free(s);
    *owner = nullptr;
}

NarrowString* nstr_new(int32_t length) {
    if (length <= 0) {
        NarrowString* s = nstr_block(0);
        s->chars = nullptr;
        s->length = length;
        return s;
    }
    auto n = static_cast<size_t>(length);
    NarrowString* s = nstr_block(n + 1);
    s->chars = nstr_inline(s);
    s->chars[n] = 0;
    s->length = length;
    return s;
}

NarrowString* nstr_from_bytes(const char* bytes, int32_t length) {
    if (!bytes && length > 0) { // a count without characters stays one
        NarrowString* s = nstr_new(0);
        s->length = length;
        return s;
    }
    NarrowString* s = nstr_new(length);
    if (length > 0) std::memcpy(s->chars, bytes, static_cast<size_t>(length));
    return s;
}

NarrowString* nstr_from_cstr(const char* text) {
    return nstr_from_bytes(text, static_cast<int32_t>(std::strlen(text)));
}

NarrowString* nstr_from_wide(const WideString* wide) {
    // A count without characters (a string reader's answer to a count its file
    // could not hold) has nothing to convert: chars stays null.
    if (!wide->chars && wide->length > 0) {
        NarrowString* s = nstr_new(0);
        s->length = wide->length;
        return s;
    }
    NarrowString* s = nstr_new(wide->length);
    for (int32_t i = 0; i < wide->length; ++i)
        s->chars[i] = static_cast<char>(wide->chars[i] & 0xFF);
    return s;
}

void wstr_create(WideString** owner) {
    WideString* s = wstr_block(0);
    s->chars = nullptr;
    s->length = 0;
    *owner = s;
}

void wstr_destroy(WideString** owner) {
    WideString* s = *owner;
    if (!s) return;
    if (s->chars != wstr_inline(s)) xmem_free(s->chars);
    xmem_free(s);
    *owner = nullptr;
}

WideString* wstr_new(int32_t length) {
    if (length <= 0) {
        WideString* s = wstr_block(0);
        s->chars = nullptr;
        s->length = length;
        return s;
    }
    auto n = static_cast<size_t>(length);
    WideString* s = wstr_block(n + 1);
    s->chars = wstr_inline(s);
    s->chars[n] = 0;
    s->length = length;
    return s;
}

WideString* wstr_from_units(const char16_t* units, int32_t length) {
    if (!units && length > 0) { // see nstr_from_bytes
        WideString* s = wstr_new(0);
        s->length = length;
        return s;
    }
    WideString* s = wstr_new(length);
    if (length > 0) std::memcpy(s->chars, units, static_cast<size_t>(length) * sizeof(char16_t));
    return s;
}

WideString* wstr_from_narrow(const NarrowString* narrow) {
    if (!narrow->chars && narrow->length > 0) { // see nstr_from_wide
        WideString* s = wstr_new(0);
        s->length = narrow->length;
        return s;
    }
    WideString* s = wstr_new(narrow->length);
    for (int32_t i = 0; i < narrow->length; ++i)
        s->chars[i] = static_cast<unsigned char>(narrow->chars[i]);
    return s;
}

WideString* wstr_from_span(const WideSpan* span) {
    int32_t n = span_length(span);
    // Unlike a string from a count, a copy of an empty span has a buffer
    // holding only the terminator.
    WideString* s = wstr_block(static_cast<size_t>(n) + 1);
    s->chars = wstr_inline(s);
    s->length = n;
    if (n > 0) // begin may be null: never memcpy from nullptr
        std::memcpy(s->chars, span->begin, static_cast<size_t>(n) * sizeof(char16_t));
    s->chars[n] = 0;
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

WideSpan* span_over_cstr(const char16_t* text) {
    WideSpan* s = nullptr;
    span_create(&s);
    s->begin = text;
    s->end = text;
    while (*s->end != 0)
        ++s->end;
    return s;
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
