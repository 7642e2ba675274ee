// Byte-exact checks of the written XML document: the layout, the escaping of
// names and texts, the elements and attributes that carry what XML cannot
// hold, the size of documents, and what happens when the result cannot be
// created or written.
#include "xml/xml_writer.h"

#include "support/root_name.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using test::ResourceModel;

namespace {

const std::u16string head = u"\uFEFF<?xml version=\"1.0\"?>\r\n";

// Everything xml_write_resource writes for the resource, as bytes.
std::string body_of(const TextResource* resource) {
    test::MemoryWriter out;
    xml_write_resource(out.file, resource);
    return out.bytes();
}

// The whole document written through xml_create_stream into a real file.
std::string document_of(const TextResource* resource) {
    test::TempDir dir;
    std::string path = dir.file("out.xml");
    testing::internal::CaptureStdout();
    ByteFile* file = xml_create_stream(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(file->handle, nullptr);
    xml_write_resource(file, resource);
    EXPECT_EQ(bfile_close(file), 0);
    bfile_destroy(&file);
    return test::read_file(path);
}

ResourceModel menu_example() {
    return {
        "Menu", {{"title", u"Main menu"}}, {{"buttons", {{"ok", u"OK"}, {"cancel", u"Cancel"}}}}};
}

TEST(XmlWriter, WritesTheWorkedExamplesByteForByte) {
    test::ResourceGuard menu(test::build(menu_example()));
    std::string doc = document_of(menu.get());
    std::u16string expected =
        head + u"<Menu>\r\n" + u"<group>\r\n" + u"<trans name=\"title\">Main menu</trans>\r\n" +
        u"</group>\r\n" + u"<group name=\"buttons\">\r\n" + u"<trans name=\"ok\">OK</trans>\r\n" +
        u"<trans name=\"cancel\">Cancel</trans>\r\n" + u"</group>\r\n" + u"</Menu>\r\n";
    EXPECT_EQ(doc.size(), 398u);
    EXPECT_EQ(doc, test::utf16le(expected));
    EXPECT_EQ(doc.substr(0, 6), "\xFF\xFE\x3C\x00\x3F\x00"s);

    test::ResourceGuard empty(test::build({"Menu", {}, {}}));
    doc = document_of(empty.get());
    EXPECT_EQ(doc.size(), 82u);
    EXPECT_EQ(doc, test::utf16le(head + u"<Menu>\r\n</Menu>\r\n"));
}

struct LayoutCase {
    const char* what;
    ResourceModel model;
    void (*damage)(TextResource*); // changes a built resource; may be null
    std::u16string body;           // what follows the declaration
};

TEST(XmlWriter, LaysOutEdgeCases) {
    const LayoutCase cases[] = {
        {"groups only: no unnamed group",
         {"R", {}, {{"g", {{"k", u"v"}}}}},
         nullptr,
         u"<R>\r\n<group name=\"g\">\r\n<trans name=\"k\">v</trans>\r\n</group>\r\n</R>\r\n"},
        {"counts of 0 or less beside null arrays",
         {"Menu", {}, {}},
         [](TextResource* r) {
             r->entry_count = -1;
             r->group_count = -2;
         },
         u"<Menu>\r\n</Menu>\r\n"},
        {"group without entries",
         {"R", {}, {{"g", {}}}},
         nullptr,
         u"<R>\r\n<group name=\"g\">\r\n</group>\r\n</R>\r\n"},
        {"empty text",
         {"R", {{"key", u""}}, {}},
         nullptr,
         u"<R>\r\n<group>\r\n<trans name=\"key\"></trans>\r\n</group>\r\n</R>\r\n"},
        {"empty names give two quotes",
         {"R", {{"", u"a"}}, {{"", {{"", u""}}}}},
         nullptr,
         u"<R>\r\n<group>\r\n<trans name=\"\">a</trans>\r\n</group>\r\n"
         u"<group name=\"\">\r\n<trans name=\"\"></trans>\r\n</group>\r\n</R>\r\n"},
        {"empty resource name", {"", {}, {}}, nullptr, u"<>\r\n</>\r\n"},
        {"text with CR LF spans lines, its CR written as a reference",
         {"R", {{"k", u"one\r\ntwo\r\n"}}, {}},
         nullptr,
         u"<R>\r\n<group>\r\n<trans name=\"k\">one&#13;\ntwo&#13;\n</trans>\r\n</group>\r\n"
         u"</R>\r\n"},
        {"bytes 0x80..0xFF widen to U+0080..U+00FF",
         {"\xE9", {}, {{"caf\xE9", {{"\x80\xFF", u"x"}}}}},
         nullptr,
         u"<\u00E9>\r\n<group name=\"caf\u00E9\">\r\n<trans name=\"\u0080\u00FF\">x</trans>\r\n"
         u"</group>\r\n</\u00E9>\r\n"},
        {"root name is written raw", {"a<&\"b", {}, {}}, nullptr, u"<a<&\"b>\r\n</a<&\"b>\r\n"},
    };
    for (const LayoutCase& c : cases) {
        test::ResourceGuard r(test::build(c.model));
        if (c.damage) c.damage(r.get());
        EXPECT_EQ(body_of(r.get()), test::utf16le(c.body)) << c.what;
    }
}

struct EscapeCase {
    std::u16string in;
    std::u16string out;
};

// Each special unit alone, and at the start, middle and end of a string.
void add_positions(std::vector<EscapeCase>& cases, char16_t unit, const std::u16string& ref) {
    cases.push_back({{unit}, ref});
    cases.push_back({unit + u"ab"s, ref + u"ab"});
    cases.push_back({u"a"s + unit + u"b", u"a" + ref + u"b"});
    cases.push_back({u"ab"s + unit, u"ab" + ref});
}

TEST(XmlWriter, EscapesTexts) {
    std::vector<EscapeCase> cases;
    add_positions(cases, u'&', u"&amp;");
    add_positions(cases, u'<', u"&lt;");
    add_positions(cases, u'>', u">");      // '>' alone needs nothing
    add_positions(cases, u'\r', u"&#13;"); // every XML parser turns a raw CR LF into LF
    cases.insert(cases.end(), {
                                  {u"]]>", u"]]&gt;"},
                                  {u"]]]>", u"]]]&gt;"},
                                  {u"a]]>b", u"a]]&gt;b"},
                                  {u"]]>]]>", u"]]&gt;]]&gt;"},
                                  {u"]]>>", u"]]&gt;>"},
                                  {u">]]>", u">]]&gt;"},
                                  {u"] ]>", u"] ]>"},
                                  {u"]>", u"]>"},
                                  {u"]]", u"]]"},
                                  {u"]]&>", u"]]&amp;>"},
                                  {u"]]<>", u"]]&lt;>"},
                                  {u"&amp;", u"&amp;amp;"},
                                  {u"<&>", u"&lt;&amp;>"},
                                  {u"\"'\t\r\n\r", u"\"'\t&#13;\n&#13;"},
                              });
    for (const EscapeCase& c : cases) {
        test::ResourceGuard r(test::build({"R", {{"k", c.in}}, {}}));
        std::u16string expected =
            u"<R>\r\n<group>\r\n<trans name=\"k\">" + c.out + u"</trans>\r\n</group>\r\n</R>\r\n";
        EXPECT_EQ(body_of(r.get()), test::utf16le(expected)) << test::utf16le(c.in);
    }
}

TEST(XmlWriter, EscapesGroupAndEntryNames) {
    std::vector<EscapeCase> cases;
    add_positions(cases, u'&', u"&amp;");
    add_positions(cases, u'<', u"&lt;");
    add_positions(cases, u'>', u"&gt;");
    add_positions(cases, u'"', u"&quot;");
    add_positions(cases, u'\t', u"&#9;");
    add_positions(cases, u'\n', u"&#10;");
    add_positions(cases, u'\r', u"&#13;");
    cases.insert(cases.end(), {
                                  {u"\"<&>\"", u"&quot;&lt;&amp;&gt;&quot;"},
                                  {u"\r\n", u"&#13;&#10;"},
                                  {u"' =]]", u"' =]]"},
                                  {u"\x7F\x80\x9F\xE9\xFF", u"\x7F\x80\x9F\xE9\xFF"},
                              });
    for (const EscapeCase& c : cases) {
        std::string name;
        for (char16_t u : c.in)
            name.push_back(static_cast<char>(u));
        test::ResourceGuard r(test::build({"R", {}, {{name, {{name, u"t"}}}}}));
        std::u16string expected = u"<R>\r\n<group name=\"" + c.out + u"\">\r\n<trans name=\"" +
                                  c.out + u"\">t</trans>\r\n</group>\r\n</R>\r\n";
        EXPECT_EQ(body_of(r.get()), test::utf16le(expected)) << test::utf16le(c.in);
    }
}

// The element that stands for a unit: four upper-case hex digits.
std::u16string element(char16_t unit) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string e = u"<char code=\"";
    for (int shift = 12; shift >= 0; shift -= 4)
        e.push_back(digits[(unit >> shift) & 0xF]);
    return e + u"\"/>";
}

std::u16string body_with_text(const std::u16string& text) {
    return u"<R>\r\n<group>\r\n<trans name=\"k\">" + text + u"</trans>\r\n</group>\r\n</R>\r\n";
}

TEST(XmlWriter, WritesEachUnitXmlCannotHoldInATextAsAnElement) {
    const std::u16string nul = element(0), high = element(0xD800), low = element(0xDC00);
    const EscapeCase cases[] = {
        {u"Wert\0Zweiter"s, u"Wert<char code=\"0000\"/>Zweiter"},
        {u"\0"s, nul},
        {u"\0\0"s, nul + nul},
        {u"\x01\x08\x0B\x0C\x0E\x1F",
         u"<char code=\"0001\"/><char code=\"0008\"/><char code=\"000B\"/>"
         u"<char code=\"000C\"/><char code=\"000E\"/><char code=\"001F\"/>"},
        {u"\t\n\x20\x7F\x80\x9F", u"\t\n\x20\x7F\x80\x9F"}, // XML characters all
        {u"\uFFFE\uFFFF", u"<char code=\"FFFE\"/><char code=\"FFFF\"/>"},
        {u"\uD7FF\uE000\uFFFD", u"\uD7FF\uE000\uFFFD"},
        // Surrogates: a pair stays, each half without its partner is an element.
        {u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {u"\xDBFF\xDFFF", u"\xDBFF\xDFFF"},
        {u"\xD800", high},
        {u"a\xD800", u"a" + high},
        {u"\xD800z", high + u"z"},
        {u"\xDC00", low},
        {u"\xDFFF\xDBFF", u"<char code=\"DFFF\"/><char code=\"DBFF\"/>"},
        {u"\xDC00\xD800", low + high},
        {u"\xD800\xD800\xDC00", high + u"\xD800\xDC00"},
        {u"\xD800\xDC00\xDC00", u"\xD800\xDC00" + low},
        {u"\xD83D\xDE00\xD83D", u"\xD83D\xDE00<char code=\"D83D\"/>"},
        {u"\0\xD83D\xDE00\0"s, nul + u"\xD83D\xDE00" + nul},
        {u"\xD800\0"s, high + nul},
        // Beside references, and "]]>" split by an element.
        {u"\0&\x01<\r"s, nul + u"&amp;<char code=\"0001\"/>&lt;&#13;"},
        {u"]]\0>"s, u"]]" + nul + u">"},
        {u"]\0]>"s, u"]" + nul + u"]>"},
        {u"\0]]>"s, nul + u"]]&gt;"},
        {u"\xDABC\x1F", u"<char code=\"DABC\"/><char code=\"001F\"/>"},
        // A piece of blanks only beside an element goes out as elements too,
        // since XML tools take such blanks for layout; other pieces keep
        // their blanks.
        {u" \0"s, element(u' ') + nul},
        {u"\r\n\0\t"s, element(u'\r') + element(u'\n') + nul + element(u'\t')},
        {u"\0 \0"s, nul + element(u' ') + nul},
        {u" a \0 b "s, u" a " + nul + u" b "},
        {u"\r\0x\r"s, element(u'\r') + nul + u"x&#13;"},
        {u" \xD83D\xDE00 \0"s, u" \xD83D\xDE00 " + nul},
        {u"  "s, u"  "}, // no element: blanks as they are
    };
    for (const EscapeCase& c : cases) {
        test::ResourceGuard r(test::build({"R", {{"k", c.in}}, {}}));
        EXPECT_EQ(body_of(r.get()), test::utf16le(body_with_text(c.out))) << test::utf16le(c.in);
    }

    // Every unit on its own, between letters, by the tests' own rule.
    std::u16string in, out;
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        auto unit = static_cast<char16_t>(u);
        in += unit;
        in += u'x';
        if (!test::xml_allows_text(std::u16string(1, unit)))
            out += element(unit);
        else if (unit == u'&')
            out += u"&amp;";
        else if (unit == u'<')
            out += u"&lt;";
        else if (unit == u'\r')
            out += u"&#13;";
        else
            out += unit;
        out += u'x';
    }
    test::ResourceGuard r(test::build({"R", {{"k", in}}, {}}));
    EXPECT_EQ(body_of(r.get()), test::utf16le(body_with_text(out)));
}

// The name attribute as written when a name holds a byte XML does not allow:
// U+FFFD for each such byte, references as ever, and name-hex after it.
struct NameCase {
    std::string name;
    std::u16string attributes; // everything between "<group " and ">"
};

std::u16string hex_of(const std::string& bytes) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::u16string widened(const std::string& bytes) {
    std::u16string out;
    for (char c : bytes)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

TEST(XmlWriter, NamesWithBytesXmlCannotHoldKeepTheirBytesInNameHex) {
    const std::string all_refused("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x0F\x10\x11"
                                  "\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
                                  29);
    const std::string long_a(300, 'a');
    const NameCase cases[] = {
        {"a\x07"
         "b",
         u"name=\"a\uFFFDb\" name-hex=\"610762\""},
        {"\x01x", u"name=\"\uFFFDx\" name-hex=\"0178\""},
        {std::string(1, '\0'), u"name=\"\uFFFD\" name-hex=\"00\""},
        {"&\x1F\"<>\t\n\r", u"name=\"&amp;\uFFFD&quot;&lt;&gt;&#9;&#10;&#13;\" "
                            u"name-hex=\"261F223C3E090A0D\""},
        {"\xE9\x0B\xFF", u"name=\"\u00E9\uFFFD\u00FF\" name-hex=\"E90BFF\""},
        {all_refused, u"name=\"" + std::u16string(29, u'\uFFFD') + u"\" name-hex=\"" +
                          hex_of(all_refused) + u"\""},
        // Names longer than the writer's buffer, the byte before and after
        // its boundary.
        {long_a + "\x02",
         u"name=\"" + widened(long_a) + u"\uFFFD\" name-hex=\"" + hex_of(long_a + "\x02") + u"\""},
        {"\x02" + long_a,
         u"name=\"\uFFFD" + widened(long_a) + u"\" name-hex=\"" + hex_of("\x02" + long_a) + u"\""},
        // No such byte: no name-hex.
        {"\t\n\r \x7F\x80\x9F\xFF", u"name=\"&#9;&#10;&#13; \x7F\x80\x9F\xFF\""},
        {long_a, u"name=\"" + widened(long_a) + u"\""},
    };
    for (const NameCase& c : cases) {
        test::ResourceGuard r(test::build({"R", {}, {{c.name, {{c.name, u"t"}}}}}));
        std::u16string expected = u"<R>\r\n<group " + c.attributes + u">\r\n<trans " +
                                  c.attributes + u">t</trans>\r\n</group>\r\n</R>\r\n";
        EXPECT_EQ(body_of(r.get()), test::utf16le(expected)) << ::testing::PrintToString(c.name);
    }

    // Every byte as a name of its own, by the tests' own rule; the loose
    // group's entries carry them as the named groups do.
    test::ResourceModel model{"R", {}, {}};
    std::u16string expected = u"<R>\r\n<group>\r\n";
    for (int b = 0; b < 256; ++b) {
        std::string name(1, static_cast<char>(b));
        model.entries.push_back({name, u""});
        std::u16string attribute;
        if (!test::xml_allows_byte(name[0]))
            attribute = u"\uFFFD\" name-hex=\"" + hex_of(name);
        else if (std::string_view("&<>\"\t\n\r").find(name[0]) != std::string_view::npos)
            attribute = b == '&'    ? u"&amp;"
                        : b == '<'  ? u"&lt;"
                        : b == '>'  ? u"&gt;"
                        : b == '"'  ? u"&quot;"
                        : b == '\t' ? u"&#9;"
                        : b == '\n' ? u"&#10;"
                                    : u"&#13;";
        else
            attribute = widened(name);
        expected += u"<trans name=\"" + attribute + u"\"></trans>\r\n";
    }
    expected += u"</group>\r\n</R>\r\n";
    test::ResourceGuard r(test::build(model));
    EXPECT_EQ(body_of(r.get()), test::utf16le(expected));
}

// Replace what would take a reference or an element, leaving every other
// byte and unit.
void plain_name(std::string& name) {
    for (char& c : name)
        if (std::string_view("&<>\"\t\n\r").find(c) != std::string_view::npos ||
            !test::xml_allows_byte(c))
            c = '_';
}
void plain_text(std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        bool pair = i + 1 < text.size() && test::xml_allows_text(text.substr(i, 2)) &&
                    text[i] >= 0xD800 && text[i] <= 0xDBFF;
        if (pair) {
            ++i;
            continue;
        }
        char16_t u = text[i];
        if (u == u'&' || u == u'<' || u == u'>' || u == u'\r' ||
            !test::xml_allows_text(std::u16string(1, u)))
            text[i] = u'_';
    }
}

int64_t units_of(const std::string& s) {
    return static_cast<int64_t>(s.size());
}
int64_t units_of(const std::u16string& s) {
    return static_cast<int64_t>(s.size());
}

// The written document and the writer's report of it.
std::string write_with_report(const TextResource* resource, XmlWriteReport* report) {
    test::MemoryWriter out;
    xml_write_start(out.file);
    xml_write_resource(out.file, resource, report);
    return out.bytes();
}

TEST(XmlWriter, SizeFollowsTheFormulaWithoutSpecialCharacters) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        // Any bytes and units at all (high bytes, pairs, Cyrillic, CJK)
        // except those that take a reference or an element.
        ResourceModel model = test::random_resource(rng);
        plain_name(model.name);
        int64_t expected = 66 + 4 * units_of(model.name);
        if (!model.entries.empty()) expected += 38;
        auto add_entries = [&](std::vector<test::EntryModel>& entries) {
            for (auto& e : entries) {
                plain_name(e.name);
                plain_text(e.text);
                expected += 50 + 2 * units_of(e.name) + 2 * units_of(e.text);
            }
        };
        add_entries(model.entries);
        for (auto& g : model.groups) {
            plain_name(g.name);
            expected += 54 + 2 * units_of(g.name);
            add_entries(g.entries);
        }
        test::ResourceGuard r(test::build(model));
        int64_t size = 2 * units_of(head) + static_cast<int64_t>(body_of(r.get()).size());
        ASSERT_EQ(size, expected) << testing::PrintToString(model);
        XmlWriteReport report{};
        write_with_report(r.get(), &report);
        ASSERT_EQ(report.document_bytes, expected);
    }
}

