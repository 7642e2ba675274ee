#include "util/strings.h"

#include "util/xmem.h"

#include <cstring>

void nstr_create(NarrowString** owner) {
    auto* s = static_cast<NarrowString*>(xmem_alloc(sizeof(NarrowString)));
    s->chars = nullptr;
    s->length = 0;
    *owner = s;
}

void nstr_destroy(NarrowString** owner) {
    if (!*owner) return;
    xmem_free((*owner)->chars);
    xmem_free(*owner);
    *owner = nullptr;
}

NarrowString* nstr_from_bytes(const char* bytes, int32_t length) {
    NarrowString* s = nullptr;
    nstr_create(&s);
    s->length = length;
    if (length > 0 && bytes) {
        auto n = static_cast<size_t>(length);
        s->chars = static_cast<char*>(xmem_alloc(n + 1));
        std::memcpy(s->chars, bytes, n);
        s->chars[n] = 0;
    }
    return s;
}

NarrowString* nstr_from_cstr(const char* text) {
    return nstr_from_bytes(text, static_cast<int32_t>(std::strlen(text)));
}

NarrowString* nstr_from_wide(const WideString* wide) {
    NarrowString* s = nullptr;
    nstr_create(&s);
    s->length = wide->length;
    // A count without characters (a string reader's answer to a count its file
    // could not hold) has nothing to convert: chars stays null.
    if (wide->length > 0 && wide->chars) {
        auto n = static_cast<size_t>(wide->length);
        s->chars = static_cast<char*>(xmem_alloc(n + 1));
        for (size_t i = 0; i < n; ++i)
            s->chars[i] = static_cast<char>(wide->chars[i] & 0xFF);
        s->chars[n] = 0;
    }
    return s;
}

void wstr_create(WideString** owner) {
    auto* s = static_cast<WideString*>(xmem_alloc(sizeof(WideString)));
    s->chars = nullptr;
    s->length = 0;
    *owner = s;
}

void wstr_destroy(WideString** owner) {
    if (!*owner) return;
    xmem_free((*owner)->chars);
    xmem_free(*owner);
    *owner = nullptr;
}

WideString* wstr_from_units(const char16_t* units, int32_t length) {
    WideString* s = nullptr;
    wstr_create(&s);
    s->length = length;
    if (length > 0 && units) {
        auto n = static_cast<size_t>(length);
        s->chars = static_cast<char16_t*>(xmem_alloc((n + 1) * sizeof(char16_t)));
        std::memcpy(s->chars, units, n * sizeof(char16_t));
        s->chars[n] = 0;
    }
    return s;
}

WideString* wstr_from_narrow(const NarrowString* narrow) {
    WideString* s = nullptr;
    wstr_create(&s);
    s->length = narrow->length;
    if (narrow->length > 0 && narrow->chars) {  // see nstr_from_wide
        auto n = static_cast<size_t>(narrow->length);
        s->chars = static_cast<char16_t*>(xmem_alloc((n + 1) * sizeof(char16_t)));
        for (size_t i = 0; i < n; ++i)
            s->chars[i] = static_cast<unsigned char>(narrow->chars[i]);
        s->chars[n] = 0;
    }
    return s;
}

WideString* wstr_from_span(const WideSpan* span) {
    int32_t n = span_length(span);
    WideString* s = nullptr;
    wstr_create(&s);
    s->length = n;
    s->chars = static_cast<char16_t*>(
        xmem_alloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
    if (n > 0)  // begin may be null: never memcpy from nullptr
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
    while (*s->end != 0) ++s->end;
    return s;
}

int32_t span_length(const WideSpan* span) {
    // Measured in bytes and halved, so a trailing odd byte does not count.
    auto bytes = reinterpret_cast<const char*>(span->end) -
                 reinterpret_cast<const char*>(span->begin);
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
    if (n == 0) return 1;  // begin may be null: never memcmp(nullptr, ...)
    return std::memcmp(a->begin, b->begin, static_cast<size_t>(n) * sizeof(char16_t)) == 0;
}
