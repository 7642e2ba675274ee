#include "util/scan.h"

#include "util/utf.h"

#include <cstring>

// The plain loop: the rest of a text after its blocks, and the whole of it
// where there are no vectors.
static const char16_t* units_find_each(const char16_t* p, const char16_t* end, char16_t a,
                                       char16_t b, char16_t c) {
    for (; p < end; ++p)
        if (*p == a || *p == b || *p == c) return p;
    return end;
}

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

__m128i byte_set(int value) {
    return _mm_set1_epi8(static_cast<char>(value));
}

// Lanes whose byte is value or more (unsigned).
__m128i at_least(__m128i bytes, int value) {
    return _mm_cmpeq_epi8(_mm_max_epu8(bytes, byte_set(value)), bytes);
}

__m128i equal(__m128i bytes, int value) {
    return _mm_cmpeq_epi8(bytes, byte_set(value));
}

// The lanes of block that break UTF-8, given the block before it. A byte is
// a continuation (0x80..0xBF) exactly where a lead one, two or three bytes
// before asks for one; no byte is C0, C1 or F5..FF; and the byte after E0,
// ED, F0 or F4 keeps the code point out of overlong forms, surrogates and
// what lies above U+10FFFF.
[[gnu::always_inline]] inline __m128i errors(__m128i block, __m128i before) {
    __m128i back1 = _mm_or_si128(_mm_slli_si128(block, 1), _mm_srli_si128(before, 15));
    __m128i back2 = _mm_or_si128(_mm_slli_si128(block, 2), _mm_srli_si128(before, 14));
    __m128i back3 = _mm_or_si128(_mm_slli_si128(block, 3), _mm_srli_si128(before, 13));
    __m128i continuation = _mm_andnot_si128(at_least(block, 0xC0), at_least(block, 0x80));
    __m128i wanted = _mm_or_si128(at_least(back1, 0xC0),
                                  _mm_or_si128(at_least(back2, 0xE0), at_least(back3, 0xF0)));
    __m128i bad = _mm_xor_si128(wanted, continuation);
    bad = _mm_or_si128(bad, at_least(block, 0xF5));
    bad = _mm_or_si128(bad, _mm_andnot_si128(at_least(block, 0xC2), at_least(block, 0xC0)));
    __m128i second_low = _mm_or_si128(_mm_andnot_si128(at_least(block, 0xA0), equal(back1, 0xE0)),
                                      _mm_andnot_si128(at_least(block, 0x90), equal(back1, 0xF0)));
    __m128i second_high = _mm_or_si128(_mm_and_si128(at_least(block, 0xA0), equal(back1, 0xED)),
                                       _mm_and_si128(at_least(block, 0x90), equal(back1, 0xF4)));
    return _mm_or_si128(bad, _mm_or_si128(second_low, second_high));
}

// The lanes of bytes a PO string escapes.
int escaped_lanes(__m128i bytes) {
    // \a \b \t \n \v \f \r are the bytes 7 to 13
    __m128i control =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, byte_set(6)), _mm_cmplt_epi8(bytes, byte_set(14)));
    __m128i hit = _mm_or_si128(_mm_or_si128(equal(bytes, '\\'), equal(bytes, '"')), control);
    return _mm_movemask_epi8(hit);
}

// The lanes of bytes a key does not hold as they are.
int key_escaped_lanes(__m128i bytes) {
    __m128i outside = _mm_or_si128(_mm_cmplt_epi8(bytes, byte_set(0x20)),
                                   _mm_cmpgt_epi8(bytes, byte_set(0x7E))); // from 0x80 below 0
    __m128i marks =
        _mm_or_si128(_mm_or_si128(equal(bytes, '\\'), equal(bytes, '/')), equal(bytes, '#'));
    return _mm_movemask_epi8(_mm_or_si128(outside, marks));
}

