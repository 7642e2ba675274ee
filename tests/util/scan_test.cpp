#include "util/scan.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The strict decoder's verdict: every sequence decodes.
bool decodes(const std::string& bytes) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* end = b + bytes.size();
    while (b < end) {
        uint32_t code_point = 0;
        int32_t taken = utf8_get(b, end, &code_point);
        if (taken <= 0) return false;
        b += taken;
    }
    return true;
}

// Strings of up to 80 bytes, mostly valid sequences with a damaged one here
// and there, so that every kind of fault stands at every place of the
// sixteen-byte blocks, and at the end.
TEST(Utf8Valid, AgreesWithTheStrictDecoder) {
    std::mt19937 rng(5);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::string forms[] = {"a",
                                 "\x7F",
                                 "\xC2\x80",
                                 "\xDF\xBF",
                                 "\xE0\xA0\x80",
                                 "\xE4\xB8\xAD",
                                 "\xED\x9F\xBF",
                                 "\xEE\x80\x80",
                                 "\xEF\xBF\xBF",
                                 "\xF0\x90\x80\x80",
                                 "\xF4\x8F\xBF\xBF"};
    // Well formed but for the code point: overlong, a surrogate, above U+10FFFF.
    const std::string wrong[] = {"\xC0\x80",         "\xC1\xBF",         "\xE0\x9F\xBF",
                                 "\xED\xA0\x80",     "\xED\xBF\xBF",     "\xF0\x8F\xBF\xBF",
                                 "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF\x80"};
    const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    int invalid = 0;
    for (int n = 0; n < 200000; ++n) {
        std::string bytes;
        int length = pick(81);
        while (static_cast<int>(bytes.size()) < length) {
            int kind = pick(48);
            if (kind == 0) // a byte at an edge of some range
                bytes.push_back(static_cast<char>(edges[pick(sizeof edges)]));
            else if (kind == 1) // a form cut short
                bytes += forms[pick(std::size(forms))].substr(0, 1);
            else if (kind == 2)
                bytes += wrong[pick(std::size(wrong))];
            else
                bytes += forms[pick(std::size(forms))];
        }
        bool valid = decodes(bytes);
        invalid += valid ? 0 : 1;
        ASSERT_EQ(utf8_valid(bytes.data(), static_cast<int64_t>(bytes.size())), valid)
            << ::testing::PrintToString(bytes);
        ASSERT_EQ(utf8_valid_length(bytes.data(), static_cast<int64_t>(bytes.size())) ==
                      static_cast<int64_t>(bytes.size()),
                  valid)
            << ::testing::PrintToString(bytes);
    }
    EXPECT_GT(invalid, 50000); // both verdicts were tried often
    EXPECT_LT(invalid, 150000);
    // A form cut short, or whole, at the end of every length.
    for (size_t length = 1; length <= 80; ++length)
        for (const std::string& form : forms)
            for (size_t cut = 1; cut <= form.size(); ++cut) {
                std::string bytes = std::string(length - 1, 'a') + form.substr(0, cut);
                ASSERT_EQ(utf8_valid(bytes.data(), static_cast<int64_t>(bytes.size())),
                          cut == form.size())
                    << ::testing::PrintToString(bytes);
            }
}

// The first of three units is found wherever it stands in a text of any
// length, among units that differ from it in one byte.
TEST(UnitsFind, FindsTheFirstOfThreeUnits) {
    for (size_t length = 0; length <= 24; ++length) {
        std::u16string text(length, u'\u2525'); // "%%" in both bytes, not '%'
        const char16_t* end = text.data() + length;
        EXPECT_EQ(units_find(text.data(), end, u'%', u'{', u'<'), end) << length;
        for (size_t at = 0; at < length; ++at)
            for (char16_t unit : {u'%', u'{', u'<'}) {
                std::u16string with = text;
                with[at] = unit;
                if (at + 1 < length) with[length - 1] = u'{'; // a later one is not the first
                const char16_t* found =
                    units_find(with.data(), with.data() + length, u'%', u'{', u'<');
                EXPECT_EQ(found - with.data(), static_cast<ptrdiff_t>(at)) << length << " " << at;
            }
    }
}

