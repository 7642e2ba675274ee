// The document builder and loader over whole documents: the writer's worked
// example, what comes back exactly, every refusal with its line, column and
// reason, and round trips through the writer.
#include "xml/xml_reader.h"

#include "support/process.h"
#include "support/root_name.h"
#include "support/support.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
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

Outcome load(const std::string& bytes, XmlReadReport* report = nullptr) {
    ByteFile* file = test::memory_reader(bytes);
    XmlError error{};
    test::ResourceGuard r(xml_load_resource(file, &error, report));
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

// Units XML cannot hold stand in texts as <char code="XXXX"/>, in every
// form XML tools save it; bytes XML cannot hold make a name come in hex.
TEST(XmlReaderTest, UnitsXmlCannotHoldComeBackFromTheirElements) {
    const std::u16string zero(1, u'\0');
    const struct {
        const char* what;
        std::u16string body; // the text of the entry k
        std::u16string expect;
    } texts[] = {
        {"as written", u"a<char code=\"0000\"/>b<char code=\"0007\"/>", u"a" + zero + u"b\a"},
        {"a blank before />, single quotes, lower-case hex, fewer digits",
         u"<char code='fffe' /><char code = \"1F\"/><char\tcode=\"b\"\r\n/>", u"\uFFFE\x1F\v"},
        {"an empty element written as start and end tag", u"x<char code=\"FFFF\"></char>y",
         u"x\uFFFFy"},
        {"lone surrogates and a pair beside them",
         u"<char code=\"D800\"/>\U0001F600<char code=\"DC00\"/>",
         std::u16string{0xD800} + u"\U0001F600" + std::u16string{0xDC00}},
        {"next to references and markup, which keep their blanks",
         u" &amp;<char code=\"0001\"/>&lt; <br/> <char code=\"0002\"/>x ", u" &\x01< <br/> \x02x "},
        // Blanks alone beside an element are layout: the writer writes such
        // blanks as elements, and XML tools indent elements.
        {"indented by a tool", u"\n      <char code=\"0000\"/>\n      <char code=\"0020\"/>\n    ",
         std::u16string(1, u'\0') + u" "},
        {"blanks alone at either end", u" \t<char code=\"0001\"/>a<char code=\"0002\"/>\r\n",
         u"\x01"
         "a\x02"},
        {"inside a comment it is part of the comment", u"<!-- <char code=\"0000\"/> -->",
         u"<!-- <char code=\"0000\"/> -->"},
        {"written with references, it is text", u"&lt;char code=\"0000\"/>",
         u"<char code=\"0000\"/>"},
        // Only code alone makes the element: other <char> tags are the
        // game's markup, kept as text.
        {"another attribute", u"<char size=\"12\"/>", u"<char size=\"12\"/>"},
        {"code beside another attribute", u"<char xml:lang=\"1\" code=\"0002\"/>",
         u"<char xml:lang=\"1\" code=\"0002\"/>"},
        {"code before name", u"<char code=\"0001\" name=\"0041\"/>",
         u"<char code=\"0001\" name=\"0041\"/>"},
        {"no attribute", u"a<char/>b<char>", u"a<char/>b<char>"},
        {"CODE", u"<char CODE=\"0001\"/>", u"<char CODE=\"0001\"/>"},
    };
    for (const auto& c : texts) {
        Outcome got = build(decl + u"<Menu><trans name=\"k\">" + c.body + u"</trans></Menu>");
        ASSERT_TRUE(got.ok) << c.what << ": " << got.error;
        EXPECT_EQ(got.resource, (ResourceModel{"Menu", {{"k", c.expect}}, {}})) << c.what;
    }

    // name-hex wins over name, wherever it stands and in either case; without
    // a name beside it, it names the entry alone, whatever else stands there.
    Outcome got = build(decl + u"<Menu><group name=\"\uFFFDg\" name-hex=\"0167\">"
                               u"<trans name-hex=\"6b1F\" name=\"k\uFFFD\">v</trans>"
                               u"<trans name-hex=\"00\">w</trans>"
                               u"<trans name=\"&amp;\" name-hex=\"26\"/>"
                               u"<trans id=\"5\" name-hex=\"01\"/>"
                               u"</group><group name=\"\" name-hex=\"\"/></Menu>");
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(
        got.resource,
        (ResourceModel{
            "Menu",
            {},
            {{"\x01g", {{"k\x1F", u"v"}, {std::string(1, '\0'), u"w"}, {"&", u""}, {"\x01", u""}}},
             {"", {}}}}));
}

// What editors and XML tools write around and inside the elements: each
// construct is read, and passed over where it carries nothing.
TEST(XmlReaderTest, TheGrammarOfToolsAndEditors) {
    const ResourceModel one{"Menu", {}, {{"g", {{"k", u"v"}}}}};
    const ResourceModel empty{"Menu", {}, {}};
    const struct {
        const char* what;
        std::u16string document;
        ResourceModel expect;
    } cases[] = {
        {"no declaration", u"<Menu><group name=\"g\"><trans name=\"k\">v</trans></group></Menu>",
         one},
        {"a declaration with every pseudo-attribute, either quote, blanks around '='",
         u"<?xml version='1.0' encoding = \"UTF-16\"\tstandalone='yes' ?>\n<Menu/>", empty},
        {"comments and instructions before, between and after the elements",
         u"<?xml version=\"1.0\"?><!-- a -->\n<?pi x?><!---->\n<Menu><!-- b --><?pi?>"
         u"<group name=\"g\"><!-- c --><trans name=\"k\">v</trans><?q -- ?></group><!--d-->"
         u"</Menu>\n<!-- e -->\n<?pi after?>\n",
         one},
        {"a comment holding markup, dashes and '>'",
         u"<Menu><!-- <group name=\"x\"> - -> -- --><group name=\"g\"><trans name=\"k\">v</trans>"
         u"</group></Menu>",
         one},
        {"empty elements, with blanks before \"/>\"",
         u"<Menu><group name=\"e\"/><group/><group name=\"g\" ><trans name=\"k\" />"
         u"<trans name=\"l\"/></group></Menu>",
         {"Menu", {}, {{"e", {}}, {"g", {{"k", u""}, {"l", u""}}}}}},
        {"an empty root", u"<Menu />", empty},
        {"blanks end the root's name in both its tags", u"<Menu \t></Menu\r\n>", empty},
        {"blanks in start and end tags",
         u"<Menu\r\n\txmlns=\"urn:x\" >\n<group\n name\t=\n'g'\n>\n<trans name = \"k\" >v"
         u"</trans \r\n>\n</group >\n</Menu\t>",
         one},
        {"attribute values in single quotes, with '>', '<', the other quote and raw blanks",
         u"<Menu><group name='a>b<c\"d\te\r\nf'><trans name=\"'>\">v</trans></group></Menu>",
         {"Menu", {}, {{"a>b<c\"d\te\r\nf", {{"'>", u"v"}}}}}},
        {"several attributes: name wins wherever it stands, else the first",
         u"<Menu lang=\"en\" xml:lang='en'><group id=\"1\" name=\"g\"><trans id=\"2\" name=\"k\">v"
         u"</trans><trans id=\"3\" n-x:y=\"4\">w</trans></group></Menu>",
         {"Menu", {}, {{"g", {{"k", u"v"}, {"3", u"w"}}}}}},
        {"root names of one unit and with '-' or ':'",
         u"<M><trans name=\"k\">v</trans></M>",
         {"M", {{"k", u"v"}}, {}}},
        {"a root name with '-'", u"<Main-menu></Main-menu>", {"Main-menu", {}, {}}},
        {"a root name with ':' and a '/' inside", u"<a:b/c></a:b/c>", {"a:b/c", {}, {}}},
        {"a root name that is no XML name", u"<&x\"=<'></&x\"=<'>", {"&x\"=<'", {}, {}}},
        {"texts keep raw CR, LF and tab; references are decoded",
         u"<Menu><trans name=\"k\">\r\n\ta\r\rb&#13;&#10;&#x9;</trans></Menu>",
         {"Menu", {{"k", u"\r\n\ta\r\rb\r\n\t"}}, {}}},
        {"markup inside a text is text, comments and instructions too",
         u"<Menu><trans name=\"k\"><!-- c --> a <b/> <?p?> z</trans></Menu>",
         {"Menu", {{"k", u"<!-- c --> a <b/> <?p?> z"}}, {}}},
        {"a comment in a text may hold an end tag",
         u"<Menu><trans name=\"k\">x<!-- </trans> --></trans></Menu>",
         {"Menu", {{"k", u"x<!-- </trans> -->"}}, {}}},
    };
    for (const auto& c : cases) {
        Outcome got = build(c.document);
        ASSERT_TRUE(got.ok) << c.what << ": " << got.error;
        EXPECT_EQ(got.resource, c.expect) << c.what;
    }
}

struct ErrorCase {
    std::u16string document;
    const char* expect; // "line:column: reason"
};

TEST(XmlReaderTest, RefusedDocuments) {
    const std::u16string d = decl;  // line 1
    std::u16string many = u"<Menu"; // forty attributes, then the fourth again at column 287
    for (int i = 0; i < 40; ++i) {
        many += u" a";
        many += static_cast<char16_t>(u'A' + i % 26);
        many += static_cast<char16_t>(u'A' + i / 26);
        many += u"=\"\"";
    }
    many += u" aDA=\"\">";
    const ErrorCase cases[] = {
        // What comes before the root.
        {u"", "1:1: document is empty"},
        {u"\r\n  \r\n", "3:1: document ends before the root element"},
        {u"<?xml version=\"1.0\">\r\n<Menu></Menu>",
         "1:20: XML declaration ends with '>', not '?>'"},
        {u"<?xml version=\"1.0\"", "1:20: document ends inside the XML declaration"},
        {d + u"hello", "2:1: text before the root element"},
        {d + u"<!-- c -->hello", "2:11: text before the root element"},
        {d + u"</Menu>", "2:1: </Menu> closes nothing open"},
        {d, "2:1: document ends before the root element"},
        {d + u"<Men\u0100></Men\u0100>",
         "2:5: name holds U+0100, which a locale file cannot store"},
        // Markup that is not read.
        {d + u"<!DOCTYPE Menu [<!ENTITY e \"x\">]>\n<Menu>&e;</Menu>",
         "2:1: a DOCTYPE is not read here"},
        {d + u"<Menu>\n<trans name=\"k\"><![CDATA[x]]></trans>",
         "3:17: CDATA sections are not read here; write the text with &lt; and &amp;"},
        {d + u"<Menu>\n<!x>", "3:1: expected a comment after '<!' (\"<!--\")"},
        {d + u"<Menu>\n<!-- note ->\n</Menu>",
         "4:8: document ends inside the comment opened at line 3, column 1"},
        {d + u"<Menu>\n<trans name=\"k\">x<!-- a</trans>",
         "3:32: document ends inside the comment opened at line 3, column 18"},
        {d + u"<Menu>\n<?pi x ?\n</Menu>",
         "4:8: document ends inside the processing instruction opened at line 3, column 1"},
        {d + u"<?pi?x?><Menu/>", "2:6: expected '>' after '?', found 'x'"},
        {d + u"<?><\t?a\"&\r\n/>\r\n<group>\r\n<trans name=\"\"></trans>\r\n</group>\r\n</?><\t?a"
             u"\"&\r\n/>\r\n",
         "2:3: expected a name after '<?', found '>'"},
        // Elements.
        {d + u"<Menu>\n<note>x</note>\n</Menu>", "3:1: element <note> is not group or trans"},
        {d + u"<Menu>\n<Group/>\n</Menu>", "3:1: element <Group> is not group or trans"},
        {d + u"<Menu>\n<group>\n<group name=\"b\">\n", "4:1: <group> inside <group>"},
        {d + u"<Menu>\n<group>\n<group name=\"b\"/>\n", "4:1: <group> inside <group>"},
        {d + u"<Menu>\n  hello\n</Menu>", "3:3: text outside <trans>"},
        {d + u"<Menu>\n<trans name=\"a\">x</trans>oops</Menu>", "3:26: text outside <trans>"},
        {d + u"<Menu>\n<group name=\"g\">text</group>", "3:17: text outside <trans>"},
        {d + u"<Menu>\n<group name=\"g\"/>text</group>", "3:18: text outside <trans>"},
        {d + u"<Menu>\n<!-- c -->text", "3:11: text outside <trans>"},
        {d + u"<Menu>\n<trans name=\"a\"><em>x</em></trans>",
         "3:22: expected </trans>, found </em>"},
        {d + u"<Menu>\n<trans name=\"a\">\n<trans name=\"b\">x</trans>",
         "4:1: start tag <trans> inside the text of the entry \"a\" begun at line 3: is its "
         "</trans> missing?"},
        {d + u"<Menu>\n<trans name=\"a\"><b>x</b></trans>", "3:21: expected </trans>, found </b>"},
        {d + u"<Menu>\n<trans name=\"a\">x</foo>", "3:18: expected </trans>, found </foo>"},
        {d + u"<Menu>\n<trans name=\"a\"></group>", "3:17: expected </trans>, found </group>"},
        {d + u"<Menu>\n<trans name=\"a\">x<em>y</em></trans>",
         "3:23: expected </trans>, found </em>"},
        {d + u"<Menu>\n</group>", "3:1: expected </Menu>, found </group>"},
        {d + u"<Menu>\n<group>\n</group>\n</trans>", "5:1: expected </Menu>, found </trans>"},
        {d + u"<Menu>\n<group>\n</grup>", "4:1: expected </group>, found </grup>"},
        {d + u"<Menu>\n<group>\n</Menu>", "4:1: expected </group>, found </Menu>"},
        // Slips of the hand inside a text, refused where they stand.
        {d + u"<Menu>\n<group>\n<trans name=\"ok\">OK\n<trans name=\"cancel\"/>\n",
         "5:1: start tag <trans> inside the text of the entry \"ok\" begun at line 4: is its "
         "</trans> missing?"},
        {d + u"<Menu>\n<trans name=\"ok\">OK <group name=\"g\">",
         "3:21: start tag <group> inside the text of the entry \"ok\" begun at line 3: is its "
         "</trans> missing?"},
        {d + u"<Menu>\n<trans name=\"k\">a < b</trans>\n</Menu>",
         "3:19: '<' in the text of the entry \"k\" begins no tag: write it as &lt;"},
        {d + u"<Menu>\n<trans name=\"k\">x <3 y</trans>\n</Menu>",
         "3:19: '<' in the text of the entry \"k\" begins no tag: write it as &lt;"},
        {d + u"<Menu>\n<trans name=\"k\">x <</trans>\n</Menu>",
         "3:19: '<' in the text of the entry \"k\" begins no tag: write it as &lt;"},
        {d + u"<Menu>\n<trans name=\"k\">a <b c=d></trans>",
         "3:19: '<' in the text of the entry \"k\" begins no tag: write it as &lt;"},
        {d + u"<Menu>\n<trans name=\"k\">x <br", "3:19: '<' in the text of the entry \"k\" "
                                                 "begins no tag: write it as &lt;"},
        // The element of a unit XML cannot hold, and names in hex.
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"12345\"/></trans>",
         "3:18: <char> takes code=\"XXXX\", one to four hex digits"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"\"/></trans>",
         "3:18: <char> takes code=\"XXXX\", one to four hex digits"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"g\"/></trans>",
         "3:18: <char> takes code=\"XXXX\", one to four hex digits"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"7\">b</char></trans>",
         "3:33: expected </char> right after <char code=\"...\">"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"7\"></trans>",
         "3:33: expected </char> right after <char code=\"...\">"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"41\"> </char></trans>",
         "3:34: expected </char> right after <char code=\"...\">"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"41\"></char ></trans>",
         "3:34: expected </char> right after <char code=\"...\">"},
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"41\"></char\n></trans>",
         "3:34: expected </char> right after <char code=\"...\">"},
        // An attribute twice in a tag, wherever the tag stands: no XML tool
        // reads it, and which of the two counts would be a guess.
        {d + u"<Menu>\n<trans name=\"k\">a<char code=\"0001\" code=\"0002\"/></trans>",
         "3:36: attribute \"code\" stands twice in one tag: XML allows each attribute once"},
        {d + u"<Menu>\n<trans name=\"a\uFFFD\" name-hex=\"6107\" name-hex=\"6108\">x</trans>",
         "3:34: attribute \"name-hex\" stands twice in one tag: XML allows each attribute once"},
        {d + u"<Menu>\n<trans name=\"a\" name=\"b\">x</trans>",
         "3:17: attribute \"name\" stands twice in one tag: XML allows each attribute once"},
        {d + u"<Menu>\n<group name=\"g\" id=\"1\" id=\"1\">",
         "3:24: attribute \"id\" stands twice in one tag: XML allows each attribute once"},
        {d + u"<Menu a=\"1\" b=\"2\" a=\"1\">\n</Menu>",
         "2:19: attribute \"a\" stands twice in one tag: XML allows each attribute once"},
        {d + many,
         "2:287: attribute \"aDA\" stands twice in one tag: XML allows each attribute once"},
        {d + u"<Menu>\n<trans name=\"k\">a <font size=\"1\" size=\"2\"/> b</trans>",
         "3:34: attribute \"size\" stands twice in one tag: XML allows each attribute once"},
        {d + u"<Menu>\n<trans name=\"a\uFFFDb\" name-hex=\"61076\">x</trans>",
         "3:29: name-hex holds no name: it takes two hex digits a byte"},
        {d + u"<Menu>\n<group name=\"a\" name-hex=\"6x\">",
         "3:27: name-hex holds no name: it takes two hex digits a byte"},
        {d + u"<Menu>\n<trans name=\"ab\" name-hex=\"610762\">x</trans>",
         "3:14: name and name-hex differ: edit both, or remove name-hex"},
        {d + u"<Menu>\n<trans name=\"c\uFFFDb\" name-hex=\"610762\">x</trans>",
         "3:14: name and name-hex differ: edit both, or remove name-hex"},
        {d + u"<Menu>\n<trans name=\"a\uFFFDb\">x</trans>",
         "3:15: name holds U+FFFD, which a locale file cannot store"},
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
        // Attributes and tags.
        {d + u"<Menu>\n<trans name=a>", "3:13: expected a quoted value after '=', found 'a'"},
        {d + u"<Menu>\n<trans name \"a\">", "3:13: expected '=' after attribute name, found '\"'"},
        {d + u"<Menu>\n<trans name=\"a\"id=\"b\">",
         "3:16: expected '>' after attribute value, found 'i'"},
        {d + u"<Menu>\n<group name=\"a\"?>\n</group>",
         "3:16: expected '>' after attribute value, found '?'"},
        {d + u"<Menu>\n<trans name=\"a>b</trans>", "3:25: document ends inside a tag"},
        {d + u"<Menu>\n</group x>", "3:9: expected '>' to end the end tag, found 'x'"},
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
        {d + u"<Menu></Menu><!-- c -->x", "2:24: content after </Menu>"},
        {d + u"<Menu/><Menu/>", "2:8: content after <Menu/>"},
        {d + u"<Menu></Menu><!-- c", "2:20: document ends inside the comment opened at line 2, "
                                     "column 14"},
    };
    for (const ErrorCase& c : cases) {
        Outcome got = build(c.document);
        EXPECT_FALSE(got.ok) << test::utf16le(c.document);
        EXPECT_EQ(got.error, c.expect) << test::utf16le(c.document);
    }
}

