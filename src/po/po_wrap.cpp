#include "po/po_wrap.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The line-break classes of UAX #14, numbered as the generated table holds
// them (tools/gen_wrap_table.py).
// clang-format off
enum PoLineClass : uint8_t {
    LB_BK, LB_CR, LB_LF, LB_NL, LB_SP, LB_CM, LB_ZWJ, LB_ZW, LB_WJ, LB_GL,  //  0.. 9
    LB_OP, LB_CL, LB_CP, LB_QU, LB_NS, LB_EX, LB_SY, LB_IS, LB_PR, LB_PO,   // 10..19
    LB_NU, LB_AL, LB_HL, LB_ID, LB_IN, LB_HY, LB_BA, LB_BB, LB_B2, LB_H2,   // 20..29
    LB_H3, LB_JL, LB_JV, LB_JT, LB_RI, LB_EB, LB_EM, LB_AI, LB_CB, LB_CJ,   // 30..39
    LB_SA, LB_SG, LB_XX,
    LB_OW, // OP of East Asian width: letters and digits may break before it
};
// clang-format on
static_assert(LB_EM == 36 && LB_XX == 42 && LB_OW == 43);

#include "po/po_wrap_table.inc"

constexpr uint8_t char_info(uint32_t c) {
    return po_wrap_blocks[po_wrap_rows[po_wrap_planes[c >> 12]][(c >> 7) & 31]][c & 127];
}

// The pair table, for the classes ZW to EM in this order: the row is the
// class of the last character that is not a space, the column the class
// of the next one. 'D': a break may stand before the next character; 'I':
// only where spaces stand between them; 'P': never. ZW, WJ and the classes
// between keep the enum's order.
constexpr int32_t po_pair_first = LB_ZW;
// clang-format off
constexpr const char* po_pairs[] = {
    // ZWGOCCQNESIPPNAHIIHBBBHHJJJREE
    // WJLPLPUSXYSROULLDNYAB23LVTIBM
    "PDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", // ZW
    "PPIIPPIIPPPIIIIIIIIIIIIIIIIIII", // WJ
    "PPIIPPIIPPPIIIIIIIIIIIIIIIIIII", // GL
    "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPP", // OP
    "PPIDPPIPPPPIIDDDDIIIDDDDDDDDDD", // CL
    "PPIDPPIIPPPIIIIIDIIIDDDDDDDDDD", // CP
    "PPIPPPIIPPPIIIIIIIIIIIIIIIIIII", // QU
    "PPIDPPIIPPPDDDDDDIIIDDDDDDDDDD", // NS
    "PPIDPPIIPPPDDDDDDIIIDDDDDDDDDD", // EX
    "PPIDPPIIPPPDDIDIDIIIDDDDDDDDDD", // SY
    "PPIDPPIIPPPDDIDDDIIIDDDDDDDDDD", // IS
    "PPIIPPIIPPPDDIIIIIIIDDIIIIIDII", // PR
    "PPIIPPIIPPPDDIIIDIIIDDDDDDDDDD", // PO
    "PPIIPPIIPPPIIIIIDIIIDDDDDDDDDD", // NU
    "PPIIPPIIPPPIIIIIDIIIDDDDDDDDDD", // AL
    "PPIIPPIIPPPIIIIIDIIIDDDDDDDDDD", // HL
    "PPIDPPIIPPPDIDDDDIIIDDDDDDDDDD", // ID
    "PPIDPPIIPPPDDDDDDIIIDDDDDDDDDD", // IN
    "PPDDPPIIPPPDDIDDDIIIDDDDDDDDDD", // HY
    "PPDDPPIIPPPDDDDDDIIIDDDDDDDDDD", // BA
    "PPIIPPIIPPPIIIIIIIIIIIIIIIIIII", // BB
    "PPIDPPIIPPPDDDDDDIIIDPDDDDDDDD", // B2
    "PPIDPPIIPPPDIDDDDIIIDDDDDIIDDD", // H2
    "PPIDPPIIPPPDIDDDDIIIDDDDDDIDDD", // H3
    "PPIDPPIIPPPDIDDDDIIIDDIIIIDDDD", // JL
    "PPIDPPIIPPPDIDDDDIIIDDDDDIIDDD", // JV
    "PPIDPPIIPPPDIDDDDIIIDDDDDDIDDD", // JT
    "PPIDPPIIPPPDDDDDDIIIDDDDDDDDDD", // RI
    "PPIDPPIIPPPDIDDDDIIIDDDDDDDDDI", // EB
    "PPIDPPIIPPPDIDDDDIIIDDDDDDDDDD", // EM
};
// clang-format on

