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
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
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
            // gettext's letter escapes \a \b \v \f are read by few other tools
            bool escaped =
                unit == 0 || unit == 4 || unit == 7 || unit == 8 || unit == 11 || unit == 12;
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
            want.replace(at, 1,
                         escaped ? std::string(hex) : std::string(1, static_cast<char>(unit)));
            ASSERT_EQ(encode(s), want) << "unit " << int(unit) << " at " << at;
        }
    }
    for (size_t at = 0; at < 10; ++at) {
        std::u16string s = std::u16string(at, u'a') + u"\\u0041" + u"bcdefgh";
        ASSERT_EQ(encode(s), std::string(at, 'a') + "\\u005Cu0041bcdefgh") << at;
    }
}

// The decoder and the comparison take runs of plain bytes sixteen at a
// time (and a long text's first, by pairs of blocks): an escape, a
// backslash that begins none and a unit beyond ASCII at each place of a
// long run of backslashes and letters decode exactly, and compare equal to
// their units and to nothing else.
TEST(PoText, DecodesWhateverStandsAtABlocksEdge) {
    const std::pair<std::string, std::u16string> pieces[] = {{"\\u0041", u"A"},
                                                             {"\\u0g", u"\\u0g"},
                                                             {"\\", u"\\"},
                                                             {"\xC3\xA9", u"\u00E9"},
                                                             {"\xE4\xB8\xAD", u"\u4E2D"},
                                                             {"\xF0\x9F\x98\x80", u"\U0001F600"},
                                                             {"u", u"u"}};
    for (size_t length : {40, 300})
        for (const auto& [bytes, units] : pieces)
            for (size_t at = 0; at < length; ++at) {
                std::string run;
                for (size_t k = 0; k < length; ++k)
                    run += k % 3 == 0 ? '\\' : static_cast<char>('a' + k % 26);
                std::u16string want(run.begin(), run.end());
                run.insert(at, bytes);
                want.insert(at, units);
                ASSERT_EQ(decode(run), want) << run;
                auto n = static_cast<int32_t>(run.size());
                auto m = static_cast<int32_t>(want.size());
                ASSERT_TRUE(po_text_equals(run.data(), n, want.data(), m)) << run;
                std::u16string other = want;
                other[at + units.size() / 2 + 17 < other.size() ? at + 17 : at] ^= 2;
                ASSERT_FALSE(po_text_equals(run.data(), n, other.data(), m)) << run;
                other = want;
                other[at / 2] ^= 4; // in the plain bytes before the piece
                ASSERT_FALSE(po_text_equals(run.data(), n, other.data(), m)) << run;
            }
}