// What t warns of, kept as written: "kind count line:column what" lines.
TEST(XmlReaderTest, WhatIsKeptAsWrittenIsReported) {
    const struct {
        std::u16string body; // inside the root
        std::vector<std::string> expect;
    } cases[] = {
        {u"<trans name=\"k\">&amp;&lt;&#9;& &&amp;&; a&1</trans>", {}},
        {u"<trans name=\"k\">x&nbsp;y\n&copy;&#0;&#xD800;</trans>", {"0 4 2:24 &nbsp;"}},
        {u"<trans name=\"k\">&amp b</trans><trans name=\"AT&T\">&#12 &#x</trans>",
         {"1 4 2:23 &amp"}},
        {u"<trans name=\"k\">a<!-- b --></trans>\n<trans name=\"l\"><!----></trans>",
         {"2 2 2:24 k"}},
        {u"<group name=\"&unknown;\"><trans name=\"k\">&lt</trans></group>",
         {"0 1 2:20 &unknown;", "1 1 2:47 &lt"}},
    };
    for (const auto& c : cases) {
        std::u16string units = decl + u"<Menu>" + c.body + u"</Menu>";
        WideSpan text{units.data(), units.data() + units.size()};
        XmlError error{};
        XmlReadReport report{};
        test::ResourceGuard r(xml_build_resource(&text, &error, &report));
        ASSERT_TRUE(r.get()) << error.reason;
        std::vector<std::string> got;
        for (int k = 0; k < XML_WARN_KINDS; ++k) {
            const XmlWarning& w = report.warnings[k];
            if (w.count > 0)
                got.push_back(std::to_string(k) + " " + std::to_string(w.count) + " " +
                              std::to_string(w.line) + ":" + std::to_string(w.column) + " " +
                              w.what);
        }
        EXPECT_EQ(got, c.expect) << test::utf16le(c.body);
    }
}