static_assert(sizeof(po_pairs) / sizeof(po_pairs[0]) == LB_EM - po_pair_first + 1);

// The pair table as numbers, for every pair of classes as resolved: 2 where
// a break may stand between them, 1 only after spaces, 0 never. BK, SP, CM
// and ZWJ are not looked up but as the class before, where BK (the start of
// the text) gives 0 throughout.
constexpr std::array<std::array<uint8_t, 44>, 44> po_pair_values = [] {
    std::array<std::array<uint8_t, 44>, 44> t{};
    for (int32_t r = po_pair_first; r <= LB_EM; ++r) {
        for (int32_t c = po_pair_first; c <= LB_EM; ++c) {
            char v = po_pairs[r - po_pair_first][c - po_pair_first];
            t[static_cast<size_t>(r)][static_cast<size_t>(c)] = v == 'D' ? 2 : v == 'I' ? 1 : 0;
        }
        // A wide OP is an OP, but letters and digits may break before it.
        bool letter = r == LB_AL || r == LB_HL || r == LB_NU;
        t[static_cast<size_t>(r)][LB_OW] = letter ? 2 : t[static_cast<size_t>(r)][LB_OP];
    }
    return t;
}();

// The classes that take the pair table alone and leave no rule pending:
// all of it but RI (pairs), HL (before a hyphen) and OW (not a column of
// its own).
constexpr std::array<bool, 44> po_plain = [] {
    std::array<bool, 44> t{};
    for (int32_t c = po_pair_first; c <= LB_EM; ++c)
        t[static_cast<size_t>(c)] = c != LB_RI && c != LB_HL;
    return t;
}();

// The table's byte for each ASCII character, at one look-up.
constexpr std::array<uint8_t, 128> po_ascii = [] {
    std::array<uint8_t, 128> t{};
    for (uint32_t c = 0; c < 128; ++c)
        t[c] = char_info(c);
    return t;
}();

