#include "model/placeholders.h"

#include "util/scan.h"
#include "util/xmem.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Kind : uint8_t { printf_form, brace, open_tag, close_tag, empty_tag };

// One placeholder: the units that identify it (a tag by its name alone).
struct Placeholder {
    Kind kind;
    const char16_t* units;
    int32_t length;
};

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool is_letter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool in(char16_t c, const char16_t* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// The length of the printf form at p ('%'), or 0 when p begins none:
// % [n$] [flags] [width | * [n$]] [. precision | . * [n$]] [length] conversion.
int32_t printf_form(const char16_t* p, const char16_t* end) {
    const char16_t* s = p + 1;
    if (s < end && *s == u'%') return 2;
    auto digits_then_dollar = [&](const char16_t* q) {
        const char16_t* r = q;
        while (r < end && is_digit(*r))
            ++r;
        return r > q && r < end && *r == u'$' ? r + 1 : q;
    };
    s = digits_then_dollar(s);
    while (s < end && in(*s, u"-+ #0'"))
        ++s;
    if (s < end && *s == u'*')
        s = digits_then_dollar(s + 1);
    else
        while (s < end && is_digit(*s))
            ++s;
    if (s < end && *s == u'.') {
        ++s;
        if (s < end && *s == u'*')
            s = digits_then_dollar(s + 1);
        else
            while (s < end && is_digit(*s))
                ++s;
    }
    while (s < end && in(*s, u"hlLqjzZt"))
        ++s;
    if (s < end && in(*s, u"diouxXeEfFgGaAcspnCS@")) return static_cast<int32_t>(s + 1 - p);
    return 0;
}

// {name}: letters, digits and underscores between braces.
int32_t brace_form(const char16_t* p, const char16_t* end) {
    const char16_t* s = p + 1;
    while (s < end && (is_letter(*s) || is_digit(*s) || *s == u'_'))
        ++s;
    return s > p + 1 && s < end && *s == u'}' ? static_cast<int32_t>(s + 1 - p) : 0;
}

// <name ...>, </name> or <name .../>: the length, and the tag found.
int32_t tag_form(const char16_t* p, const char16_t* end, Placeholder* found) {
    const char16_t* s = p + 1;
    bool close = s < end && *s == u'/';
    if (close) ++s;
    const char16_t* name = s;
    if (s >= end || !is_letter(*s)) return 0;
    while (s < end && (is_letter(*s) || is_digit(*s) || *s == u'-' || *s == u'_' || *s == u':'))
        ++s;
    const char16_t* name_end = s;
    if (s < end && *s != u'>' && *s != u'/' && *s != u' ' && *s != u'\t') return 0;
    while (s < end && *s != u'>' && *s != u'<' && *s != u'\n')
        ++s;
    if (s >= end || *s != u'>') return 0;
    bool empty = s[-1] == u'/' && s - 1 >= name_end;
    if (close && empty) return 0;
    *found = {close   ? Kind::close_tag
              : empty ? Kind::empty_tag
                      : Kind::open_tag,
              name, static_cast<int32_t>(name_end - name)};
    return static_cast<int32_t>(s + 1 - p);
}

// The placeholders of a text, into out (room for n of them); their count.
int32_t collect(const char16_t* text, int32_t n, Placeholder* out) {
    int32_t count = 0;
    const char16_t* end = text + n;
    for (const char16_t* p = text; (p = units_find(p, end, u'%', u'{', u'<')) < end;) {
        int32_t len = 0;
        Placeholder found{};
        if (*p == u'%') {
            len = printf_form(p, end);
            found = {Kind::printf_form, p, len};
        } else if (*p == u'{') {
            len = brace_form(p, end);
            found = {Kind::brace, p, len};
        } else if (*p == u'<') {
            len = tag_form(p, end, &found);
        }
        if (len > 0) out[count++] = found;
        p += len > 0 ? len : 1;
    }
    return count;
}

bool before(const Placeholder& a, const Placeholder& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.length != b.length) return a.length < b.length;
    return std::memcmp(a.units, b.units, static_cast<size_t>(a.length) * 2) < 0;
}

bool same(const Placeholder& a, const Placeholder& b) {
    return a.kind == b.kind && a.length == b.length &&
           std::memcmp(a.units, b.units, static_cast<size_t>(a.length) * 2) == 0;
}

} // namespace

bool text_same_placeholders(const char16_t* a, int32_t n, const char16_t* b, int32_t m) {
    n = n > 0 ? n : 0;
    m = m > 0 ? m : 0;
    // A placeholder takes at least two units: half a text's length is room.
    // Short texts, nearly all, have room enough on the stack.
    constexpr size_t local = 64;
    Placeholder local_a[local], local_b[local];
    size_t room_a = static_cast<size_t>(n) / 2 + 1, room_b = static_cast<size_t>(m) / 2 + 1;
    auto* pa = room_a <= local
                   ? local_a
                   : static_cast<Placeholder*>(xmem_alloc(sizeof(Placeholder) * room_a));
    auto* pb = room_b <= local
                   ? local_b
                   : static_cast<Placeholder*>(xmem_alloc(sizeof(Placeholder) * room_b));
    int32_t ca = collect(a, n, pa); // one pass each: most texts hold none
    int32_t cb = collect(b, m, pb);
    bool equal = ca == cb;
    if (equal && ca <= 32) { // a few: each of a matched with one of b, no sorting
        uint32_t taken = 0;
        for (int32_t i = 0; equal && i < ca; ++i) {
            int32_t j = 0;
            while (j < cb && ((taken >> j & 1) || !same(pa[i], pb[j])))
                ++j;
            equal = j < cb;
            taken |= uint32_t{1} << (j & 31);
        }
    } else if (equal) {
        std::sort(pa, pa + ca, before);
        std::sort(pb, pb + cb, before);
        for (int32_t i = 0; equal && i < ca; ++i)
            equal = same(pa[i], pb[i]);
    }
    if (pa != local_a) xmem_free(pa);
    if (pb != local_b) xmem_free(pb);
    return equal;
}
