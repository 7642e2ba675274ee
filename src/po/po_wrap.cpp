#include "po/po_wrap.h"

#include <array>
#include <cstddef>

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

uint8_t char_info(uint32_t c) {
    return po_wrap_blocks[po_wrap_rows[po_wrap_planes[c >> 12]][(c >> 7) & 31]][c & 127];
}

// The class a character takes part in the pairs with, for a text that is
// not in a CJK encoding: ambiguous and unknown ones, and scripts without
// spaces, as letters; contingent breaks as ideographs; small kana as
// non-starters; line ends (which a PO string holds only as escapes) as
// BK.
constexpr std::array<uint8_t, 44> po_resolved = [] {
    std::array<uint8_t, 44> t{};
    for (int32_t i = 0; i < 44; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    t[LB_CR] = t[LB_LF] = t[LB_NL] = LB_BK;
    t[LB_AI] = t[LB_SA] = t[LB_SG] = t[LB_XX] = LB_AL;
    t[LB_CB] = LB_ID;
    t[LB_CJ] = LB_NS;
    return t;
}();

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

char pair(uint8_t before, uint8_t after) {
    if (after == LB_OW) {
        if (before == LB_AL || before == LB_HL || before == LB_NU) return 'D';
        after = LB_OP;
    }
    return po_pairs[before - po_pair_first][after - po_pair_first];
}

// The code point that begins at s, and *length, its bytes. What is not
// UTF-8, or is cut by end, counts as one byte of its own.
uint32_t decode(const unsigned char* s, const unsigned char* end, int32_t* length) {
    int32_t need = s[0] < 0xC0 ? 1 : s[0] < 0xE0 ? 2 : s[0] < 0xF0 ? 3 : 4;
    if (s[0] < 0x80 || end - s < need) {
        *length = 1;
        return s[0] < 0x80 ? s[0] : 0xFFFD;
    }
    if (need == 2) {
        *length = 2;
        return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    }
    if (need == 3) {
        *length = 3;
        return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    }
    *length = 4;
    return (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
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
void po_wrap_opportunities(const char* text, int64_t n, uint8_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    uint8_t last = LB_BK; // the class of the last character that is not a space
    bool spaces = false;  // spaces since
    bool after_zwj = false;
    bool hl_hyphen = false; // the last character is HY or BA, the one before it HL
    bool hl = false;        // the last character is HL
    int32_t ri_run = 0;     // regional indicators just before, in a row
    for (int64_t i = 0; i < n;) {
        int32_t length = 1;
        uint8_t c = po_resolved[char_info(decode(s + i, s + n, &length)) & 63];
        for (int32_t k = 1; k < length; ++k)
            out[i + k] = PO_BREAK_NO;
        uint8_t b = PO_BREAK_NO;
        if (c == LB_BK) {
            b = PO_BREAK_MUST;
            last = LB_BK;
            spaces = after_zwj = hl_hyphen = hl = false;
            ri_run = 0;
        } else if (c == LB_SP) {
            spaces = true;
            after_zwj = hl_hyphen = hl = false;
            ri_run = 0;
        } else if (c == LB_CM || c == LB_ZWJ) {
            if (spaces || last == LB_ZW) {
                b = last == LB_BK ? PO_BREAK_NO : PO_BREAK_CAN;
                last = LB_AL;
            } else if (last == LB_BK) {
                last = LB_AL;
            }
            spaces = false;
            after_zwj = c == LB_ZWJ;
            hl_hyphen = hl = false;
            ri_run = 0;
        } else {
            if (last == LB_BK || after_zwj) {
                b = PO_BREAK_NO;
            } else if (c == LB_RI && last == LB_RI && ri_run % 2 == 1 && !spaces) {
                b = PO_BREAK_NO;
            } else if (hl_hyphen) {
                b = PO_BREAK_NO;
            } else {
                char p = pair(last, c);
                b = (p == 'D' || (p == 'I' && spaces)) ? PO_BREAK_CAN : PO_BREAK_NO;
            }
            hl_hyphen = (c == LB_HY || c == LB_BA) && hl;
            hl = c == LB_HL;
            ri_run = c == LB_RI ? ri_run + 1 : 0;
            last = c == LB_OW ? uint8_t{LB_OP} : c;
            spaces = after_zwj = false;
        }
        out[i] = b;
        i += length;
    }
}

// A piece runs from one opportunity to the next; a line ends before the
// piece that would take it past width, at the opportunity that began that
// piece. A character that ends a line itself starts the count afresh.
bool po_wrap_place(const char* s, int64_t n, const uint8_t* opportunities, int32_t width,
                   int32_t start_column, uint8_t* cuts) {
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    int64_t last = -1; // the opportunity that began the current piece
    int64_t column = start_column, piece = 0;
    bool any = false;
    for (int64_t i = 0; i < n;) {
        cuts[i] = 0;
        uint8_t b = opportunities[i];
        if (b != PO_BREAK_NO && last >= 0 && column + piece > width) {
            cuts[last] = 1;
            any = true;
            column = 0;
        }
        int32_t length = 1;
        int32_t w = char_info(decode(u + i, u + n, &length)) >> 6;
        if (b == PO_BREAK_MUST) {
            last = -1;
            column = piece = 0;
        } else {
            if (b == PO_BREAK_CAN) {
                last = i;
                column += piece;
                piece = 0;
            }
            piece += w;
        }
        for (int32_t k = 1; k < length; ++k)
            cuts[i + k] = 0;
        i += length;
    }
    if (last >= 0 && column + piece > width) {
        cuts[last] = 1;
        any = true;
    }
    return any;
}