// The lanes of bytes XML text escapes or that may begin a character XML
// cannot hold: controls, & < >, and 0xEF (U+FFFE and U+FFFF begin with it).
int xml_stop_lanes(__m128i bytes) {
    __m128i control =
        _mm_and_si128(_mm_cmplt_epi8(bytes, byte_set(0x20)), _mm_cmpgt_epi8(bytes, byte_set(-1)));
    __m128i marks = _mm_or_si128(_mm_or_si128(equal(bytes, '&'), equal(bytes, '<')),
                                 _mm_or_si128(equal(bytes, '>'), equal(bytes, '\xEF')));
    return _mm_movemask_epi8(_mm_or_si128(control, marks));
}

// The lanes (two bits each) of units a PO text does not hold as one byte.
int other_lanes(__m128i units) {
    const __m128i zero = _mm_setzero_si128();
    __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x80)), zero);
    auto is = [&](int unit) {
        return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(unit)));
    };
    // U+0000, U+0004, \a \b \v \f (7, 8, 11, 12) and the backslash
    __m128i other =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, zero), is(4)), is(u'\\')),
                     _mm_or_si128(_mm_or_si128(is(7), is(8)), _mm_or_si128(is(11), is(12))));
    return (_mm_movemask_epi8(ascii) ^ 0xFFFF) | _mm_movemask_epi8(other);
}

// The lanes that hit gives of the bytes from p to end, fewer than 16, read
// from a block padded with zeros; lanes past end are dropped.
template <typename Hit> int tail_lanes(const char* p, const char* end, Hit hit) {
    char rest[16] = {};
    std::memcpy(rest, p, static_cast<size_t>(end - p));
    int lanes = _mm_movemask_epi8(hit(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest))));
    return lanes & ((1 << (end - p)) - 1);
}

// The first of the bytes from p to end that hit marks, sixteen at a time.
template <typename Hit> const char* find_lanes(const char* p, const char* end, Hit hit) {
    for (; end - p >= 16; p += 16)
        if (int lanes =
                _mm_movemask_epi8(hit(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))))
            return p + __builtin_ctz(static_cast<unsigned>(lanes));
    if (p == end) return end;
    int lanes = tail_lanes(p, end, hit);
    return lanes ? p + __builtin_ctz(static_cast<unsigned>(lanes)) : end;
}

} // namespace

Utf8Scan utf8_scan(const char* s, int64_t n, char mark, bool* marked) {
    __m128i before = _mm_setzero_si128(), bad = _mm_setzero_si128(), any = _mm_setzero_si128();
    __m128i zeros = _mm_setzero_si128(), marks = _mm_setzero_si128();
    auto check = [&](__m128i block) {
        // ASCII after ASCII breaks nothing.
        if (_mm_movemask_epi8(_mm_or_si128(block, before)) != 0)
            bad = _mm_or_si128(bad, errors(block, before));
        any = _mm_or_si128(any, block);
        marks = _mm_or_si128(marks, equal(block, mark));
        before = block;
    };
    auto result = [&] {
        *marked = _mm_movemask_epi8(marks) != 0;
        if (_mm_movemask_epi8(bad) != 0) return Utf8Scan::invalid;
        return _mm_movemask_epi8(any) != 0 ? Utf8Scan::wide : Utf8Scan::ascii;
    };
    *marked = false;
    int64_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        zeros = _mm_or_si128(zeros, equal(block, 0));
        check(block);
    }
    // A line ends in a rest of ASCII after ASCII nearly always: the last 16
    // bytes, read over the block before, tell it without a padded copy.
    if (n >= 16) {
        __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
        zeros = _mm_or_si128(zeros, equal(last, 0));
        if (_mm_movemask_epi8(zeros) != 0) return Utf8Scan::zero;
        if (_mm_movemask_epi8(_mm_or_si128(last, before)) == 0) {
            marks = _mm_or_si128(marks, equal(last, mark));
            return result();
        }
    }
    // The zeros that pad the rest are no bytes of s, nor the mark.
    if (_mm_movemask_epi8(zeros) != 0 ||
        (n > i && std::memchr(s + i, 0, static_cast<size_t>(n - i))))
        return Utf8Scan::zero;
    // The rest, padded with zeros: at least one, where a sequence cut off at
    // the end wants a continuation.
    char rest[16] = {};
    if (n > i) std::memcpy(rest, s + i, static_cast<size_t>(n - i));
    check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)));
    return result();
}

