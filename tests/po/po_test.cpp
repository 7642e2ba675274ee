// The PO layer by itself: the text escape, exact to the unit; the reader on
// what editors and gettext's tools write, and its refusals with their lines;
// the writer's lines as every tool reads them.
#include "po/po_reader.h"
#include "po/po_text.h"
#include "po/po_writer.h"
#include "util/utf.h"

#include "support/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string encode(const std::u16string& units, bool translation = false) {
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    po_text_encode(units.data(), static_cast<int32_t>(units.size()), translation, b);
    std::string out(b->bytes ? b->bytes : "", static_cast<size_t>(b->length));
    bbuf_destroy(&b);
    return out;
}

std::u16string decode(const std::string& bytes) {
    auto n = static_cast<int32_t>(bytes.size());
    std::u16string out(static_cast<size_t>(po_text_length(bytes.data(), n)), u'?');
    po_text_decode(bytes.data(), n, out.data());
    return out;
}

TEST(PoText, EscapesOnlyWhatPoCannotHold) {
    struct Case {
        std::u16string units;
        std::string text;
        bool translation;
    };
    const Case cases[] = {
        {u"plain text", "plain text", false},
        {u"tab\t, CR\r, LF\n, \"quotes\" and \\", "tab\t, CR\r, LF\n, \"quotes\" and \\", false},
        {u"\u00E9\u0416\u4E2D\xD83D\xDE00", "\xC3\xA9\xD0\x96\xE4\xB8\xAD\xF0\x9F\x98\x80", false},
        {std::u16string(u"a\0b", 3), "a\\u0000b", false},
        {u"\x04\x01\x1F\x7F", "\\u0004\x01\x1F\x7F", false},
        {u"\xD800x\xDFFF", "\\uD800x\\uDFFF", false},
        {u"\xDE00\xD83D", "\\uDE00\\uD83D", false}, // a pair the wrong way round: two lone ones
        {u"\uFFFE\uFFFF\uFEFF", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBB\xBF", false},
        {u"C:\\users\\u00e9\\u12", "C:\\users\\u005Cu00e9\\u12", false},
        {u"\\u", "\\u005Cu", false},
        {u"\\u", "\\u005Cu", true},
        {u"", "", false},
        {u"", "\\u", true},
        {u"\\", "\\", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.units, c.translation), c.text) << c.text;
        EXPECT_EQ(decode(c.text), c.units) << c.text;
        auto n = static_cast<int32_t>(c.text.size());
        EXPECT_TRUE(
            po_text_equals(c.text.data(), n, c.units.data(), static_cast<int32_t>(c.units.size())))
            << c.text;
    }
    EXPECT_EQ(decode("\\u00e9\\u00E9\\uD83D\\uDE00"), u"\u00E9\u00E9\xD83D\xDE00");
    EXPECT_FALSE(po_text_equals("ab", 2, u"abc", 3));
    EXPECT_FALSE(po_text_equals("\\u", 2, u"\\u", 2));
    EXPECT_TRUE(po_text_equals("\\u", 2, u"", 0));
}

TEST(PoText, EveryUnitComesBack) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::u16string pieces[] = {u"\\", u"\\u", u"\\u00", u"\\u0041", u"\\uD800", u"u"};
    for (int n = 0; n < 3000; ++n) {
        std::u16string s;
        for (int k = pick(0, 30); k > 0; --k) {
            int kind = pick(0, 4);
            if (kind == 0)
                s += pieces[pick(0, 5)];
            else if (kind == 1)
                s.push_back(static_cast<char16_t>(pick(0xD800, 0xDFFF)));
            else if (kind == 2)
                s.push_back(static_cast<char16_t>(pick(0, 0x1F)));
            else
                s.push_back(static_cast<char16_t>(pick(0, 0xFFFF)));
        }
        for (bool translation : {false, true}) {
            std::string text = encode(s, translation);
            ASSERT_EQ(decode(text), s) << text;
            // The msgid comparison: the text, and no text one unit away.
            auto equals = [&](const std::u16string& units) {
                return po_text_equals(text.data(), static_cast<int32_t>(text.size()), units.data(),
                                      static_cast<int32_t>(units.size()));
            };
            ASSERT_TRUE(equals(s)) << text;
            ASSERT_FALSE(equals(s + u"x")) << text;
            if (!s.empty()) {
                std::u16string other = s;
                other[static_cast<size_t>(pick(0, static_cast<int>(s.size()) - 1))] ^= 1;
                ASSERT_FALSE(equals(other)) << text;
                ASSERT_FALSE(equals(s.substr(0, s.size() - 1))) << text;
            }
            if (!s.empty() || translation) {
                ASSERT_FALSE(text.empty());
            }
        }
    }
}