// Each byte value, at each place of a string of any length among plain
// bytes, stops the copy exactly when it is not plain; the bytes before it
// are copied, and the copy keeps to the room it is given.
TEST(BytesCopyPlain, StopsAtTheFirstByteThatIsNotPlain) {
    struct Copy {
        const char* name;
        const char* (*copy)(const char*, const char*, char*);
        bool (*plain)(unsigned char);
        char stopper = '\\'; // a byte it stops at
    };
    const Copy copies[] = {
        {"PO string", bytes_copy_plain,
         [](unsigned char b) {
             return b != '\\' && b != '"' && (b < 7 || b > 13); // \a \b \t \n \v \f \r
         }},
        {"key", bytes_copy_key_plain,
         [](unsigned char b) {
             return b >= 0x20 && b < 0x7F && b != '\\' && b != '/' && b != '#';
         }},
        {"XML text", bytes_copy_xml_plain,
         [](unsigned char b) { return b >= 0x20 && b != '&' && b != '<' && b != '>' && b != 0xEF; },
         '&'},
    };
    std::mt19937 rng(7);
    for (const Copy& c : copies) {
        std::string plain;
        for (int b = 0; b < 256; ++b)
            if (c.plain(static_cast<unsigned char>(b))) plain.push_back(static_cast<char>(b));
        for (size_t length = 0; length <= 40; ++length) {
            std::string text;
            for (size_t i = 0; i < length; ++i)
                text.push_back(
                    plain[std::uniform_int_distribution<size_t>(0, plain.size() - 1)(rng)]);
            for (size_t at = 0; at < length; ++at)
                for (int b = 0; b < 256; ++b) {
                    std::string with = text;
                    with[at] = static_cast<char>(b);
                    bool stops = !c.plain(static_cast<unsigned char>(b));
                    if (at + 1 < length)
                        with[length - 1] = c.stopper; // a later one is not the first
                    size_t want = stops ? at : at + 1 < length ? length - 1 : length;
                    std::vector<char> out(length + 16);
                    const char* stop = c.copy(with.data(), with.data() + length, out.data());
                    ASSERT_EQ(stop - with.data(), static_cast<ptrdiff_t>(want))
                        << c.name << " " << length << " " << at << " " << b;
                    ASSERT_EQ(std::string(out.data(), want), with.substr(0, want))
                        << c.name << " " << length << " " << at << " " << b;
                }
            std::vector<char> out(length + 16);
            const char* stop = c.copy(text.data(), text.data() + length, out.data());
            ASSERT_EQ(stop - text.data(), static_cast<ptrdiff_t>(length))
                << c.name << " " << length;
            ASSERT_EQ(std::string(out.data(), length), text) << c.name << " " << length;
        }
    }
}

