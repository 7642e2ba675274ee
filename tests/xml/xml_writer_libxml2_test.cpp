// An independent check of the writer: libxml2 parses documents written for
// many generated resources, and for the real samples, and must report
// exactly their names and texts: a unit XML cannot hold as the <char>
// element that stands for it in a text, a name holding a byte XML cannot
// hold through its name-hex attribute.
#include "xml/xml_writer.h"

#include "support/process.h"
#include "support/root_name.h"
#include "support/support.h"
#include "support/unicode.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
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

// The value of hex digits, two a byte, upper case only; "" with a failure
// for anything else.
std::string bytes_of_hex(const std::u32string& hex) {
    auto digit = [](char32_t c) {
        return c >= '0' && c <= '9' ? int(c - '0') : c >= 'A' && c <= 'F' ? int(c - 'A' + 10) : -1;
    };
    std::string out;
    EXPECT_EQ(hex.size() % 2, 0u) << "odd number of hex digits";
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        EXPECT_TRUE(high >= 0 && low >= 0) << "not an upper-case hex digit";
        if (high < 0 || low < 0) return "";
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

// A group's or entry's name: the name attribute, or, where a byte of it
// could not stand in XML, the bytes name-hex carries after it, the name
// attribute showing them with U+FFFD for each byte XML cannot hold.
std::string name_attribute(xmlNode* node) {
    EXPECT_TRUE(node->properties && xmlStrEqual(node->properties->name, BAD_CAST "name"));
    std::u32string shown = owned_utf8(xmlGetProp(node, BAD_CAST "name"));
    if (!xmlHasProp(node, BAD_CAST "name-hex")) {
        EXPECT_EQ(attribute_count(node), 1);
        return to_bytes(shown);
    }
    EXPECT_EQ(attribute_count(node), 2);
    std::string bytes = bytes_of_hex(owned_utf8(xmlGetProp(node, BAD_CAST "name-hex")));
    std::u32string expected;
    for (char c : bytes)
        expected += test::xml_allows_byte(c) ? char32_t(static_cast<unsigned char>(c)) : U'\uFFFD';
    EXPECT_EQ(shown, expected) << "the name attribute does not show the bytes of name-hex";
    EXPECT_FALSE(std::all_of(bytes.begin(), bytes.end(), test::xml_allows_byte))
        << "name-hex on a name that XML holds";
    return bytes;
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

// The unit a <char code="XXXX"/> element stands for: an empty element with
// that one attribute, four upper-case hex digits of a unit XML cannot hold,
// or of a blank among such elements.
char16_t unit_of_element(xmlNode* node) {
    EXPECT_TRUE(is_element(node, "char")) << node->name;
    EXPECT_EQ(node->children, nullptr);
    EXPECT_EQ(attribute_count(node), 1);
    std::string bytes = bytes_of_hex(owned_utf8(xmlGetProp(node, BAD_CAST "code")));
    EXPECT_EQ(bytes.size(), 2u);
    if (bytes.size() != 2) return 0;
    auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                      static_cast<unsigned char>(bytes[1]));
    bool blank = unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
    EXPECT_FALSE(test::xml_allows_text(std::u16string(1, unit)) && !blank)
        << "an element for a unit XML holds: " << std::hex << int{unit};
    return unit;
}

// A text: its text nodes, and the unit of each element between them. Beside
// an element no text node is blanks only, which XML tools would take for
// layout.
std::u16string text_of(xmlNode* trans) {
    std::u16string text;
    bool elements = false;
    for (xmlNode* t = trans->children; t; t = t->next)
        elements = elements || t->type == XML_ELEMENT_NODE;
    for (xmlNode* t = trans->children; t; t = t->next) {
        if (t->type == XML_TEXT_NODE) {
            std::u16string piece = test::utf16_of(owned_utf8(xmlNodeGetContent(t)));
            EXPECT_FALSE(elements && piece.find_first_not_of(u" \t\r\n") == std::u16string::npos)
                << "blanks only beside an element";
            text += piece;
        } else {
            text += unit_of_element(t);
        }
    }
    return text;
}

std::vector<test::EntryModel> read_entries(xmlNode* group) {
    std::vector<test::EntryModel> entries;
    for (xmlNode* n = group->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) {
            expect_line_end(n);
            continue;
        }
        EXPECT_TRUE(is_element(n, "trans")) << n->name;
        entries.push_back({name_attribute(n), text_of(n)});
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

// libxml2's view of a written document (the byte-order mark and the
// declaration included), or a failure naming libxml2's reason.
struct Parsed {
    ResourceModel model;
    bool has_unnamed_group = false;
};

testing::AssertionResult parse(const std::string& doc, Parsed* parsed) {
    xmlDocPtr xml = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "written.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!xml) {
        const xmlError* error = xmlGetLastError();
        return testing::AssertionFailure()
               << "libxml2 refuses the document: "
               << (error && error->message ? error->message : "no message");
    }
    parsed->model = read_resource(xmlDocGetRootElement(xml), &parsed->has_unnamed_group);
    xmlFreeDoc(xml);
    return testing::AssertionSuccess();
}

std::string written(const ResourceModel& model) {
    test::ResourceGuard resource(test::build(model));
    test::MemoryWriter out;
    xml_write_start(out.file);
    xml_write_resource(out.file, resource.get());
    return out.bytes();
}

// Names and texts that XML holds, heavy with what takes a reference.
TEST(XmlWriterLibxml2, WrittenDocumentsParseBackToTheModel) {
    std::mt19937 rng(2026);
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
        Parsed got;
        ASSERT_TRUE(parse(written(model), &got)) << testing::PrintToString(model);
        // Texts come back with their CR, which the writer sends as a
        // reference: a raw CR LF would reach the parser's reader as LF.
        EXPECT_EQ(got.has_unnamed_group, !model.entries.empty());
        ASSERT_EQ(got.model, model) << "round " << round;
    }
}