std::string utf16be(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
}

// The first bytes decide the encoding; every form gives the same resource.
TEST(XmlReaderTest, LoaderReadsEveryEncoding) {
    const std::u16string body = u"<Men\u00FC>\r\n<trans name=\"\u00E9\">\u4E2D \U0001F600 "
                                u"\u00FF</trans>\r\n</Men\u00FC>\r\n";
    const ResourceModel expect{"Men\xFC", {{"\xE9", u"\u4E2D \U0001F600 \u00FF"}}, {}};
    // The same text in UTF-8, written out by hand.
    const std::string utf8 = "<Men\xC3\xBC>\r\n<trans name=\"\xC3\xA9\">\xE4\xB8\xAD "
                             "\xF0\x9F\x98\x80 \xC3\xBF</trans>\r\n</Men\xC3\xBC>\r\n";
    const std::string latin1 = "<Men\xFC>\r\n<trans name=\"\xE9\">x\xFF</trans>\r\n</Men\xFC>";
    const struct {
        const char* what;
        std::string bytes;
        ResourceModel expect;
    } cases[] = {
        {"UTF-16LE with mark", bom_and(decl + body), expect},
        {"UTF-16LE without mark", test::utf16le(decl + body), expect},
        {"UTF-16LE without mark, blanks first", test::utf16le(u"\r\n " + body), expect},
        {"UTF-16BE with mark", "\xFE\xFF" + utf16be(decl + body), expect},
        {"UTF-16BE without mark", utf16be(body), expect},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8, expect},
        {"UTF-8 without mark", utf8, expect},
        {"UTF-8 declared as UTF-16, as an editor that re-encodes leaves it",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + utf8, expect},
        {"a mark wins over a declared encoding",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?>" + utf8, expect},
        {"ISO-8859-1 declared: one unit per byte",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + latin1,
         {"Men\xFC", {{"\xE9", u"x\u00FF"}}, {}}},
        {"latin1 and us-ascii in any case",
         "<?xml version=\"1.0\" encoding = 'Latin1' ?>" + latin1,
         {"Men\xFC", {{"\xE9", u"x\u00FF"}}, {}}},
        {"US-ASCII declared",
         "<?xml version='1.0' encoding='us-ascii'?><M><trans>\x80</trans></M>",
         {"M", {{"", u"\u0080"}}, {}}},
        {"an odd last byte after a whole document is no part of it", bom_and(decl + body) + "\x01",
         expect},
        {"ISO-8859-1 declared past the first 4096 bytes",
         "<?xml version=\"1.0\"" + std::string(4070, ' ') + "encoding=\"ISO-8859-1\"?>" + latin1,
         {"Men\xFC", {{"\xE9", u"x\u00FF"}}, {}}},
        {"UTF-8 declared past the first 4096 bytes, after a byte above 0x7F in the declaration",
         "<?xml version=\"1.0\" x=\"\xC3\xA9\"" + std::string(70000, '\n') + "encoding='UTF-8'?>" +
             utf8,
         expect},
        {"a declaration with no encoding, longer than a chunk, then UTF-8",
         "<?xml version=\"1.0\" x=\"" + std::string(65530, 'v') + "\xE4\xB8\xAD\"?>" + utf8,
         expect},
    };
    for (const auto& c : cases) {
        Outcome got = load(c.bytes);
        ASSERT_TRUE(got.ok) << c.what << ": " << got.error;
        EXPECT_EQ(got.resource, c.expect) << c.what;
    }
}

