// The document builder and loader over whole documents: the writer's worked
// example, what comes back exactly, every refusal with its line, column and
// reason, and round trips through the writer.
#include "xml/xml_reader.h"

#include "support/support.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using test::EntryModel;
using test::GroupModel;
using test::ResourceModel;

const std::u16string decl = u"<?xml version=\"1.0\"?>\r\n";

// The resource read from the units, or the error as "line:column: reason".
struct Outcome {
    bool ok = false;
    ResourceModel resource;
    std::string error;
};

Outcome build(const std::u16string& units) {
    WideSpan text{units.data(), units.data() + units.size()};
    XmlError error{};
    test::ResourceGuard r(xml_build_resource(&text, &error));
    Outcome out;
    out.ok = r.get() != nullptr;
    if (out.ok)
        out.resource = test::describe(r.get());
    else
        out.error =
            std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.reason;
    return out;
}

Outcome load(const std::string& bytes) {
    ByteFile* file = test::memory_reader(bytes);
    XmlError error{};
    test::ResourceGuard r(xml_load_resource(file, &error));
    bfile_destroy(&file);
    Outcome out;
    out.ok = r.get() != nullptr;
    if (out.ok)
        out.resource = test::describe(r.get());
    else
        out.error =
            std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.reason;
    return out;
}

std::string bom_and(const std::u16string& units) {
    return "\xFF\xFE" + test::utf16le(units);
}

// The writer's worked example, assembled from its fragments.
std::u16string worked_example() {
    return decl + u"<Menu>\r\n" + u"<group>\r\n" + u"<trans name=\"title\">Main menu</trans>\r\n" +
           u"</group>\r\n" + u"<group name=\"buttons\">\r\n" +
           u"<trans name=\"ok\">OK</trans>\r\n" + u"<trans name=\"cancel\">Cancel</trans>\r\n" +
           u"</group>\r\n" + u"</Menu>\r\n";
}

TEST(XmlReaderTest, WorkedExample) {
    std::string bytes = bom_and(worked_example());
    ASSERT_EQ(bytes.size(), 398u);
    Outcome got = load(bytes);
    ASSERT_TRUE(got.ok) << got.error;
    // The group without attribute holds the loose entries.
    EXPECT_EQ(got.resource, (ResourceModel{"Menu",
                                           {{"title", u"Main menu"}},
                                           {{"buttons", {{"ok", u"OK"}, {"cancel", u"Cancel"}}}}}));

    std::string empty = bom_and(decl + u"<Menu>\r\n</Menu>\r\n");
    ASSERT_EQ(empty.size(), 82u);
    got = load(empty);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.resource, (ResourceModel{"Menu", {}, {}}));
}

struct ReadCase {
    std::u16string body; // after the declaration
    ResourceModel expect;
};

