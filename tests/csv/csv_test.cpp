// The CSV layer by itself: the field writer, exact to the byte, with the
// protective form for what spreadsheets re-type; the reader on what
// spreadsheets and scripts write, and its refusals with their lines; and
// generated texts written and read back unit for unit.
#include "csv/csv_cells.h"
#include "csv/csv_reader.h"
#include "util/threads.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string write_cell(const std::u16string& units, bool translation = false) {
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    csv_cell_write(units.data(), static_cast<int32_t>(units.size()), translation, b);
    std::string out(b->bytes ? b->bytes : "", static_cast<size_t>(b->length));
    bbuf_destroy(&b);
    return out;
}

std::u16string decode(const char* bytes, int32_t n) {
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'?');
    out.resize(static_cast<size_t>(csv_cell_decode(bytes, n, out.data())));
    return out;
}

std::u16string decode(const std::string& bytes) {
    return decode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The content of one written field: quotes off, "" undone.
std::string unquote(const std::string& field) {
    std::string out;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        out += field[i];
        if (field[i] == '"') ++i;
    }
    return out;
}

TEST(CsvCells, WritesEachTextAsASpreadsheetKeepsIt) {
    struct Case {
        std::u16string units;
        std::string field;
    } cases[] = {
        {u"Hello", "\"Hello\""},
        {u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"", "\"\""},
        {u"two\nlines\tand tab", "\"two\nlines\tand tab\""},
        {u"  edge blanks  ", "\"  edge blanks  \""},
        {u"cr\rx", "\"cr\\u000Dx\""},
        {std::u16string(u"nul\0x", 5), "\"nul\\u0000x\""},
        {u"\x01\x1f\x7f\x85\uFFFE\uFFFF", "\"\\u0001\\u001F\\u007F\\u0085\\uFFFE\\uFFFF\""},
        {u"lone \xD800", "\"lone \\uD800\""},
        {u"a\\uabcd", "\"a\\u005Cuabcd\""},
        {u"\\u", "\"\\u005Cu\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
        // What spreadsheets re-type: a formula that gives the text.
        {u"007", "\"=\"\"007\"\"\""},
        {u"=SUM(A1)", "\"=\"\"=SUM(A1)\"\"\""},
        {u"+1", "\"=\"\"+1\"\"\""},
        {u"-x", "\"=\"\"-x\"\"\""},
        {u"@x", "\"=\"\"@x\"\"\""},
        {u"\tx", "\"=\"\"\tx\"\"\""},
        {u"1/2", "\"=\"\"1/2\"\"\""},
        {u"12:30", "\"=\"\"12:30\"\"\""},
        {u"50%", "\"=\"\"50%\"\"\""},
        {u"1e5", "\"=\"\"1e5\"\"\""},
        {u" 007 ", "\"=\"\" 007 \"\"\""},
        {u"TRUE", "\"=\"\"TRUE\"\"\""},
        {u"false", "\"=\"\"false\"\"\""},
        {u"#N/A", "\"=\"\"#N/A\"\"\""},
        {u"Level 5", "\"=\"\"Level 5\"\"\""},
        {u"=\"x\"", "\"\\u003D\"\"x\"\"\""},
        {u"=\"007\"", "\"\\u003D\"\"007\"\"\""},
        {u"=x\"", "\"=\"\"=x\"\"\"\"\"\"\""},
        {u"1\r", "\"=\"\"1\\u000D\"\"\""},
        {u"\uFF10\uFF17", "\"=\"\"\uFF10\uFF17\"\"\""}, // full-width 07
        // Not re-typed: no digit, or long.
        {u"TRUE story", "\"TRUE story\""},
        {u"This sentence has 1 digit and is longer than forty units.",
         "\"This sentence has 1 digit and is longer than forty units.\""},
    };
    for (const Case& c : cases) {
        std::string field = write_cell(c.units);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(decode(unquote(field)), c.units) << c.field;
    }
    EXPECT_EQ(write_cell(u"", true), "\"\\u\"");
    EXPECT_EQ(decode("\\u"), u"");
}

TEST(CsvCells, LongFormulasComeInPiecesOrTheFirstUnitIsEscaped) {
    // 255 units a piece, not splitting an escape or a pair.
    std::u16string text = u"-" + std::u16string(253, u'a') + u"\r" + std::u16string(300, u'b');
    std::string content = unquote(write_cell(text));
    std::string expect = "=\"-" + std::string(253, 'a') + "\"&\"\\u000D" + std::string(249, 'b') +
                         "\"&\"" + std::string(51, 'b') + "\"";
    EXPECT_EQ(content, expect);
    EXPECT_EQ(decode(content), text);
    std::u16string pairs = u"-" + std::u16string(254, u'a') + u"\U0001F600";
    content = unquote(write_cell(pairs));
    EXPECT_EQ(content.substr(content.size() - 8), "\"&\"\xF0\x9F\x98\x80\"");
    EXPECT_EQ(decode(content), pairs);
    // A backslash and "u" that begin no escape are two tokens like others.
    std::u16string near = u"-" + std::u16string(250, u'a') + u"\\uz\u20ac\u20ac";
    content = unquote(write_cell(near));
    EXPECT_EQ(content, "=\"-" + std::string(250, 'a') + "\\uz\xE2\x82\xAC\"&\"\xE2\x82\xAC\"");
    EXPECT_EQ(decode(content), near);
    // Past 8192 units the formula is no more: \u002D reads as no formula.
    std::u16string longer = u"- " + std::u16string(9000, u'x');
    content = unquote(write_cell(longer));
    EXPECT_EQ(content, "\\u002D " + std::string(9000, 'x'));
    EXPECT_EQ(decode(content), longer);
}

TEST(CsvCells, TakesOffOnlyTheExactProtectiveForm) {
    struct Case {
        std::string content;
        std::u16string units;
    } cases[] = {
        {"=\"007\"", u"007"},         {"=\"0\"&\"07\"", u"007"},
        {"=\"1\"\"\"", u"1\""},       {"=\"12\\u000D\"", u"12\r"},
        {"=\"-\"\"\\u\"", u"-\"\\u"}, {"=\"abc\"", u"=\"abc\""}, // no text a spreadsheet re-types
        {"=\"\"", u"=\"\""},          {"=\"007", u"=\"007"},
        {"=\"0\"x\"", u"=\"0\"x\""},  {"=\"0\"&7", u"=\"0\"&7"},
        {"=\"0\"&", u"=\"0\"&"},      {" =\"007\"", u" =\"007\""},
        {"=CHAR(48)", u"=CHAR(48)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.content), c.units) << c.content;
}

struct Read {
    int status;
    CsvError error;
    std::vector<CsvRow> rows;
    std::vector<std::vector<std::string>> cells; // by column; "<none>" for length -1
};

Read read_all(const std::string& bytes) {
    Read out{};
    CsvReader* r = nullptr;
    out.status = csv_reader_open(&r, bytes.data(), static_cast<int64_t>(bytes.size()), &out.error);
    if (out.status != 0) return out;
    CsvRow row{};
    int got = 0;
    while ((got = csv_reader_next(r, &row, &out.error)) == 1) {
        out.rows.push_back(row);
        std::vector<std::string> cells;
        for (const CsvField& f : row.fields)
            cells.push_back(f.length < 0 ? "<none>"
                                         : std::string(f.bytes, static_cast<size_t>(f.length)));
        out.cells.push_back(cells);
    }
    out.status = got;
    csv_reader_destroy(&r);
    return out;
}

std::string utf16(const std::u16string& text, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

TEST(CsvReader, ReadsWhatSpreadsheetsAndScriptsWrite) {
    // Every file holds the same two rows: k1 "a,b;c" "x", k2 "two\nlines" "".
    const std::u16string tabbed =
        u"key\tsource\ttarget\r\nk1\ta,b;c\tx\r\nk2\t\"two\nlines\"\t\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int32_t second_line;
    } cases[] = {
        {"ours",
         "\xEF\xBB\xBF\"key\",\"source\",\"target\"\r\n\"k1\",\"a,b;c\",\"x\"\r\n"
         "\"k2\",\"two\nlines\",\"\"\r\n",
         3},
        {"minimal quoting, LF", "key,source,target\nk1,\"a,b;c\",x\nk2,\"two\nlines\",\n", 3},
        {"semicolons with a mark",
         "\xEF\xBB\xBFKey;Source;Target\r\nk1;\"a,b;c\";x\r\n"
         "k2;\"two\r\nlines\";\r\n",
         3},
        {"CR line ends", "key,source,target\rk1,\"a,b;c\",x\rk2,\"two\rlines\",", 3},
        {"UTF-16 LE with tabs", utf16(tabbed, false), 3},
        {"UTF-16 BE with tabs", utf16(tabbed, true), 3},
        {"other order, extra columns, no end",
         "notes,TARGET, source ,key\n,x,\"a,b;c\",k1\n\n,,,\nn,,\"two\nlines\",k2", 5},
    };
    for (const Case& c : cases) {
        Read got = read_all(c.bytes);
        ASSERT_EQ(got.status, 0) << c.name << ": " << got.error.reason;
        ASSERT_EQ(got.rows.size(), 2u) << c.name;
        EXPECT_EQ(got.rows[0].line, 2) << c.name;
        EXPECT_EQ(got.rows[1].line, c.second_line) << c.name;
        std::vector<std::string> first{"k1", "a,b;c", "x", "<none>", "<none>", "<none>"};
        std::vector<std::string> second{"k2", "two\nlines", "", "<none>", "<none>", "<none>"};
        EXPECT_EQ(got.cells[0], first) << c.name;
        EXPECT_EQ(got.cells[1], second) << c.name;
    }
}

TEST(CsvReader, TakesEveryColumnAndTheQuotingAsWritten) {
    Read got = read_all("key,source,target,state,previous source,Comments,key\n"
                        "\"k\"\"1\",\"s\"x,t,fuzzy,p,c,second key\n"
                        "k2,s\n"
                        "k3,\"a\r\nb\rc\nd\"\r\n"
                        "k4,\"\"\"\"\n");
    ASSERT_EQ(got.status, 0);
    ASSERT_EQ(got.rows.size(), 4u);
    EXPECT_EQ(got.cells[2][CSV_SOURCE], "a\nb\nc\nd");
    EXPECT_EQ(got.cells[3][CSV_SOURCE], "\"");
    EXPECT_EQ(got.rows[3].line, 8); // three line ends in the field before
    EXPECT_EQ(got.cells[0], (std::vector<std::string>{"k\"1", "sx", "t", "fuzzy", "p", "c"}));
    EXPECT_EQ(got.cells[1],
              (std::vector<std::string>{"k2", "s", "<none>", "<none>", "<none>", "<none>"}));
}

// A large text is checked in pieces on threads of their own: bytes that
// are not UTF-8 at, before or after each place where two pieces meet, in
// the middle of a character or not, are refused on the line one thread
// names, and a text without them is read.
TEST(CsvReader, ACheckInPiecesFindsWhatOneThreadFinds) {
    const std::string row = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80,b\n"; // 14 bytes
    std::string clean = "key,source\n";
    while (clean.size() < (size_t{3} << 20) + 1000) // three pieces
        clean += row;
    auto outcome = [](const std::string& text, int32_t threads) {
        work_threads_set(threads);
        CsvReader* r = nullptr;
        CsvError error{};
        int status = csv_reader_open(&r, text.data(), static_cast<int64_t>(text.size()), &error);
        csv_reader_destroy(&r);
        work_threads_set(1);
        return status == 0 ? std::string("read")
                           : std::to_string(error.line) + ": " + error.reason;
    };
    EXPECT_EQ(outcome(clean, 3), "read");
    int refused = 0;
    for (const std::string fault : {"\xFF", "\xE2\x82", "\x80"}) {
        for (int k = 1; k < 3; ++k) {
            auto meet = static_cast<int64_t>(clean.size()) * k / 3;
            for (int64_t d = -4; d <= 4; ++d) {
                std::string text = clean;
                text.replace(static_cast<size_t>(meet + d), fault.size(), fault);
                std::string one = outcome(text, 1);
                refused += one != "read"; // some replacements make other characters
                EXPECT_EQ(outcome(text, 3), one) << k << " " << d;
            }
        }
    }
    EXPECT_GT(refused, 30);
}

TEST(CsvReader, RefusesWithTheLine) {
    struct Case {
        std::string bytes;
        int32_t line;
        const char* reason;
    } cases[] = {
        {"", 1, "the header row has no key column"},
        {"source,target\nk,x\n", 1, "the header row has no key column"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFkey,source\n", 1, "the header row has no key column"},
        {"key,source\nk1,a\nk2,\"b\n\nc\n", 3, "a quoted field has no end"},
        {"\"key,source\n", 1, "a quoted field has no end"},
        {"key,source\nk1,a\r\nk2,\xC3(\n", 3, "bytes that are not UTF-8"},
        {std::string("\xFF\xFEk\0e\0y\0\n\0\x00\xD8", 12), 2, "a lone surrogate in UTF-16"},
        {std::string("\xFF\xFEk\0e\0y", 7), 1, "UTF-16 of an odd number of bytes"},
    };
    for (const Case& c : cases) {
        Read got = read_all(c.bytes);
        EXPECT_NE(got.status, 0) << c.reason;
        EXPECT_EQ(got.error.line, c.line) << c.reason;
        EXPECT_STREQ(got.error.reason, c.reason);
    }
}

// Adds count texts of units drawn from alphabet: every long_every-th one of
// fewer than long_max units, the others of fewer than short_max.
void add_drawn_texts(std::vector<std::u16string>& texts, const std::u16string& alphabet,
                     std::mt19937& random, int count, int long_every, size_t long_max,
                     size_t short_max) {
    for (int i = 0; i < count; ++i) {
        size_t n = random() % (i % long_every == 0 ? long_max : short_max);
        std::u16string t;
        for (size_t k = 0; k < n; ++k)
            t += alphabet[random() % alphabet.size()];
        texts.push_back(t);
    }
}

TEST(CsvRoundTrip, GeneratedTextsComeBackUnitForUnit) {
    // Texts from units that every rule touches, of every length up to past
    // a formula's pieces; each is written as source and target of a row.
    const std::u16string alphabet =
        u"0123456789aZ =+-@#.,;:/%\"\\u\t\n\r\x01\x7f\x85\u00e9\u4e2d\uFFFF\xD800\xDC00";
    std::mt19937 random(26);
    std::vector<std::u16string> texts = {u"007",   u"=SUM(A1)", u"1/2",
                                         u"TRUE",  u"\\u",      u"\"",
                                         u"=\"\"", u"-",        std::u16string(1, u'\0')};
    add_drawn_texts(texts, alphabet, random, 3000, 10, 700, 12);
    std::string file = "\xEF\xBB\xBF\"key\",\"source\",\"target\"\r\n";
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::u16string key = u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        csv_cell_write(key.data(), 2, false, b);
        bbuf_push(b, ',');
        for (int k = 0; k < 2; ++k) {
            csv_cell_write(texts[i].data(), static_cast<int32_t>(texts[i].size()), k == 1, b);
            bbuf_append(b, k == 0 ? "," : "\r\n", k == 0 ? 1 : 2);
        }
    }
    file.append(b->bytes, static_cast<size_t>(b->length));
    bbuf_destroy(&b);
    Read got = read_all(file);
    ASSERT_EQ(got.status, 0) << got.error.reason;
    ASSERT_EQ(got.rows.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const CsvRow& row = got.rows[i];
        EXPECT_EQ(decode(got.cells[i][CSV_SOURCE]), texts[i]) << "line " << row.line;
        EXPECT_EQ(decode(got.cells[i][CSV_TARGET]), texts[i]) << "line " << row.line;
        // The empty translation is \u, apart from the empty cell.
        EXPECT_EQ(got.cells[i][CSV_TARGET].empty(), false);
    }
}

// The writer's and reader's paths for exchange texts, which tell most texts
// from their bytes, give what the unit paths give: the same field of every
// text, and the same exchange text of every field.
TEST(CsvExchange, FastPathsGiveWhatTheUnitPathsGive) {
    const std::u16string alphabet = u"0123456789aZ =+-@#.,;:/%\"\\u\t\n\r\x01\x04\x7f\x85"
                                    u"\u00a0\u00e9\u2007\u3000\u4e2d\uFF10\uFF1D\uFFFF\xD800"
                                    u"\xDC00 TRUEfalsWAHR";
    std::mt19937 random(2626);
    std::vector<std::u16string> texts = {
        u"007", u"=SUM(A1)", u"\\u", u"true", u" 7 ", u"#N/A", u"\uFF17",
        u"\u00a0"
        u"1",
        u"x\u3000", std::u16string(300, u'7'), u"1" + std::u16string(50, u'\uFF17'),
        u"1.5e+300 " + std::u16string(40, u'0'),
        // more bytes than units: counted between the bounds
        u"1" + std::u16string(20, u'\u4e2d'), u"1" + std::u16string(40, u'\u4e2d'),
        u"#" + std::u16string(6, u'\u4e2d'), u"#" + std::u16string(16, u'\u4e2d'),
        u"\uFF17" + std::u16string(20, u'\u4e2d'),
        u"\uFF17" + std::u16string(39, u'\u4e2d') + u"1"};
    add_drawn_texts(texts, alphabet, random, 20000, 20, 400, 14);
    ByteBuffer* exchange = nullptr;
    ByteBuffer* fast = nullptr;
    ByteBuffer* back = nullptr;
    bbuf_create(&exchange);
    bbuf_create(&fast);
    bbuf_create(&back);
    CsvUnits units{};
    for (const auto& t : texts) {
        for (bool translation : {false, true}) {
            exchange->length = fast->length = 0;
            auto n = static_cast<int32_t>(t.size());
            xchg_text_encode(t.data(), n, translation, exchange);
            csv_cell_write_exchange(exchange->bytes, static_cast<int32_t>(exchange->length),
                                    translation, &units, fast);
            std::string got(fast->bytes, static_cast<size_t>(fast->length));
            ASSERT_EQ(got, write_cell(t, translation)) << testing::PrintToString(t);
            std::string content = unquote(got);
            XchgText x = csv_cell_exchange(content.data(), static_cast<int32_t>(content.size()),
                                           translation, &units, back);
            ASSERT_EQ(std::string(x.bytes, static_cast<size_t>(x.length)),
                      std::string(exchange->bytes, static_cast<size_t>(exchange->length)))
                << testing::PrintToString(t);
        }
    }
    csv_units_release(&units);
    bbuf_destroy(&back);
    bbuf_destroy(&fast);
    bbuf_destroy(&exchange);
}

// Each byte value, at each place of a text of any length up to past three
// blocks, among bytes of no class, gives its class and no other, and is
// found when it is one of those looked for: the blocks, the overlapping
// last block and the short reads see every byte.
TEST(CsvBytesClasses, SeesEveryByteAtEveryPlace) {
    auto class_of = [](unsigned char b) -> uint32_t {
        uint32_t c = 0;
        if (b < 0x20 || b == 0x7F || b == 0xC2 || b == 0xEF) c |= CSV_BYTES_CONTROL;
        if (b == '\\') c |= CSV_BYTES_BACKSLASH;
        if (b == '"') c |= CSV_BYTES_QUOTE;
        if (b >= '0' && b <= '9') c |= CSV_BYTES_DIGIT;
        if (b == 0xEF) c |= CSV_BYTES_EF;
        return c;
    };
    std::string plain;
    for (int b = 0; b < 256; ++b)
        if (class_of(static_cast<unsigned char>(b)) == 0) plain.push_back(static_cast<char>(b));
    std::mt19937 random(5);
    for (size_t length = 0; length <= 50; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(plain[random() % plain.size()]);
        auto n = static_cast<int32_t>(length);
        // Exactly as long as it is: a read past its end shows under the sanitizer.
        std::vector<char> exact(text.begin(), text.end());
        ASSERT_EQ(csv_bytes_classes(exact.data(), n), 0u) << length;
        ASSERT_FALSE(csv_bytes_any(exact.data(), n, '\\', '\0', '\x04')) << length;
        for (size_t at = 0; at < length; ++at)
            for (int b = 0; b < 256; ++b) {
                exact[at] = static_cast<char>(b);
                ASSERT_EQ(csv_bytes_classes(exact.data(), n),
                          class_of(static_cast<unsigned char>(b)))
                    << length << " " << at << " " << b;
                ASSERT_EQ(csv_bytes_any(exact.data(), n, '\\', '\0', '\x04'),
                          b == '\\' || b == 0 || b == 4)
                    << length << " " << at << " " << b;
                exact[at] = text[at];
            }
    }
}

// Keys stand as they are, backslashes and all; the protective form goes on
// what a spreadsheet re-types and comes off again, and nothing else changes.
TEST(CsvExchange, KeysComeBackAsTheyAre) {
    const std::string alphabet[] = {"0", "7",  "a", "=",        "-",        "#",    "/",       "\\",
                                    "u", "\"", " ", "\xC3\xA9", "\xC2\xA0", "TRUE", "\\u002F", "="};
    std::mt19937 random(77);
    std::vector<std::string> keys = {"007",  "g/1", "a\\u002Fb#2",         "=\"007\"",
                                     "true", " 7",  std::string(300, '7'), "x"};
    for (int i = 0; i < 5000; ++i) {
        std::string k;
        for (size_t n = random() % (i % 50 == 0 ? 300 : 8); n > 0; --n)
            k += alphabet[random() % std::size(alphabet)];
        if (!k.empty()) keys.push_back(k);
    }
    ByteBuffer* field = nullptr;
    ByteBuffer* back = nullptr;
    bbuf_create(&field);
    bbuf_create(&back);
    CsvUnits units{};
    for (const auto& k : keys) {
        field->length = 0;
        csv_key_write(k.data(), static_cast<int32_t>(k.size()), &units, field);
        std::string content =
            unquote(std::string(field->bytes, static_cast<size_t>(field->length)));
        XchgText got =
            csv_key_read(content.data(), static_cast<int32_t>(content.size()), &units, back);
        ASSERT_EQ(std::string(got.bytes, static_cast<size_t>(got.length)), k);
        std::u16string wide;
        for (char c : k)
            wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        bool ascii = k.find_first_of("\x80\xC2\xC3") == std::string::npos;
        if (!ascii) continue; // the test's units are bytes: ASCII keys only
        bool want = csv_cell_retyped(wide.data(), static_cast<int32_t>(wide.size()));
        EXPECT_EQ(content.starts_with("=\""), want) << k;
    }
    csv_units_release(&units);
    bbuf_destroy(&back);
    bbuf_destroy(&field);
}

} // namespace
