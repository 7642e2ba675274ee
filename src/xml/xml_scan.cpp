#include "xml/xml_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

// The lanes of bytes below 0x20 or from 0x80 (negative as signed bytes),
// and of & < > ".
static int stop_lanes(__m128i bytes) {
    auto equal = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    __m128i outside = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    __m128i marks =
        _mm_or_si128(_mm_or_si128(equal('&'), equal('<')), _mm_or_si128(equal('>'), equal('"')));
    return _mm_movemask_epi8(_mm_or_si128(outside, marks));
}

const char* xml_skip_plain_ascii(const char* p, const char* end) {
    for (; end - p >= 16; p += 16)
        if (int lanes = stop_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + __builtin_ctz(static_cast<unsigned>(lanes));
    if (p == end) return end;
    char rest[16] = {}; // the zeros after the bytes stop the scan at end
    std::memcpy(rest, p, static_cast<size_t>(end - p));
    int lanes = stop_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)));
    return p + __builtin_ctz(static_cast<unsigned>(lanes));
}

#else

const char* xml_skip_plain_ascii(const char* p, const char* end) {
    for (; p < end; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>' || b == '"') break;
    }
    return p;
}

#endif