TEST(XmlWriter, ReportsAResultThatCannotBeCreated) {
    test::TempDir dir;
    std::string path = dir.file("missing/out.xml");
    testing::internal::CaptureStdout();
    ByteFile* file = xml_create_stream(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create xml stream\n");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->handle, nullptr);

    test::ResourceGuard r(test::build(menu_example()));
    XmlWriteReport report{};
    report.document_bytes = -1;
    xml_write_resource(file, r.get(), &report); // writes nothing, not even a failed attempt
    EXPECT_FALSE(file->write_failed);
    EXPECT_EQ(report.document_bytes, 0);
    EXPECT_TRUE(report.root_fits && report.root_is_xml_name);
    bfile_destroy(&file);
    EXPECT_FALSE(test::file_exists(path));
}

TEST(XmlWriter, AFailedWriteIsDetectable) {
    if (!test::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // One text larger than the file's buffer fails while writing; a small
    // document fails only when it is flushed on close.
    for (int32_t text_units : {40000, 3}) {
        test::ResourceGuard r(
            test::build({"R", {{"k", std::u16string(static_cast<size_t>(text_units), u'x')}}, {}}));
        ByteFile* file = xml_create_stream("/dev/full");
        ASSERT_NE(file->handle, nullptr);
        xml_write_resource(file, r.get());
        EXPECT_EQ(file->write_failed, text_units > 30000);
        EXPECT_EQ(bfile_close(file), 1);
        bfile_destroy(&file);
    }
}

// ---- What the document holds, and the report of it ----

// The units of a written document after its byte-order mark.
std::u16string units_after_mark(const std::string& bytes) {
    std::u16string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

// How many units of a document XML 1.0 does not allow, found by reading it.
int64_t not_allowed(const std::u16string& doc) {
    int64_t count = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        bool high = doc[i] >= 0xD800 && doc[i] <= 0xDBFF;
        if (high && i + 1 < doc.size() && doc[i + 1] >= 0xDC00 && doc[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        count += !test::xml_allows_text(doc.substr(i, 1));
    }
    return count;
}

// Whatever names and texts hold, the document holds no unit XML 1.0 does
// not allow but those of the root name, which goes out as it is, twice.
TEST(XmlWriter, DocumentsHoldNoUnitXmlDoesNotAllowOutsideTheRootName) {
    std::mt19937 rng(8);
    int with_units = 0;
    for (int round = 0; round < 400; ++round) {
        ResourceModel model = test::random_resource(rng);
        test::ResourceGuard r(test::build(model));
        XmlWriteReport report{};
        std::string doc = write_with_report(r.get(), &report);
        int64_t in_root = std::count_if(model.name.begin(), model.name.end(),
                                        [](char c) { return !test::xml_allows_byte(c); });
        ASSERT_EQ(not_allowed(units_after_mark(doc)), 2 * in_root)
            << ::testing::PrintToString(model);
        ASSERT_EQ(report.document_bytes, static_cast<int64_t>(doc.size()));
        with_units += doc.find(test::utf16le(u"<char code=\"")) != std::string::npos;
        // Without a report the document is the same.
        test::MemoryWriter plain;
        xml_write_start(plain.file);
        xml_write_resource(plain.file, r.get(), nullptr);
        ASSERT_EQ(plain.bytes(), doc);
    }
    EXPECT_GT(with_units, 100); // the generator does give such units
}

TEST(XmlWriter, ReportsWhetherTheRootNameComesBack) {
    const struct {
        std::string name;
        bool fits, xml_name;
    } cases[] = {
        {"Menu", true, true},
        {"M", true, true},
        {"Main-menu.2", true, true},
        {"a:b", true, false},
        {"\xC0\xFF\xB7", true, true},
        {"\xC0\xB7", true, true},
        {"2nd", true, false},
        {"-x", true, false},
        {"&x;", true, false},
        {"a/b", true, false},
        {">", true, false},
        {" a", true, false},
        {"a\xD7", true, false},
        {"\xF7", true, false},
        {"", false, false},
        {"/a", false, false},
        {"?a", false, false},
        {"!a", false, false},
        {"a b", false, false},
        {"a\tb", false, false},
        {"a\nb", false, false},
        {"a\rb", false, false},
        {"a>b", false, false},
        {"ab/", false, false},
        {std::string("a\0b", 3), false, false},
    };
    for (const auto& c : cases) {
        test::ResourceGuard r(test::build({c.name, {}, {}}));
        XmlWriteReport report{};
        write_with_report(r.get(), &report);
        EXPECT_EQ(report.root_fits, c.fits) << ::testing::PrintToString(c.name);
        EXPECT_EQ(xml_root_name_fits(r.get()->name), c.fits) << ::testing::PrintToString(c.name);
        EXPECT_EQ(report.root_fits, test::root_name_reads_back(c.name)) << c.name;
        EXPECT_EQ(report.root_is_xml_name, c.xml_name) << ::testing::PrintToString(c.name);
    }
    // Random names: the converter's rule and the tests' own agree.
    std::mt19937 rng(3);
    for (int round = 0; round < 20000; ++round) {
        std::string name(static_cast<size_t>(std::uniform_int_distribution<int>(0, 4)(rng)), 'a');
        for (char& ch : name) {
            static const char tricky[] = {'/',  '?', '!',  ' ', '\t', '\n',
                                          '\r', '>', '\0', 'a', '<'};
            ch = std::uniform_int_distribution<int>(0, 1)(rng)
                     ? tricky[std::uniform_int_distribution<size_t>(0, sizeof tricky - 1)(rng)]
                     : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        }
        test::ResourceGuard r(test::build({name, {}, {}}));
        ASSERT_EQ(xml_root_name_fits(r.get()->name), test::root_name_reads_back(name))
            << ::testing::PrintToString(name);
    }
}

} // namespace