// Every name of ISO-8859-1 and US-ASCII reads one unit per byte, in any case.
TEST(XmlReaderTest, LoaderKnowsTheNamesOfLatin1) {
    const char* names[] = {"ISO-8859-1",
                           "ISO_8859-1:1987",
                           "iso-ir-100",
                           "ISO_8859-1",
                           "latin1",
                           "l1",
                           "IBM819",
                           "CP819",
                           "csISOLatin1",
                           "ISO8859-1",

                           "ISO-LATIN-1",
                           "Latin-1",

                           "US-ASCII",
                           "iso-ir-6",
                           "ANSI_X3.4-1968",
                           "ANSI_X3.4-1986",
                           "ISO_646.irv:1991",
                           "ISO646-US",
                           "us",
                           "IBM367",
                           "cp367",
                           "csASCII",
                           "ASCII",
                           "L1",
                           "ibm819"};
    for (const char* name : names) {
        Outcome got = load(std::string("<?xml version='1.0' encoding='") + name +
                           "'?><M><trans>\xE9\x80</trans></M>");
        ASSERT_TRUE(got.ok) << name << ": " << got.error;
        EXPECT_EQ(got.resource.entries.at(0).text, u"\u00E9\u0080") << name;
    }
    // Near misses are other encodings.
    for (const char* name :
         {"latin2", "l2", "ISO-8859-15", "us-ascii2", "CP1252", "ISO88591", "8859_1"}) {
        Outcome got = load(std::string("<?xml version='1.0' encoding='") + name + "'?><M/>");
        EXPECT_EQ(got.error, std::string("1:31: encoding \"") + name +
                                 "\" is not read here; save the document as UTF-8 or UTF-16");
    }
}