// Every byte value at every place of texts of plain bytes, of every length
// up to 40: the decoder and the comparison, which take plain bytes a block
// at a time, agree with a decoder of one code point at a time (bytes that
// are no UTF-8 give what utf8_get_checked gives), and a text compares
// unequal to its units with any one of them changed.
TEST(PoText, EveryByteAtEveryPlaceDecodesAsOneAtATime) {
    auto one_at_a_time = [](const std::string& s) {
        std::u16string out;
        if (s == "\\u") return out;
        auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const unsigned char* end = p + s.size();
        while (p < end) {
            uint32_t c = 0;
            int32_t taken = 1;
            unsigned v = 0;
            if (*p == '\\' && end - p >= 6 && p[1] == 'u' &&
                std::sscanf(reinterpret_cast<const char*>(p) + 2, "%4x", &v) == 1 &&
                std::all_of(p + 2, p + 6, [](unsigned char h) { return std::isxdigit(h); })) {
                c = v;
                taken = 6;
            } else {
                taken = utf8_get_checked(p, end, &c);
            }
            char16_t pair[2];
            out.append(pair, static_cast<size_t>(utf16_put(pair, c)));
            p += taken;
        }
        return out;
    };
    std::mt19937 rng(5);
    const std::string plain = "abcXYZ019 .,%{}<>\\\"\t~";
    for (size_t length = 1; length <= 40; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(plain[std::uniform_int_distribution<size_t>(0, plain.size() - 1)(rng)]);
        for (size_t at = 0; at < length; ++at)
            for (int b = 1; b < 256; ++b) {
                std::string with = text;
                with[at] = static_cast<char>(b);
                std::u16string want = one_at_a_time(with);
                ASSERT_EQ(decode(with), want) << length << " " << at << " " << b;
                auto n = static_cast<int32_t>(with.size());
                auto m = static_cast<int32_t>(want.size());
                ASSERT_TRUE(po_text_equals(with.data(), n, want.data(), m))
                    << length << " " << at << " " << b;
                std::u16string other = want;
                other[std::min(at, other.size() - 1)] ^= 0x20;
                ASSERT_FALSE(po_text_equals(with.data(), n, other.data(), m))
                    << length << " " << at << " " << b;
                other = want;
                other[other.size() - 1 - std::min(at, other.size() - 1)] ^= 0x100;
                ASSERT_FALSE(po_text_equals(with.data(), n, other.data(), m))
                    << length << " " << at << " " << b;
            }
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

// The reader with a sink, as c reads a PO: keys that begin with "x" and
// obsolete entries are left to the reader, the others tracked here.
struct Sunk {
    PoCatalog* catalog = nullptr;
    PoError error{};
    std::map<std::string, int32_t> seen;
    static PoKeyTake take(void* context, const PoCatalog* c, const PoEntry& e, int32_t* earlier) {
        auto* self = static_cast<Sunk*>(context);
        if ((e.bits & PO_OBSOLETE) || e.key.length < 0) return PoKeyTake::keep;
        std::string key(po_bytes(c, e.key), static_cast<size_t>(e.key.length));
        if (key.starts_with("x")) return PoKeyTake::keep;
        auto [at, fresh] = self->seen.emplace(key, e.line);
        if (fresh) return PoKeyTake::tracked;
        *earlier = at->second;
        return PoKeyTake::repeated;
    }
    explicit Sunk(const std::string& bytes) {
        ByteFile* file = test::memory_reader(bytes);
        PoSink sink{take, this};
        catalog = po_read_each(file, &sink, &error);
        bfile_destroy(&file);
    }
    ~Sunk() { po_catalog_destroy(&catalog); }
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
                  "msgstr \"x\\a\\b\\f\\v\\r\\101\\x42\\1\"\n",
         {"<none>||Content-Type: text/plain; charset=UTF-8\n",
          "F g/k|a \"b\"\nc\t\\|x\a\b\f\v\rAB\x01 prev old|was once"}},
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
        {"the same key, the obsolete entry after the live one",
         "msgctxt \"k\"\nmsgid \"a\"\nmsgstr \"\"\n#~ msgctxt \"k\"\n#~ msgid \"b\"\n#~ msgstr "
         "\"\"\n",
         {"k|a|", "#~k|b|"}},
        // Escapes as gettext reads them: \x takes every hex digit, octal three.
        {"\\x takes every hex digit, octal at most three",
         "msgid \"\\x014\\x4aZ\\x000000000000041\"\nmsgstr \"\\1014\\0101\\7\"\n",
         {"<none>|\x14JZA|A4\x08"
          "1\a"}},
        {"octal escapes that make UTF-8",
         "msgid \"\\303\\251\\xC3\\xA9\"\nmsgstr \"\"\n",
         {"<none>|\xC3\xA9\xC3\xA9|"}},
        // Flags are split on blanks and commas; several #, lines are united
        // (gettext keeps the last only).
        {"fuzzy among other flags, in every spelling",
         "#, fuzzy c-format\nmsgid \"1\"\nmsgstr \"\"\n#, c-format fuzzy\nmsgid \"2\"\nmsgstr "
         "\"\"\n"
         "#, c-format\tfuzzy\nmsgid \"3\"\nmsgstr \"\"\n#, fuzzy \nmsgid \"4\"\nmsgstr \"\"\n"
         "#,fuzzy\fc-format\nmsgid \"5\"\nmsgstr \"\"\n#, c-format\vfuzzy\nmsgid \"6\"\nmsgstr "
         "\"\"\n"
         "#, c-format,fuzzy\nmsgid \"7\"\nmsgstr \"\"\n#, fuzzy\n#, c-format\nmsgid \"8\"\nmsgstr "
         "\"\"\n",
         {"F <none>|1|", "F <none>|2|", "F <none>|3|", "F <none>|4|", "F <none>|5|", "F <none>|6|",
          "F <none>|7|", "F <none>|8|"}},
        {"flags that are not fuzzy",
         "#, Fuzzy\nmsgid \"1\"\nmsgstr \"\"\n#, c-format;fuzzy\nmsgid \"2\"\nmsgstr \"\"\n"
         "#, fuzzyx\nmsgid \"3\"\nmsgstr \"\"\n# , fuzzy\nmsgid \"4\"\nmsgstr \"\"\n",
         {"<none>|1|", "<none>|2|", "<none>|3|", "<none>|4|"}},
        {"CR alone ends a line", "msgctxt \"k\"\rmsgid \"a\"\r\"b\"\rmsgstr \"c\"\r", {"k|ab|c"}},
        {"several CRs at a line's end",
         "msgctxt \"k\"\r\r\nmsgid \"a\"\r\r\r\nmsgstr \"c\"\r\r",
         {"k|a|c"}},
        {"charset=UTF8 and charset=UTF-8;",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF8\\n\"\n\n"
         "msgctxt \"k\"\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8;\\n\"\n",
         {"<none>||Content-Type: text/plain; charset=UTF8\n",
          "k||Content-Type: text/plain; charset=UTF-8;\n"}},
        {"ASCII, and U+0004 in a comment",
         "# a\x04b\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ASCII\\n\"\n\nmsgid "
         "\"\\x7F\"\nmsgstr \"\"\n",
         {"<none>||Content-Type: text/plain; charset=ASCII\n", "<none>|\x7F|"}},
        {"#~ msgid \"\" is no header", "#~ msgid \"\"\n#~ msgstr \"X: y\\n\"\n", {}},
        {"#| msgid_plural after #| msgid, read and dropped",
         "#| msgid \"o\"\n#| msgid_plural \"os\"\n#| \"more\"\nmsgid \"a\"\nmsgstr \"\"\n",
         {"<none>|a| prev <none>|o"}},
    };
    for (const auto& c : cases) {
        Read r(c.po);
        ASSERT_NE(r.catalog, nullptr)
            << c.what << ": line " << r.error.line << ": " << r.error.reason;
        EXPECT_EQ(r.entries(), c.entries) << c.what;
        Sunk sunk(c.po);
        EXPECT_NE(sunk.catalog, nullptr) << c.what << ": " << sunk.error.reason;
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
    // An obsolete header entry is dropped and its line told, and the
    // header is the live one.
    Read twice(header +
               "\n#~ msgid \"\"\n#~ msgstr \"X: y\\n\"\n\n#~ msgid \"\"\n#~ msgstr \"\"\n");
    ASSERT_NE(twice.catalog, nullptr) << twice.error.reason;
    EXPECT_EQ(twice.entries(),
              std::vector<std::string>{"<none>||Content-Type: text/plain; charset=UTF-8\n"});
    EXPECT_EQ(twice.catalog->obsolete_header, 4);
    EXPECT_EQ(found.catalog->obsolete_header, 0);
}

TEST(PoReader, RefusesWhatIsNoPoOfALocaleFile) {
    const std::string nul = "a NUL byte, where gettext's tools end the string: write U+0000 as "
                            "\\\\u0000";
    const std::string eot = "U+0004 in the string, which gettext takes for the context separator: "
                            "write it as \\\\u0004";
    const std::string ascii = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ASCII\\n\"\n";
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
         "the charset is \"ISO-8859-1\", not UTF-8: convert it with msgconv -t UTF-8"},
        {"msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n", 1,
         "the charset is \"CHARSET\", not UTF-8: convert it with msgconv -t UTF-8"},
        {header + "\nmsgid \"caf\xE9\"\nmsgstr \"\"\n", 4, "not UTF-8"},
        {"msgid \"\xED\xA0\x80\"\nmsgstr \"\"\n", 1, "not UTF-8"}, // a surrogate in UTF-8
        {"msgid \"\\xFF\"\nmsgstr \"\"\n", 1, "not UTF-8"},
        {"# caf\xE9\nmsgid \"a\"\nmsgstr \"\"\n", 1, "not UTF-8"},
        {"msgid \"a\"\nmsgstr \"\"\n\xEF\xBB\xBFmsgid \"b\"\nmsgstr \"\"\n", 3,
         "a line that is no keyword, string or comment"}, // a mark only at the start        //
                                                          // Escapes and bytes that gettext refuses,
                                                          // or reads as the end of the string.
        {"msgid \"a\"\nmsgstr \"\\x41BC\"\n", 2, "\\x with a value above FF in the string"},
        {"msgid \"a\"\nmsgstr \"\\x414\"\n", 2, "\\x with a value above FF in the string"},
        {"msgid \"a\"\nmsgstr \"\\x100000000000000000000\"\n", 2,
         "\\x with a value above FF in the string"},
        {"msgid \"\\400\"\nmsgstr \"\"\n", 1, "an octal escape above \\377 in the string"},
        {"msgid \"\\'\"\nmsgstr \"\"\n", 1, "unknown escape sequence \\' in the string"},
        {"msgid \"\\?\"\nmsgstr \"\"\n", 1, "unknown escape sequence \\? in the string"},
        {"msgid \"a\\\nb\"\nmsgstr \"\"\n", 1, "a backslash at the end of the line, in the string"},
        {"msgid \"b\rc\"\nmsgstr \"\"\n", 1, "the string has no closing quote"}, // CR ends a line
        {"msgid \"a\"\r\r\nmsgstr \"b\"\r\r\nbad\r\n", 5,
         "a line that is no keyword, string or comment"},
        {"msgid \"a\"\nmsgstr \"\\0\"\n", 2, nul},
        {"msgid \"a\"\nmsgstr \"\\000\"\n", 2, nul},
        {"msgid \"a\"\nmsgstr \"x\\x00y\"\n", 2, nul},
        {"msgid \"a\"\nmsgstr \"\\x0\"\n", 2, nul},
        {"msgid \"a\"\nmsgstr \"x" + std::string(1, '\0') + "y\"\n", 2, nul},
        {"# a" + std::string(1, '\0') + "b\nmsgid \"a\"\nmsgstr \"\"\n", 1, nul},
        {"msgid \"a\"\nmsgstr \"\\4\"\n", 2, eot},
        {"msgid \"a\"\nmsgstr \"\\x4\"\n", 2, eot},
        {"msgctxt \"a\x04\"\nmsgid \"\"\nmsgstr \"\"\n", 1, eot},
        {"#| msgid \"a\x04\"\nmsgid \"\"\nmsgstr \"\"\n", 1, eot},
        {"#~ msgid \"a\"\n#~ msgstr \"\x04\"\n", 2, eot},
        {ascii + "\nmsgid \"caf\xC3\xA9\"\nmsgstr \"\"\n", 4,
         "a byte above 0x7F, where the header's charset is ASCII"},
        {"# \xC3\xA9\n" + ascii, 1, "a byte above 0x7F, where the header's charset is ASCII"},
        {ascii + "\nmsgid \"a\"\nmsgstr \"\\303\\251\"\n", 5,
         "a byte above 0x7F, where the header's charset is ASCII"},
        {"msgid \"\\303\"\nmsgstr \"\"\n", 1, "not UTF-8"}, // an octal escape breaks UTF-8
        {"#| msgid_plural \"a\"\nmsgid \"a\"\nmsgstr \"\"\n", 1,
         "#| msgid_plural without a #| msgid"},
        // A repeated key, each after a comment, that the reader keeps track of.
        {"# c\nmsgctxt \"x\"\nmsgid \"a\"\nmsgstr \"\"\n# d\n#, fuzzy\nmsgctxt \"x\"\nmsgid "
         "\"b\"\nmsgstr \"\"\n",
         7, "the msgctxt of this entry is that of the entry at line 2"},
        // What cannot be a PO, at its first bytes.
        {std::string(100, '\0'), 1, "a line that is no keyword, string or comment"},
        {"msgid " + std::string(100, '\0'), 1, nul},
    };
    for (const auto& c : cases) {
        Read r(c.po);
        EXPECT_EQ(r.catalog, nullptr) << c.po;
        EXPECT_EQ(r.error.line, c.line) << c.po;
        EXPECT_EQ(std::string(r.error.reason), c.reason) << c.po;
        Sunk sunk(c.po); // entry by entry, the same refusal
        EXPECT_EQ(sunk.catalog, nullptr) << c.po;
        EXPECT_EQ(sunk.error.line, c.line) << c.po;
        EXPECT_EQ(std::string(sunk.error.reason), c.reason) << c.po;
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
            if (c != '"' && c != '\\' && c != '\n' && c != '\r' && c != 0 && c != 4)
                clean.push_back(c);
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

// Runs of escaped backslashes are read a block at a time: every length,
// at every offset, with the escape after them read as it stands.
TEST(PoReader, RunsOfEscapesReadAsTheyStand) {
    for (int lead = 0; lead < 4; ++lead)
        for (int k = 0; k < 40; ++k)
            for (const auto& [tail, want] : {std::pair<std::string, std::string>{"\\n", "\n"},
                                             {"\\x41", "A"},
                                             {"\\101", "A"},
                                             {"x", "x"},
                                             {"", ""}}) {
                std::string text;
                for (int i = 0; i < k; ++i)
                    text += "\\\\";
                Read r("msgid \"" + std::string(static_cast<size_t>(lead), 'a') + text + tail +
                       "\"\nmsgstr \"\"\n");
                ASSERT_NE(r.catalog, nullptr) << k << tail << ": " << r.error.reason;
                EXPECT_EQ(r.str(r.catalog->entries[0].msgid),
                          std::string(static_cast<size_t>(lead), 'a') +
                              std::string(static_cast<size_t>(k), '\\') + want);
                Read odd("msgid \"" + text + "\\\nmsgstr \"\"\n"); // one backslash more
                EXPECT_EQ(std::string(odd.error.reason),
                          "a backslash at the end of the line, in the string");
            }
}

// The copy of a string's plain bytes reads its last block as it stands in
// the window, and the lines after the first are checked at once: every
// byte at every place of strings of every length up to 40 reads back as it
// stands, or stops the string where it must (a quote: text after it; a NUL
// or U+0004: refused; a byte beyond ASCII alone: no UTF-8), whatever the
// bytes after the string's line; without its closing quote, the string is
// refused. Two longer strings put the byte in both kinds of step of the
// scan of the lines at once: four blocks, and one.
TEST(PoReader, EveryByteAtEveryPlaceOfAStringReadsAsItStands) {
    std::vector<size_t> lengths;
    for (size_t length = 1; length <= 40; ++length)
        lengths.push_back(length);
    for (size_t length : {64, 80})
        lengths.push_back(length);
    for (size_t length : lengths)
        for (size_t at = 0; at < length; ++at)
            for (int b = 0; b < 0x100; ++b) {
                if (b == '\n' || b == '\r' || b == '\\') continue; // no byte of a string line
                std::string text(length, 'a');
                for (size_t i = 0; i < length; ++i)
                    text[i] = static_cast<char>('a' + (i * 7) % 26);
                text[at] = static_cast<char>(b);
                Read r("#\nmsgid \"" + text + "\"\nmsgstr \"\"\n\"" + std::string(20, 'x') +
                       "\"\n");
                if (b == '"') {
                    EXPECT_EQ(r.catalog, nullptr);
                    EXPECT_EQ(std::string(r.error.reason),
                              "text after the closing quote of the string")
                        << length << " " << at;
                } else if (b == 0 || b == 4 || b >= 0x80) {
                    EXPECT_EQ(r.catalog, nullptr) << length << " " << at << " " << b;
                    EXPECT_EQ(r.error.line, 2);
                    if (b >= 0x80) {
                        EXPECT_EQ(std::string(r.error.reason), "not UTF-8");
                    }
                } else {
                    ASSERT_NE(r.catalog, nullptr) << length << " " << at << " " << b;
                    ASSERT_EQ(r.str(r.catalog->entries[0].msgid), text)
                        << length << " " << at << " " << b;
                    for (const char* after : {"\nmsgstr \"\"\n", ""}) { // the file's last line
                        Read open("#\nmsgid \"" + text + after);
                        ASSERT_EQ(std::string(open.error.reason), "the string has no closing quote")
                            << length << " " << at << " " << b;
                    }
                }
            }
}

// A text wrapped over many lines, in a file of several windows, is read
// a line after another out of the window: with LF, CR LF or CR ends, lines
// indented or with blanks after their quote among them, it reads whole; a
// fault in one of its lines, wherever that stands against the window's
// edges, is told at that line as it is told of a line by itself.
TEST(PoReader, AWrappedStringReadsWholeAndTellsTheLineOfAFault) {
    const int32_t count = 24000; // some 900 KiB of lines
    auto piece = [](int32_t i) {
        std::string s = "ab\\\\\\\\\\t\\n\\\\\\\"\\\\\\\\ xyz\\\\\\\\\\\\\\\\\\\\\\\\";
        return i % 97 == 0 ? s + "\\xC3\\xA9\xC3\xA9" : s + std::to_string(i);
    };
    auto decoded = [](const std::string& line) {
        Read r("msgid \"" + line + "\"\nmsgstr \"\"\n");
        return r.catalog ? r.str(r.catalog->entries[0].msgid) : "<" + std::string(r.error.reason);
    };
    const std::string faults[][2] = {
        {"\\q", "unknown escape sequence \\q in the string"},
        {"\\x", "\\x without a hex digit in the string"},
        {"\\004", "U+0004 in the string, which gettext takes for the context separator: "
                  "write it as \\\\u0004"},
        {"\x04", "U+0004 in the string, which gettext takes for the context separator: "
                 "write it as \\\\u0004"},
        {std::string(1, '\0'), "a NUL byte, where gettext's tools end the string: write U+0000 "
                               "as \\\\u0000"},
        {"\xC3", "not UTF-8"},
        {"\" x", "text after the closing quote of the string"},
    };
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string po = header + end + "msgctxt \"k\"" + end + "msgid \"\"" + end;
        std::string want;
        std::vector<size_t> starts; // of each line of the text
        for (int32_t i = 0; i < count; ++i) {
            std::string line = piece(i);
            want += decoded(line);
            starts.push_back(po.size());
            po += (i % 1000 == 7 ? "  \"" : "\"") + line + (i % 1000 == 9 ? "\" \t" : "\"") + end;
        }
        po += std::string("msgstr \"\"") + end;
        const int32_t first = 6; // the line of the text's first piece
        Sunk whole(po);
        ASSERT_NE(whole.catalog, nullptr) << whole.error.line << ": " << whole.error.reason;
        Read read(po);
        ASSERT_NE(read.catalog, nullptr) << read.error.line << ": " << read.error.reason;
        ASSERT_EQ(read.str(read.catalog->entries[1].msgid), want);
        for (int32_t at : {0, 1, 6000, 6001, 12345, 17999, count - 1}) {
            for (const auto& [fault, reason] : faults) {
                std::string bad = po;
                bad.insert(starts[static_cast<size_t>(at)] + 5, fault);
                Read r(bad);
                ASSERT_EQ(r.catalog, nullptr) << at << " " << reason;
                EXPECT_EQ(std::string(r.error.reason), reason) << at;
                EXPECT_EQ(r.error.line, first + at) << at << " " << reason;
            }
            // Its closing quote dropped, or a backslash in its place.
            size_t next = at + 1 < count ? starts[static_cast<size_t>(at) + 1] : po.rfind("msgstr");
            size_t quote = next - std::strlen(end) - 1;
            for (const char* instead : {"", "\\"}) {
                std::string open = po;
                open.replace(quote, 1, instead);
                Read r(open);
                EXPECT_EQ(std::string(r.error.reason),
                          *instead ? "a backslash at the end of the line, in the string"
                                   : "the string has no closing quote")
                    << at;
                EXPECT_EQ(r.error.line, first + at) << at;
            }
        }
    }
}