// Each ASCII unit, and an escape's look-alike, at each place of a run of
// ASCII: escaped exactly where PO cannot hold it.
TEST(PoText, EscapesWhereverAUnitStands) {
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        for (size_t at = 0; at < 12; ++at) {
            std::u16string s(12, u'a');
            s[at] = unit;
            std::string want(12, 'a');
            want.replace(at, 1,
                         unit == 0   ? "\\u0000"
                         : unit == 4 ? "\\u0004"
                                     : std::string(1, static_cast<char>(unit)));
            ASSERT_EQ(encode(s), want) << "unit " << int(unit) << " at " << at;
        }
    }
    for (size_t at = 0; at < 10; ++at) {
        std::u16string s = std::u16string(at, u'a') + u"\\u0041" + u"bcdefgh";
        ASSERT_EQ(encode(s), std::string(at, 'a') + "\\u005Cu0041bcdefgh") << at;
    }
}

// ---- The reader ----

struct Read {
    PoCatalog* catalog = nullptr;
    PoError error{};
    explicit Read(const std::string& bytes) {
        catalog = po_read_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    }
    ~Read() { po_catalog_destroy(&catalog); }
    std::string str(PoString s) const {
        return s.length < 0 ? "<none>"
                            : std::string(po_bytes(catalog, s), static_cast<size_t>(s.length));
    }
    // Each entry as "[#~][F] key|msgid|msgstr", and its previous strings.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < catalog->entry_count; ++i) {
            const PoEntry& e = catalog->entries[i];
            std::string s = (e.bits & PO_OBSOLETE) ? "#~" : "";
            if (e.bits & PO_FUZZY) s += "F ";
            s += str(e.key) + "|" + str(e.msgid) + "|" + str(e.msgstr);
            PoMore m = po_more(catalog, e);
            if (m.previous_key.length >= 0 || m.previous_msgid.length >= 0)
                s += " prev " + str(m.previous_key) + "|" + str(m.previous_msgid);
            out.push_back(s);
        }
        return out;
    }
};

const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";

