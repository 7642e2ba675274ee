#include "po/po_wrap.h"

#include <array>
#include <cstddef>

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
void po_wrap_marks(const char* text, int64_t n, uint8_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    uint8_t last = LB_BK; // the class of the last character that is not a space
    int32_t spaces = 0;   // 1: spaces since
    bool after_zwj = false;
    bool hl_hyphen = false; // the last character is HY or BA, the one before it HL
    bool hl = false;        // the last character is HL
    int32_t ri_run = 0;     // regional indicators just before, in a row
    bool pending = false;   // any of the four above
    for (int64_t i = 0; i < n;) {
        int32_t length = 1;
        uint8_t info = s[i] < 0x80 ? po_ascii[s[i]] : char_at(s + i, s + n, &length);
        uint8_t c = info & 63;
        auto width = static_cast<uint8_t>((info >> 6) << po_width_shift);
        if (length > 1) {
            out[i + 1] = 0; // the other bytes of the character
            if (length > 2) out[i + 2] = 0;
            if (length > 3) out[i + 3] = 0;
        }
        // Most characters take the pair table alone: no rule but it applies
        // before them, and they leave none pending.
        if (po_plain[c] && !pending) {
            bool can = po_pair_values[last][c] + spaces >= 2;
            last = c;
            spaces = 0;
            out[i] = static_cast<uint8_t>((can ? PO_BREAK_CAN : PO_BREAK_NO) | width);
            i += length;
            continue;
        }
        uint8_t b = PO_BREAK_NO;
        if (c >= po_pair_first) { // a class of the pair table
            bool can = po_pair_values[last][c] + spaces >= 2 && !after_zwj && !hl_hyphen;
            if (c == LB_RI) {
                if (last == LB_RI && ri_run % 2 == 1 && !spaces) can = false;
                ++ri_run;
            } else {
                ri_run = 0;
            }
            b = can ? PO_BREAK_CAN : PO_BREAK_NO;
            hl_hyphen = hl && (c == LB_HY || c == LB_BA);
            hl = c == LB_HL;
            last = c == LB_OW ? uint8_t{LB_OP} : c;
            spaces = 0;
            after_zwj = false;
        } else if (c == LB_SP) {
            spaces = 1;
            after_zwj = hl_hyphen = hl = false;
            ri_run = 0;
        } else if (c == LB_CM || c == LB_ZWJ) {
            if (spaces || last == LB_ZW) {
                b = last == LB_BK ? PO_BREAK_NO : PO_BREAK_CAN;
                last = LB_AL;
            } else if (last == LB_BK) {
                last = LB_AL;
            }
            spaces = 0;
            after_zwj = c == LB_ZWJ;
            hl_hyphen = hl = false;
            ri_run = 0;
        } else { // BK
            b = PO_BREAK_MUST;
            last = LB_BK;
            spaces = 0;
            after_zwj = hl_hyphen = hl = false;
            ri_run = 0;
        }
        pending = after_zwj || hl || hl_hyphen || ri_run != 0;
        out[i] = static_cast<uint8_t>(b | width);
        i += length;
    }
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
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        int lead = _mm_movemask_epi8(_mm_cmpgt_epi8(v, continuation));
        int two =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, wide), _mm_cmplt_epi8(v, zero)));
        columns += __builtin_popcount(static_cast<unsigned>(lead)) +
                   __builtin_popcount(static_cast<unsigned>(two));
    }
#endif
    for (; i < n; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        columns += (b & 0xC0) != 0x80 ? 1 + (b >= 0xE0) : 0;
    }
    return columns;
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
