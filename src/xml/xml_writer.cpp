#include "xml/xml_writer.h"

#include "util/sink.h"
#include "util/utf.h"
#include "xml/xml_chars.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// The fixed fragments of the document. Each goes out with one write of its
// units, never its terminator.
constexpr char16_t xml_bom[] = u"\uFEFF";
constexpr char16_t xml_declaration[] = u"<?xml version=\"1.0\"?>\r\n";
constexpr char16_t xml_root_open[] = u"<";
constexpr char16_t xml_tag_close[] = u">\r\n";
constexpr char16_t xml_loose_group_open[] = u"<group>\r\n";
constexpr char16_t xml_group_open[] = u"<group name=\"";
constexpr char16_t xml_group_name_end[] = u"\">\r\n";
constexpr char16_t xml_group_close[] = u"</group>\r\n";
constexpr char16_t xml_trans_open[] = u"<trans name=\"";
constexpr char16_t xml_trans_name_end[] = u"\">";
constexpr char16_t xml_trans_close[] = u"</trans>\r\n";
constexpr char16_t xml_root_close_open[] = u"</";
constexpr char16_t xml_name_hex_open[] = u"\" name-hex=\"";

// The mark and the declaration, which xml_write_start writes.
constexpr int32_t xml_head_units = 1 + static_cast<int32_t>(std::size(xml_declaration) - 1);

constexpr char16_t xml_hex_digits[] = u"0123456789ABCDEF";

// The document being written after its declaration.
struct XmlOut {
    ByteFile* file;
    int64_t written; // units written after the declaration
};

static void xml_put(XmlOut* out, const char16_t* units, int32_t n) {
    bfile_write_units(out->file, units, n);
    out->written += n;
}

template <size_t N> static void xml_write_fragment(XmlOut* out, const char16_t (&units)[N]) {
    xml_put(out, units, static_cast<int32_t>(N - 1));
}

// Whether a unit below U+0100 goes out as it is in a text (escape is
// XML_ESCAPE_TEXT) or an attribute value (XML_ESCAPE_ATTR): an XML
// character outside the escape set. One lookup in the class table.
template <uint8_t escape> constexpr bool xml_is_plain(char16_t unit) {
    return (xml_char_classes[unit] & (escape | XML_CHAR)) == XML_CHAR;
}

// The unit from which every unit up to U+00FF, and so up to the surrogates,
// goes out as it is in the escape set given, taken from the class table:
// units from there pass with one comparison and no lookup.
template <uint8_t escape>
constexpr char16_t xml_plain_from = [] {
    char16_t from = 0x100;
    while (from > 0 && xml_is_plain<escape>(static_cast<char16_t>(from - 1)))
        --from;
    return from;
}();

// Whether a unit goes out as it is under the escape set given. Never a
// surrogate (the caller passes pairs), U+FFFE or U+FFFF; a '>', which a text
// escapes only after "]]", always gets a look.
template <uint8_t escape> static bool xml_unit_plain(char16_t unit) {
    constexpr char16_t from = xml_plain_from<escape>;
    if (static_cast<char16_t>(unit - from) < 0xD800 - from) return true;
    if (unit < from) return xml_is_plain<escape>(unit);
    return unit >= 0xE000 && unit < 0xFFFE;
}

// The reference that stands for a unit of an escape set.
static std::u16string_view xml_reference(char16_t unit) {
    switch (unit) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\t':
        return u"&#9;";
    case u'\n':
        return u"&#10;";
    default: // u'\r'
        return u"&#13;";
    }
}

// The element that stands in a text for a unit XML 1.0 does not allow. The
// reader turns it back into the unit; XML tools see an empty element.
static void xml_write_char_element(XmlOut* out, char16_t unit) {
    char16_t element[] = u"<char code=\"XXXX\"/>";
    for (int32_t i = 0; i < 4; ++i)
        element[12 + i] = xml_hex_digits[(unit >> (12 - 4 * i)) & 0xF];
    xml_put(out, element, static_cast<int32_t>(std::size(element) - 1));
}

// Writes the units from p of a text that begins at units, replacing & < CR,
// and > after "]]", by references, up to the first unit XML does not allow
// or the end; returns where it stopped. The runs between references go out
// with one write each, so a text without special units is a single write.
// The look back for "]]>" stays inside the text, because the fragment
// before a text ends in '>'.
static const char16_t* xml_write_text_run(XmlOut* out, const char16_t* units, const char16_t* p,
                                          const char16_t* end) {
    const char16_t* run = p;
    for (;;) {
        while (p < end && xml_unit_plain<XML_ESCAPE_TEXT>(*p))
            ++p;
        if (p == end) break;
        char16_t u = *p;
        if (u == u'>' && !(p - units >= 2 && p[-1] == u']' && p[-2] == u']')) {
            ++p;
            continue;
        }
        if (utf16_is_high(u) && end - p >= 2 && utf16_is_low(p[1])) {
            p += 2;
            continue;
        }
        if (!xml_is_char_unit(u)) break;
        if (p > run) xml_put(out, run, static_cast<int32_t>(p - run));
        std::u16string_view ref = xml_reference(u);
        xml_put(out, ref.data(), static_cast<int32_t>(ref.size()));
        run = ++p;
    }
    if (p > run) xml_put(out, run, static_cast<int32_t>(p - run));
    return p;
}