bool utf8_valid(const char* s, int64_t n) {
    __m128i before = _mm_setzero_si128(), bad = _mm_setzero_si128();
    auto check = [&](__m128i block) {
        // ASCII after ASCII breaks nothing.
        if (_mm_movemask_epi8(_mm_or_si128(block, before)) != 0)
            bad = _mm_or_si128(bad, errors(block, before));
        before = block;
    };
    int64_t i = 0;
    for (; n - i >= 16; i += 16)
        check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    char rest[16] = {};
    if (n > i) std::memcpy(rest, s + i, static_cast<size_t>(n - i));
    check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)));
    return _mm_movemask_epi8(bad) == 0;
}

const char* bytes_find_line_end(const char* p, const char* end) {
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (int lanes = _mm_movemask_epi8(_mm_or_si128(equal(bytes, '\n'), equal(bytes, '\r'))))
            return p + __builtin_ctz(static_cast<unsigned>(lanes));
    }
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

const char16_t* units_find(const char16_t* p, const char16_t* end, char16_t a, char16_t b,
                           char16_t c) {
    __m128i va = _mm_set1_epi16(static_cast<short>(a)), vb = _mm_set1_epi16(static_cast<short>(b)),
            vc = _mm_set1_epi16(static_cast<short>(c));
    auto hits = [&](__m128i units) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, va), _mm_cmpeq_epi16(units, vb)),
                            _mm_cmpeq_epi16(units, vc));
    };
    // Two blocks a step while neither holds one: long texts hold few.
    for (; end - p >= 16; p += 16) {
        __m128i low = hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        __m128i high = hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
    }
    for (; end - p >= 8; p += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, va), _mm_cmpeq_epi16(units, vb)),
                         _mm_cmpeq_epi16(units, vc));
        if (int lanes = _mm_movemask_epi8(hit))
            return p + (__builtin_ctz(static_cast<unsigned>(lanes)) >> 1);
    }
    return units_find_each(p, end, a, b, c);
}

// The copies store a whole block, then tell how much of it was plain: the
// room the caller gives takes the bytes past the plain ones. The rest after
// the blocks is the last sixteen bytes again, when there are that many (the
// bytes before p in it are plain, and stored again as they were); else it
// goes through a block padded with pad, a byte that stops the copy, so
// that it stops at end if nothing before does.
template <int (*stops)(__m128i)>
static const char* copy_bytes(const char* p, const char* end, char* out, char pad) {
    const char* begin = p;
    for (; end - p >= 16; p += 16, out += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        if (int lanes = stops(bytes)) return p + __builtin_ctz(static_cast<unsigned>(lanes));
    }
    if (p == end) return end;
    if (end - begin >= 16) {
        auto back = static_cast<int>(16 - (end - p)); // lanes before p
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out - back), bytes);
        auto lanes = static_cast<unsigned>(stops(bytes)) >> back;
        return lanes ? p + __builtin_ctz(lanes) : end;
    }
    char rest[16];
    std::memset(rest, pad, sizeof rest);
    std::memcpy(rest, p, static_cast<size_t>(end - p));
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return p + __builtin_ctz(static_cast<unsigned>(stops(bytes)));
}

// The lanes of a block at p that are no plain byte of a PO text: 0x80 or
// more, or a backslash before "u". p has 17 bytes.
static int text_stop_lanes(const char* p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i escape = _mm_and_si128(equal(bytes, '\\'), equal(next, 'u'));
    return _mm_movemask_epi8(bytes) | _mm_movemask_epi8(escape);
}

const char* bytes_widen_plain(const char* p, const char* end, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 17 && text_stop_lanes(p) == 0; p += 16, out += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    return p;
}

