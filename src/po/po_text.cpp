#include "po/po_text.h"

#include "util/hex.h"
#include "util/scan.h"
#include "util/utf.h"

#include <array>

// The unit of an escape at p (before end), or -1 when p begins none.
static int32_t escape_at(const char* p, const char* end) {
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
    int32_t v = 0;
    for (int i = 2; i < 6; ++i) {
        int32_t d = hex_digit(p[i]);
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v;
}

static bool is_hex(char16_t unit) {
    return hex_digit(static_cast<uint32_t>(unit)) >= 0;
}

// A backslash at units[i] that "\u" and four hex digits follow.
static bool begins_escape(const char16_t* units, int32_t i, int32_t n) {
    if (n - i < 6 || units[i + 1] != u'u') return false;
    for (int32_t k = i + 2; k < i + 6; ++k)
        if (!is_hex(units[k])) return false;
    return true;
}

static char* put_escape(char* p, uint32_t unit) {
    static const char hex[] = "0123456789ABCDEF";
    *p++ = '\\';
    *p++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = hex[unit >> shift & 15];
    return p;
}

// The units below 0x80 that a PO text holds as they stand (units_copy_plain).
constexpr std::array<bool, 128> po_plain_units = [] {
    std::array<bool, 128> t{};
    for (uint32_t c = 0; c < 128; ++c)
        t[c] = c != 0 && c != 4 && c != 7 && c != 8 && c != 11 && c != 12 && c != '\\';
    return t;
}();

void po_text_encode(const char16_t* units, int32_t n, bool translation, ByteBuffer* out) {
    if (n <= 0) {
        if (translation) bbuf_append(out, "\\u", 2);
        return;
    }
    // Every unit takes at most 6 bytes (an escape), a pair 4.
    char* p = bbuf_room(out, 6 * static_cast<int64_t>(n));
    char* start = p;
    if (n == 2 && units[0] == u'\\' && units[1] == u'u') { // would read as the empty text
        p = put_escape(p, u'\\');
        *p++ = 'u';
        out->length += p - start;
        return;
    }
    // A unit at a time, but for runs of plain ASCII (two plain units in a
    // row go on eight at a time) and of three-byte characters (eight at a
    // time). Texts mix words of two- or three-byte characters with single
    // ASCII spaces and signs, for which a call each costs more than the
    // units.
    const char16_t* end = units + n;
    for (const char16_t* u = units; u < end;) {
        uint32_t c = *u;
        if (c < 0x80 && po_plain_units[c]) {
            if (end - u >= 8 && u[1] < 0x80 && po_plain_units[u[1]]) {
                const char16_t* stop = units_copy_plain_blocks(u, end, p);
                if (stop > u) {
                    p += stop - u;
                    u = stop;
                    continue;
                }
            }
            *p++ = static_cast<char>(c);
            ++u;
        } else if (c < 0x80) {
            if (c == '\\' && !begins_escape(units, static_cast<int32_t>(u - units), n))
                *p++ = '\\';
            else
                p = put_escape(p, c);
            ++u;
        } else if (c < 0x800) {
            p[0] = static_cast<char>(0xC0 | c >> 6);
            p[1] = static_cast<char>(0x80 | (c & 0x3F));
            p += 2;
            ++u;
        } else if (!utf16_is_surrogate(c)) {
            if (end - u >= 8) { // CJK and kana come in long runs
                const char16_t* stop = units_put_three_byte(u, end, p);
                if (stop > u) {
                    p += 3 * (stop - u);
                    u = stop;
                    continue;
                }
            }
            p[0] = static_cast<char>(0xE0 | c >> 12);
            p[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            p[2] = static_cast<char>(0x80 | (c & 0x3F));
            p += 3;
            ++u;
        } else {
            uint32_t code_point = 0;
            int32_t taken = utf16_get(u, end, &code_point);
            if (taken == 2)
                p += utf8_put(p, code_point);
            else
                p = put_escape(p, c); // a lone surrogate
            u += taken;
        }
    }
    out->length += p - start;
}

// One step of decoding: the code point the bytes at p stand for, and how
// many bytes it took. The reader's texts are valid UTF-8; other bytes give
// some code point, never a read past end.
static int32_t decode_step(const char* p, const char* end, uint32_t* code_point) {
    if (*p == '\\') {
        int32_t unit = escape_at(p, end);
        *code_point = unit >= 0 ? static_cast<uint32_t>(unit) : u'\\';
        return unit >= 0 ? 6 : 1;
    }
    return utf8_get_checked(reinterpret_cast<const unsigned char*>(p),
                            reinterpret_cast<const unsigned char*>(end), code_point);
}

// A sequence of two bytes (Latin, Greek, Cyrillic...) or of three (CJK,
// punctuation): one unit, the most common outside ASCII, decoded without
// the general step's tests; as utf8_get_checked decodes it.
static bool is_two(const char* p, const char* end) {
    return (static_cast<unsigned char>(*p) & 0xE0) == 0xC0 && end - p >= 2;
}

static char16_t two_unit(const char* p) {
    auto b = [p](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
    return static_cast<char16_t>((b(0) & 0x1F) << 6 | (b(1) & 0x3F));
}

static bool is_three(const char* p, const char* end) {
    return (static_cast<unsigned char>(*p) & 0xF0) == 0xE0 && end - p >= 3;
}

static char16_t three_unit(const char* p) {
    auto b = [p](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
    return static_cast<char16_t>((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
}

static bool is_empty_mark(const char* bytes, int32_t n) {
    return n == 2 && bytes[0] == '\\' && bytes[1] == 'u';
}

int32_t po_text_length(const char* bytes, int32_t n) {
    if (is_empty_mark(bytes, n)) return 0;
    const char* end = bytes + n;
    int32_t units = 0;
    for (const char* p = bytes; p < end;) {
        if (static_cast<unsigned char>(*p) < 0x80 && *p != '\\') {
            ++p;
            ++units;
            continue;
        }
        uint32_t code_point = 0;
        p += decode_step(p, end, &code_point);
        units += code_point >= 0x10000 ? 2 : 1;
    }
    return units;
}

// ---- Runs of plain bytes ----
//
// Most bytes of a text are ASCII, each one unit: they are taken sixteen at
// a time where the processor has vectors (SSE2). A block is plain up to its
// first byte of 0x80 or more or backslash before "u" (which may begin an
// escape); the step of one code point below takes that byte, and a block
// starts at the next ASCII byte, so that a run of Latin letters with
// accents goes mostly by blocks too, and one of CJK by steps alone.

#if defined(__SSE2__)
#include <emmintrin.h>

// How many of the 16 bytes at p (which has 17) are plain, from the first.
static int plain_prefix(const char* p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i escape = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                                   _mm_cmpeq_epi8(next, _mm_set1_epi8('u')));
    auto stops = static_cast<unsigned>(_mm_movemask_epi8(bytes) | _mm_movemask_epi8(escape));
    return stops == 0 ? 16 : __builtin_ctz(stops);
}

// Which of the 16 bytes at p equal the 16 units at units: bit k for byte k.
static unsigned same_lanes(const char* p, const char16_t* units) {
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    __m128i same = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_unpacklo_epi8(bytes, zero), low),
                                   _mm_cmpeq_epi16(_mm_unpackhi_epi8(bytes, zero), high));
    return static_cast<unsigned>(_mm_movemask_epi8(same));
}

// Widens the 16 bytes at p into 16 units at out.
static void widen_block(const char* p, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}

#else // one byte at a time: the same answers

static int plain_prefix(const char* p) {
    int k = 0;
    while (k < 16 && static_cast<unsigned char>(p[k]) < 0x80 && !(p[k] == '\\' && p[k + 1] == 'u'))
        ++k;
    return k;
}

static unsigned same_lanes(const char* p, const char16_t* units) {
    unsigned lanes = 0;
    for (int k = 0; k < 16; ++k)
        lanes |= units[k] == static_cast<unsigned char>(p[k]) ? 1u << k : 0u;
    return lanes;
}

static void widen_block(const char* p, char16_t* out) {
    for (int k = 0; k < 16; ++k)
        out[k] = static_cast<unsigned char>(p[k]);
}

#endif

int32_t po_text_decode(const char* bytes, int32_t n, char16_t* out) {
    if (is_empty_mark(bytes, n)) return 0;
    char16_t* start = out;
    const char* end = bytes + n;
    for (const char* p = bytes; p < end;) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            if (end - p >= 17) {
                int plain = 16;
                for (; end - p >= 17 && (plain = plain_prefix(p)) == 16; p += 16, out += 16)
                    widen_block(p, out); // a whole block: 16 bytes give 16 units
                // Fewer: out may have no room for a whole block's units.
                if (plain < 16)
                    for (const char* stop = p + plain; p < stop;)
                        *out++ = static_cast<char16_t>(*p++);
                if (plain > 0) continue;
            } else if (*p != '\\') {
                *out++ = static_cast<char16_t>(*p++);
                continue;
            }
        }
        if (is_two(p, end)) {
            *out++ = two_unit(p);
            p += 2;
            continue;
        }
        if (is_three(p, end)) {
            *out++ = three_unit(p);
            p += 3;
            continue;
        }
        uint32_t code_point = 0;
        p += decode_step(p, end, &code_point);
        out += utf16_put(out, code_point);
    }
    return static_cast<int32_t>(out - start);
}

bool po_text_equals(const char* bytes, int32_t n, const char16_t* units, int32_t m) {
    if (m < 0) m = 0;
    if (is_empty_mark(bytes, n)) return m == 0;
    const char* end = bytes + n;
    int32_t i = 0;
    char16_t pair[2];
    const char* p = bytes;
    if (n >= 256 && m >= 256) { // a long text: pairs of blocks first, while plain and equal
        p = bytes_match_plain(p, end, units, units + m);
        i = static_cast<int32_t>(p - bytes);
    }
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            if (end - p >= 17 && m - i >= 16) {
                // The plain bytes of a block are one unit each: they must
                // equal the units in order.
                int plain = 16;
                for (; plain == 16 && end - p >= 17 && m - i >= 16; p += plain, i += plain) {
                    plain = plain_prefix(p);
                    unsigned want = plain == 16 ? 0xFFFFu : (1u << plain) - 1;
                    if ((same_lanes(p, units + i) & want) != want) return false;
                }
                if (plain > 0) continue;
            } else if (*p != '\\') {
                if (i >= m || units[i] != static_cast<char16_t>(*p)) return false;
                ++p;
                ++i;
                continue;
            }
        }
        if (is_two(p, end)) {
            if (i >= m || units[i] != two_unit(p)) return false;
            p += 2;
            ++i;
            continue;
        }
        if (is_three(p, end)) {
            if (i >= m || units[i] != three_unit(p)) return false;
            p += 3;
            ++i;
            continue;
        }
        uint32_t code_point = 0;
        p += decode_step(p, end, &code_point);
        int32_t k = utf16_put(pair, code_point);
        if (m - i < k || units[i] != pair[0] || (k == 2 && units[i + 1] != pair[1])) return false;
        i += k;
    }
    return i == m;
}