// Every byte in names and every unit in texts: the document is well-formed
// whenever the resource name is an XML name, and libxml2 finds each unit XML
// cannot hold as its element and each name's bytes in name-hex.
TEST(XmlWriterLibxml2, AnyResourceIsWellFormedWhenItsNameIsAnXmlName) {
    std::mt19937 rng(2027);
    int parsed = 0, with_element = 0, with_name_hex = 0;
    for (int round = 0; round < 2000; ++round) {
        ResourceModel model = test::random_resource(rng);
        if (!test::root_name_is_tools_name(model.name)) continue;
        ++parsed;
        std::string doc = written(model);
        Parsed got;
        ASSERT_TRUE(parse(doc, &got)) << testing::PrintToString(model);
        EXPECT_EQ(got.has_unnamed_group, !model.entries.empty());
        ASSERT_EQ(got.model, model) << "round " << round;
        with_element += doc.find(test::utf16le(u"<char code=\"")) != std::string::npos;
        with_name_hex += doc.find(test::utf16le(u" name-hex=\"")) != std::string::npos;
    }
    // The generator does give both often, beside documents with neither.
    EXPECT_GT(parsed, 500);
    EXPECT_GT(with_element, parsed / 4);
    EXPECT_LT(with_element, parsed);
    EXPECT_GT(with_name_hex, parsed / 4);
    EXPECT_LT(with_name_hex, parsed);
}

// The real samples through the real binary: f warns of nothing, and
// libxml2's view of each document, packed as a locale file by the tests'
// own packer, is the sample byte for byte.
TEST(XmlWriterLibxml2, TheSamplesDocumentsAreTheirLocaleFilesToLibxml2) {
    std::string samples = test::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    test::TempDir dir;
    std::vector<std::string> with_element, with_name_hex;
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(samples)) {
        if (f.path().extension() != ".bin") continue;
        ++files;
        std::string stem = f.path().stem().string(), xml = dir.file(stem + ".xml");
        test::RunResult run = test::run_process({KESTRANE_BINARY, "f", f.path().string(), xml});
        ASSERT_EQ(run.status, 0) << stem;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3) << run.output;
        std::string doc = test::read_file(xml);
        Parsed got;
        ASSERT_TRUE(parse(doc, &got)) << stem;
        EXPECT_TRUE(test::bin::locale_file(got.model) == test::read_file(f.path().string()))
            << stem;
        if (doc.find(test::utf16le(u"<char code=\"")) != std::string::npos)
            with_element.push_back(stem);
        if (doc.find(test::utf16le(u" name-hex=\"")) != std::string::npos)
            with_name_hex.push_back(stem);
    }
    EXPECT_EQ(files, 5);
    std::sort(with_element.begin(), with_element.end());
    std::sort(with_name_hex.begin(), with_name_hex.end());
    const std::vector<std::string> expected{"bash_ru", "sed_de", "tar_ja"};
    EXPECT_EQ(with_element, expected);
    EXPECT_EQ(with_name_hex, expected);
}

} // namespace