// The table's byte for the character that begins at s, and *length, its
// bytes. What is not UTF-8, or is cut by end, counts as one byte of its
// own, U+FFFD.
inline uint8_t char_at(const unsigned char* s, const unsigned char* end, int32_t* length) {
    unsigned c = s[0];
    if (c < 0x80) {
        *length = 1;
        return po_ascii[c];
    }
    int32_t need = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t code = 0xFFFD;
    if (need == 1 || end - s < need) {
        need = 1;
    } else if (need == 2) {
        code = (c & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    } else if (need == 3) {
        code = (c & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    } else {
        code = (c & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
        if (code > 0x10FFFF) code = 0xFFFD;
    }
    *length = need;
    return char_info(code);
}

} // namespace

// Beside the pair table, the rules the layout follows:
//   BK (a line end)        its own break; the next character starts a line
//   SP                     never before it; the pair after spaces gets 'I'
//   CM, ZWJ after a space  a break may stand before it (unless at the start),
//                          and it counts as AL from there
//   CM, ZWJ otherwise      never before it; it takes the class of what it
//                          follows (AL at the start, and after ZW it breaks)
//   after ZWJ              never before the next character, unless spaces
//   RI RI                  never inside a pair of regional indicators
//   HL (HY | BA)           never after the hyphen
namespace {

struct PoBreakState {
    uint8_t last = LB_BK; // the class of the last character that is not a space
    int32_t spaces = 0;   // 1: spaces since
    bool after_zwj = false;
    bool hl_hyphen = false; // the last character is HY or BA, the one before it HL
    bool hl = false;        // the last character is HL
    int32_t ri_run = 0;     // regional indicators just before, in a row
    bool pending = false;   // any of the four above
};

// The opportunity before a character of class c, and the state after it.
inline uint8_t break_step(PoBreakState* st, uint8_t c) {
    // Most characters take the pair table alone: no rule but it applies
    // before them, and they leave none pending.
    if (po_plain[c] && !st->pending) {
        bool can = po_pair_values[st->last][c] + st->spaces >= 2;
        st->last = c;
        st->spaces = 0;
        return can ? PO_BREAK_CAN : PO_BREAK_NO;
    }
    uint8_t b = PO_BREAK_NO;
    if (c >= po_pair_first) { // a class of the pair table
        bool can =
            po_pair_values[st->last][c] + st->spaces >= 2 && !st->after_zwj && !st->hl_hyphen;
        if (c == LB_RI) {
            if (st->last == LB_RI && st->ri_run % 2 == 1 && !st->spaces) can = false;
            ++st->ri_run;
        } else {
            st->ri_run = 0;
        }
        b = can ? PO_BREAK_CAN : PO_BREAK_NO;
        st->hl_hyphen = st->hl && (c == LB_HY || c == LB_BA);
        st->hl = c == LB_HL;
        st->last = c == LB_OW ? uint8_t{LB_OP} : c;
        st->spaces = 0;
        st->after_zwj = false;
    } else if (c == LB_SP) {
        st->spaces = 1;
        st->after_zwj = st->hl_hyphen = st->hl = false;
        st->ri_run = 0;
    } else if (c == LB_CM || c == LB_ZWJ) {
        if (st->spaces || st->last == LB_ZW) {
            b = st->last == LB_BK ? PO_BREAK_NO : PO_BREAK_CAN;
            st->last = LB_AL;
        } else if (st->last == LB_BK) {
            st->last = LB_AL;
        }
        st->spaces = 0;
        st->after_zwj = c == LB_ZWJ;
        st->hl_hyphen = st->hl = false;
        st->ri_run = 0;
    } else { // BK
        b = PO_BREAK_MUST;
        st->last = LB_BK;
        st->spaces = 0;
        st->after_zwj = st->hl_hyphen = st->hl = false;
        st->ri_run = 0;
    }
    st->pending = st->after_zwj || st->hl || st->hl_hyphen || st->ri_run != 0;
    return b;
}

} // namespace

void po_wrap_marks(const char* text, int64_t n, uint8_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    PoBreakState st;
    for (int64_t i = 0; i < n;) {
        int32_t length = 1;
        uint8_t info = s[i] < 0x80 ? po_ascii[s[i]] : char_at(s + i, s + n, &length);
        auto width = static_cast<uint8_t>((info >> 6) << po_width_shift);
        if (length > 1) {
            out[i + 1] = 0; // the other bytes of the character
            if (length > 2) out[i + 2] = 0;
            if (length > 3) out[i + 3] = 0;
        }
        out[i] = static_cast<uint8_t>(break_step(&st, info & 63) | width);
        i += length;
    }
}

void po_wrap_marks_escaped(const char* e, int64_t n, uint8_t* marks) {
    po_wrap_marks(e, n, marks);
    constexpr auto no_break = static_cast<uint8_t>(~po_break_bits);
    for (const char* p = e;
         (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(e + n - p)))) !=
         nullptr;) {
        if (++p == e + n) break;
        marks[p++ - e] &= no_break; // the letter of the escape
    }
    if (n >= 2 && e[n - 2] == '\\' && e[n - 1] == 'n') marks[n - 2] &= no_break;
}

void po_wrap_keep(uint8_t* marks, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i)
        marks[i] &= static_cast<uint8_t>(~po_break_bits);
}

int64_t po_wrap_columns_at_most(const char* s, int64_t n) {
    // A character of two bytes is never wide; one of three or four is at
    // most two columns. So each byte but a continuation byte counts one, and
    // each from 0xE0 on one more.
    int64_t columns = 0;
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i continuation = _mm_set1_epi8(-65); // above: not 0x80..0xBF
    const __m128i wide = _mm_set1_epi8(-33);         // above, and below 0: 0xE0..0xFF
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = zero; // two 64-bit lanes
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, continuation), one);
        __m128i two =
            _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(v, wide), _mm_cmplt_epi8(v, zero)), one);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_add_epi8(lead, two), zero));
    }
    columns = _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
#endif
    for (; i < n; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        columns += (b & 0xC0) != 0x80 ? 1 + (b >= 0xE0) : 0;
    }
    return columns;
}

namespace {

// The characters of two and three bytes that po_wrap_plain_run takes, by
// code point, and the columns each takes (0: not taken).
constexpr int32_t plain_run_width(uint32_t c) {
    if (c >= 0xA0 && c <= 0x2FF) return c == 0xAD ? 0 : 1;
    if ((c >= 0x380 && c <= 0x47F) || (c >= 0x4C0 && c <= 0x57F)) return 1;
    if (c >= 0x3000 && c <= 0x9FFF)
        return (c >= 0x302A && c <= 0x303F) || c == 0x3099 || c == 0x309A ||
                       (c >= 0x3240 && c <= 0x327F) || (c >= 0x4DC0 && c <= 0x4DFF)
                   ? 0
                   : 2;
    if ((c >= 0xB000 && c <= 0xCFFF) || (c >= 0xFF00 && c <= 0xFF3F)) return 2;
    return 0;
}

// Those ranges hold what the table says of each of their characters.
static_assert([] {
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
        uint8_t info = char_info(c);
        if (plain_run_width(c) != 0 && (plain_run_width(c) != info >> 6 || (info & 63) < LB_SP))
            return false;
    }
    return true;
}());

