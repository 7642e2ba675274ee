// The pull reader: tables of well-formed documents with their exact events
// and of malformed ones with their line, column and reason; encodings,
// namespaces in scope, positions, and what a caller refuses itself.
#include "xml/xml_pull.h"

#include "support/memory_file.h"
#include "support/xml_events.h"
#include "util/threads.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Outcome {
    std::string events;
    std::string error; // "line:column: reason", or "" for a document read whole
};

Outcome read(const std::string& bytes) {
    Outcome out;
    XmlError error{};
    XmlPull* reader = xml_pull_open_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    if (!reader) {
        out.error =
            std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.reason;
        return out;
    }
    out.events = test::pull_events(reader, &out.error);
    xml_pull_destroy(&reader);
    return out;
}

// UTF-16 of the ASCII and UTF-8 bytes, after a byte-order mark.
std::string utf16(const std::string& utf8, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    auto put = [&](uint32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t v = 0;
        int32_t n = utf8_get(b + i, b + utf8.size(), &v);
        if (n <= 0) std::abort();
        i += static_cast<size_t>(n);
        if (v >= 0x10000) {
            put(0xD800 + ((v - 0x10000) >> 10));
            put(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            put(v);
        }
    }
    return out;
}

struct WellFormed {
    const char* what;
    std::string input;
    std::string events;
};

TEST(XmlPull, WellFormedDocumentsGiveTheirExactEvents) {
    const std::string xml_ns = "{http://www.w3.org/XML/1998/namespace}";
    const WellFormed cases[] = {
        {"empty element", "<a/>", "<a></a>"},
        {"declaration, either quote, attribute order",
         "<?xml version='1.0' encoding=\"UTF-8\" standalone='yes' ?>\n<a z='1' b=\"2\">t</a>",
         "<a z=\"1\" b=\"2\">\"t\"</a>"},
        {"the other quote inside a value", "<a b='\"' c=\"'\"/>", "<a b=\"\\x22\" c=\"'\"></a>"},
        {"references", "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;&#13;&#xd;</a>",
         "<a>\"<>&\\x22'AB\xF0\x9F\x98\x80\\x0D\\x0D\"</a>"},
        {"CR LF and a lone CR become LF", "<a>x\r\ny\rz\r</a>", "<a>\"x\\x0Ay\\x0Az\\x0A\"</a>"},
        {"CDATA in place, CR LF in it LF", "<a>x<![CDATA[<&>]]\r\n]]>y</a>",
         "<a>\"x<&>]]\\x0Ay\"</a>"},
        {"comments and instructions left out of one text", "<a>x<!--c-->y<?p d?>z<!---->!</a>",
         "<a>\"xyz!\"</a>"},
        {"nothing but a comment is no text", "<a><!--c--></a>", "<a></a>"},
        {"blanks are text, exact", "<a> <b> x </b>\t\n</a>",
         "<a>\" \"<b>\" x \"</b>\"\\x09\\x0A\"</a>"},
        {"']' and ']]' without '>'", "<a>] ]] >]</a>", "<a>\"] ]] >]\"</a>"},
        {"prefixes and the default namespace",
         "<x:a xmlns:x=\"urn:x\" xmlns='urn:d'><b x:c=\"1\" d=\"2\"/></x:a>",
         "<{urn:x}a><{urn:d}b {urn:x}c=\"1\" d=\"2\"></{urn:d}b></{urn:x}a>"},
        {"the default undeclared in scope", "<a xmlns=\"urn:1\"><b xmlns=\"\"><c/></b><d/></a>",
         "<{urn:1}a><b><c></c></b><{urn:1}d></{urn:1}d></{urn:1}a>"},
        {"a prefix shadowed in scope",
         "<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"/><p:c/></p:a>",
         "<{urn:1}a><{urn:2}b></{urn:2}b><{urn:1}c></{urn:1}c></{urn:1}a>"},
        {"the xml prefix is always declared", "<a xml:space=\"preserve\"/>",
         "<a " + xml_ns + "space=\"preserve\"></a>"},
        {"a URI with a reference", "<p:a xmlns:p=\"urn:&amp;\"/>", "<{urn:&}a></{urn:&}a>"},
        {"values: blanks become spaces, references stay",
         "<a b=\"x&#9;y\tz\r\nw\rv\n&#10;&#13;\"/>", "<a b=\"x\\x09y z w v \\x0A\\x0D\"></a>"},
        {"a DOCTYPE without internal subset is passed over",
         "<?xml version=\"1.0\"?><!DOCTYPE xliff PUBLIC \"-//XLIFF//DTD XLIFF//EN\" "
         "'http://www.oasis-open.org/committees/xliff/documents/xliff.dtd'>\n<xliff/>",
         "<xliff></xliff>"},
        {"a DOCTYPE with a system literal", "<!DOCTYPE a SYSTEM \"a.dtd\" ><a/>", "<a></a>"},
        {"comments, instructions and blanks around the root",
         "<!--c--><?pi x?>\n<a/>\n<!--d--><?q?>\n", "<a></a>"},
        {"names beyond ASCII", "<\xC3\xA9:\xC3\xBC xmlns:\xC3\xA9=\"urn:e\" x\xC2\xB7=\"\"/>",
         "<{urn:e}\xC3\xBC x\xC2\xB7=\"\"></{urn:e}\xC3\xBC>"},
        {"the UTF-8 mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "<a>\"\xC3\xA9\"</a>"},
        {"an empty value", "<a b=\"\"/>", "<a b=\"\"></a>"},
        {"end tag with blanks", "<a></a \n>", "<a></a>"},
    };
    for (const WellFormed& c : cases) {
        Outcome o = read(c.input);
        EXPECT_EQ(o.error, "") << c.what;
        if (!c.events.empty()) {
            EXPECT_EQ(o.events, c.events) << c.what;
        }
    }
}

struct Malformed {
    const char* what;
    std::string input;
    const char* error;
};

TEST(XmlPull, MalformedDocumentsAreRefusedWhereTheFaultIs) {
    const Malformed cases[] = {
        {"empty", "", "1:1: document is empty"},
        {"blanks only", " \n ", "2:2: document ends before the root element"},
        {"unclosed", "<a>x", "1:5: document ends before </a>"},
        {"crossed", "<a><b></a>", "1:7: expected </b>, found </a>"},
        {"end tag without '>'", "<a></a x>", "1:8: expected '>' to end the end tag, found 'x'"},
        {"attribute twice", "<a x=\"1\" x='2'/>", "1:10: attribute x is given twice"},
        {"attribute twice in its namespace", "<a p:x=\"1\" q:x=\"2\" xmlns:p=\"u\" xmlns:q=\"u\"/>",
         "1:12: attribute q:x is given twice in its namespace"},
        {"no blank between attributes", "<a>\n<b x=\"1\"y=\"2\"/></a>",
         "2:9: expected a blank before the attribute, found 'y'"},
        {"no '='", "<a x/>", "1:5: expected '=' after the attribute name, found '/'"},
        {"no quote", "<a x=1/>", "1:6: expected a quoted value after '=', found '1'"},
        {"'<' in a value", "<a x=\"<\"/>", "1:7: '<' in an attribute value; write it &lt;"},
        {"value cut", "<a x=\"1", "1:8: document ends inside an attribute value"},
        {"tag cut", "<a x=\"1\"", "1:9: document ends inside a tag"},
        {"unknown entity", "<a>&nbsp;</a>",
         "1:4: entity &nbsp; is not declared; only &lt; &gt; &amp; &quot; &apos; are"},
        {"a bare '&'", "<a>a & b</a>", "1:6: '&' that begins no reference; write it &amp;"},
        {"&#0;", "<a>&#0;</a>", "1:4: malformed character reference"},
        {"&#X41; (upper-case X)", "<a b=\"&#X41;\"/>", "1:7: malformed character reference"},
        {"a reference to a control", "<a>&#1;</a>",
         "1:4: character reference to U+0001, which XML does not allow"},
        {"a reference to U+FFFE", "<a>&#xFFFE;</a>",
         "1:4: character reference to U+FFFE, which XML does not allow"},
        {"']]>' in a text", "<a>x]]>y</a>", "1:5: ']]>' in a text; write it ]]&gt;"},
        {"internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
         "1:1: a DOCTYPE with an internal subset is not read here"},
        {"DOCTYPE inside", "<a><!DOCTYPE a></a>",
         "1:4: a DOCTYPE stands once, before the root element"},
        {"undeclared prefix", "<p:a/>", "1:2: namespace prefix \"p\" is not declared"},
        {"undeclared attribute prefix", "<a p:b=\"\"/>",
         "1:4: namespace prefix \"p\" is not declared"},
        {"prefix out of scope", "<a><b xmlns:p=\"u\"/><p:c/></a>",
         "1:21: namespace prefix \"p\" is not declared"},
        {"empty prefix URI", "<a xmlns:p=\"\"/>",
         "1:4: a prefix is declared with an empty namespace"},
        {"xml bound elsewhere", "<a xmlns:xml=\"urn:x\"/>",
         "1:4: the prefix xml and its namespace belong to each other alone"},
        {"xmlns declared", "<a xmlns:xmlns=\"urn:x\"/>", "1:4: the prefix xmlns is never declared"},
        {"two colons", "<a:b:c xmlns:a=\"u\"/>", "1:2: a:b:c is no qualified name"},
        {"empty local part", "<a: xmlns:a=\"u\"/>", "1:2: a: is no qualified name"},
        {"second root", "<a/><b/>", "1:5: a second root element"},
        {"text before", "x<a/>", "1:1: text before the root element"},
        {"text after", "<a/>\nx", "2:1: text after the root element"},
        {"end tag outside", "<a/></a>", "1:5: an end tag outside the root element"},
        {"CDATA outside", "<![CDATA[x]]><a/>", "1:1: a CDATA section outside the root element"},
        {"'--' in a comment", "<a><!-- x -- y --></a>", "1:11: '--' inside a comment"},
        {"comment cut", "<a><!-- x",
         "1:10: document ends inside the comment opened at line 1, column 4"},
        {"CDATA cut", "<a><![CDATA[x</a>",
         "1:18: document ends inside the CDATA section opened at line 1, column 4"},
        {"instruction cut", "<a><?p x",
         "1:9: document ends inside the processing instruction opened at line 1, column 4"},
        {"declaration not first", " <?xml version=\"1.0\"?><a/>",
         "1:2: an XML declaration stands only at the very beginning of the document"},
        {"no version", "<?xml encoding=\"UTF-8\"?><a/>",
         "1:7: expected version=\"1.0\" in the XML declaration"},
        {"version 2.0", "<?xml version=\"2.0\"?><a/>",
         "1:16: XML version \"2.0\" is not read here"},
        {"a legacy encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
         "1:31: encoding \"ISO-8859-1\" is not read here; save the document as UTF-8 or UTF-16"},
        {"declaration without '?>'", "<?xml version=\"1.0\">",
         "1:20: expected '?>' to end the XML declaration, found '>'"},
        {"a control", "<a>\n\x01</a>", "2:1: character U+0001 is not allowed in XML"},
        {"U+FFFF", "<a>\xEF\xBF\xBF</a>", "1:4: character U+FFFF is not allowed in XML"},
        {"malformed UTF-8", "<a>\xC3\xA9\xC3</a>",
         "1:5: malformed UTF-8: byte 0xC3 at file offset 5"},
        {"UTF-16 without a mark", std::string("<\0a\0/\0>\0", 8),
         "1:1: file is UTF-16 without a byte-order mark, which is not read here; save the "
         "document as UTF-8 or with a mark"},
        {"lines end at LF, CR LF and CR", "<a>\r\n\r<b></c></a>", "3:4: expected </b>, found </c>"},
        {"columns count characters", "<a>\xC3\xA9\xF0\x9F\x98\x80</b>",
         "1:6: expected </a>, found </b>"},
        {"lone surrogate in UTF-16", utf16("<a>x", false) + std::string("\x00\xD8\x3C\x00", 4),
         "1:5: malformed UTF-16: a lone surrogate U+D800"},
        {"half a UTF-16 unit", utf16("<a/>", true) + "x",
         "1:5: document ends with half a UTF-16 unit"},
        {"instruction named xml inside", "<a><?xml version=\"1.0\"?></a>",
         "1:4: an XML declaration stands only at the very beginning of the document"},
        {"a target xml in other letters", "<?XML x?><a/>",
         "1:3: the instruction target XML is reserved"},
        {"U+00B7 begins no name", "<a \xC2\xB7x=\"\"/>",
         "1:4: expected an attribute, '>' or '/>', found U+00B7"},
        {"a name that begins with a digit", "<1a/>", "1:2: expected a name after '<', found '1'"},
    };
    for (const Malformed& c : cases)
        EXPECT_EQ(read(c.input).error, c.error) << c.what;
}

// A large document's characters are checked in pieces on threads of their
// own: a fault at, before or after each place where two pieces meet, in
// the middle of a character or not, is refused as one thread refuses it.
TEST(XmlPull, ACheckInPiecesFindsTheFaultOneThreadFinds) {
    // 11 bytes of characters of one to four bytes; pieces begin at any of them.
    const std::string filler = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
    std::string clean = "<a>";
    while (clean.size() < (size_t{3} << 20) + 1000) // three pieces
        clean += filler;
    clean += "</a>";
    auto refusal = [](const std::string& doc, int32_t threads) {
        work_threads_set(threads);
        XmlError error{};
        XmlPull* r = xml_pull_open_bytes(doc.data(), static_cast<int32_t>(doc.size()), &error);
        bool opened = r != nullptr;
        xml_pull_destroy(&r);
        work_threads_set(1);
        return opened ? std::string("opened")
                      : std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                            error.reason;
    };
    EXPECT_EQ(refusal(clean, 3), "opened");
    const std::string faults[] = {"\xFF", "\x01", "\xEF\xBF\xBE", "\xE2\x82"};
    int refused = 0;
    for (int k = 1; k < 3; ++k) {
        auto meet = static_cast<int64_t>(clean.size()) * k / 3;
        for (int64_t d = -3; d <= 3; ++d) {
            for (const std::string& fault : faults) {
                std::string doc = clean;
                doc.replace(static_cast<size_t>(meet + d), fault.size(), fault);
                std::string one = refusal(doc, 1);
                refused += one != "opened"; // some replacements make other characters
                EXPECT_EQ(refusal(doc, 3), one) << k << " " << d;
            }
        }
    }
    EXPECT_GT(refused, 40);
}

TEST(XmlPull, Utf16WithEitherMarkReadsAsUtf8) {
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a b=\"\xC3\xA9\">"
                            "x\xF0\x9F\x98\x80\r\n\xE2\x82\xAC</a>";
    for (bool big : {false, true}) {
        Outcome o = read(utf16(doc, big));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.events, "<a b=\"\xC3\xA9\">\"x\xF0\x9F\x98\x80\\x0A\xE2\x82\xAC\"</a>");
    }
    // A surrogate pair cut by the pieces the file is transcoded in, and a
    // text longer than one piece.
    for (size_t pad = 65530; pad < 65540; ++pad) {
        std::string text(pad, 'x');
        Outcome o = read(utf16("<a>" + text + "\xF0\x9F\x98\x80</a>", false));
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.events, "<a>\"" + text + "\xF0\x9F\x98\x80\"</a>");
    }
}