// The end of the piece from p that XML allows (a surrogate pair as one),
// and whether it is blanks only.
static const char16_t* xml_allowed_piece(const char16_t* p, const char16_t* end, bool* blanks) {
    *blanks = true;
    while (p < end) {
        if (utf16_is_high(*p) && end - p >= 2 && utf16_is_low(p[1])) {
            *blanks = false;
            p += 2;
        } else if (xml_is_char_unit(*p)) {
            *blanks = *blanks && xml_is_space(*p);
            ++p;
        } else {
            break;
        }
    }
    return p;
}

// Writes the rest of a text from p, a text that holds units XML does not
// allow, piece by piece: each such unit as its element, the pieces between
// them and the text's ends as text, but a piece of blanks only as elements
// too. XML tools take blanks beside elements for layout, which they drop
// and indent anew (xmllint --format does); the reader drops the blanks
// around elements.
static void xml_write_text_pieces(XmlOut* out, const char16_t* units, const char16_t* p,
                                  const char16_t* end) {
    while (p < end) {
        bool blanks = true;
        const char16_t* piece_end = xml_allowed_piece(p, end, &blanks);
        if (!blanks) {
            p = xml_write_text_run(out, units, p, piece_end);
        }
        for (; p < piece_end; ++p) // blanks
            xml_write_char_element(out, *p);
        if (p < end) xml_write_char_element(out, *p++); // a unit XML does not allow
    }
}

// Writes a text: see xml_write_text_run and xml_write_text_pieces. Only a
// text that begins with a blank is looked through first, for a unit XML
// does not allow, since its first piece may be blanks only.
static void xml_write_text(XmlOut* out, const char16_t* units, int32_t n) {
    const char16_t* end = units + (n > 0 ? n : 0);
    const char16_t* p = units;
    if (p < end && xml_is_space(*p)) {
        bool blanks = true;
        if (xml_allowed_piece(p, end, &blanks) < end) {
            xml_write_text_pieces(out, units, p, end);
            return;
        }
    }
    p = xml_write_text_run(out, units, p, end);
    if (p < end) xml_write_text_pieces(out, units, p, end);
}

// Writes wide[0..n) of an attribute value, replacing & < > " tab LF CR by
// references and each unit XML does not allow by U+FFFD. Returns whether
// it replaced any.
static bool xml_write_attribute_units(XmlOut* out, char16_t* wide, int32_t n) {
    bool replaced = false;
    char16_t* p = wide;
    char16_t* end = wide + n;
    char16_t* run = p;
    for (;;) {
        while (p < end && xml_unit_plain<XML_ESCAPE_ATTR>(*p))
            ++p;
        if (p == end) break;
        char16_t u = *p;
        if (!xml_is_char_unit(u)) { // no reference could hold it: goes out in the run
            *p++ = u'\uFFFD';
            replaced = true;
            continue;
        }
        if (p > run) xml_put(out, run, static_cast<int32_t>(p - run));
        std::u16string_view ref = xml_reference(u);
        xml_put(out, ref.data(), static_cast<int32_t>(ref.size()));
        run = ++p;
    }
    if (end > run) xml_put(out, run, static_cast<int32_t>(end - run));
    return replaced;
}

// Names are widened byte by byte (0xE9 becomes U+00E9) through a small
// buffer on the stack rather than a heap copy per name: names are half the
// writes of a catalog.
constexpr int32_t xml_name_chunk = 256;

// Writes the resource name as it is.
static void xml_write_root_name(XmlOut* out, const NarrowString* name) {
    char16_t wide[xml_name_chunk];
    for (int32_t done = 0; done < name->length;) {
        int32_t n = std::min(name->length - done, xml_name_chunk);
        for (int32_t i = 0; i < n; ++i)
            wide[i] = static_cast<unsigned char>(name->chars[done + i]);
        xml_put(out, wide, n);
        done += n;
    }
}