// Two blocks a step while both are plain and equal, then one: a lane is
// good when its byte is plain and equals its unit, one movemask a step.
const char* bytes_match_plain(const char* p, const char* end, const char16_t* units,
                              const char16_t* units_end) {
    const __m128i zero = _mm_setzero_si128();
    auto good = [zero](const char* q, const char16_t* u) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        __m128i escape = _mm_and_si128(equal(bytes, '\\'), equal(next, 'u'));
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 8));
        __m128i same = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_unpacklo_epi8(bytes, zero), low),
                                       _mm_cmpeq_epi16(_mm_unpackhi_epi8(bytes, zero), high));
        return _mm_andnot_si128(_mm_or_si128(bytes, escape), same);
    };
    for (; end - p >= 33 && units_end - units >= 32; p += 32, units += 32)
        if (_mm_movemask_epi8(_mm_and_si128(good(p, units), good(p + 16, units + 16))) != 0xFFFF)
            break;
    for (; end - p >= 17 && units_end - units >= 16; p += 16, units += 16)
        if (_mm_movemask_epi8(good(p, units)) != 0xFFFF) break;
    return p;
}

template <bool line_ends>
static const char* copy_unquoted(const char* p, const char* end, char* out) {
    for (;; p += 16, out += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        __m128i hit = _mm_or_si128(equal(bytes, '\\'), equal(bytes, '"'));
        if (line_ends)
            hit = _mm_or_si128(hit, _mm_or_si128(equal(bytes, '\n'), equal(bytes, '\r')));
        auto lanes = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (end - p <= 16) lanes |= 1u << (end - p);
        if (lanes != 0) return p + __builtin_ctz(lanes);
    }
}

const char* bytes_copy_unquoted(const char* p, const char* end, char* out) {
    return copy_unquoted<false>(p, end, out);
}

const char* bytes_copy_unquoted_in_line(const char* p, const char* end, char* out) {
    return copy_unquoted<true>(p, end, out);
}

// Sixteen escapes a step while two whole blocks are left (long runs), then
// eight a block, their bytes stored at once; the lanes past end are no
// escape. A step stores 16 bytes only where 32 are left: no more than the
// bytes of the escapes they may hold.
const char* bytes_unescape_run(const char* p, const char* end, char letter, char value, char* out) {
    const __m128i pairs =
        _mm_set1_epi16(static_cast<short>('\\' | static_cast<unsigned char>(letter) << 8));
    const __m128i values = byte_set(value);
    for (; end - p >= 32; p += 32, out += 16) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
        __m128i same = _mm_and_si128(_mm_cmpeq_epi8(first, pairs), _mm_cmpeq_epi8(second, pairs));
        if (_mm_movemask_epi8(same) != 0xFFFF) break;
    }
    for (;; p += 16, out += 8) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), values);
        auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pairs)));
        if (end - p < 16) same &= (1u << (end - p)) - 1;
        if (same != 0xFFFF) return p + (__builtin_ctz(~same) & ~1);
    }
}

const char* bytes_copy_plain(const char* p, const char* end, char* out) {
    return copy_bytes<escaped_lanes>(p, end, out, '\\');
}

const char* bytes_copy_key_plain(const char* p, const char* end, char* out) {
    return copy_bytes<key_escaped_lanes>(p, end, out, '\0');
}

const char* bytes_copy_xml_plain(const char* p, const char* end, char* out) {
    return copy_bytes<xml_stop_lanes>(p, end, out, '\0');
}

const char16_t* units_copy_plain(const char16_t* p, const char16_t* end, char* out) {
    for (; end - p >= 8; p += 8, out += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        if (int lanes = other_lanes(units))
            return p + (__builtin_ctz(static_cast<unsigned>(lanes)) >> 1);
    }
    char16_t rest[8] = {};
    std::memcpy(rest, p, static_cast<size_t>(end - p) * sizeof(char16_t));
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    return p + (__builtin_ctz(static_cast<unsigned>(other_lanes(units))) >> 1);
}

