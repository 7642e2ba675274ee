#include "xml/xml_writer.h"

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

// The document being written after its declaration, and where in it the
// next unit goes, for the report.
struct XmlOut {
    ByteFile* file;
    XmlWriteReport* report;
    int64_t written;    // units written after the declaration
    int64_t line_start; // the offset, in those units, where the current line began
    int32_t line;       // the current line; the declaration is line 1
};

static void xml_put(XmlOut* out, const char16_t* units, int32_t n) {
    bfile_write_units(out->file, units, n);
    out->written += n;
}

// Every fragment that ends a line ends in "\r\n" and holds no other LF.
template <size_t N> static void xml_write_fragment(XmlOut* out, const char16_t (&units)[N]) {
    xml_put(out, units, static_cast<int32_t>(N - 1));
    if constexpr (N >= 2) {
        if (units[N - 2] == u'\n') {
            ++out->line;
            out->line_start = out->written;
        }
    }
}

// Which units need a look: all of them lie below 64, so one bit of a 64-bit
// mask per unit value tells, in a test cheap enough for every unit. Those
// in an escape set take a reference; an LF is counted for the report; the C0
// controls other than tab, LF and CR are no XML characters.
constexpr uint64_t xml_bit(char16_t unit) {
    return uint64_t{1} << unit;
}
constexpr uint64_t XML_ESC_TEXT = xml_bit(u'&') | xml_bit(u'<') | xml_bit(u'>') | xml_bit(u'\r');
constexpr uint64_t XML_ESC_ATTR =
    XML_ESC_TEXT | xml_bit(u'"') | xml_bit(u'\t') | xml_bit(u'\n') | xml_bit(u'\r');
constexpr uint64_t XML_ESC_NONE = 0;
constexpr uint64_t XML_NOT_CHARS =
    (xml_bit(u' ') - 1) & ~(xml_bit(u'\t') | xml_bit(u'\n') | xml_bit(u'\r'));
constexpr uint64_t XML_LOOK = XML_NOT_CHARS | xml_bit(u'\n');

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

// Counts a unit that XML 1.0 does not allow, written at offset at.
static void xml_note_invalid(XmlOut* out, int64_t at, uint32_t unit) {
    XmlWriteReport* r = out->report;
    if (r->invalid_count++ > 0) return;
    r->invalid_line = out->line;
    r->invalid_column = static_cast<int32_t>(at - out->line_start + 1);
    r->invalid_unit = unit;
}

// Writes n units, replacing those of the escape set by references and
// noting for the report the lines they start and the units XML does not
// allow. The runs between references go out with one write each, so a
// string without special units is a single write. In text only the "]]>"
// sequence forbids '>'; the look back stays inside the string, because the
// fragment before a text ends in '>'.
template <uint64_t escape>
static void xml_write_escaped(XmlOut* out, const char16_t* units, int32_t n) {
    constexpr uint64_t look = escape | XML_LOOK;
    int32_t run = 0;
    for (int32_t i = 0; i < n; ++i) {
        char16_t u = units[i];
        // Most units lie from 64 to below the surrogates: one test passes them.
        if (static_cast<char16_t>(u - 64) < 0xD800 - 64) continue;
        if (u >= 64) {
            // Surrogates in pairs, and U+FFFE and U+FFFF, need the rest of the test.
            if (u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            if (u <= 0xDFFF || u >= 0xFFFE) xml_note_invalid(out, out->written + (i - run), u);
            continue;
        }
        if (!((look >> u) & 1)) continue;
        if (!((escape >> u) & 1)) {
            if (u == u'\n') {
                ++out->line;
                out->line_start = out->written + (i - run) + 1;
            } else {
                xml_note_invalid(out, out->written + (i - run), u);
            }
            continue;
        }
        if (escape == XML_ESC_TEXT && u == u'>' &&
            !(i >= 2 && units[i - 1] == u']' && units[i - 2] == u']'))
            continue;
        if (i > run) xml_put(out, units + run, i - run);
        std::u16string_view ref = xml_reference(u);
        xml_put(out, ref.data(), static_cast<int32_t>(ref.size()));
        run = i + 1;
    }
    if (n > run) xml_put(out, units + run, n - run);
}

// Writes a name widened byte by byte (0xE9 becomes U+00E9) with the escape
// set given. It widens through a small buffer on the stack rather than a
// heap copy per name: names are half the writes of a catalog.
template <uint64_t escape> static void xml_write_name(XmlOut* out, const NarrowString* name) {
    char16_t wide[256];
    for (int32_t done = 0; done < name->length;) {
        int32_t n = std::min<int32_t>(name->length - done, 256);
        for (int32_t i = 0; i < n; ++i)
            wide[i] = static_cast<unsigned char>(name->chars[done + i]);
        xml_write_escaped<escape>(out, wide, n);
        done += n;
    }
}

ByteFile* xml_create_stream(const char* path) {
    ByteFile* file = nullptr;
    bfile_create(&file);
    if (bfile_open_write(file, path) != BFILE_OK) {
        std::printf("Failed to create xml stream\n");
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
    xml_write_name<XML_ESC_ATTR>(out, entry->name);
    xml_write_fragment(out, xml_trans_name_end);
    xml_write_escaped<XML_ESC_TEXT>(out, entry->text->chars, entry->text->length);
    xml_write_fragment(out, xml_trans_close);
}

static void xml_write_entries(XmlOut* out, TransEntry* const* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        xml_write_entry(out, entries[i]);
}

void xml_write_resource(ByteFile* file, const TextResource* resource, XmlWriteReport* report) {
    XmlWriteReport local{};
    XmlOut out{file, report ? report : &local, 0, 0, 2};
    *out.report = XmlWriteReport{};
    out.report->root_fits = xml_root_name_fits(resource->name);
    out.report->root_is_xml_name = xml_root_name_is_xml_name(resource->name);
    if (!file->handle) return;
    xml_write_fragment(&out, xml_root_open);
    xml_write_name<XML_ESC_NONE>(&out, resource->name);
    xml_write_fragment(&out, xml_tag_close);

    if (resource->entry_count > 0) {
        xml_write_fragment(&out, xml_loose_group_open);
        xml_write_entries(&out, resource->entries, resource->entry_count);
        xml_write_fragment(&out, xml_group_close);
    }
    for (int32_t g = 0; g < resource->group_count; ++g) {
        const TransGroup* group = resource->groups[g];
        xml_write_fragment(&out, xml_group_open);
        xml_write_name<XML_ESC_ATTR>(&out, group->name);
        xml_write_fragment(&out, xml_group_name_end);
        xml_write_entries(&out, group->entries, group->entry_count);
        xml_write_fragment(&out, xml_group_close);
    }

    xml_write_fragment(&out, xml_root_close_open);
    xml_write_name<XML_ESC_NONE>(&out, resource->name);
    xml_write_fragment(&out, xml_tag_close);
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