TEST(XmlReaderTest, LoaderRefusals) {
    const struct {
        std::string bytes;
        std::string expect;
    } cases[] = {
        {"", "1:1: file is empty"},
        {std::string("\xFF\xFE", 2), "1:1: document is empty"},
        {std::string("\xFF\xFE<", 3), "1:1: document ends with half a UTF-16 unit"},
        {std::string("\xFF\xFE \0\n\0<", 7), "2:1: document ends with half a UTF-16 unit"},
        {bom_and(decl + u"<Menu>\r\n<x") + "\x01", "3:3: document ends with half a UTF-16 unit"},
        {"\xEF\xBB\xBF", "1:1: document is empty"},
        {" \r\n ", "2:2: document ends before the root element"},
        // Not a document at all: told from the first bytes.
        {"vyn/b0-l\x25\0\0\0", "1:1: expected '<' to begin the document, found 'v'"},
        {"\r\n  {\"json\": 1}", "2:3: expected '<' to begin the document, found '{'"},
        {"\xFF\xD8\xFF\xE0", "1:1: expected '<' to begin the document, found byte 0xFF"},
        {"\x89PNG", "1:1: expected '<' to begin the document, found byte 0x89"},
        {test::utf16le(u"x<M/>"), "1:1: expected '<' to begin the document, found 'x'"},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8),
         "1:1: file is UTF-32, which is not read here; save the document as UTF-8 or UTF-16"},
        // UTF-32 without a mark, little and big end first, after blanks too.
        {std::string("<\0\0\0M\0\0\0/\0\0\0>\0\0\0", 16),
         "1:1: file is UTF-32, which is not read here; save the document as UTF-8 or UTF-16"},
        {std::string("\0\0\0<\0\0\0M\0\0\0/\0\0\0>", 16),
         "1:1: file is UTF-32, which is not read here; save the document as UTF-8 or UTF-16"},
        {std::string("\n\0\0\0 \0\0\0<\0\0\0M\0\0\0", 16),
         "1:1: file is UTF-32, which is not read here; save the document as UTF-8 or UTF-16"},
        {std::string("\0\0\0\n\0\0\0<\0\0\0M", 12),
         "1:1: file is UTF-32, which is not read here; save the document as UTF-8 or UTF-16"},
        {std::string("<\0\0\0", 4),
         "1:1: file is UTF-32, which is not read here; save the document as UTF-8 or UTF-16"},
        // Encodings that are not read, and malformed UTF-8 where it stands.
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<M/>",
         "1:31: encoding \"Shift_JIS\" is not read here; save the document as UTF-8 or UTF-16"},
        {"\n<?xml version='1.0'\n encoding='windows-1252'?><M/>",
         "3:12: encoding \"windows-1252\" is not read here; save the document as UTF-8 or UTF-16"},
        // Declared past the first 4096 bytes, or past a chunk: found all the same.
        {"<?xml version=\"1.0\"" + std::string(4070, ' ') + "encoding=\"windows-1252\"?><M/>",
         "1:4100: encoding \"windows-1252\" is not read here; save the document as UTF-8 or "
         "UTF-16"},
        {"<?xml version=\"1.0\"" + std::string(70000, '\n') + "  encoding='Shift_JIS'?><M/>",
         "70001:13: encoding \"Shift_JIS\" is not read here; save the document as UTF-8 or "
         "UTF-16"},
        {"<?xml version='1.0' encoding='" + std::string(5000, 'x') + "'?><M/>",
         "1:31: encoding \"" + std::string(40, 'x') +
             "...\" is not read here; save the document as UTF-8 or UTF-16"},
        // A declaration whose bytes above 0x7F are read again as UTF-8 once it ends.
        {"<?xml version=\"1.0\" x=\"" + std::string(5000, 'v') + "\xC3\"?><M/>",
         "1:5024: malformed UTF-8: byte 0xC3 at file offset 5023"},
        {"<M>\n<trans name=\"k\">caf\xE9</trans></M>",
         "2:20: malformed UTF-8: byte 0xE9 at file offset 23"},
        {"<M>\xC3\xA9\xC3", "1:5: malformed UTF-8: byte 0xC3 at file offset 5"},
        {"<M>\xED\xA0\x80</M>", "1:4: malformed UTF-8: byte 0xED at file offset 3"},
        {"<M>\xF4\x90\x80\x80</M>", "1:4: malformed UTF-8: byte 0xF4 at file offset 3"},
        {"<M>\xC0\xAF</M>", "1:4: malformed UTF-8: byte 0xC0 at file offset 3"},
        {"<M>\xE0\x80\xAF</M>", "1:4: malformed UTF-8: byte 0xE0 at file offset 3"},
        {"<M>\x80</M>", "1:4: malformed UTF-8: byte 0x80 at file offset 3"},
        // Line and column count in the transcoded text, from after the mark.
        {bom_and(decl + u"<Menu>\r\n<x"), "3:3: document ends inside a tag"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<\xE2\x82\xAC>\n<x",
         "2:2: name holds U+20AC, which a locale file cannot store"},
    };
    for (const auto& c : cases) {
        Outcome got = load(c.bytes);
        EXPECT_FALSE(got.ok) << test::utf16le(std::u16string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(got.error, c.expect);
    }
}