TEST(XmlReaderTest, DocumentsThatReadBack) {
    const std::u16string zero(1, u'\0');
    const ReadCase cases[] = {
        // Loose entries: in a group without attribute, directly in the root,
        // or after a group's end tag.
        {u"<Menu>\r\n<group>\r\n<trans name=\"a\">1</trans>\r\n</group>\r\n"
         u"<trans name=\"b\">2</trans>\r\n<group name=\"g\">\r\n<trans name=\"c\">3</trans>\r\n"
         u"</group>\r\n<trans name=\"d\">4</trans>\r\n</Menu>\r\n",
         {"Menu", {{"a", u"1"}, {"b", u"2"}, {"d", u"4"}}, {{"g", {{"c", u"3"}}}}}},
        // Empty names are names; a group with an attribute is named even when
        // it is empty, and empty groups stay.
        {u"<Menu><group name=\"\"><trans name=\"\">x</trans></group>"
         u"<group name=\"e\"></group><group name=\"f\">\r\n</group></Menu>",
         {"Menu", {}, {{"", {{"", u"x"}}}, {"e", {}}, {"f", {}}}}},
        // A trans without attribute has an empty name, also after a named one.
        {u"<Menu><trans>x</trans><trans name=\"n\">y</trans><trans>z</trans></Menu>",
         {"Menu", {{"", u"x"}, {"n", u"y"}, {"", u"z"}}, {}}},
        // A text is every unit between the tags: leading blanks, blanks only,
        // nothing, a zero unit, markup.
        {u"<Menu><trans name=\"a\">  x  </trans><trans name=\"b\"> \t\r\n </trans>"
         u"<trans name=\"c\"></trans><trans name=\"d\">" +
             zero +
             u"x</trans><trans name=\"e\">x<br>y</trans><trans name=\"f\">x<br></trans>"
             u"<trans name=\"g\">a > b \"q\" 'q' ]]</trans></Menu>",
         {"Menu",
          {{"a", u"  x  "},
           {"b", u" \t\r\n "},
           {"c", u""},
           {"d", zero + u"x"},
           {"e", u"x<br>y"},
           {"f", u"x<br>"},
           {"g", u"a > b \"q\" 'q' ]]"}},
          {}}},
        // References in texts; a surrogate pair for a value above U+FFFF.
        {u"<Menu><trans name=\"a\">&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;&#10;&#0065;"
         u"</trans></Menu>",
         {"Menu", {{"a", u"<>&\"'AB\U0001F600\nA"}}, {}}},
        // What is no reference stays as written.
        {u"<Menu><trans name=\"a\">&foo; &#0; &#xD800; &#x110000; &#99999999999999999999; "
         u"&#; &#x; &amp &#X41; &LT; &#12a; &</trans><trans name=\"b\">&lt</trans></Menu>",
         {"Menu",
          {{"a", u"&foo; &#0; &#xD800; &#x110000; &#99999999999999999999; &#; &#x; &amp "
                 u"&#X41; &LT; &#12a; &"},
           {"b", u"&lt"}},
          {}}},
        // Names are decoded, then narrowed; raw units up to U+00FF are bytes.
        {u"<Menu><group name=\"a&amp;b&quot;&#9;&#xE9;&#13;&#10;&gt;&lt;\">"
         u"<trans name=\"\u00E9\u00FF\">t</trans><trans name=\"&#255;x\">u</trans>"
         u"<trans name=\"z" +
             zero + u"z\">v</trans></group></Menu>",
         {"Menu",
          {},
          {{"a&b\"\t\xE9\r\n><",
            {{"\xE9\xFF", u"t"}, {"\xFFx", u"u"}, {std::string("z\0z", 3), u"v"}}}}}},
        // The root's name is taken raw; its attribute is passed over.
        {u"<Me&amp; lang=\"en\">\r\n</Me&amp;>\r\n", {"Me&amp;", {}, {}}},
        // A root end tag as the last units, or followed by blanks only.
        {u"<Menu></Menu>", {"Menu", {}, {}}},
        {u"<Menu></Menu> \r\n\t" + zero, {"Menu", {}, {}}},
        // A root may be named like the elements inside it.
        {u"<group>\r\n<group name=\"a\">\r\n<trans name=\"x\">1</trans>\r\n</group>\r\n"
         u"</group>\r\n",
         {"group", {}, {{"a", {{"x", u"1"}}}}}},
        {u"<trans>\r\n<group>\r\n<trans name=\"x\">1</trans>\r\n</group>\r\n</trans>\r\n",
         {"trans", {{"x", u"1"}}, {}}},
    };
    for (const ReadCase& c : cases) {
        Outcome got = build(decl + c.body);
        SCOPED_TRACE(test::utf16le(c.body));
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.resource, c.expect);
    }
    // The declaration's content is the scanner's business only.
    Outcome got = build(u"\r\n<?xml?><Menu></Menu>");
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.resource.name, "Menu");
}

struct ErrorCase {
    std::u16string document;
    const char* expect; // "line:column: reason"
};