TEST(PoReader, ReadsWhatEditorsAndToolsWrite) {
    struct Case {
        const char* what;
        std::string po;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"wrapped strings, escapes, comments of every kind",
         header + "\n# translator\n#. extracted\n#: ref.c:1\n#, fuzzy, c-format\n"
                  "#| msgctxt \"old\"\n#| msgid \"was\"\n#| \" once\"\n"
                  "msgctxt \"g/k\"\nmsgid \"\"\n\"a \\\"b\\\"\\n\"\n\"c\\t\\\\\"\n"
                  "msgstr \"x\\a\\b\\f\\v\\r\\'\\?\\101\\x42\\0\"\n",
         {"<none>||Content-Type: text/plain; charset=UTF-8\n",
          "F g/k|a \"b\"\nc\t\\|x\a\b\f\v\r'?AB" + std::string(1, '\0') + " prev old|was once"}},
        {"CR LF line ends, a byte-order mark, blanks around everything",
         "\xEF\xBB\xBF  msgctxt\t\"k\"  \r\n\r\n   msgid \"a\"\r\n  \"b\"\r\nmsgstr\"c\" \r\n",
         {"k|ab|c"}},
        {"blank lines inside a string's lines",
         "msgid \"a\"\n\n\"b\"\nmsgstr \"\"\n\n\"c\"\n",
         {"<none>|ab|c"}},
        {"obsolete entries, with previous strings",
         header + "#~ msgctxt \"gone\"\n#~ msgid \"x\"\n#~ \"y\"\n#~ msgstr \"z\"\n"
                  "#, fuzzy\n#~| msgid \"old\"\n#~ msgid \"n\"\n#~ msgstr \"m\"\n#~\n",
         {"<none>||Content-Type: text/plain; charset=UTF-8\n", "#~gone|xy|z",
          "#~F <none>|n|m prev <none>|old"}},
        {"msgctxt \"\" differs from none", "msgctxt \"\"\nmsgid \"\"\nmsgstr \"t\"\n", {"||t"}},
        {"a charset in any case, ASCII too",
         "msgid \"\"\nmsgstr \"content-type: text/plain; charset=us-ascii\\n\"\n",
         {"<none>||content-type: text/plain; charset=us-ascii\n"}},
        {"raw controls and any UTF-8 in strings",
         "msgid \"\x01\x7F\xC2\x85\xEF\xBF\xBF\"\nmsgstr \"\\\\u0000\"\n",
         {"<none>|\x01\x7F\xC2\x85\xEF\xBF\xBF|\\u0000"}},
        {"the same key, one obsolete",
         "#~ msgctxt \"k\"\n#~ msgid \"a\"\n#~ msgstr \"\"\nmsgctxt \"k\"\nmsgid \"a\"\nmsgstr "
         "\"\"\n",
         {"#~k|a|", "k|a|"}},
    };
    for (const auto& c : cases) {
        Read r(c.po);
        ASSERT_NE(r.catalog, nullptr)
            << c.what << ": line " << r.error.line << ": " << r.error.reason;
        EXPECT_EQ(r.entries(), c.entries) << c.what;
    }
    Read found("#~ msgctxt \"k\"\n#~ msgid \"old\"\n#~ msgstr \"\"\nmsgctxt \"k\"\nmsgid \"a\"\n"
               "msgstr \"\"\n#~ msgctxt \"j\"\n#~ msgid \"b\"\n#~ msgstr \"\"\n");
    ASSERT_NE(found.catalog, nullptr);
    EXPECT_EQ(po_find(found.catalog, "k", 1), 1);
    EXPECT_EQ(po_find(found.catalog, "k", 1, true), 1);
    EXPECT_EQ(po_find(found.catalog, "j", 1), -1);
    EXPECT_EQ(po_find(found.catalog, "j", 1, true), 2);
    EXPECT_EQ(po_find(found.catalog, "x", 1, true), -1);
    EXPECT_EQ(found.catalog->header, -1);
}

