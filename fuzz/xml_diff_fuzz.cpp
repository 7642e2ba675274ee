// xml_diff_fuzz.cpp - the document reader against libxml2 on arbitrary
// bytes. For a document that libxml2 accepts, the resource that the rules of
// this converter make of libxml2's tree must be what xml_load_resource reads,
// or both must refuse it: <char code="XXXX"/> in a text is its unit, name-hex
// names a group or entry, and a trans or group element inside a text is
// refused. Left out are documents whose reading XML itself normalises (a raw
// CR anywhere; tab, LF and CR in attribute values are compared as the space
// XML makes of them), those with other markup, comments or instructions
// inside a trans text (kept as text here), namespace declarations on group or
// trans, a blank inside </char >, encodings not read here, and raw U+0000
// and lone surrogates, at which libxml2 stops reading.
#include "fuzz_support.h"
#include "support/unicode.h"
#include "util/hex.h"
#include "xml/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What the tree gives: a resource, a refusal, or nothing to compare.
enum class Verdict { resource, refused, not_comparable };

std::u32string code_points(const xmlChar* s) {
    return test::code_points_of_utf8(s);
}

// A name as bytes; false when it holds a code point no byte stands for.
bool to_bytes(const std::u32string& cps, std::string* out) {
    out->clear();
    for (char32_t cp : cps) {
        if (cp > 0xFF) return false;
        out->push_back(static_cast<char>(cp));
    }
    return true;
}

std::string qualified(const xmlNs* ns, const xmlChar* name) {
    std::string out;
    if (ns && ns->prefix) out = std::string(reinterpret_cast<const char*>(ns->prefix)) + ":";
    return out + reinterpret_cast<const char*>(name);
}

bool is_blank_text(const xmlNode* node) {
    for (const xmlChar* p = node->content; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    return true;
}

struct Oracle {
    xmlDoc* doc;
    TextResource* resource;
};

std::u32string attribute_value(Oracle* o, xmlAttr* a) {
    xmlChar* value = xmlNodeListGetString(o->doc, a->children, 1);
    std::u32string cps = code_points(value);
    xmlFree(value);
    return cps;
}

// The bytes that a name-hex value holds; false when it is no such value.
bool from_hex(const std::u32string& hex, std::string* out) {
    out->clear();
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

// The name of a group or entry: name-hex when there is one, which the
// attribute called name, if the tag has one, must show, with U+FFFD for each
// byte XML cannot hold; else the label (the attribute called name, else the
// first). *has_attribute tells whether there was any attribute.
Verdict element_name(Oracle* o, xmlNode* node, NarrowString** name, bool* has_attribute) {
    if (node->nsDef) return Verdict::not_comparable; // an xmlns attribute is no attribute there
    xmlAttr* chosen = node->properties;
    xmlAttr* hex = nullptr;
    xmlAttr* named = nullptr;
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (qualified(a->ns, a->name) == "name-hex") hex = a;
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (qualified(a->ns, a->name) == "name") {
            chosen = named = a;
            break;
        }
    *has_attribute = chosen != nullptr;
    std::string bytes;
    if (hex) {
        if (!from_hex(attribute_value(o, hex), &bytes)) return Verdict::refused;
        if (named) {
            std::u32string shown;
            for (char c : bytes) {
                auto b = static_cast<unsigned char>(c);
                bool allowed = b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
                shown.push_back(allowed ? b : U'\uFFFD');
            }
            if (attribute_value(o, named) != shown) return Verdict::refused;
        }
    } else if (chosen && !to_bytes(attribute_value(o, chosen), &bytes)) {
        return Verdict::refused;
    }
    *name = nstr_from_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    return Verdict::resource;
}

// What a <char> element inside a text stands for: its unit, from its one
// attribute code of one to four hex digits; anything else is refused, or
// read otherwise here.
Verdict char_unit(Oracle* o, xmlNode* node, char16_t* unit) {
    xmlAttr* a = node->properties;
    if (node->nsDef || !a || a->next || qualified(a->ns, a->name) != "code")
        return Verdict::not_comparable;          // markup of the game's, kept as text here
    if (node->children) return Verdict::refused; // nothing may stand inside it
    std::u32string code = attribute_value(o, a);
    if (code.empty() || code.size() > 4) return Verdict::refused;
    uint32_t value = 0;
    for (char32_t c : code) {
        int digit = hex_digit(c);
        if (digit < 0) return Verdict::refused;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    *unit = static_cast<char16_t>(value);
    return Verdict::resource;
}

Verdict add_entry(Oracle* o, xmlNode* node, TransGroup* group) {
    NarrowString* name = nullptr;
    bool has_attribute = false;
    Verdict v = element_name(o, node, &name, &has_attribute);
    if (v != Verdict::resource) return v;
    // Beside a <char> element, a text node of blanks only is layout.
    bool elements = false;
    for (xmlNode* c = node->children; c; c = c->next)
        elements = elements || c->type == XML_ELEMENT_NODE;
    std::u16string text;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_CDATA_SECTION_NODE) {
            nstr_destroy(&name);
            return Verdict::refused;
        }
        if (c->type == XML_ELEMENT_NODE) {
            std::string element = qualified(c->ns, c->name);
            char16_t unit = 0;
            Verdict inner = element == "trans" || element == "group" ? Verdict::refused
                            : element == "char"                      ? char_unit(o, c, &unit)
                                                : Verdict::not_comparable; // text here
            if (inner != Verdict::resource) {
                nstr_destroy(&name);
                return inner;
            }
            text.push_back(unit);
            continue;
        }
        if (c->type != XML_TEXT_NODE) { // a comment or instruction is text here
            nstr_destroy(&name);
            return Verdict::not_comparable;
        }
        if (elements && is_blank_text(c)) continue;
        text += test::utf16_of(code_points(c->content));
    }
    TransEntry* entry = nullptr;
    entry_create(&entry);
    entry->name = name;
    entry->text = wstr_from_units(text.data(), static_cast<int32_t>(text.size()));
    if (group)
        group_add_entry(group, entry);
    else
        res_add_entry(o->resource, entry);
    return Verdict::resource;
}

// Comments, instructions and blank text between elements are passed over;
// anything else there that is not an element is refused.
bool passed_over(const xmlNode* c) {
    return c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE ||
           (c->type == XML_TEXT_NODE && is_blank_text(c));
}

Verdict add_group(Oracle* o, xmlNode* node) {
    NarrowString* name = nullptr;
    bool has_attribute = false;
    Verdict v = element_name(o, node, &name, &has_attribute);
    if (v != Verdict::resource) return v;
    TransGroup* group = nullptr;
    if (has_attribute) {
        group_create(&group);
        group->name = name;
        res_add_group(o->resource, group);
    } else {
        nstr_destroy(&name); // its entries are loose ones
    }
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            if (qualified(c->ns, c->name) != "trans") return Verdict::refused;
            if ((v = add_entry(o, c, group)) != Verdict::resource) return v;
        } else if (!passed_over(c)) {
            return Verdict::refused;
        }
    }
    return Verdict::resource;
}

