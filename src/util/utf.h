// utf.h - one code point at a time between UTF-8, UTF-16 and code point
// values: the one place that knows surrogate arithmetic and the UTF-8 byte
// layout. Inline, because the document reader decodes with it unit by unit.
#ifndef KESTRANE_UTIL_UTF_H
#define KESTRANE_UTIL_UTF_H

#include <cstdint>
#include <cstring>

constexpr bool utf16_is_high(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool utf16_is_low(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr bool utf16_is_surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The code point of a surrogate pair.
constexpr uint32_t utf16_combine(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The code point at p (before end): a surrogate pair counts as one, any
// other unit, a lone surrogate too, as itself. Returns the units taken.
inline int32_t utf16_get(const char16_t* p, const char16_t* end, uint32_t* code_point) {
    if (utf16_is_high(*p) && end - p >= 2 && utf16_is_low(p[1])) {
        *code_point = utf16_combine(p[0], p[1]);
        return 2;
    }
    *code_point = *p;
    return 1;
}

// Writes a code point up to U+10FFFF as one unit or a surrogate pair;
// returns the units written.
inline int32_t utf16_put(char16_t* out, uint32_t code_point) {
    if (code_point < 0x10000) {
        out[0] = static_cast<char16_t>(code_point);
        return 1;
    }
    code_point -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (code_point >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    return 2;
}

// Writes the UTF-8 form of a code point up to U+10FFFF (a lone surrogate as
// its three-byte form, as file names on Windows need); returns the bytes
// written, 1 to 4.
inline int32_t utf8_put(char* out, uint32_t code_point) {
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<char>(0xC0 | code_point >> 6);
        out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code_point >> 12);
        out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | code_point >> 18);
    out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 4;
}

// What utf8_get returns for a sequence that the bytes before end cut short.
constexpr int32_t UTF8_CUT = -1;

// Decodes the sequence at p (before end) into *code_point and returns its
// length; 0 when it is malformed: a byte that begins no sequence, a missing
// continuation byte, an overlong form, a value above U+10FFFF, or a
// surrogate unless surrogates is set. UTF8_CUT when end comes before the
// sequence's length, before any of that is looked at.
inline int32_t utf8_get(const unsigned char* p, const unsigned char* end, uint32_t* code_point,
                        bool surrogates = false) {
    // One straight path for each length: the document reader decodes every
    // character beyond ASCII here.
    auto more = [](unsigned char c) { return (c & 0xC0u) == 0x80; };
    uint32_t b = p[0];
    if (b < 0x80) {
        *code_point = b;
        return 1;
    }
    if (b < 0xC2) return 0; // a continuation byte, or an overlong form of two bytes
    if (b < 0xE0) {
        if (end - p < 2) return UTF8_CUT;
        if (!more(p[1])) return 0;
        *code_point = (b & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        return 2;
    }
    if (b < 0xF0) {
        if (end - p < 3) return UTF8_CUT;
        uint32_t v = (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        if (!more(p[1]) || !more(p[2]) || v < 0x800 || (!surrogates && utf16_is_surrogate(v)))
            return 0;
        *code_point = v;
        return 3;
    }
    if (b < 0xF5) {
        if (end - p < 4) return UTF8_CUT;
        uint32_t v =
            (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
        if (!more(p[1]) || !more(p[2]) || !more(p[3]) || v < 0x10000 || v > 0x10FFFF) return 0;
        *code_point = v;
        return 4;
    }
    return 0;
}

// The length of the longest prefix of the n bytes at s that is valid UTF-8:
// n when all of them are. It checks without decoding, and after an ASCII
// byte takes the rest of a run of ASCII eight bytes at a time.
inline int64_t utf8_valid_length(const char* s, int64_t n) {
    auto more = [](unsigned char c) { return (c & 0xC0u) == 0x80; };
    auto* start = reinterpret_cast<const unsigned char*>(s);
    auto* b = start;
    auto* end = b + n;
    while (b < end) {
        unsigned char c = *b;
        if (c < 0x80) {
            ++b;
            uint64_t word = 0;
            while (end - b >= 8 && (std::memcpy(&word, b, 8), (word & 0x8080808080808080u) == 0))
                b += 8;
            continue;
        }
        int64_t left = end - b;
        if (c < 0xE0) { // two bytes, from U+0080
            if (c < 0xC2 || left < 2 || !more(b[1])) break;
            b += 2;
        } else if (c < 0xF0) { // three, from U+0800, no surrogate
            if (left < 3) break;
            unsigned b1 = b[1];
            if (((b1 | unsigned{b[2]} << 8) & 0xC0C0u) != 0x8080u) break; // continuation bytes
            if ((c == 0xE0 && b1 < 0xA0) || (c == 0xED && b1 >= 0xA0)) break;
            b += 3;
        } else { // four, from U+10000 to U+10FFFF
            if (c > 0xF4 || left < 4 || !more(b[1]) || !more(b[2]) || !more(b[3]) ||
                (c == 0xF0 && b[1] < 0x90) || (c == 0xF4 && b[1] >= 0x90))
                break;
            b += 4;
        }
    }
    return b - start;
}

// Decodes the sequence at p, of bytes that utf8_valid_length has passed,
// and returns its length: faster than utf8_get, which checks. Other bytes
// give U+FFFD or some other code point, never a read past end.
inline int32_t utf8_get_checked(const unsigned char* p, const unsigned char* end,
                                uint32_t* code_point) {
    auto low6 = [p](int i) { return static_cast<uint32_t>(p[i] & 0x3F); };
    uint32_t b = p[0];
    int64_t left = end - p;
    if (b < 0x80 || left < 2) {
        *code_point = b < 0x80 ? b : 0xFFFD;
        return 1;
    }
    if (b < 0xE0) {
        *code_point = (b & 0x1Fu) << 6 | low6(1);
        return 2;
    }
    if (b < 0xF0 && left >= 3) {
        *code_point = (b & 0x0Fu) << 12 | low6(1) << 6 | low6(2);
        return 3;
    }
    if (b >= 0xF0 && left >= 4) {
        uint32_t v = (b & 0x07u) << 18 | low6(1) << 12 | low6(2) << 6 | low6(3);
        *code_point = v > 0x10FFFF ? 0xFFFD : v;
        return 4;
    }
    *code_point = 0xFFFD;
    return 1;
}

#endif
