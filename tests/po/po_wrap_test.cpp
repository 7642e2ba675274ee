// The line-break opportunities and column widths of the PO writer against
// those of gettext's own Unicode library (libunistring, which msgcat on
// Debian 12 wraps with), for every code point in a few contexts and for
// strings of many classes; and the placing of breaks against its filling
// of lines.
#include "po/po_wrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The three functions of libunistring the test compares with (its headers
// are not needed for them).
extern "C" void u8_possible_linebreaks(const uint8_t* s, size_t n, const char* encoding, char* p);
extern "C" int u8_width_linebreaks(const uint8_t* s, size_t n, int width, int start_column,
                                   int at_end_columns, const char* o, const char* encoding,
                                   char* p);
extern "C" int uc_width(uint32_t uc, const char* encoding);

namespace {

constexpr char gettext_prohibited = 1, gettext_possible = 2, gettext_mandatory = 3;

std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 63));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 63));
        s += static_cast<char>(0x80 | (c & 63));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 63));
        s += static_cast<char>(0x80 | (c >> 6 & 63));
        s += static_cast<char>(0x80 | (c & 63));
    }
    return s;
}

// "" when the marks of s give the opportunities and widths gettext's
// library gives, else where they differ.
std::string differs(const std::string& s) {
    std::vector<char> theirs(s.size());
    std::vector<uint8_t> ours(s.size());
    u8_possible_linebreaks(reinterpret_cast<const uint8_t*>(s.data()), s.size(), "UTF-8",
                           theirs.data());
    po_wrap_marks(s.data(), static_cast<int64_t>(s.size()), ours.data());
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t want = theirs[i] == gettext_possible    ? PO_BREAK_CAN
                       : theirs[i] == gettext_mandatory ? PO_BREAK_MUST
                                                        : PO_BREAK_NO;
        if ((ours[i] & po_break_bits) != want) {
            std::string hex;
            for (unsigned char b : s)
                hex += " " + std::to_string(b);
            return "before byte " + std::to_string(i) + " of" + hex;
        }
    }
    return "";
}

// One character of each class, and some that a rule treats apart.
const uint32_t each_class[] = {
    'a',    0x4E00, 0x300, '(',    '}',    ')',    '"',    '1',     '-',     0x2010,  '!',    ',',
    '/',    '$',    '%',   0xA0,   0x200B, 0x2060, 0x200D, 0x1F1E6, 0x1F466, 0x1F3FB, 0x2014, 0xB4,
    0xAC00, 0xAC01, 0x5D0, 0x2024, 0x1100, 0x11A8, 0x1160, 0x17D6,  ' ',     0x2028,  0x85,   0xA7,
    0xFFFC, 0x3041, 0xE01, 0xE000, 0x3008, 0x1DCD, 0x2057, 0x1F02C, 0xFF62,  '\\',    7,
};

TEST(PoWrap, EveryCodePointBreaksAndCountsAsGettextsLibrary) {
    int32_t faults = 0;
    for (uint32_t c = 0; c < 0x110000 && faults < 5; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        // Planes 4 to 13 hold no character: one code point in a hundred of them.
        if (c >= 0x40000 && c < 0xE0000 && c % 100 != 0) continue;
        std::string x = utf8(c);
        std::vector<uint8_t> mark(x.size());
        po_wrap_marks(x.data(), static_cast<int64_t>(x.size()), mark.data());
        int theirs = uc_width(c, "UTF-8");
        if (mark[0] >> po_width_shift != (theirs < 0 ? 0 : theirs)) {
            ADD_FAILURE() << "the width of U+" << std::hex << c;
            ++faults;
        }
        for (const char* context : {"a%sa", "\xE4\xB8\x80%s(", "( %s 1", "-%s\xE2\x80\x8D"}) {
            std::string s = context;
            s.replace(s.find("%s"), 2, x);
            std::string fault = differs(s);
            if (!fault.empty()) {
                ADD_FAILURE() << "U+" << std::hex << c << ": " << fault;
                ++faults;
            }
        }
    }
}

TEST(PoWrap, StringsOfEveryClassBreakAsGettextsLibrary) {
    std::mt19937 rng(27);
    int32_t faults = 0;
    for (int32_t t = 0; t < 300000 && faults < 5; ++t) {
        std::string s;
        for (int32_t k = std::uniform_int_distribution<int32_t>(1, 8)(rng); k > 0; --k)
            s += utf8(each_class[std::uniform_int_distribution<size_t>(0, std::size(each_class) -
                                                                              1)(rng)]);
        std::string fault = differs(s);
        if (!fault.empty()) {
            ADD_FAILURE() << fault;
            ++faults;
        }
    }
}