// A file that cannot be a PO is refused at its first bytes, the window
// not grown to read its first line whole: zero bytes, or a PO line with
// a NUL in its first megabyte.
TEST(PoReader, NoPoIsRefusedBeforeItsFirstLineIsRead) {
    const std::string cases[] = {std::string(5 << 20, '\0'), std::string(5 << 20, 'x'),
                                 "msgid \"" + std::string(5 << 20, '\0')};
    for (const std::string& po : cases) {
        ByteFile* file = test::memory_reader(po);
        PoError error{};
        PoCatalog* c = po_read(file, &error);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(error.line, 1);
        EXPECT_GT(bfile_remaining(file), 3 << 20) << error.reason;
        bfile_destroy(&file);
        po_catalog_destroy(&c);
    }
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

// The lines of a window are checked at once: sequences of two, three and
// four bytes that the window's edges cut, in strings of every length, read
// back whole; a NUL in a later window is told at its line, after lines
// with bytes beyond ASCII.
TEST(PoReader, SequencesAcrossTheWindowsEdgesReadWhole) {
    const std::string pieces[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "a"};
    std::string po = header;
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int k = 0; k < i % 37; ++k)
            text += pieces[static_cast<size_t>(k + i) % 4];
        texts.push_back(text);
        po += "\nmsgctxt \"k" + std::to_string(i) + "\"\nmsgid \"" + text + "\"\nmsgstr \"\"\n";
    }
    ByteFile* file = test::memory_reader(po);
    PoError error{};
    PoCatalog* c = po_read(file, &error);
    bfile_destroy(&file);
    ASSERT_NE(c, nullptr) << error.line << ": " << error.reason;
    ASSERT_EQ(c->entry_count, 20001);
    for (int32_t i = 0; i < 20000; ++i) {
        const PoEntry& e = c->entries[i + 1];
        ASSERT_EQ(std::string(po_bytes(c, e.msgid), static_cast<size_t>(e.msgid.length)),
                  texts[static_cast<size_t>(i)]);
    }
    po_catalog_destroy(&c);
    size_t at = po.rfind("msgid \"") + 7;
    po[at] = '\0';
    Read r(po);
    EXPECT_EQ(r.catalog, nullptr);
    EXPECT_EQ(r.error.line, 1 + static_cast<int32_t>(std::count(
                                    po.begin(), po.begin() + static_cast<long>(at), '\n')));
    EXPECT_NE(std::string(r.error.reason).find("NUL"), std::string::npos) << r.error.reason;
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
    // Flags split on blanks as on commas: a cleared fuzzy stays cleared.
    struct Case {
        const char* flags;
        const char* want;
    };
    const Case cases[] = {
        {"#, c-format fuzzy\n", "#, c-format\n"},
        {"#,fuzzy\tno-wrap \fc-format\n", "#, no-wrap, c-format\n"},
        {"#, fuzzy ,\vfuzzy\n", ""},
    };
    for (const Case& c : cases) {
        Read flagged(std::string(c.flags) + "msgid \"a\"\nmsgstr \"b\"\n");
        ASSERT_NE(flagged.catalog, nullptr) << c.flags;
        PoMore more = po_more(flagged.catalog, flagged.catalog->entries[0]);
        e = {flagged.catalog, more.note_begin, more.note_count, false,   false,
             po_none,         po_none,         po_none,         of("a"), of("b")};
        EXPECT_EQ(written(e, true), std::string(c.want) + "msgid \"a\"\nmsgstr \"b\"\n") << c.flags;
    }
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
                case '\a':
                    want += "\\a";
                    break;
                case '\b':
                    want += "\\b";
                    break;
                case '\v':
                    want += "\\v";
                    break;
                case '\f':
                    want += "\\f";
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