Verdict build_from_tree(Oracle* o) {
    if (o->doc->intSubset || o->doc->extSubset) return Verdict::refused; // no DOCTYPE here
    for (xmlNode* c = o->doc->children; c; c = c->next)
        if (c->type == XML_DTD_NODE) return Verdict::refused;
    xmlNode* root = xmlDocGetRootElement(o->doc);
    if (!root) return Verdict::not_comparable;
    std::string root_name;
    if (!to_bytes(
            code_points(reinterpret_cast<const xmlChar*>(qualified(root->ns, root->name).c_str())),
            &root_name))
        return Verdict::refused;
    o->resource->name = nstr_from_bytes(root_name.data(), static_cast<int32_t>(root_name.size()));
    for (xmlNode* c = root->children; c; c = c->next) {
        Verdict v = Verdict::resource;
        if (c->type == XML_ELEMENT_NODE) {
            std::string name = qualified(c->ns, c->name);
            if (name == "group")
                v = add_group(o, c);
            else if (name == "trans")
                v = add_entry(o, c, nullptr);
            else
                v = Verdict::refused;
        } else if (!passed_over(c)) {
            v = Verdict::refused;
        }
        if (v != Verdict::resource) return v;
    }
    return Verdict::resource;
}

// Tab, LF and CR in names become spaces, as in XML's attribute values.
void blanks_as_spaces(NarrowString* name) {
    for (int32_t i = 0; i < name->length; ++i)
        if (name->chars[i] == '\t' || name->chars[i] == '\n' || name->chars[i] == '\r')
            name->chars[i] = ' ';
}

void names_as_xml_reads_them(TextResource* r) {
    for (int32_t i = 0; i < r->entry_count; ++i)
        blanks_as_spaces(r->entries[i]->name);
    for (int32_t g = 0; g < r->group_count; ++g) {
        blanks_as_spaces(r->groups[g]->name);
        for (int32_t i = 0; i < r->groups[g]->entry_count; ++i)
            blanks_as_spaces(r->groups[g]->entries[i]->name);
    }
}