const char16_t* units_copy_plain_blocks(const char16_t* p, const char16_t* end, char* out) {
    for (; end - p >= 8; p += 8, out += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        if (int lanes = other_lanes(units))
            return p + (__builtin_ctz(static_cast<unsigned>(lanes)) >> 1);
    }
    return p;
}

// Each unit's three bytes are made in 16-bit lanes (the first two in one
// lane, the third in another) and interleaved into 32-bit lanes of four
// bytes; each pair of those is closed up to six bytes, and the two pairs of
// a half to twelve, stored sixteen at a time (the next store overwrites the
// four past them).
const char16_t* units_put_three_byte(const char16_t* p, const char16_t* end, char* out) {
    const __m128i top = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i six = _mm_set1_epi16(0x3F);
    const __m128i follow = _mm_set1_epi16(0x80);
    const __m128i low_word = _mm_set_epi32(0, -1, 0, -1);
    const __m128i middle = _mm_set_epi32(0, -1, -1, 0); // bytes 6..11 of a closed-up block
    for (; end - p >= 8; p += 8, out += 24) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i high = _mm_and_si128(units, top);
        __m128i other =
            _mm_or_si128(_mm_cmpeq_epi16(high, _mm_setzero_si128()),
                         _mm_cmpeq_epi16(high, _mm_set1_epi16(static_cast<short>(0xD800))));
        __m128i first = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
        __m128i second = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), six), follow);
        __m128i third = _mm_or_si128(_mm_and_si128(units, six), follow);
        __m128i two = _mm_or_si128(first, _mm_slli_epi16(second, 8));
        for (int half = 0; half < 2; ++half) {
            __m128i words =
                half == 0 ? _mm_unpacklo_epi16(two, third) : _mm_unpackhi_epi16(two, third);
            // Units 0 and 1 in bytes 0..5 of the low half, units 2 and 3
            // in bytes 8..13 of the high half; then the high half down by
            // two bytes, to 6..11.
            __m128i pairs = _mm_or_si128(_mm_and_si128(words, low_word),
                                         _mm_slli_epi64(_mm_srli_epi64(words, 32), 24));
            __m128i block = _mm_or_si128(_mm_move_epi64(pairs),
                                         _mm_and_si128(_mm_srli_si128(pairs, 2), middle));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * half), block);
        }
        if (int lanes = _mm_movemask_epi8(other))
            return p + (__builtin_ctz(static_cast<unsigned>(lanes)) >> 1);
    }
    return p;
}

const char* bytes_find(const char* p, const char* end, char a, char b, char c) {
    return find_lanes(p, end, [a, b, c](__m128i bytes) {
        return _mm_or_si128(_mm_or_si128(equal(bytes, a), equal(bytes, b)), equal(bytes, c));
    });
}

const char* bytes_find_range(const char* p, const char* end, unsigned char lo, unsigned char hi,
                             unsigned char other) {
    return find_lanes(p, end, [lo, hi, other](__m128i bytes) {
        __m128i in = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, byte_set(lo)), bytes),
                                   _mm_cmpeq_epi8(_mm_min_epu8(bytes, byte_set(hi)), bytes));
        return _mm_or_si128(in, equal(bytes, other));
    });
}

const char* bytes_find_csv_special(const char* p, const char* end) {
    return find_lanes(p, end, [](__m128i bytes) {
        __m128i control =
            _mm_andnot_si128(_mm_or_si128(equal(bytes, '\t'), equal(bytes, '\n')),
                             _mm_cmpeq_epi8(_mm_min_epu8(bytes, byte_set(0x1F)), bytes));
        return _mm_or_si128(_mm_or_si128(control, equal(bytes, 0x7F)),
                            _mm_or_si128(equal(bytes, 0xC2), equal(bytes, 0xEF)));
    });
}