TEST(XmlPull, ReadsAnOpenFileFromItsPosition) {
    std::string doc = "<?xml version=\"1.0\"?>\n<x:a xmlns:x=\"urn:x\">t&amp;</x:a>";
    ByteFile* file = test::memory_reader(doc);
    XmlError error{};
    XmlPull* reader = xml_pull_open(file, &error);
    ASSERT_NE(reader, nullptr) << error.reason;
    std::string problem;
    EXPECT_EQ(test::pull_events(reader, &problem), "<{urn:x}a>\"t&\"</{urn:x}a>");
    EXPECT_EQ(problem, "");
    xml_pull_destroy(&reader);
    xml_pull_destroy(&reader); // harmless on null
    bfile_destroy(&file);
}

// What the XLIFF reader does with it: look for elements and attributes by
// namespace, keep the offsets of events, and refuse at one of them.
TEST(XmlPull, CallersAskByNamespaceAndRefuseAtAnEvent) {
    const std::string doc = "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
                            "xmlns:q=\"urn:q\">\n  <trans-unit id=\"k\" xml:space=\"preserve\">\n"
                            "    <target>a<q:g id='1'/>b</target>\n  </trans-unit>\n</xliff>";
    XmlError error{};
    XmlPull* r = xml_pull_open_bytes(doc.data(), static_cast<int32_t>(doc.size()), &error);
    ASSERT_NE(r, nullptr);
    const char* ns = "urn:oasis:names:tc:xliff:document:1.2";
    XmlPullEvent e{};
    ASSERT_EQ(xml_pull_next(r, &e), XML_PULL_START);
    EXPECT_TRUE(xml_pull_name_is(&e.name, ns, "xliff"));
    EXPECT_FALSE(xml_pull_name_is(&e.name, nullptr, "xliff"));
    EXPECT_EQ(e.attr_count, 0); // declarations are no attributes
    ASSERT_EQ(xml_pull_next(r, &e), XML_PULL_TEXT);
    ASSERT_EQ(xml_pull_next(r, &e), XML_PULL_START);
    EXPECT_EQ(e.depth, 2);
    const XmlPullAttr* id = xml_pull_attr(&e, nullptr, "id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(test::span_text(id->value), "k");
    EXPECT_EQ(xml_pull_attr(&e, ns, "id"), nullptr); // unprefixed: no namespace
    const XmlPullAttr* space = xml_pull_attr(&e, XML_NAMESPACE, "space");
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(test::span_text(space->name.prefix), "xml");
    int32_t line = 0, column = 0;
    xml_pull_locate(r, space->offset, &line, &column);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 22);
    while (xml_pull_next(r, &e) != XML_PULL_START || !xml_pull_name_is(&e.name, "urn:q", "g")) {
    }
    EXPECT_TRUE(e.empty);
    xml_pull_fail(r, e.offset, "an inline element %s is not read here", "<g>");
    EXPECT_EQ(xml_pull_next(r, &e), XML_PULL_ERROR);
    EXPECT_EQ(xml_pull_next(r, &e), XML_PULL_ERROR); // final
    const XmlError* x = xml_pull_error(r);
    EXPECT_EQ(std::to_string(x->line) + ":" + std::to_string(x->column) + ": " + x->reason,
              "3:14: an inline element <g> is not read here");
    // An earlier offset is answered too, after a later one.
    xml_pull_locate(r, 0, &line, &column);
    EXPECT_EQ(line * 1000 + column, 1001);
    xml_pull_destroy(&r);
}