// What po_wrap_plain_run should take of the 18 bytes at s, worked out a
// character at a time: the characters its header names, each whole and
// beginning in the first 16 bytes; *columns, their widths as gettext's
// library gives them.
int32_t plain_run_wanted(const unsigned char* s, int32_t* columns) {
    auto continues = [&](int32_t i) { return i < po_plain_run_reads && (s[i] & 0xC0) == 0x80; };
    *columns = 0;
    int32_t i = 0;
    while (i < 16) {
        uint32_t c = s[i];
        int32_t length = 1;
        if (c >= 0xC2 && c < 0xE0 && continues(i + 1)) {
            c = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            length = 2;
        } else if (c >= 0xE0 && c < 0xF0 && continues(i + 1) && continues(i + 2)) {
            c = (c & 0x0F) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3F);
            length = 3;
            if (c < 0x800) break; // overlong
        } else if (c >= 0x80) {
            break;
        }
        bool taken = (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300 && c != 0xAD) ||
                     (c >= 0x380 && c < 0x480) || (c >= 0x4C0 && c < 0x580) ||
                     (c >= 0x3000 && c < 0xA000 && !(c >= 0x302A && c < 0x3040) && c != 0x3099 &&
                      c != 0x309A && !(c >= 0x3240 && c < 0x3280) &&
                      !(c >= 0x4DC0 && c < 0x4E00)) ||
                     (c >= 0xB000 && c < 0xD000) || (c >= 0xFF00 && c < 0xFF40);
        if (!taken) break;
        *columns += uc_width(c, "UTF-8");
        i += length;
    }
    return i;
}

std::string hex_of(const unsigned char* s, size_t n) {
    std::string hex;
    for (size_t i = 0; i < n; ++i)
        hex += " " + std::to_string(s[i]);
    return hex;
}

// Every byte value at every place of runs of each script, and every two-
// and three-byte sequence at the places around the block's end: the vector
// run takes what a character at a time takes, with gettext's widths.
TEST(PoWrap, PlainRunsTakeWhatACharacterAtATimeTakes) {
#if !defined(__SSE2__)
    GTEST_SKIP() << "no vectors: po_wrap_plain_run takes nothing";
#endif
    const char* runs[] = {
        "plain ASCII text, a line of it",
        "\"\xC3\xA9t\xC3\xA9\" \xC2\xAB\xC3\xA0 la\xC2\xA0\xC2\xBB \xC5\x93uvre \xCA\x81",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xB1\xCE\xB2 \xD3\x81\xD4\xB1\xD5\xA1",
        "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x81\xE3\x81\x82\xE3\x82\x92\xEF\xBC\x9F\xEC\x95\x88\xE9\xBE\x99",
        "a\xE3\x80\x82" "b\xC3\xA9\xE3\x83\xB3 \xEB\x8B\xA4" "c\xE3\x80\x80\xD0\x96xy\xE5\xAD\x97",
    };
    std::vector<unsigned char> s(po_plain_run_reads);
    int32_t want_columns = 0, columns = 0, whole = 0;
    auto check = [&](const char* what) {
        int32_t want = plain_run_wanted(s.data(), &want_columns);
        int32_t got = po_wrap_plain_run(reinterpret_cast<const char*>(s.data()), &columns);
        ASSERT_EQ(got, want) << what << hex_of(s.data(), s.size());
        ASSERT_EQ(columns, want_columns) << what << hex_of(s.data(), s.size());
        whole += got >= 16 ? 1 : 0;
    };
    for (const char* run : runs) {
        std::string r = run;
        for (size_t from = 0; from + po_plain_run_reads <= r.size(); ++from) {
            std::memcpy(s.data(), r.data() + from, s.size());
            check("run");
            for (size_t at = 0; at < s.size(); ++at)
                for (int b = 0; b < 256; ++b) {
                    s[at] = static_cast<unsigned char>(b);
                    check("byte");
                    if (HasFatalFailure()) return;
                    s[at] = static_cast<unsigned char>(r[from + at]);
                }
        }
    }
    EXPECT_GT(whole, 100); // the runs themselves are taken whole
    // Each byte from 0x80 on with every continuation byte (and the bytes
    // just outside them) in the two places after it, after ASCII, from the
    // last places of the block on.
    for (size_t at : {0, 12, 13, 14, 15, 16})
        for (int lead = 0x80; lead < 0x100; ++lead)
            for (int second = 0x7F; second <= 0xC0; ++second)
                for (int third = 0x7F; third <= 0xC0; ++third) {
                    std::fill(s.begin(), s.end(), 'x');
                    s[at] = static_cast<unsigned char>(lead);
                    s[at + 1] = static_cast<unsigned char>(second);
                    if (at + 2 < s.size()) s[at + 2] = static_cast<unsigned char>(third);
                    check("sequence");
                    if (HasFatalFailure()) return;
                }
}

