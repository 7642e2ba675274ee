// An independent check of the writer: libxml2 parses documents written for
// many generated resources and must report exactly the model's names and
// texts. Only what XML can carry is generated: no zero units, no controls
// other than tab, CR and LF, no lone surrogates, U+FFFE or U+FFFF.
#include "xml/xml_writer.h"

#include "support/support.h"
#include "support/unicode.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <random>
#include <string>
#include <string_view>

using test::ResourceModel;

namespace {

int pick(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// The root element is named by the resource name, which cannot be escaped:
// generate an XML Name, a letter followed by letters and digits.
std::string element_name(std::mt19937& rng) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static const char more[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(1, letters[pick(rng, 0, sizeof letters - 2)]);
    for (int n = pick(rng, 0, 10); n > 0; --n)
        s.push_back(more[pick(rng, 0, sizeof more - 2)]);
    return s;
}

// Group and entry names: bytes 0x01..0xFF that XML allows, the ones that
// take a reference often.
std::string attribute_name(std::mt19937& rng) {
    static const std::string_view special = "&<>\"'\t\n\r =]";
    std::string s;
    for (int n = pick(rng, 0, 5) == 0 ? 0 : pick(rng, 1, 12); n > 0; --n) {
        int kind = pick(rng, 0, 9);
        if (kind <= 3)
            s.push_back(static_cast<char>(pick(rng, 'a', 'z')));
        else if (kind <= 6)
            s.push_back(special[static_cast<size_t>(pick(rng, 0, int(special.size()) - 1))]);
        else
            s.push_back(static_cast<char>(pick(rng, 0x20, 0xFF)));
    }
    return s;
}

// Texts: valid UTF-16, with the pieces that need care in XML mixed in.
std::u16string valid_text(std::mt19937& rng) {
    static const std::u16string pieces[] = {u"&",  u"<",  u">",     u"]]>",   u"]]]>",  u"]",
                                            u"]]", u"\"", u"'",     u"\t",    u"\r\n",  u"\r",
                                            u"\n", u" ",  u"&amp;", u"&#13;", u"\uFEFF"};
    int n = pick(rng, 0, 6) == 0 ? 0 : pick(rng, 1, 40);
    if (pick(rng, 0, 50) == 0) n = pick(rng, 1000, 3000);
    std::u16string s;
    while (static_cast<int>(s.size()) < n) {
        int kind = pick(rng, 0, 9);
        if (kind <= 2) {
            s.push_back(static_cast<char16_t>(pick(rng, 'a', 'z')));
        } else if (kind == 3) {
            s.push_back(static_cast<char16_t>(pick(rng, 0x400, 0x44F))); // Cyrillic
        } else if (kind == 4) {
            int u = pick(rng, 0x20, 0xD7FF + (0xFFFD - 0xE000 + 1)); // any BMP Char
            if (u > 0xD7FF) u += 0xE000 - 0xD800;
            s.push_back(static_cast<char16_t>(u));
        } else if (kind == 5) {
            int cp = pick(rng, 0x10000, 0x10FFFF) - 0x10000; // a surrogate pair
            s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            s += pieces[pick(rng, 0, static_cast<int>(std::size(pieces)) - 1)];
        }
    }
    return s;
}

std::u32string from_utf8(const xmlChar* s) {
    return test::code_points_of_utf8(s);
}

// A name as libxml2 reports it, back to bytes: each byte was written as the
// code point of the same value, so anything above U+00FF is a fault.
std::string to_bytes(const std::u32string& code_points) {
    std::string out;
    for (char32_t cp : code_points) {
        EXPECT_LE(cp, 0xFFu) << "name holds a code point no byte widens to";
        out.push_back(static_cast<char>(cp & 0xFF));
    }
    return out;
}

std::u32string owned_utf8(xmlChar* s) {
    std::u32string out = s ? from_utf8(s) : std::u32string();
    xmlFree(s);
    return out;
}

int attribute_count(const xmlNode* node) {
    int n = 0;
    for (const xmlAttr* a = node->properties; a; a = a->next)
        ++n;
    return n;
}

std::string name_attribute(xmlNode* node) {
    EXPECT_EQ(attribute_count(node), 1);
    EXPECT_TRUE(xmlHasProp(node, BAD_CAST "name"));
    return to_bytes(owned_utf8(xmlGetProp(node, BAD_CAST "name")));
}

// Between elements the writer puts only line ends, which the parser reports
// as "\n".
void expect_line_end(xmlNode* node) {
    EXPECT_EQ(node->type, XML_TEXT_NODE);
    EXPECT_EQ(owned_utf8(xmlNodeGetContent(node)), U"\n");
}

bool is_element(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

std::vector<test::EntryModel> read_entries(xmlNode* group) {
    std::vector<test::EntryModel> entries;
    for (xmlNode* n = group->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) {
            expect_line_end(n);
            continue;
        }
        EXPECT_TRUE(is_element(n, "trans")) << n->name;
        for (xmlNode* t = n->children; t; t = t->next)
            EXPECT_EQ(t->type, XML_TEXT_NODE);
        entries.push_back({name_attribute(n), test::utf16_of(owned_utf8(xmlNodeGetContent(n)))});
    }
    return entries;
}

// The resource as libxml2 sees the document.
ResourceModel read_resource(xmlNode* root, bool* has_unnamed_group) {
    ResourceModel got;
    got.name = to_bytes(from_utf8(root->name));
    EXPECT_EQ(attribute_count(root), 0);
    *has_unnamed_group = false;
    bool first = true;
    for (xmlNode* n = root->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) {
            expect_line_end(n);
            continue;
        }
        EXPECT_TRUE(is_element(n, "group")) << n->name;
        if (attribute_count(n) == 0) {
            EXPECT_TRUE(first) << "the unnamed group comes before all others";
            *has_unnamed_group = true;
            got.entries = read_entries(n);
        } else {
            got.groups.push_back({name_attribute(n), read_entries(n)});
        }
        first = false;
    }
    return got;
}

TEST(XmlWriterLibxml2, WrittenDocumentsParseBackToTheModel) {
    std::mt19937 rng(2026);
    const std::string head = test::utf16le(u"\uFEFF<?xml version=\"1.0\"?>\r\n");
    for (int round = 0; round < 300; ++round) {
        // The support generator gives the shape; names and texts are redrawn.
        ResourceModel model = test::random_resource(rng);
        model.name = element_name(rng);
        auto redraw = [&](std::vector<test::EntryModel>& entries) {
            for (auto& e : entries)
                e = {attribute_name(rng), valid_text(rng)};
        };
        redraw(model.entries);
        for (auto& g : model.groups) {
            g.name = attribute_name(rng);
            redraw(g.entries);
        }

        test::ResourceGuard resource(test::build(model));
        test::MemoryWriter out;
        xml_write_resource(out.file, resource.get());
        std::string doc = head + out.bytes();

        xmlDocPtr xml =
            xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "written.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        const xmlError* error = xmlGetLastError();
        ASSERT_NE(xml, nullptr) << (error && error->message ? error->message : "no message")
                                << testing::PrintToString(model);

        bool has_unnamed_group = false;
        ResourceModel got = read_resource(xmlDocGetRootElement(xml), &has_unnamed_group);
        xmlFreeDoc(xml);

        // Texts come back with their CR, which the writer sends as a
        // reference: a raw CR LF would reach the parser's reader as LF.
        EXPECT_EQ(has_unnamed_group, !model.entries.empty());
        ASSERT_EQ(got, model) << "round " << round;
    }
}

} // namespace