// Lines and columns as one byte at a time counts them, at every offset of
// documents where line ends (LF, CR LF, a lone CR) and characters of one to
// four bytes fall at every place of a sixteen-byte block, asked in order
// and out of it.
TEST(XmlPull, LocatesEveryOffsetAsAByteByByteCount) {
    const std::string pieces[] = {"x",  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\n", "\r\n",     "\r",           "abcdefghijklmnopqrstu"};
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::string doc = "<a>";
        while (doc.size() < 600)
            doc += pieces[random() % (round % 2 ? 8 : 5)]; // some rounds without CR
        doc += "</a>";
        XmlError error{};
        XmlPull* r = xml_pull_open_bytes(doc.data(), static_cast<int32_t>(doc.size()), &error);
        ASSERT_NE(r, nullptr) << error.reason;
        std::vector<std::pair<int32_t, int32_t>> expected;
        int32_t line = 1, column = 1;
        for (size_t i = 0; i <= doc.size(); ++i) {
            expected.emplace_back(line, column);
            if (i == doc.size()) break;
            char c = doc[i];
            if (c == '\n' || (c == '\r' && (i + 1 == doc.size() || doc[i + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        std::vector<int32_t> offsets;
        for (int32_t o = 0; o <= static_cast<int32_t>(doc.size()); o += 1 + round % 3)
            offsets.push_back(o);
        if (round % 4 == 3) std::shuffle(offsets.begin(), offsets.end(), random);
        for (int32_t o : offsets) {
            xml_pull_locate(r, o, &line, &column);
            ASSERT_EQ(std::make_pair(line, column), expected[static_cast<size_t>(o)])
                << "round " << round << ", offset " << o;
        }
        xml_pull_destroy(&r);
    }
}

// Many attributes and many prefixes in scope cost no more than their bytes
// (duplicates found by sorting, prefixes by hashing).
TEST(XmlPull, ManyAttributesAndPrefixesStayFast) {
    std::string doc = "<a";
    for (int i = 0; i < 20000; ++i)
        doc += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\" p" +
               std::to_string(i) + ":x=\"" + std::to_string(i) + "\"";
    doc += ">";
    for (int i = 0; i < 20000; ++i)
        doc += "<p" + std::to_string(i) + ":b/>";
    doc += "</a>";
    Outcome o = read(doc);
    EXPECT_EQ(o.error, "");
    std::string twice = doc.substr(0, doc.find('>')) + " p7:x=\"\"/>";
    EXPECT_NE(read(twice).error.find("attribute p7:x is given twice"), std::string::npos);
}

} // namespace