// A large file that is no document is refused from its first bytes, without
// reading the rest (or allocating for it).
TEST(XmlReaderTest, LoaderLooksAtTheFirstBytesFirst) {
    test::TempDir dir;
    std::string path = dir.file("big.bin");
    test::write_file(path, "vyn/b0-l");
    std::filesystem::resize_file(path, (uint64_t{1} << 31) - 1); // sparse: no disk used
    ByteFile* file = nullptr;
    bfile_create(&file);
    ASSERT_EQ(bfile_open_read(file, path.c_str()), BFILE_OK);
    XmlError error{};
    test::ResourceGuard r(xml_load_resource(file, &error));
    EXPECT_EQ(r.get(), nullptr);
    EXPECT_STREQ(error.reason, "expected '<' to begin the document, found 'v'");
    EXPECT_LE(file->position, 4096);
    bfile_destroy(&file);
}

// The same through the real binary, which must answer at once and with
// little memory: one line naming where the document goes wrong.
TEST(XmlReaderTest, TheBinaryRefusesFromTheFirstBytes) {
    test::TempDir dir;
    std::string big = dir.file("big.xml");
    test::write_file(big, "vyn/b0-l");
    std::filesystem::resize_file(big, (uint64_t{1} << 31) - 1);
    std::string half = dir.file("half.xml");
    test::write_file(half, "\xFF\xFE<");
    const std::string banner = "Kestrane *.bin converter\n"
                               "Written by the kestrane_loc developers; free to use and share.\n"
                               "\n";
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {big, big + ":1:1: expected '<' to begin the document, found 'v'\n"},
        {half, half + ":1:1: document ends with half a UTF-16 unit\n"},
    };
    for (const auto& c : cases) {
        test::RunResult r = test::run_process({KESTRANE_BINARY, "t", c.path, dir.file("out.bin")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, banner + c.line);
        EXPECT_FALSE(test::file_exists(dir.file("out.bin")));
    }
    // The bound is the converter's; under memcheck (tests/memcheck.sh) the
    // process holds valgrind as well.
    if (std::getenv("KESTRANE_MEMCHECK")) return;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 64 * 1024) << "KiB at the peak of a run";
}