// Each byte value at each place of a PO string's bytes: the copy stops at
// the first backslash or double quote (or LF or CR, in a line), else at
// end, whatever the 16 bytes after end that it may read hold; it keeps to
// its room.
TEST(BytesCopyUnquoted, StopsAtABackslashAQuoteOrTheEnd) {
    struct Copy {
        const char* (*copy)(const char*, const char*, char*);
        bool line_ends;
    };
    const std::string plain = "a\t\x01\x7F\x80\xFF Z\x0B"; // any byte but \ " LF CR
    const std::string after[] = {std::string(16, '"'), std::string(16, '\\'), std::string(16, '\n'),
                                 std::string(16, 'x')};
    for (const Copy& c :
         {Copy{bytes_copy_unquoted, false}, Copy{bytes_copy_unquoted_in_line, true}})
        for (size_t length = 0; length <= 40; ++length)
            for (size_t at = 0; at <= length; ++at)
                for (int b = 0; b < (at < length ? 256 : 1); ++b) {
                    std::string with;
                    for (size_t i = 0; i < length; ++i)
                        with.push_back(plain[i % plain.size()]);
                    if (at < length) with[at] = static_cast<char>(b);
                    with += after[(length + static_cast<size_t>(b)) % 4];
                    bool stops = at < length && (b == '\\' || b == '"' ||
                                                 (c.line_ends && (b == '\n' || b == '\r')));
                    size_t want = stops ? at : length;
                    std::vector<char> out(length + 16 + 8, '#');
                    const char* stop = c.copy(with.data(), with.data() + length, out.data());
                    ASSERT_EQ(stop - with.data(), static_cast<ptrdiff_t>(want))
                        << c.line_ends << " " << length << " " << at << " " << b;
                    ASSERT_EQ(std::string(out.data(), want), with.substr(0, want))
                        << c.line_ends << " " << length << " " << at << " " << b;
                    ASSERT_EQ(std::string(out.data() + length + 16, 8), "########") << length;
                }
}

// Each byte value at each place of a text's bytes, with its unit equal or
// not: the compare takes the whole blocks from the first that are plain
// (ASCII, no backslash before "u", also where the "u" begins the next block)
// and equal their units, and stops at the first other one.
TEST(BytesMatchPlain, TakesTheWholeBlocksThatArePlainAndEqual) {
    const std::string plain = "u\\a9 Z~\x7F\x01uu\\\\"; // no backslash before "u"
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 34; ++length)
        lengths.push_back(length);
    for (size_t length : {48, 49, 50, 65, 72})
        lengths.push_back(length);
    for (size_t length : lengths)
        for (size_t at = 0; at <= length; ++at)
            for (int b = 0; b < (at < length ? 256 : 1); ++b)
                for (bool same : {true, false}) {
                    std::string bytes;
                    for (size_t i = 0; i < length; ++i)
                        bytes.push_back(plain[i % plain.size()]);
                    std::u16string units(bytes.begin(), bytes.end());
                    for (char16_t& u : units)
                        u = static_cast<unsigned char>(u);
                    if (at < length) {
                        bytes[at] = static_cast<char>(b);
                        units[at] = static_cast<char16_t>(same ? b : b ^ 0x100);
                    }
                    auto good = [&](size_t k) { // the block at k
                        for (size_t i = k; i < k + 16; ++i)
                            if (static_cast<unsigned char>(bytes[i]) >= 0x80 ||
                                (bytes[i] == '\\' && bytes[i + 1] == 'u') ||
                                units[i] != static_cast<unsigned char>(bytes[i]))
                                return false;
                        return true;
                    };
                    size_t want = 0;
#if defined(__SSE2__)
                    while (length - want >= 17 && good(want))
                        want += 16;
#endif
                    const char* stop = bytes_match_plain(bytes.data(), bytes.data() + length,
                                                         units.data(), units.data() + length);
                    ASSERT_EQ(stop - bytes.data(), static_cast<ptrdiff_t>(want))
                        << length << " " << at << " " << b << " " << same;
                }
    // No further than the units go.
    std::string bytes(64, 'a');
    std::u16string units(64, u'a');
#if defined(__SSE2__)
    EXPECT_EQ(bytes_match_plain(bytes.data(), bytes.data() + 64, units.data(), units.data() + 40),
              bytes.data() + 32);
#endif
}