const char* bytes_find_xml_value_stop(const char* p, const char* end) {
    return find_lanes(p, end, [](__m128i bytes) {
        __m128i outside = _mm_cmplt_epi8(bytes, byte_set(0x20)); // and 0x80 up, negative
        return _mm_or_si128(
            _mm_or_si128(outside, equal(bytes, '"')),
            _mm_or_si128(_mm_or_si128(equal(bytes, '&'), equal(bytes, '<')), equal(bytes, '>')));
    });
}

// The lanes that hold c, summed: each lane of acc counts up to 255 of them.
static int64_t lanes_sum(__m128i acc) {
    __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

int64_t bytes_count(const char* p, int64_t n, char c) {
    const char* end = p + n;
    int64_t count = 0;
    auto hits = [&](int at) {
        return equal(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), c);
    };
    while (end - p >= 64) { // four blocks a round, 63 rounds at most before a lane is full
        __m128i acc = _mm_setzero_si128();
        for (int rounds = 0; end - p >= 64 && rounds < 63; p += 64, ++rounds) {
            __m128i two = _mm_add_epi8(hits(0), hits(16));
            acc = _mm_sub_epi8(acc, _mm_add_epi8(two, _mm_add_epi8(hits(32), hits(48))));
        }
        count += lanes_sum(acc);
    }
    __m128i acc = _mm_setzero_si128();
    for (; end - p >= 16; p += 16)
        acc = _mm_sub_epi8(acc, hits(0));
    // The rest through a block padded with a byte other than c.
    char rest[16];
    std::memset(rest, c ^ 1, sizeof rest);
    if (end > p) std::memcpy(rest, p, static_cast<size_t>(end - p));
    __m128i last = equal(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)), c);
    return count + lanes_sum(_mm_sub_epi8(acc, last));
}

void bytes_count_two(const char* p, int64_t n, char a, char b, int64_t* count_a, int64_t* count_b) {
    const char* end = p + n;
    int64_t na = 0, nb = 0;
    while (end - p >= 16) {
        __m128i acc_a = _mm_setzero_si128(), acc_b = _mm_setzero_si128();
        for (int rounds = 0; end - p >= 16 && rounds < 255; p += 16, ++rounds) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc_a = _mm_sub_epi8(acc_a, equal(bytes, a));
            acc_b = _mm_sub_epi8(acc_b, equal(bytes, b));
        }
        na += lanes_sum(acc_a);
        nb += lanes_sum(acc_b);
    }
    for (; p < end; ++p) { // fewer than 16 left
        na += *p == a ? 1 : 0;
        nb += *p == b ? 1 : 0;
    }
    *count_a = na;
    *count_b = nb;
}

#else

static const char* bytes_find_each(const char* p, const char* end, char a, char b, char c) {
    for (; p < end; ++p)
        if (*p == a || *p == b || *p == c) return p;
    return end;
}

static const char* bytes_find_range_each(const char* p, const char* end, unsigned char lo,
                                         unsigned char hi, unsigned char other) {
    for (; p < end; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if ((b >= lo && b <= hi) || b == other) return p;
    }
    return end;
}

static const char* bytes_find_csv_special_each(const char* p, const char* end) {
    for (; p < end; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || b == 0xC2 || b == 0xEF) return p;
    }
    return end;
}

static bool byte_escaped(char b) {
    return b == '\\' || b == '"' || (b >= 7 && b <= 13); // \a \b \t \n \v \f \r
}

static bool byte_key_plain(char b) {
    return b >= 0x20 && b < 0x7F && b != '\\' && b != '/' && b != '#';
}

static bool unit_plain(char16_t u) {
    return u < 0x80 && u != 0 && u != 4 && u != 7 && u != 8 && u != 11 && u != 12 && u != u'\\';
}

bool utf8_valid(const char* s, int64_t n) {
    return utf8_valid_length(s, n) == n;
}