// A sequence cut by the loader's chunks is joined again, at every place.
TEST(XmlReaderTest, LoaderJoinsUtf8AcrossItsReads) {
    for (size_t pad : {4090u, 4093u, 65530u, 65536u + 4093u, 65536u + 4094u}) {
        std::string bytes = "<M><trans name=\"k\">" + std::string(pad, 'x') +
                            "\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9</trans></M>";
        Outcome got = load(bytes);
        ASSERT_TRUE(got.ok) << pad << ": " << got.error;
        EXPECT_EQ(got.resource.entries.at(0).text,
                  std::u16string(pad, u'x') + u"\U0001F600\u4E2D\u00E9");
    }
}

// The declaration may end anywhere in the loader's reads, and the bytes from
// its first one above 0x7F on are decoded again once it has ended; sequences
// after it, cut at every phase by those reads, come back whole.
TEST(XmlReaderTest, LoaderFindsTheDeclarationAcrossItsReads) {
    std::string text8;
    std::u16string text16;
    for (int i = 0; i < 30000; ++i) {
        text8 += "\xE2\x82\xAC\xF0\x9D\x84\x9E\xC3\xBC"; // U+20AC U+1D11E U+00FC
        text16 += u"\u20AC\U0001D11E\u00FC";
    }
    // The "?>" across the end of the head and of the first chunk after it.
    for (size_t pad : {4068u, 4069u, 4070u, 69604u, 69605u, 69606u}) {
        for (const char* encoding : {"", " encoding='UTF-8'", " encoding='latin1'"}) {
            std::string bytes = "<?xml version=\"1.0\" x=\"\xC3\xA9" + std::string(pad, ' ') +
                                "\"" + encoding + "?><M><trans>" + text8 + "</trans></M>";
            Outcome got = load(bytes);
            ASSERT_TRUE(got.ok) << pad << encoding << ": " << got.error;
            std::u16string expect = text16;
            if (*encoding && encoding[11] == 'l') expect.assign(text8.begin(), text8.end());
            for (char16_t& u : expect)
                if (*encoding && encoding[11] == 'l') u = static_cast<unsigned char>(u);
            EXPECT_TRUE(got.resource.entries.at(0).text == expect) << pad << encoding;
        }
    }
}