TEST(PoReader, RefusesWhatIsNoPoOfALocaleFile) {
    struct Case {
        std::string po;
        int line;
        std::string reason;
    };
    const Case cases[] = {
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n", 2,
         "plural forms (msgid_plural, msgstr[n]) are no entry of a locale file"},
        {"msgid \"a\"\nmsgstr[0] \"\"\n", 2,
         "plural forms (msgid_plural, msgstr[n]) are no entry of a locale file"},
        {"msgid \"a\"\n", 1, "the file ends inside an entry, before its msgstr"},
        {"msgctxt \"k\"\n\n", 2, "the file ends inside an entry, before its msgstr"},
        {"msgstr \"a\"\n", 1, "msgstr without a msgid before it"},
        {"msgid \"a\"\nmsgid \"b\"\n", 2, "msgid after msgid, no msgstr between"},
        {"msgid \"a\"\nmsgctxt \"k\"\n", 2, "msgctxt inside an entry, before its msgstr"},
        {"msgid \"a\"\n# c\nmsgstr \"\"\n", 2, "a comment inside an entry, before its msgstr"},
        {"msgid \"a\nmsgstr \"\"\n", 1, "the string has no closing quote"},
        {"msgid \"a\\\"\nmsgstr \"\"\n", 1, "the string has no closing quote"},
        {"msgid \"a\" x\nmsgstr \"\"\n", 1, "text after the closing quote of the string"},
        {"msgid \"\\q\"\nmsgstr \"\"\n", 1, "unknown escape sequence \\q in the string"},
        {"msgid \"\\xg\"\nmsgstr \"\"\n", 1, "\\x without a hex digit in the string"},
        {"msgid a\nmsgstr \"\"\n", 1, "msgid must be followed by a string in double quotes"},
        {"\"a\"\n", 1, "a string without a keyword"},
        {"msgid \"a\"\n# c\n\"b\"\n", 2, "a comment inside an entry, before its msgstr"},
        {"msgid \"a\"\nmsgstr \"\"\n#~ \"b\"\n", 3, "a string without a keyword"},
        {"msgfoo \"a\"\n", 1, "a line that is no keyword, string or comment"},
        {"\x7F"
         "ELF\x02\x01\x01",
         1, "a line that is no keyword, string or comment"},
        {"msgid \"a\"\n#~ msgstr \"\"\n", 2,
         "an obsolete line (#~) inside an entry that is not obsolete"},
        {"#~ msgid \"a\"\nmsgstr \"\"\n", 2,
         "a line that is not obsolete inside an obsolete entry"},
        {"#| msgfoo \"a\"\n", 1, "a previous string (#|) must be msgctxt, msgid or msgid_plural"},
        {"#~ # c\n", 1, "a comment after #~"},
        {header + "msgid \"\"\nmsgstr \"\"\n", 3,
         "a second header entry (msgid \"\" without msgctxt), the first at line 1"},
        {"msgctxt \"k\"\nmsgid \"a\"\nmsgstr \"\"\n\nmsgctxt \"k\"\nmsgid \"b\"\nmsgstr \"\"\n", 5,
         "the msgctxt of this entry is that of the entry at line 1"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n", 1,
         "the charset is \"ISO-8859-1\", not UTF-8"},
        {"msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n", 1,
         "the charset is \"CHARSET\", not UTF-8"},
        {header + "\nmsgid \"caf\xE9\"\nmsgstr \"\"\n", 4, "not UTF-8"},
        {"msgid \"\xED\xA0\x80\"\nmsgstr \"\"\n", 1, "not UTF-8"}, // a surrogate in UTF-8
        {"msgid \"\\xFF\"\nmsgstr \"\"\n", 1, "not UTF-8"},
        {"# caf\xE9\nmsgid \"a\"\nmsgstr \"\"\n", 1, "not UTF-8"},
        {"msgid \"a\"\nmsgstr \"\"\n\xEF\xBB\xBFmsgid \"b\"\nmsgstr \"\"\n", 3,
         "a line that is no keyword, string or comment"}, // a mark only at the start
    };
    for (const auto& c : cases) {
        Read r(c.po);
        EXPECT_EQ(r.catalog, nullptr) << c.po;
        EXPECT_EQ(r.error.line, c.line) << c.po;
        EXPECT_EQ(std::string(r.error.reason), c.reason) << c.po;
    }
}