#if defined(__SSE2__)
// The lanes of v whose byte is lo..hi (unsigned).
inline __m128i lanes_in(__m128i v, int lo, int hi) {
    return _mm_cmplt_epi8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo + 128))),
                          _mm_set1_epi8(static_cast<char>(hi - lo + 1 - 128)));
}

inline __m128i lanes_of(__m128i v, int b) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)));
}
#endif

} // namespace

// Each lane is looked at with the two bytes after it (loaded from s + 1 and
// s + 2): a lane begins a character of the run when it is printable ASCII,
// or a lead byte of the ranges followed by its continuation bytes. A
// continuation byte belongs to the lead one or two lanes before it; the run
// ends at the first lane that neither begins such a character nor belongs
// to one, which is always where a character begins (or a stray byte).
int32_t po_wrap_plain_run(const char* text, int32_t* columns) {
    *columns = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 1));
    const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2));
    const __m128i ascii = lanes_in(v, 0x20, 0x7E);
    // U+00A0-U+00BF but U+00AD; U+00C0-U+02FF, U+0380-U+047F, U+04C0-U+057F.
    __m128i narrow = _mm_and_si128(lanes_of(v, 0xC2), _mm_andnot_si128(lanes_of(s1, 0xAD),
                                                                       lanes_in(s1, 0xA0, 0xBF)));
    narrow = _mm_or_si128(narrow, _mm_or_si128(lanes_in(v, 0xC3, 0xCB), lanes_in(v, 0xCE, 0xD1)));
    narrow = _mm_or_si128(narrow, lanes_in(v, 0xD3, 0xD5));
    narrow = _mm_and_si128(narrow, lanes_in(s1, 0x80, 0xBF));
    // U+3000-U+3FFF but U+302A-U+303F, U+3099, U+309A, U+3240-U+327F;
    // U+4000-U+9FFF but U+4DC0-U+4DFF; U+B000-U+CFFF; U+FF00-U+FF3F.
    __m128i odd_kana = _mm_and_si128(lanes_of(s1, 0x80), lanes_in(s2, 0xAA, 0xBF));
    odd_kana = _mm_or_si128(odd_kana, _mm_and_si128(lanes_of(s1, 0x82), lanes_in(s2, 0x99, 0x9A)));
    odd_kana = _mm_or_si128(odd_kana, lanes_of(s1, 0x89));
    __m128i wide = _mm_andnot_si128(odd_kana, lanes_of(v, 0xE3));
    wide = _mm_or_si128(wide, _mm_andnot_si128(_mm_and_si128(lanes_of(v, 0xE4), lanes_of(s1, 0xB7)),
                                               lanes_in(v, 0xE4, 0xE9)));
    wide = _mm_or_si128(wide, lanes_in(v, 0xEB, 0xEC));
    wide = _mm_or_si128(wide, _mm_and_si128(lanes_of(v, 0xEF), lanes_of(s1, 0xBC)));
    wide = _mm_and_si128(wide, _mm_and_si128(lanes_in(s1, 0x80, 0xBF), lanes_in(s2, 0x80, 0xBF)));
    const __m128i begins = _mm_or_si128(ascii, _mm_or_si128(narrow, wide));
    auto two = static_cast<uint32_t>(_mm_movemask_epi8(narrow));
    auto three = static_cast<uint32_t>(_mm_movemask_epi8(wide));
    uint32_t covered = static_cast<uint32_t>(_mm_movemask_epi8(begins)) | two << 1 | three << 1 |
                       three << 2;
    int32_t taken = __builtin_ctz(~covered); // 18 at most: bit 18 is never covered
    // One column for each character, one more for each wide one, over the
    // lanes below taken: the bytes summed, without a popcount call.
    const __m128i lanes = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i below = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(taken)));
    __m128i ones = _mm_sub_epi8(_mm_sub_epi8(_mm_setzero_si128(), begins), wide);
    __m128i sums = _mm_sad_epu8(_mm_and_si128(ones, below), _mm_setzero_si128());
    *columns = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    return taken;