Utf8Scan utf8_scan(const char* s, int64_t n, char mark, bool* marked) {
    *marked = false;
    if (n > 0 && std::memchr(s, 0, static_cast<size_t>(n))) return Utf8Scan::zero;
    *marked = n > 0 && std::memchr(s, static_cast<unsigned char>(mark), static_cast<size_t>(n));
    if (!utf8_valid(s, n)) return Utf8Scan::invalid;
    for (int64_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return Utf8Scan::wide;
    return Utf8Scan::ascii;
}

const char* bytes_find_line_end(const char* p, const char* end) {
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

const char16_t* units_find(const char16_t* p, const char16_t* end, char16_t a, char16_t b,
                           char16_t c) {
    return units_find_each(p, end, a, b, c);
}

const char* bytes_widen_plain(const char* p, const char*, char16_t*) {
    return p; // the caller's loop takes every byte
}

const char* bytes_match_plain(const char* p, const char*, const char16_t*, const char16_t*) {
    return p;
}

const char* bytes_copy_unquoted(const char* p, const char* end, char* out) {
    for (; p < end && *p != '\\' && *p != '"'; ++p)
        *out++ = *p;
    return p;
}

const char* bytes_copy_unquoted_in_line(const char* p, const char* end, char* out) {
    for (; p < end && *p != '\\' && *p != '"' && *p != '\n' && *p != '\r'; ++p)
        *out++ = *p;
    return p;
}

const char* bytes_unescape_run(const char* p, const char* end, char letter, char value, char* out) {
    for (; end - p >= 2 && p[0] == '\\' && p[1] == letter; p += 2)
        *out++ = value;
    return p;
}

const char* bytes_copy_plain(const char* p, const char* end, char* out) {
    for (; p < end && !byte_escaped(*p); ++p)
        *out++ = *p;
    return p;
}

const char* bytes_copy_key_plain(const char* p, const char* end, char* out) {
    for (; p < end && byte_key_plain(*p); ++p)
        *out++ = *p;
    return p;
}

const char* bytes_copy_xml_plain(const char* p, const char* end, char* out) {
    for (; p < end; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == '&' || b == '<' || b == '>' || b == 0xEF) break;
        *out++ = *p;
    }
    return p;
}

const char16_t* units_copy_plain(const char16_t* p, const char16_t* end, char* out) {
    for (; p < end && unit_plain(*p); ++p)
        *out++ = static_cast<char>(*p);
    return p;
}

const char16_t* units_copy_plain_blocks(const char16_t* p, const char16_t*, char*) {
    return p; // the caller's loop takes every unit
}

const char16_t* units_put_three_byte(const char16_t* p, const char16_t*, char*) {
    return p; // the caller's loop takes every unit
}

const char* bytes_find(const char* p, const char* end, char a, char b, char c) {
    return bytes_find_each(p, end, a, b, c);
}

const char* bytes_find_csv_special(const char* p, const char* end) {
    return bytes_find_csv_special_each(p, end);
}

const char* bytes_find_xml_value_stop(const char* p, const char* end) {
    for (; p < end; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>' || b == '"') break;
    }
    return p;
}

const char* bytes_find_range(const char* p, const char* end, unsigned char lo, unsigned char hi,
                             unsigned char other) {
    return bytes_find_range_each(p, end, lo, hi, other);
}

int64_t bytes_count(const char* p, int64_t n, char c) {
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i)
        count += p[i] == c ? 1 : 0;
    return count;
}

void bytes_count_two(const char* p, int64_t n, char a, char b, int64_t* count_a, int64_t* count_b) {
    *count_a = bytes_count(p, n, a);
    *count_b = bytes_count(p, n, b);
}

#endif

int32_t utf8_pieces(const char* s, int64_t n, int32_t pieces, int64_t* begin) {
    begin[0] = 0;
    int32_t count = 1;
    for (int32_t k = 1; k < pieces; ++k) {
        int64_t at = n * k / pieces;
        while (at > begin[count - 1] && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
            --at;
        if (at > begin[count - 1]) begin[count++] = at;
    }
    begin[count] = n;
    return count;
}