// The reader takes what the strict decoder of util/utf.h takes, no more:
// random runs of bytes around every boundary of UTF-8 in a msgid.
TEST(PoReader, AcceptsExactlyValidUtf8) {
    std::mt19937 rng(11);
    const unsigned char edges[] = {0x00, 0x01, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                   0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF, 'a'};
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int n = 0; n < 20000; ++n) {
        std::string bytes;
        for (int k = 1 + pick(8); k > 0; --k) // runs of two three-byte forms among them
            bytes.push_back(static_cast<char>(pick(3) ? edges[pick(sizeof edges)] : pick(256)));
        std::string clean;
        for (char c : bytes)
            if (c != '"' && c != '\\' && c != '\n' && c != '\r' && c != 0) clean.push_back(c);
        if (clean.empty()) continue;
        // The strict decoder's verdict.
        bool valid = true;
        auto* b = reinterpret_cast<const unsigned char*>(clean.data());
        auto* end = b + clean.size();
        while (valid && b < end) {
            uint32_t code_point = 0;
            int32_t taken = utf8_get(b, end, &code_point);
            valid = taken > 0;
            b += valid ? taken : 0;
        }
        // A blank at the start keeps an ASCII prefix of the string from
        // being the 8-byte run; the reader's verdict is the same either way.
        for (const std::string& text : {clean, " " + clean, "abcdefgh" + clean}) {
            Read r("msgid \"" + text + "\"\nmsgstr \"\"\n");
            ASSERT_EQ(r.catalog != nullptr, valid) << ::testing::PrintToString(text);
            if (!valid) {
                EXPECT_EQ(std::string(r.error.reason), "not UTF-8");
            }
        }
    }
}

// A file larger than the reader's window, with a line that is larger still
// and entries that straddle the window's edges, reads as from memory.
TEST(PoReader, LinesLongerThanTheWindowAreReadWhole) {
    std::string text(3 << 20, 'x');
    std::string po = header;
    for (int i = 0; i < 40000; ++i)
        po += "\nmsgctxt \"k" + std::to_string(i) + "\"\nmsgid \"v\"\r\nmsgstr \"\"\n";
    po += "\nmsgctxt \"long\"\nmsgid \"" + text + "\"\nmsgstr \"\"\n\"y\"\n";
    ByteFile* file = test::memory_reader(po);
    PoError error{};
    PoCatalog* c = po_read(file, &error);
    bfile_destroy(&file);
    ASSERT_NE(c, nullptr) << error.line << ": " << error.reason;
    ASSERT_EQ(c->entry_count, 40002);
    const PoEntry& last = c->entries[40001];
    EXPECT_EQ(std::string(po_bytes(c, last.msgid), static_cast<size_t>(last.msgid.length)), text);
    EXPECT_EQ(std::string(po_bytes(c, last.msgstr), static_cast<size_t>(last.msgstr.length)), "y");
    EXPECT_EQ(last.line, 2 + 4 * 40000 + 2);
    EXPECT_EQ(po_find(c, "k39999", 6), 40000);
    EXPECT_LT(c->size, static_cast<int32_t>(po.size())); // only what was decoded is kept
    po_catalog_destroy(&c);
}

// The first line that is not UTF-8 is told, wherever it stands against
// the window's edges and whatever lines after it are not UTF-8 either.
TEST(PoReader, TellsTheFirstLineThatIsNotUtf8) {
    std::string po = header;
    for (int i = 0; i < 30000; ++i)
        po += "\nmsgctxt \"k" + std::to_string(i) +
              "\"\nmsgid \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\r\n"
              "msgstr \"\"\n\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n";
    // A byte of a string at or after offset at, and the line it stands on.
    auto string_byte = [&](size_t at) {
        while (po[at] != 'x')
            ++at;
        return at;
    };
    auto line_of = [&](size_t at) {
        return 1 + static_cast<int32_t>(
                       std::count(po.begin(), po.begin() + static_cast<long>(at), '\n'));
    };
    const size_t window = 1 << 20;
    const size_t places[] = {200,        window - 40,    window - 1,    window,
                             window + 1, 2 * window - 3, po.size() - 60};
    for (size_t first : places)
        for (size_t second : places) {
            if (second < first) continue;
            std::string bad = po;
            size_t a = string_byte(first), b = string_byte(second);
            bad[a] = '\xC3';                  // a lead byte without its continuation
            bad[b] = static_cast<char>(0xFF); // a byte that is in no sequence
            Read r(bad);
            ASSERT_EQ(r.catalog, nullptr) << first << " " << second;
            EXPECT_EQ(std::string(r.error.reason), "not UTF-8");
            EXPECT_EQ(r.error.line, line_of(a)) << first << " " << second;
        }
    Read whole(po);
    EXPECT_NE(whole.catalog, nullptr) << whole.error.line << ": " << whole.error.reason;
}