TEST(XmlReaderTest, RefusedDocuments) {
    const std::u16string d = decl; // line 1
    const ErrorCase cases[] = {
        // The declaration and what comes before the root.
        {u"", "1:1: document is empty"},
        {u"<Menu></Menu>", "1:1: document does not begin with an XML declaration"},
        {u"\r\n  \r\n", "3:1: document does not begin with an XML declaration"},
        {u"<?xml version='1.0'?>", "1:15: expected '\"' after '=', found \"'\""},
        {u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
         "1:20: expected '?>' after attribute value, found ' '"},
        {u"<?xml version=\"1.0\">\r\n<Menu></Menu>",
         "1:20: XML declaration ends with '>', not '?>'"},
        {u"<?xml version=\"1.0\"", "1:20: document ends inside the XML declaration"},
        {d + u"<?pi?>\n<Menu></Menu>",
         "2:1: second processing instruction before the root element"},
        {d + u"hello", "2:1: text before the root element"},
        {d + u"</Menu>", "2:1: </Menu> closes nothing open"},
        {d, "2:1: document ends before the root element"},
        {d + u"<M></M>",
         "2:3: second unit of a name must be a letter, digit, '_' or '.', found '>'"},
        {d + u"<Menu >\n</Menu>", "2:7: expected an attribute name, found '>'"},
        {d + u"<Men\u0100></Men\u0100>",
         "2:5: name holds U+0100, which a locale file cannot store"},
        // Elements.
        {d + u"<Menu>\n<note>x</note>\n</Menu>", "3:1: element <note> is not group or trans"},
        {d + u"<Menu>\n<group/>\n</Menu>", "3:1: element <group/> is not group or trans"},
        {d + u"<Menu>\n<group>\n<group name=\"b\">\n", "4:1: <group> inside <group>"},
        {d + u"<Menu>\n  hello\n</Menu>", "3:3: text outside <trans>"},
        {d + u"<Menu>\n<trans name=\"a\">x</trans>oops</Menu>", "3:26: text outside <trans>"},
        {d + u"<Menu>\n<group name=\"g\">text</group>", "3:17: text outside <trans>"},
        {d + u"<Menu>\n<trans name=\"a\"><em>x</em></trans>",
         "3:17: expected text or </trans>, found <em>"},
        {d + u"<Menu>\n<trans name=\"a\">\n<trans name=\"b\">x</trans>",
         "4:1: expected text or </trans>, found <trans>"},
        {d + u"<Menu>\n<trans name=\"a\"><b>x</b></trans>",
         "3:17: expected text or </trans>, found a start tag"},
        {d + u"<Menu>\n<trans name=\"a\">x</foo>", "3:18: expected </trans>, found </foo>"},
        {d + u"<Menu>\n<trans name=\"a\"></group>", "3:17: expected </trans>, found </group>"},
        {d + u"<Menu>\n<trans name=\"a\">x<em>y</em></trans>",
         "3:23: expected </trans>, found </em>"},
        {d + u"<Menu>\n</group>", "3:1: </group> closes nothing open"},
        {d + u"<Menu>\n<group>\n</group>\n</trans>", "5:1: </trans> closes nothing open"},
        {d + u"<Menu>\n<group>\n</Menu>", "4:1: expected </group>, found </Menu>"},
        {d + u"<Menu>\n<group>\n</group>\n<?pi?>", "5:1: processing instruction inside <Menu>"},
        {d + u"<Menu>\n<!-- note -->",
         "3:1: comments, CDATA sections and DOCTYPE are not read here"},
        {d + u"<Menu>\n<group name=\"a\"?>\n</group>", "3:16: start tag <group> ends with '?>'"},
        // Names above U+00FF, raw or decoded; columns count UTF-16 units.
        {d + u"<Menu>\n<trans name=\"a\u20AC\">x</trans>",
         "3:15: name holds U+20AC, which a locale file cannot store"},
        {d + u"<Menu>\n<group name=\"x&#x20AC;\">",
         "3:15: name holds U+20AC, which a locale file cannot store"},
        {d + u"<Menu>\n<group name=\"xy&#128512;\">",
         "3:16: name holds U+1F600, which a locale file cannot store"},
        {d + u"<Menu>\n<trans name=\"\U0001F600\">",
         "3:14: name holds U+1F600, which a locale file cannot store"},
        {d + u"<Menu>\n<trans name=\"a\">\U0001F600</trans><note>",
         "3:27: element <note> is not group or trans"},
        // Attributes.
        {d + u"<Menu>\n<trans name='a'>", "3:13: expected '\"' after '=', found \"'\""},
        {d + u"<Menu>\n<trans name =\"a\">", "3:12: expected '=' after attribute name, found ' '"},
        {d + u"<Menu>\n<trans name=\"a\" id=\"b\">",
         "3:16: expected '>' after attribute value, found ' '"},
        {d + u"<Menu>\n<trans name=\"a>b</trans>",
         "3:15: '>' inside attribute value: close the value with '\"' or write &gt;"},
        // Documents that end too early, and content after the root.
        {d + u"<Menu>", "2:7: document ends before </Menu>"},
        {d + u"<Menu>\n<group>\n</group>\n", "5:1: document ends before </Menu>"},
        {d + u"<Menu>\n<group name=\"a\">\n<trans name=\"b\">x</trans>",
         "4:26: document ends before </group>"},
        {d + u"<Menu>\n<trans name=\"a\">abc", "3:20: document ends before </trans>"},
        {d + u"<Menu>\n<trans name=\"a\">", "3:17: document ends before </trans>"},
        {d + u"<Menu>\n<trans name=\"a", "3:15: document ends inside a tag"},
        {d + u"<Menu>\n<group>\n</gr", "4:5: document ends inside a tag"},
        {d + u"<Menu>\n<", "3:2: document ends before </Menu>"},
        {d + u"<Menu></Menu>\nx", "3:1: content after </Menu>"},
        {d + u"<Menu></Menu>\n<", "3:1: content after </Menu>"},
        {d + u"<Menu></Menu><a>", "2:14: content after </Menu>"},
        {d + u"<Menu></Menu></Menu>", "2:14: content after </Menu>"},
        {d + u"<Menu></Menu>\r\n<?pi?>", "3:1: content after </Menu>"},
    };
    for (const ErrorCase& c : cases) {
        Outcome got = build(c.document);
        EXPECT_FALSE(got.ok) << test::utf16le(c.document);
        EXPECT_EQ(got.error, c.expect) << test::utf16le(c.document);
    }
}