// A document declared Latin-1 or US-ASCII whose bytes hold UTF-8 is read as
// declared; the report counts the sequences and says where the first stands
// (in the text as read, one unit per byte) and what it is.
TEST(XmlReaderTest, LoaderReportsUtf8InALatin1Document) {
    const struct {
        const char* what;
        std::string bytes;
        int64_t count;
        int32_t line, column;
        const char* first;
        const char* declared;
    } cases[] = {
        {"two-byte sequences",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<M>\n<trans name=\"k\">Hauptmen\xC3\xBC"
         " \xC3\xA9 caf\xE9</trans></M>",
         2, 3, 25, "C3 BC", "ISO-8859-1"},
        {"three and four bytes; overlong forms, surrogates, values past U+10FFFF and cut "
         "sequences are not counted",
         "<?xml version='1.0' encoding='Latin1'?><M><trans>\xC0\xAF \xED\xA0\x80 \xF4\x90\x80"
         "\x80 \xC3 \xE4\xB8\xAD\n\xF0\x9F\x98\x80 \xC3\xA9\xE9</trans></M>",
         3, 1, 64, "E4 B8 AD", "Latin1"},
        {"in a name", "<?xml version='1.0' encoding='us-ascii'?><M><trans name=\"\xC3\xA9\"/></M>",
         1, 1, 58, "C3 A9", "us-ascii"},
        {"declared past the first 4096 bytes",
         "<?xml version=\"1.0\"" + std::string(4070, ' ') +
             "encoding=\"l1\"?>\n\n<M><trans>\xF0\x9F\x98"
             "\x80</trans></M>",
         1, 3, 11, "F0 9F 98 80", "l1"},
        {"bytes above 0x7F that are no UTF-8",
         "<?xml version='1.0' encoding='ISO-8859-1'?><M><trans>\xE9\xFC\xC3</trans></M>", 0, 0, 0,
         "", "ISO-8859-1"},
        {"UTF-8 declared", "<?xml version='1.0' encoding='UTF-8'?><M><trans>\xC3\xBC</trans></M>",
         0, 0, 0, "", ""},
        {"no declaration", "<M><trans>\xC3\xBC</trans></M>", 0, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        XmlReadReport report{};
        report.warnings[XML_WARN_LATIN1_UTF8].count = 99; // cleared by the loader
        Outcome got = load(c.bytes, &report);
        ASSERT_TRUE(got.ok) << c.what << ": " << got.error;
        const XmlWarning& w = report.warnings[XML_WARN_LATIN1_UTF8];
        EXPECT_EQ(w.count, c.count) << c.what;
        EXPECT_EQ(w.line, c.line) << c.what;
        EXPECT_EQ(w.column, c.column) << c.what;
        EXPECT_STREQ(w.what, c.first) << c.what;
        EXPECT_STREQ(report.declared, c.declared) << c.what;
    }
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
        if (!test::root_name_reads_back(model.name)) continue;
        ++tried;
        Outcome got = write_and_load(dir, model);
        ASSERT_TRUE(got.ok) << got.error << ::testing::PrintToString(model);
        ASSERT_EQ(got.resource, model);
    }
    EXPECT_GT(tried, 300);
}

// Every name the rule lets stand comes back, every other does not.
TEST(XmlReaderTest, RootNamesStandAsTheRuleSays) {
    test::TempDir dir;
    const ResourceModel base{"", {{"a", u"1"}}, {{"g", {{"b", u"2"}}}}};
    const std::string names[] = {"M",      "Main-menu", "a:b",    "\xE9t\xE9", "<a",    ">",
                                 "&x;",    " a",        "\ta",    "a/b",       "\"q'",  "",
                                 "/Menu",  "?Menu",     "!Menu",  "Me nu",     "Me>nu", "Menu>",
                                 "Me\tnu", "Me\rnu",    "Me\nnu", "Menu/"};
    int stand = 0;
    for (const std::string& name : names) {
        ResourceModel model = base;
        model.name = name;
        Outcome got = write_and_load(dir, model);
        bool same = got.ok && got.resource == model;
        EXPECT_EQ(same, test::root_name_reads_back(name)) << ::testing::PrintToString(name);
        stand += same;
    }
    EXPECT_EQ(stand, 11);
}

} // namespace