// ---- The writer ----

std::string written(const PoOutEntry& e, bool first = false) {
    test::MemoryWriter out;
    PoWriter writer{};
    po_writer_begin(&writer, out.file);
    po_write_entry(&writer, &e, first);
    po_writer_end(&writer);
    return out.bytes();
}

PoBytes of(const char* s) {
    return PoBytes{s, static_cast<int64_t>(std::strlen(s))};
}

TEST(PoWriter, WritesOneLinePerLineOfText) {
    PoOutEntry e{nullptr,
                 0,
                 0,
                 false,
                 false,
                 po_none,
                 po_none,
                 of("g/k"),
                 of("one\ntwo\n"),
                 of("a \"q\" \\ \t\r")};
    EXPECT_EQ(written(e, true), "msgctxt \"g/k\"\nmsgid \"\"\n\"one\\n\"\n\"two\\n\"\n"
                                "msgstr \"a \\\"q\\\" \\\\ \\t\\r\"\n");
    e = {nullptr, 0, 0, true, true, of("k"), of("x\ny"), po_none, of(""), of("end\n")};
    EXPECT_EQ(written(e), "\n#, fuzzy\n#~| msgctxt \"k\"\n#~| msgid \"\"\n#~| \"x\\n\"\n#~| \"y\"\n"
                          "#~ msgid \"\"\n#~ msgstr \"end\\n\"\n");
    // Comments come back as they were, the flags once each with fuzzy first.
    Read r(
        "# kept\n#, c-format, fuzzy\n#, no-wrap,c-format\n#: a.c:1\nmsgid \"a\"\nmsgstr \"b\"\n");
    ASSERT_NE(r.catalog, nullptr);
    const PoEntry& in = r.catalog->entries[0];
    PoMore m = po_more(r.catalog, in);
    e = {r.catalog, m.note_begin, m.note_count, true,    false,
         po_none,   po_none,      po_none,      of("a"), of("b")};
    EXPECT_EQ(written(e, true), "# kept\n#: a.c:1\n#, fuzzy, c-format, no-wrap, c-format\n"
                                "msgid \"a\"\nmsgstr \"b\"\n");
}

// Sixteen bytes are moved at once when none needs an escape: each byte
// value, at each place of such a block and of the rest after it, is escaped
// or kept exactly as one at a time.
TEST(PoWriter, EscapesEveryByteWhereverItStands) {
    for (int byte = 1; byte < 256; ++byte) {
        for (size_t at = 0; at < 20; ++at) {
            std::string text(20, 'a');
            text[at] = static_cast<char>(byte);
            text += "\xC3\xA9 tail of more than eight bytes";
            std::string want = "msgid \"";
            for (char c : text) {
                switch (c) {
                case '\\':
                    want += "\\\\";
                    break;
                case '"':
                    want += "\\\"";
                    break;
                case '\n':
                    want += "\\n";
                    break;
                case '\r':
                    want += "\\r";
                    break;
                case '\t':
                    want += "\\t";
                    break;
                default:
                    want += c;
                }
            }
            want += "\"\nmsgstr \"\"\n";
            PoBytes t{text.data(), static_cast<int64_t>(text.size())};
            if (byte == '\n') continue; // a line break before the end splits the string
            PoOutEntry e{nullptr, 0, 0, false, false, po_none, po_none, po_none, t, of("")};
            ASSERT_EQ(written(e, true), want) << "byte " << byte << " at " << at;
        }
    }
}

} // namespace