// Runs of one escape (a backslash and a letter), with each byte value at
// each place and an odd end that cuts the last escape: the run ends at the
// first pair that is not the escape, or before a lone backslash at end,
// whatever the bytes after end; one value is written for each escape, and
// nothing past the room of half the bytes and 8 more.
TEST(BytesUnescapeRun, TakesTheEscapesUpToTheFirstOther) {
    const std::pair<char, char> escapes[] = {{'\\', '\\'}, {'t', '\t'}, {'n', '\n'}, {'"', '"'}};
    for (auto [letter, value] : escapes)
        for (size_t length = 0; length <= 40; ++length)
            for (size_t at = 0; at <= length; ++at)
                for (int b = 0; b < (at < length ? 256 : 1); ++b) {
                    std::string run;
                    for (size_t i = 0; i < length + 16; ++i)
                        run.push_back(i % 2 == 0 ? '\\' : letter);
                    if (at < length) run[at] = static_cast<char>(b);
                    size_t pairs = 0;
                    while (2 * pairs + 1 < length && run[2 * pairs] == '\\' &&
                           run[2 * pairs + 1] == letter)
                        ++pairs;
                    size_t room = length / 2 + 8;
                    std::vector<char> out(room + 8, '#');
                    const char* stop = bytes_unescape_run(run.data(), run.data() + length, letter,
                                                          value, out.data());
                    ASSERT_EQ(stop - run.data(), static_cast<ptrdiff_t>(2 * pairs))
                        << letter << " " << length << " " << at << " " << b;
                    ASSERT_EQ(std::string(out.data(), pairs), std::string(pairs, value))
                        << letter << " " << length << " " << at << " " << b;
                    ASSERT_EQ(std::string(out.data() + room, 8), "########")
                        << letter << " " << length << " " << at << " " << b;
                }
}

// Likewise for the units a PO text holds as one byte: every other unit
// stops the copy, among plain units, and those before it are copied as bytes.
TEST(UnitsCopyPlain, StopsAtTheFirstUnitThatIsNotOneByte) {
    std::mt19937 rng(11);
    const std::u16string plain = {1, 3, 5, 6, 9, 10, 13, u' ', u'[', u']', 0x7F, u'a'};
    const std::u16string other = {0,    4,    7,     8,     11,     12,     u'\\',
                                  0x80, 0xFF, 0x100, 0x15C, 0x7F80, 0xD800, 0xFFFF};
    for (size_t length = 0; length <= 24; ++length) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(plain[std::uniform_int_distribution<size_t>(0, plain.size() - 1)(rng)]);
        for (size_t at = 0; at <= length; ++at)
            for (char16_t unit : other) {
                std::u16string with = text;
                if (at < length) with[at] = unit;
                if (at + 1 < length) with[length - 1] = 0x80; // a later one is not the first
                std::vector<char> out(length + 8);
                const char16_t* stop =
                    units_copy_plain(with.data(), with.data() + length, out.data());
                ASSERT_EQ(stop - with.data(), static_cast<ptrdiff_t>(at)) << length << " " << at;
                for (size_t i = 0; i < at; ++i)
                    ASSERT_EQ(out[i], static_cast<char>(with[i])) << length << " " << at;
                // In whole blocks only: no further than the last block's end,
                // and only as far as the room of the units.
                std::vector<char> room(length + 1, '#');
                stop = units_copy_plain_blocks(with.data(), with.data() + length, room.data());
#if defined(__SSE2__)
                size_t blocks = std::min(at, length / 8 * 8);
#else
                size_t blocks = 0;
#endif
                ASSERT_EQ(stop - with.data(), static_cast<ptrdiff_t>(blocks))
                    << length << " " << at;
                for (size_t i = 0; i < blocks; ++i)
                    ASSERT_EQ(room[i], static_cast<char>(with[i])) << length << " " << at;
                ASSERT_EQ(room[length], '#') << length << " " << at;
            }
    }
}