TEST(XmlReaderTest, LoaderWantsTheByteOrderMark) {
    const struct {
        std::string bytes;
        const char* expect;
    } cases[] = {
        {"", "1:1: file is empty"},
        {"\xFF", "1:1: file does not begin with the UTF-16LE byte-order mark FF FE"},
        {"\x01\x02\x03", "1:1: file does not begin with the UTF-16LE byte-order mark FF FE"},
        {"\xEF\xBB\xBF<?xml?>",
         "1:1: file begins with a UTF-8 byte-order mark; expected UTF-16LE (FF FE)"},
        {"\xFE\xFF\0<", "1:1: file begins with a UTF-16 big-endian byte-order mark; expected "
                        "little-endian (FF FE)"},
        {"<?xml version=\"1.0\"?>\r\n<Menu>",
         "1:1: file looks like 8-bit text; expected UTF-16LE with byte-order mark FF FE"},
        {test::utf16le(decl), "1:1: file is UTF-16LE text without its byte-order mark FF FE"},
        {"\xFF\xFE", "1:1: document is empty"},
        {"\xFF\xFE" + test::utf16le(u"<Menu></Menu>"),
         "1:1: document does not begin with an XML declaration"},
        // Line and column count from after the mark.
        {bom_and(decl + u"<Menu>\r\n<x"), "3:3: document ends inside a tag"},
    };
    for (const auto& c : cases) {
        Outcome got = load(c.bytes);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, c.expect);
    }
    // An odd last byte is not part of the text.
    std::string doc = bom_and(decl + u"<Menu>\r\n<trans name=\"a\">b</trans>\r\n</Menu>");
    Outcome got = load(doc + "\x01");
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.resource, (ResourceModel{"Menu", {{"a", u"b"}}, {}}));
}

// Whether the writer's root start tag reads back as the same name.
bool root_name_stands(const std::string& name) {
    if (name.size() < 2 || name[0] == '/' || name[0] == '?') return false;
    auto second = static_cast<unsigned char>(name[1]);
    if (!(std::isalnum(second) && second < 128) && second != '_' && second != '.') return false;
    return name.find_first_of(" >", 1) == std::string::npos;
}

