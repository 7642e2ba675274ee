// Byte-exact checks of the written XML document: the layout, the escaping of
// names and texts, the size of documents without special characters, and
// what happens when the result cannot be created or written.
#include "xml/xml_writer.h"

#include "support/support.h"

#include <gtest/gtest.h>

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
        {"text with CR LF spans lines",
         {"R", {{"k", u"one\r\ntwo\r\n"}}, {}},
         nullptr,
         u"<R>\r\n<group>\r\n<trans name=\"k\">one\r\ntwo\r\n</trans>\r\n</group>\r\n</R>\r\n"},
        {"bytes 0x80..0xFF widen to U+0080..U+00FF",
         {"\xE9", {}, {{"caf\xE9", {{"\x80\xFF", u"x"}}}}},
         nullptr,
         u"<\u00E9>\r\n<group name=\"caf\u00E9\">\r\n<trans name=\"\u0080\u00FF\">x</trans>\r\n"
         u"</group>\r\n</\u00E9>\r\n"},
        {"root name is written raw", {"a<&\"b", {}, {}}, nullptr, u"<a<&\"b>\r\n</a<&\"b>\r\n"},
        {"lengths without characters write nothing",
         {"R", {{"", u""}, {"", u""}}, {}},
         [](TextResource* r) {
             r->entries[0]->name->length = -3; // negative counts from a damaged file
             r->entries[0]->text->length = -5;
             r->entries[1]->name->length = 7; // a count a short read never filled
             r->entries[1]->text->length = 9;
         },
         u"<R>\r\n<group>\r\n<trans name=\"\"></trans>\r\n<trans name=\"\"></trans>\r\n"
         u"</group>\r\n</R>\r\n"},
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
    add_positions(cases, u'>', u">"); // '>' alone needs nothing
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
                                  {u"\"'\t\r\n\r", u"\"'\t\r\n\r"},
                                  {u"a\0b\x01\xD800\xDFFF\uFFFF"s, u"a\0b\x01\xD800\xDFFF\uFFFF"s},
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
                                  {u"a\0\x01\x7F\x80\xE9\xFF"s, u"a\0\x01\x7F\x80\xE9\xFF"s},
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

// Replace what would take a reference, leaving every other byte and unit.
void plain_name(std::string& name) {
    for (char& c : name)
        if (std::string_view("&<>\"\t\n\r").find(c) != std::string_view::npos) c = '_';
}
void plain_text(std::u16string& text) {
    for (char16_t& u : text)
        if (u == u'&' || u == u'<' || u == u'>') u = u'_';
}

int64_t units_of(const std::string& s) {
    return static_cast<int64_t>(s.size());
}
int64_t units_of(const std::u16string& s) {
    return static_cast<int64_t>(s.size());
}

TEST(XmlWriter, SizeFollowsTheFormulaWithoutSpecialCharacters) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        // Any bytes and units at all (zero units, high bytes, lone
        // surrogates) except those that take a reference.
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
    xml_write_resource(file, r.get()); // writes nothing, not even a failed attempt
    EXPECT_FALSE(file->write_failed);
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

} // namespace