// Every unit value at every place of runs of three-byte units of several
// lengths: the units before the first other one are written as UTF-8 in
// whole blocks of eight, and nothing past the room of three bytes a unit
// and four more.
TEST(UnitsPutThreeByte, WritesWholeBlocksUpToTheFirstOtherUnit) {
    const std::u16string run = {0x800,  0x4E2D, 0x3042, 0xD7FF, 0xE000, 0xFFFF, 0xAC00, 0xFF1F,
                                0x20AC, 0x9FFF, 0x5B57, 0x30F3, 0x0FFF, 0x1000, 0xF900, 0x7FFF};
    for (size_t length : {0, 7, 9, 17}) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(run[i % run.size()]);
        for (size_t at = 0; at < std::max<size_t>(length, 1); ++at)
            for (uint32_t unit = 0; unit < 0x10000; ++unit) {
                std::u16string with = text;
                if (at < length) with[at] = static_cast<char16_t>(unit);
                bool three = unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF);
                size_t first_other = at < length && !three ? at : length;
#if defined(__SSE2__)
                size_t want = std::min(first_other, length / 8 * 8);
#else
                size_t want = 0;
#endif
                std::vector<char> out(3 * length + 4 + 1, '#');
                const char16_t* stop =
                    units_put_three_byte(with.data(), with.data() + length, out.data());
                ASSERT_EQ(stop - with.data(), static_cast<ptrdiff_t>(want))
                    << length << " " << at << " " << unit;
                std::string utf8;
                for (size_t i = 0; i < want; ++i) {
                    char bytes[4];
                    utf8.append(bytes, static_cast<size_t>(utf8_put(bytes, with[i])));
                }
                ASSERT_EQ(std::string(out.data(), utf8.size()), utf8)
                    << length << " " << at << " " << unit;
                ASSERT_EQ(out[3 * length + 4], '#') << length << " " << at << " " << unit;
            }
    }
}

} // namespace

namespace {

// The counts agree with a plain count at every length across the blocks,
// past the 255 blocks one lane counts before it is summed, and with the
// byte counted standing next to bytes that differ from it by one bit.
TEST(BytesCount, AgreesWithAPlainCount) {
    std::mt19937 rng(7);
    for (size_t n : {0, 1, 15, 16, 17, 31, 33, 63, 64, 65, 127, 63 * 64, 63 * 64 + 15, 255 * 16 - 1,
                     255 * 16, 255 * 16 + 17, 9000}) {
        for (int fill = 0; fill < 3; ++fill) {
            std::string s(n, '\0');
            for (auto& b : s)
                b = fill == 0 ? '\n' : static_cast<char>("\n\r\x0B\x0C a"[rng() % 6]);
            if (fill == 2)
                for (auto& b : s)
                    b = static_cast<char>(rng());
            auto plain = [&](char c) {
                return static_cast<int64_t>(std::count(s.begin(), s.end(), c));
            };
            EXPECT_EQ(bytes_count(s.data(), static_cast<int64_t>(n), '\n'), plain('\n')) << n;
            int64_t lf = -1, cr = -1;
            bytes_count_two(s.data(), static_cast<int64_t>(n), '\n', '\r', &lf, &cr);
            EXPECT_EQ(lf, plain('\n')) << n;
            EXPECT_EQ(cr, plain('\r')) << n;
        }
    }
}

// What an XML attribute value holds as it is.
bool plain_ascii(unsigned char b) {
    return b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"';
}

TEST(XmlSkipPlainAscii, StopsAtTheFirstByteThatIsNoPlainAscii) {
    for (size_t length = 0; length <= 40; ++length) {
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i) // plain bytes of every kind around the one tried
            text[i] = static_cast<char>("a Z~\x7F'!]"[i % 8]);
        for (size_t at = 0; at < length; ++at)
            for (int b = 0; b < 256; ++b) {
                std::string with = text;
                with[at] = static_cast<char>(b);
                if (at + 1 < length) with[length - 1] = '&'; // a later stop is not the first
                size_t want = plain_ascii(static_cast<unsigned char>(b))
                                  ? (at + 1 < length ? length - 1 : length)
                                  : at;
                const char* stop = bytes_find_xml_value_stop(with.data(), with.data() + length);
                ASSERT_EQ(static_cast<size_t>(stop - with.data()), want)
                    << length << " " << at << " " << b;
            }
        EXPECT_EQ(bytes_find_xml_value_stop(text.data(), text.data() + length),
                  text.data() + length);
    }
}

} // namespace