// Lines filled to a width from a column: the breaks are where gettext's
// library puts them.
TEST(PoWrap, LinesAreFilledAsGettextsLibraryFillsThem) {
    std::mt19937 rng(79);
    ByteBuffer* cuts = nullptr;
    bbuf_create(&cuts);
    const uint32_t pieces[] = {'a', 'b', ' ', ' ', '-', 0x4E00, 0x300, 0x2028, '(', 0xFF0C};
    for (int32_t t = 0; t < 20000; ++t) {
        std::string s;
        for (int32_t k = std::uniform_int_distribution<int32_t>(0, 120)(rng); k > 0; --k)
            s += utf8(pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)]);
        int width = std::uniform_int_distribution<int>(1, 30)(rng);
        int column = std::uniform_int_distribution<int>(0, 10)(rng);
        std::vector<char> theirs(s.size() + 1);
        u8_width_linebreaks(reinterpret_cast<const uint8_t*>(s.data()), s.size(), width, column, 0,
                            nullptr, "UTF-8", theirs.data());
        std::vector<int64_t> want;
        for (size_t i = 0; i < s.size(); ++i)
            if (theirs[i] == gettext_possible) want.push_back(static_cast<int64_t>(i));
        std::vector<uint8_t> marks(s.size() + 1);
        po_wrap_marks(s.data(), static_cast<int64_t>(s.size()), marks.data());
        cuts->length = 0;
        po_wrap_place(marks.data(), static_cast<int64_t>(s.size()), width, column, false, cuts);
        std::vector<int64_t> got(static_cast<size_t>(cuts->length) / sizeof(int64_t));
        if (!got.empty()) std::memcpy(got.data(), cuts->bytes, static_cast<size_t>(cuts->length));
        ASSERT_EQ(got, want) << s << " width " << width << " from " << column;
    }
    bbuf_destroy(&cuts);
}

// The shortcut that works out opportunities only near each line's end
// places every cut where marking the whole escaped string does, from any
// column, for the first line alone too, and from column 0 after a call
// from further on; and it takes most strings.
TEST(PoWrap, CutsNearTheLinesEndsAreThoseOfTheWholeString) {
    std::mt19937 rng(77);
    ByteBuffer* quick = nullptr;
    ByteBuffer* full = nullptr;
    bbuf_create(&quick);
    bbuf_create(&full);
    // Escapes, each class with a rule of its own (HL before a hyphen, RI
    // pairs, ZWJ, CM after a space), wide and narrow, a line end of its
    // own, and bytes that are not UTF-8.
    const char* pieces[] = {"a",
                            "bc",
                            " ",
                            " ",
                            "  ",
                            "-",
                            "\\n",
                            "\\\\",
                            "\\\"",
                            "\\t",
                            "%s",
                            "1",
                            "(",
                            ")",
                            "/",
                            "\xC3\xA9",
                            "\xD0\x96",
                            "\xE4\xB8\x80",
                            "\xE3\x81\x82",
                            "\xEF\xBC\x8C",
                            "\xD7\x90-",
                            "\xD7\x90\xE2\x80\x90",
                            "\xF0\x9F\x87\xAB",
                            "\xE2\x80\x8D",
                            "\xCC\x81",
                            "\xE2\x80\xA8",
                            "\xFF",
                            "\x80",
                            "\xE4\xB8",
                            "\xE2\x80\x8B",
                            "\xC2\xA0"};
    int32_t taken = 0, resumed = 0, tries = 40000;
    for (int32_t t = 0; t < tries; ++t) {
        std::string s;
        bool rare = t % 2 == 0; // the pieces after "/" one string in two
        size_t top = rare ? std::size(pieces) - 1 : 16;
        for (int32_t k = std::uniform_int_distribution<int32_t>(0, 90)(rng); k > 0; --k)
            s += pieces[std::uniform_int_distribution<size_t>(0, top)(rng)];
        if (t % 3 == 0) s += "\\n";
        auto n = static_cast<int64_t>(s.size());
        int32_t width = std::uniform_int_distribution<int32_t>(1, 40)(rng);
        int32_t column = std::uniform_int_distribution<int32_t>(0, width + 3)(rng);
        bool first_only = t % 5 == 0;
        std::vector<uint8_t> marks(s.size() + 16);
        po_wrap_marks_escaped(s.data(), n, marks.data());
        full->length = quick->length = 0;
        po_wrap_place(marks.data(), n, width, column, first_only, full);
        PoWrapResume resume;
        if (!po_wrap_cuts_escaped(s.data(), n, width, column, first_only, quick, &resume)) continue;
        ++taken;
        ASSERT_EQ(std::string(quick->bytes, static_cast<size_t>(quick->length)),
                  std::string(full->bytes, static_cast<size_t>(full->length)))
            << s << " width " << width << " from " << column << (first_only ? " first" : "");
        // Again from column 0, taking up where the first line stopped.
        full->length = quick->length = 0;
        po_wrap_place(marks.data(), n, width, 0, false, full);
        if (!po_wrap_cuts_escaped(s.data(), n, width, 0, false, quick, &resume)) continue;
        ++resumed;
        ASSERT_EQ(std::string(quick->bytes, static_cast<size_t>(quick->length)),
                  std::string(full->bytes, static_cast<size_t>(full->length)))
            << s << " width " << width << " from 0 after " << column;
    }
    EXPECT_GT(taken, tries / 2);
    EXPECT_GT(resumed, tries / 2);
    bbuf_destroy(&quick);
    bbuf_destroy(&full);
}

} // namespace