// An encoding declared that is read otherwise here, or not at all. Here a
// byte-order mark wins over the declaration, and a Unicode name in an 8-bit
// document means UTF-8; libxml2 follows the declaration.
bool declared_elsewhere(const xmlDoc* doc, const uint8_t* data, size_t size) {
    if (!doc->encoding) return false;
    std::string e;
    for (const xmlChar* p = doc->encoding; *p; ++p)
        e.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p));
    bool marked = size >= 2 && (data[0] == 0xFF || data[0] == 0xFE || data[0] == 0xEF);
    bool utf16 = e == "utf-16" || e == "utf16";
    if (e == "utf-8" || e == "utf8" || (utf16 && marked && data[0] != 0xEF)) return false;
    if (marked) return true;
    // The names the loader reads one unit per byte.
    static const char* const latin1[] = {
        "iso-8859-1", "iso_8859-1:1987", "iso-ir-100",  "iso_8859-1", "latin1",      "l1",
        "ibm819",     "cp819",           "csisolatin1", "iso8859-1",  "iso-latin-1", "latin-1"};
    static const char* const ascii[] = {
        "us-ascii",  "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991",
        "iso646-us", "us",       "ibm367",         "cp367",          "csascii",
        "ascii"};
    for (const char* read : latin1)
        if (e == read) return false;
    // Of a document declared US-ASCII, libxml2 drops everything from the
    // first byte above 0x7F on, without a word where that is after the root.
    bool high = false;
    for (size_t i = 0; i < size; ++i)
        high = high || data[i] >= 0x80;
    for (const char* read : ascii)
        if (e == read) return high;
    return true;
}

// A document with a blank inside an end tag of <char>, which the tree cannot
// show: XML allows </char >, this reader refuses it (f never writes it).
bool blank_in_char_end_tag(const uint8_t* data, size_t size) {
    for (size_t step : {size_t{1}, size_t{2}}) { // UTF-8 and both orders of UTF-16
        for (size_t odd = 0; odd < step; ++odd) {
            const char* tag = "</char";
            for (size_t i = odd; i + 7 * step <= size; i += step) {
                size_t k = 0;
                while (k < 6 && data[i + k * step] == tag[k])
                    ++k;
                uint8_t after = data[i + 6 * step];
                if (k == 6 && (after == ' ' || after == '\t' || after == '\n')) return true;
            }
        }
    }
    return false;
}

// A document holding U+0000 or, in UTF-16, a lone surrogate, which XML does
// not allow: libxml2 takes either for the end of the input, where they are
// a blank or a unit like any other here.
bool holds_what_ends_libxml2(const uint8_t* data, size_t size) {
    bool marked =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    bool wide = marked || (size >= 2 && (data[0] == 0) != (data[1] == 0));
    if (!wide) return std::memchr(data, 0, size) != nullptr;
    bool big = marked ? data[0] == 0xFE : data[0] == 0;
    bool after_high = false;
    for (size_t i = marked ? 2 : 0; i + 1 < size; i += 2) {
        auto u =
            static_cast<uint16_t>(big ? data[i] << 8 | data[i + 1] : data[i + 1] << 8 | data[i]);
        bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (u == 0 || (after_high && !low) || (!after_high && low)) return true;
        after_high = high;
    }
    return after_high;
}

void silence(void*, const char*, ...) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX || std::memchr(data, '\r', size) || holds_what_ends_libxml2(data, size) ||
        blank_in_char_end_tag(data, size))
        return 0;
    xmlDoc* doc =
        xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), "fuzz.xml",
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return 0;
    if (declared_elsewhere(doc, data, size)) {
        xmlFreeDoc(doc);
        return 0;
    }
    Oracle oracle{doc, nullptr};
    res_create(&oracle.resource);
    Verdict verdict = build_from_tree(&oracle);
    xmlFreeDoc(doc);

    ByteFile* file = test::memory_reader(data, size);
    XmlError error{};
    TextResource* ours = xml_load_resource(file, &error);
    bfile_destroy(&file);
    if (verdict == Verdict::refused && ours) {
        std::fprintf(stderr, "read here, though the tree says it is refused\n");
        std::abort();
    }
    if (verdict == Verdict::resource) {
        if (!ours) {
            std::fprintf(stderr, "refused here: %d:%d: %s\n", error.line, error.column,
                         error.reason);
            std::abort();
        }
        names_as_xml_reads_them(ours);
        names_as_xml_reads_them(oracle.resource);
        if (!fuzz::same_resource(ours, oracle.resource)) {
            std::fprintf(stderr, "the resources differ\n");
            std::abort();
        }
    }
    res_destroy(&ours);
    res_destroy(&oracle.resource);
    return 0;
}
