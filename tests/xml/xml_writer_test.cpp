// Byte-exact checks of the written XML document: the layout, the escaping of
// names and texts, the size of documents without special characters, and
// what happens when the result cannot be created or written.
#include "xml/xml_writer.h"

#include "support/process.h"
#include "support/root_name.h"
#include "support/support.h"
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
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
        if (u == u'&' || u == u'<' || u == u'>' || u == u'\r') u = u'_';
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

// ---- The report of what the document cannot give back ----

// The units of a written document after its byte-order mark.
std::u16string units_after_mark(const std::string& bytes) {
    std::u16string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

// The units of a document that XML 1.0 does not allow, found by reading it:
// how many, and the line, column and value of the first.
struct Found {
    int32_t count = 0, line = 0, column = 0;
    uint32_t unit = 0;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* out) {
    *out << f.count << " at " << f.line << ":" << f.column << " U+" << std::hex << f.unit;
}

Found not_allowed(const std::u16string& doc) {
    Found f;
    int32_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        char16_t u = doc[i];
        if (u == u'\n') {
            ++line;
            line_start = i + 1;
            continue;
        }
        bool high = u >= 0xD800 && u <= 0xDBFF;
        if (high && i + 1 < doc.size() && doc[i + 1] >= 0xDC00 && doc[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        bool control = u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
        if (!control && !(u >= 0xD800 && u <= 0xDFFF) && u != 0xFFFE && u != 0xFFFF) continue;
        if (f.count++ == 0) {
            f.line = line;
            f.column = static_cast<int32_t>(i - line_start) + 1;
            f.unit = u;
        }
    }
    return f;
}

Found reported(const XmlWriteReport& r) {
    return {r.invalid_count, r.invalid_count ? r.invalid_line : 0,
            r.invalid_count ? r.invalid_column : 0, r.invalid_count ? r.invalid_unit : 0};
}

// The written document and the writer's report of it.
std::string write_with_report(const TextResource* resource, XmlWriteReport* report) {
    test::MemoryWriter out;
    xml_write_start(out.file);
    xml_write_resource(out.file, resource, report);
    return out.bytes();
}

TEST(XmlWriter, ReportsWhereTheFirstUnitXmlDoesNotAllowStands) {
    const std::u16string zero(1, u'\0');
    const struct {
        const char* what;
        ResourceModel model;
        Found expect;
    } cases[] = {
        {"nothing to report", menu_example(), {}},
        {"allowed: tab, LF, CR, pairs, U+FFFD, bytes 0x7F..0xFF",
         {"R\x7F\xFF", {{"a\t\r\n\x80", u"\t\r\n\U0001F600\uFFFD\uE000"}}, {}},
         {}},
        // Line 2 is the root start tag; the loose group takes line 3.
        {"a zero unit in a text", {"R", {{"k", u"ab" + zero}}, {}}, {1, 4, 19, 0}},
        {"after a text's lines and references",
         {"R", {}, {{"g", {{"k", u"x\r\n<&\n\x01\x02"}}}}},
         {2, 6, 1, 1}},
        {"a control byte in an entry name, after a reference",
         {"R", {{"&\x1F", u""}}, {}},
         {1, 4, 19, 0x1F}},
        {"lone surrogates and the two non-characters",
         {"R", {{"k", u"\xDC00\xD800x\uFFFE\uFFFF"}}, {}},
         {4, 4, 17, 0xDC00}},
        {"a high surrogate at a text's end", {"R", {{"k", u"a\xD83D"}}, {}}, {1, 4, 18, 0xD83D}},
        {"in the root name, counted where it is written, twice", {"R\x01", {}, {}}, {2, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        test::ResourceGuard r(test::build(c.model));
        XmlWriteReport report{};
        std::string doc = write_with_report(r.get(), &report);
        EXPECT_EQ(reported(report), c.expect) << c.what;
        EXPECT_EQ(not_allowed(units_after_mark(doc)), c.expect) << c.what; // the table itself
    }
}

TEST(XmlWriter, ReportMatchesTheWrittenDocument) {
    std::mt19937 rng(8);
    int with_findings = 0;
    for (int round = 0; round < 400; ++round) {
        ResourceModel model = test::random_resource(rng);
        test::ResourceGuard r(test::build(model));
        XmlWriteReport report{};
        std::string doc = write_with_report(r.get(), &report);
        Found found = not_allowed(units_after_mark(doc));
        ASSERT_EQ(reported(report), found) << ::testing::PrintToString(model);
        with_findings += found.count > 0;
        // Without a report the document is the same.
        test::MemoryWriter plain;
        xml_write_start(plain.file);
        xml_write_resource(plain.file, r.get(), nullptr);
        ASSERT_EQ(plain.bytes(), doc);
    }
    EXPECT_GT(with_findings, 100);
    EXPECT_LT(with_findings, 400);
}

TEST(XmlWriter, ReportsWhetherTheRootNameComesBack) {
    const struct {
        std::string name;
        bool fits, xml_name;
    } cases[] = {
        {"Menu", true, true},
        {"M", true, true},
        {"Main-menu.2", true, true},
        {":a_b", true, true},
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

// Three of the real samples hold units XML does not allow; the report of
// each names the first where it stands in the document f writes.
TEST(XmlWriter, ReportsTheSamplesThatXmlToolsCannotRead) {
    std::string samples = test::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    test::TempDir dir;
    int unreadable = 0, files = 0;
    for (const auto& f : std::filesystem::directory_iterator(samples)) {
        if (f.path().extension() != ".bin") continue;
        ++files;
        std::string xml = dir.file(f.path().stem().string() + ".xml");
        ASSERT_EQ(test::run_process({KESTRANE_BINARY, "f", f.path().string(), xml}).status, 0);
        // The document read back is the resource; written again with a
        // report, it must be the same document.
        ByteFile* in = nullptr;
        bfile_create(&in);
        ASSERT_EQ(bfile_open_read(in, xml.c_str()), BFILE_OK);
        XmlError error{};
        test::ResourceGuard r(xml_load_resource(in, &error));
        bfile_destroy(&in);
        ASSERT_NE(r.get(), nullptr) << error.reason;
        XmlWriteReport report{};
        std::string doc = write_with_report(r.get(), &report);
        ASSERT_EQ(doc, test::read_file(xml)) << f.path();
        EXPECT_EQ(reported(report), not_allowed(units_after_mark(doc))) << f.path();
        EXPECT_TRUE(report.root_fits && report.root_is_xml_name) << f.path();
        unreadable += report.invalid_count > 0;
    }
    EXPECT_EQ(files, 5);
    EXPECT_EQ(unreadable, 3);
}

} // namespace
