#include "xml/xml_writer.h"

#include <array>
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

template <size_t N> static void xml_write_fragment(ByteFile* file, const char16_t (&units)[N]) {
    bfile_write_units(file, units, static_cast<int32_t>(N - 1));
}

// Which units may need a reference, for units below 128.
enum : uint8_t {
    XML_ESC_TEXT = 1, // & < always, > after "]]"
    XML_ESC_ATTR = 2, // & < > " tab LF CR
};

constexpr std::array<uint8_t, 128> xml_escape_class = [] {
    std::array<uint8_t, 128> c{};
    c['&'] = XML_ESC_TEXT | XML_ESC_ATTR;
    c['<'] = XML_ESC_TEXT | XML_ESC_ATTR;
    c['>'] = XML_ESC_TEXT | XML_ESC_ATTR;
    c['"'] = XML_ESC_ATTR;
    c['\t'] = XML_ESC_ATTR;
    c['\n'] = XML_ESC_ATTR;
    c['\r'] = XML_ESC_ATTR;
    return c;
}();

// The reference that stands for a unit of the escape table.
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

// Writes n units, replacing those that need a reference. The runs between
// them go out with one write each, so a string without special units is a
// single write. In text only the "]]>" sequence forbids '>'; the look back
// stays inside the string, because the fragment before a text ends in '>'.
static void xml_write_escaped(ByteFile* file, const char16_t* units, int32_t n, uint8_t mask) {
    int32_t run = 0;
    for (int32_t i = 0; i < n; ++i) {
        char16_t u = units[i];
        if (u >= 128 || !(xml_escape_class[u] & mask)) continue;
        if (u == u'>' && mask == XML_ESC_TEXT &&
            !(i >= 2 && units[i - 1] == u']' && units[i - 2] == u']'))
            continue;
        if (i > run) bfile_write_units(file, units + run, i - run);
        std::u16string_view ref = xml_reference(u);
        bfile_write_units(file, ref.data(), static_cast<int32_t>(ref.size()));
        run = i + 1;
    }
    if (n > run) bfile_write_units(file, units + run, n - run);
}

// A name without characters (null, a length of 0 or less, or a buffer that
// a short read never filled) writes nothing.
static bool xml_has_chars(const NarrowString* name) {
    return name && name->chars && name->length > 0;
}

// Writes a name widened byte by byte; escaped unless it is the root's.
static void xml_write_name(ByteFile* file, const NarrowString* name, bool escape) {
    if (!xml_has_chars(name)) return;
    WideString* wide = wstr_from_narrow(name);
    if (escape)
        xml_write_escaped(file, wide->chars, wide->length, XML_ESC_ATTR);
    else
        bfile_write_wstr_chars(file, wide);
    wstr_destroy(&wide);
}

ByteFile* xml_create_stream(const char* path) {
    ByteFile* file = nullptr;
    bfile_create(&file);
    if (bfile_open_write(file, path) != BFILE_OK) {
        std::printf("Failed to create xml stream\n");
        return file;
    }
    xml_write_fragment(file, xml_bom);
    xml_write_fragment(file, xml_declaration);
    return file;
}

// Writes the entry elements of one list; a null array or slot is empty.
static void xml_write_entries(ByteFile* file, TransEntry* const* entries, int32_t count) {
    if (!entries) return;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i]) xml_write_entry(file, entries[i]);
}

void xml_write_resource(ByteFile* file, const TextResource* resource) {
    if (!file->handle) return;
    xml_write_fragment(file, xml_root_open);
    xml_write_name(file, resource->name, false);
    xml_write_fragment(file, xml_tag_close);

    if (resource->entry_count > 0 && resource->entries) {
        xml_write_fragment(file, xml_loose_group_open);
        xml_write_entries(file, resource->entries, resource->entry_count);
        xml_write_fragment(file, xml_group_close);
    }
    if (resource->groups) {
        for (int32_t g = 0; g < resource->group_count; ++g) {
            const TransGroup* group = resource->groups[g];
            if (!group) continue;
            xml_write_fragment(file, xml_group_open);
            xml_write_name(file, group->name, true);
            xml_write_fragment(file, xml_group_name_end);
            xml_write_entries(file, group->entries, group->entry_count);
            xml_write_fragment(file, xml_group_close);
        }
    }

    xml_write_fragment(file, xml_root_close_open);
    xml_write_name(file, resource->name, false);
    xml_write_fragment(file, xml_tag_close);
}

void xml_write_entry(ByteFile* file, const TransEntry* entry) {
    xml_write_fragment(file, xml_trans_open);
    xml_write_name(file, entry->name, true);
    xml_write_fragment(file, xml_trans_name_end);
    const WideString* text = entry->text;
    if (text && text->chars && text->length > 0)
        xml_write_escaped(file, text->chars, text->length, XML_ESC_TEXT);
    xml_write_fragment(file, xml_trans_close);
}