#else
    (void)text;
    return 0;
#endif
}

// A piece runs from one opportunity to the next; a line ends before the
// piece that would take it past width, at the opportunity that began that
// piece. A character that ends a line itself starts the count afresh.
void po_wrap_place(const uint8_t* marks, int64_t n, int32_t width, int32_t start_column,
                   bool first_only, ByteBuffer* cuts) {
    int64_t last = -1; // the opportunity that began the current piece
    int64_t column = start_column, piece = 0;
    auto cut = [&] {
        bbuf_append(cuts, &last, sizeof last);
        column = 0;
    };
    for (int64_t i = 0; i < n; ++i) {
        uint8_t m = marks[i];
        uint8_t b = m & po_break_bits;
        if (b != PO_BREAK_NO && last >= 0 && column + piece > width) {
            cut();
            if (first_only) return;
        }
        if (b == PO_BREAK_MUST) {
            last = -1;
            column = piece = 0;
        } else {
            if (b == PO_BREAK_CAN) {
                last = i;
                column += piece;
                piece = 0;
            }
            piece += m >> po_width_shift;
        }
    }
    if (last >= 0 && column + piece > width) cut();
}

namespace {

// How far below a line's start a window may look for a character that
// sets the rules' state; past it, the whole string is marked instead.
constexpr int64_t po_resync_reach = 64;

// Every printable ASCII character takes one column.
static_assert([] {
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        if (po_ascii[c] >> 6 != 1) return false;
    return true;
}());

// For the 64 code points from 64 * k (k below 1024, the characters of two
// and three bytes, by their lead byte and the next), their width when all
// share it and none ends a line itself; 3 otherwise.
constexpr std::array<uint8_t, 1024> po_block_width = [] {
    std::array<uint8_t, 1024> t{};
    for (uint32_t k = 0; k < 1024; ++k) {
        auto width = static_cast<uint8_t>(char_info(k << 6) >> 6);
        for (uint32_t c = k << 6; c < (k + 1) << 6; ++c) {
            uint8_t info = char_info(c);
            if (info >> 6 != width || (info & 63) < LB_SP) width = 3;
        }
        t[k] = width;
    }
    return t;
}();

// The character at s read as po_wrap_marks reads it, false when its bytes
// are not well formed (a stray continuation byte, a lead byte without all
// of its continuation bytes): there, reading backward would not find the
// same characters.
inline bool char_checked(const unsigned char* s, const unsigned char* end, uint8_t* info,
                         int32_t* length) {
    unsigned c = s[0];
    if (c < 0x80) {
        *info = po_ascii[c];
        *length = 1;
        return true;
    }
    if (c < 0xC0) return false;
    int32_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (end - s < need) return false;
    for (int32_t k = 1; k < need; ++k)
        if ((s[k] & 0xC0) != 0x80) return false;
    *info = char_at(s, end, length);
    return true;
}

// The start of the character that ends at b (b > 0), in well-formed text.
inline int64_t char_before(const unsigned char* s, int64_t b) {
    --b;
    while (b > 0 && (s[b] & 0xC0) == 0x80)
        --b;
    return b;
}

// A character after which the rules' state is known from its class alone:
// a class of the pair table but RI (pairs) and HY and BA (after HL); not a
// backslash, so that no escape is open after it.
inline bool sets_state(uint8_t c, unsigned char byte) {
    return c >= po_pair_first && c != LB_RI && c != LB_HY && c != LB_BA && byte != '\\';
}

// The state after the characters before below (a character start), and
// *from, where reading must go on to reach it: after the nearest character
// at most po_resync_reach under line that sets it, or from the start.
// False when none stands within reach.
bool resync(const unsigned char* s, const unsigned char* end, int64_t below, int64_t line,
            PoBreakState* st, int64_t* from) {
    *st = PoBreakState{};
    for (int64_t j = below; j > 0;) {
        j = char_before(s, j);
        int32_t length = 1;
        uint8_t c = char_at(s + j, end, &length) & 63;
        if (sets_state(c, s[j])) {
            st->last = c == LB_OW ? uint8_t{LB_OP} : c;
            st->hl = st->pending = c == LB_HL;
            *from = j + length;
            return true;
        }
        if (j < line - po_resync_reach) return false;
    }
    *from = 0;
    return true;
}

} // namespace