// Writes every byte of a name as two hex digits, the value of name-hex.
static void xml_write_name_hex(XmlOut* out, const NarrowString* name) {
    char16_t digits[2 * xml_name_chunk];
    for (int32_t done = 0; done < name->length;) {
        int32_t n = std::min(name->length - done, xml_name_chunk);
        for (int32_t i = 0; i < n; ++i) {
            auto b = static_cast<unsigned char>(name->chars[done + i]);
            digits[2 * i] = xml_hex_digits[b >> 4];
            digits[2 * i + 1] = xml_hex_digits[b & 0xF];
        }
        xml_put(out, digits, 2 * n);
        done += n;
    }
}

// Writes a group's or entry's name as the value of its name attribute and,
// when a byte of it could not stand there, closes that value and writes
// the name-hex attribute's value, which the fragment after a name closes.
static void xml_write_name(XmlOut* out, const NarrowString* name) {
    char16_t wide[xml_name_chunk];
    bool replaced = false;
    for (int32_t done = 0; done < name->length;) {
        int32_t n = std::min(name->length - done, xml_name_chunk);
        for (int32_t i = 0; i < n; ++i)
            wide[i] = static_cast<unsigned char>(name->chars[done + i]);
        replaced |= xml_write_attribute_units(out, wide, n);
        done += n;
    }
    if (!replaced) return;
    xml_write_fragment(out, xml_name_hex_open);
    xml_write_name_hex(out, name);
}

ByteFile* xml_create_stream(const char* path) {
    ByteFile* file = nullptr;
    bfile_create(&file);
    if (bfile_open_write(file, path) != BFILE_OK) {
        sink_printf("Failed to create xml stream\n");
        return file;
    }
    xml_write_start(file);
    return file;
}

void xml_write_start(ByteFile* file) {
    bfile_write_units(file, xml_bom, 1);
    bfile_write_units(file, xml_declaration, static_cast<int32_t>(std::size(xml_declaration) - 1));
}

static void xml_write_entry(XmlOut* out, const TransEntry* entry) {
    xml_write_fragment(out, xml_trans_open);
    xml_write_name(out, entry->name);
    xml_write_fragment(out, xml_trans_name_end);
    xml_write_text(out, entry->text->chars, entry->text->length);
    xml_write_fragment(out, xml_trans_close);
}

static void xml_write_entries(XmlOut* out, TransEntry* const* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        xml_write_entry(out, entries[i]);
}

void xml_write_resource(ByteFile* file, const TextResource* resource, XmlWriteReport* report) {
    XmlWriteReport local{};
    XmlWriteReport* r = report ? report : &local;
    *r = XmlWriteReport{};
    r->root_fits = xml_root_name_fits(resource->name);
    r->root_is_xml_name = xml_root_name_is_xml_name(resource->name);
    if (!file->handle) return;
    XmlOut out{file, 0};
    xml_write_fragment(&out, xml_root_open);
    xml_write_root_name(&out, resource->name);
    xml_write_fragment(&out, xml_tag_close);

    if (resource->entry_count > 0) {
        xml_write_fragment(&out, xml_loose_group_open);
        xml_write_entries(&out, resource->entries, resource->entry_count);
        xml_write_fragment(&out, xml_group_close);
    }
    for (int32_t g = 0; g < resource->group_count; ++g) {
        const TransGroup* group = resource->groups[g];
        xml_write_fragment(&out, xml_group_open);
        xml_write_name(&out, group->name);
        xml_write_fragment(&out, xml_group_name_end);
        xml_write_entries(&out, group->entries, group->entry_count);
        xml_write_fragment(&out, xml_group_close);
    }

    xml_write_fragment(&out, xml_root_close_open);
    xml_write_root_name(&out, resource->name);
    xml_write_fragment(&out, xml_tag_close);
    r->document_bytes = 2 * (xml_head_units + out.written);
}

// The root start tag "<" name ">" is read back as one name when no unit
// after the first ends it early: a blank or '>' ends a tag name, and so does
// "/>", which a '/' as the last unit would form. The first unit may be
// anything but the '/', '?' and '!' that open end tags, instructions and
// comments.
bool xml_root_name_fits(const NarrowString* name) {
    int32_t n = name->length;
    if (n <= 0) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(name->chars);
    if (b[0] == '/' || b[0] == '?' || b[0] == '!' || b[0] == 0) return false;
    for (int32_t i = 1; i < n; ++i) {
        switch (b[i]) {
        case 0:
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '>':
            return false;
        default:
            break;
        }
    }
    return b[n - 1] != '/';
}

bool xml_root_name_is_xml_name(const NarrowString* name) {
    int32_t n = name->length;
    if (n <= 0) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(name->chars);
    if (!(xml_class(b[0]) & XML_NAME_START)) return false;
    for (int32_t i = 1; i < n; ++i)
        if (!(xml_class(b[i]) & XML_NAME_CHAR)) return false;
    return true;
}