// Writes the resource with the XML writer to a file and reads it back.
Outcome write_and_load(const test::TempDir& dir, const ResourceModel& model) {
    std::string path = dir.file("doc.xml");
    test::ResourceGuard r(test::build(model));
    ByteFile* out = xml_create_stream(path.c_str());
    xml_write_resource(out, r.get());
    EXPECT_EQ(bfile_close(out), 0);
    bfile_destroy(&out);
    ByteFile* in = nullptr;
    bfile_create(&in);
    EXPECT_EQ(bfile_open_read(in, path.c_str()), BFILE_OK);
    XmlError error{};
    test::ResourceGuard back(xml_load_resource(in, &error));
    bfile_destroy(&in);
    Outcome got;
    got.ok = back.get() != nullptr;
    if (got.ok)
        got.resource = test::describe(back.get());
    else
        got.error =
            std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.reason;
    return got;
}

TEST(XmlReaderTest, WrittenResourcesComeBackExactly) {
    test::TempDir dir;
    std::mt19937 rng(5);
    int tried = 0;
    for (int i = 0; i < 800; ++i) {
        ResourceModel model = test::random_resource(rng);
        if (!root_name_stands(model.name)) continue;
        ++tried;
        Outcome got = write_and_load(dir, model);
        ASSERT_TRUE(got.ok) << got.error << ::testing::PrintToString(model);
        ASSERT_EQ(got.resource, model);
    }
    EXPECT_GT(tried, 300);
}

TEST(XmlReaderTest, RootNamesThatCannotStandAreRefused) {
    test::TempDir dir;
    const ResourceModel base{"", {{"a", u"1"}}, {{"g", {{"b", u"2"}}}}};
    for (const char* name : {"", "M", "/Menu", "?Menu", "M-nu", "Me nu", "Me>nu", "Menu>"}) {
        ResourceModel model = base;
        model.name = name;
        Outcome got = write_and_load(dir, model);
        EXPECT_FALSE(got.ok) << name << ::testing::PrintToString(got.resource);
    }
}

// A document of about the given size in bytes, its entries in groups of
// per_group.
std::u16string big_document(size_t bytes, int per_group) {
    std::u16string doc = decl + u"<Menu>\r\n";
    doc.reserve(bytes / 2 + 4096);
    for (int g = 0; doc.size() * 2 < bytes; ++g) {
        doc += u"<group name=\"group_" + std::u16string(1, char16_t(u'a' + g % 26)) + u"\">\r\n";
        for (int e = 0; e < per_group && doc.size() * 2 < bytes; ++e) {
            std::u16string n;
            for (char c : std::to_string(e))
                n.push_back(char16_t(c));
            doc += u"<trans name=\"key" + n +
                   u"\">A text of some length, &amp; an \u00E9scape or two &lt;b&gt;.</trans>\r\n";
        }
        doc += u"</group>\r\n";
    }
    return doc + u"</Menu>\r\n";
}

double seconds_to_build(const std::u16string& doc) {
    WideSpan text{doc.data(), doc.data() + doc.size()};
    XmlError error{};
    auto start = std::chrono::steady_clock::now();
    TextResource* r = xml_build_resource(&text, &error);
    auto stop = std::chrono::steady_clock::now();
    EXPECT_NE(r, nullptr) << error.reason;
    res_destroy(&r);
    return std::chrono::duration<double>(stop - start).count();
}

// Run by hand (--gtest_also_run_disabled_tests) on an optimised build:
// groups of 200 entries, then one group holding them all.
TEST(XmlReaderTest, DISABLED_ReadingIsLinear) {
    for (int per_group : {200, 1 << 30}) {
        std::u16string small = big_document(10u << 20, per_group);
        std::u16string large = big_document(100u << 20, per_group);
        double t_small = seconds_to_build(small);
        double t_large = seconds_to_build(large);
        std::printf("%d per group: 10 MB %.3f s, 100 MB %.3f s, ratio %.1f\n", per_group, t_small,
                    t_large, t_large / t_small);
        EXPECT_LT(t_large / t_small, 15.0);
    }
}

} // namespace