// Each line from its start L: P is where its columns first pass the width;
// it ends at the last opportunity after L and before P, or, if none, at the
// first from P on (a piece wider than a line). Only the opportunities near
// P are worked out, from a character before them whose class alone sets
// the rules' state; what the shortcut cannot take (a character that ends a
// line itself, bytes that are not well formed, no such character in
// reach) gives false.
bool po_wrap_cuts_escaped(const char* text, int64_t n, int32_t width, int32_t start_column,
                          bool first_only, ByteBuffer* cuts, PoWrapResume* resume) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const auto* end = s + n;
    const int64_t final_escape = n >= 2 && s[n - 2] == '\\' && s[n - 1] == 'n' ? n - 2 : -1;
    int64_t line = 0;
    int64_t column = start_column;
    bool resumed = resume && start_column == 0 && resume->at > 0;
    for (;;) {
        int64_t p = line;
        if (resumed) { // the first line's columns up to where a call from further on stopped
            p = resume->at;
            column = resume->columns;
            resumed = false;
        }
        bool over = column > width;
        int64_t stepwise = p; // below it, a run that would pass the width: a character at a time
        while (!over && p < n) {
            if (p >= stepwise && n - p >= po_plain_run_reads) {
                int32_t run_columns = 0;
                int32_t run = po_wrap_plain_run(text + p, &run_columns);
                if (run > 0 && column + run_columns <= width) {
                    p += run;
                    column += run_columns;
                    continue;
                }
                stepwise = p + (run > 0 ? run : 1);
            }
            unsigned c = s[p];
            if (c < 0x80) {
                if ((po_ascii[c] & 63) < LB_SP) return false;
                column += po_ascii[c] >> 6;
                ++p;
            } else if (c >= 0xC0 && c < 0xF0 && n - p >= 3 && (s[p + 1] & 0xC0) == 0x80 &&
                       (c < 0xE0 || (s[p + 2] & 0xC0) == 0x80) &&
                       po_block_width[c < 0xE0 ? c & 0x1Fu
                                               : (c & 0x0Fu) << 6 | (s[p + 1] & 0x3Fu)] < 3) {
                // Two or three bytes, of a block that is all one width.
                column +=
                    po_block_width[c < 0xE0 ? c & 0x1Fu : (c & 0x0Fu) << 6 | (s[p + 1] & 0x3Fu)];
                p += c < 0xE0 ? 2 : 3;
            } else {
                uint8_t info = 0;
                int32_t length = 1;
                if (!char_checked(s + p, end, &info, &length) || (info & 63) < LB_SP) return false;
                column += info >> 6;
                p += length;
            }
            over = column > width;
        }
        if (!over) return true; // the rest fits
        if (resume && line == 0 && start_column > 0)
            *resume = PoWrapResume{p, column - start_column};
        // The last opportunity in (line, p), window by window downward.
        int64_t cut = -1;
        for (int64_t hi = p; cut < 0 && hi > line;) {
            int64_t top = char_before(s, hi);
            if (top <= line) break;
            PoBreakState st;
            int64_t from = 0;
            if (!resync(s, end, top, line, &st, &from)) return false;
            bool odd = false; // an odd run of backslashes just before
            for (int64_t b = from; b < hi;) {
                int32_t length = 1;
                uint8_t m = break_step(&st, char_at(s + b, end, &length) & 63);
                bool letter = odd;
                odd = s[b] == '\\' && !odd;
                if (m == PO_BREAK_CAN && !letter && b != final_escape && b > line) cut = b;
                b += length;
            }
            hi = from;
        }
        if (cut < 0) { // none before p: the first from p on
            PoBreakState st;
            int64_t from = 0;
            if (!resync(s, end, p, line, &st, &from)) return false;
            bool odd = false;
            for (int64_t b = from; b < n;) {
                uint8_t info = 0;
                int32_t length = 1;
                if (!char_checked(s + b, end, &info, &length) || (info & 63) < LB_SP) return false;
                uint8_t m = break_step(&st, info & 63);
                bool letter = odd;
                odd = s[b] == '\\' && !odd;
                if (b >= p && m == PO_BREAK_CAN && !letter && b != final_escape && b > line) {
                    cut = b;
                    break;
                }
                b += length;
            }
            if (cut < 0) return true;
        }
        bbuf_append(cuts, &cut, sizeof cut);
        if (first_only) return true;
        line = cut;
        column = 0;
    }
}
