#include "xml/xml_writer.h"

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

template <size_t N> static void xml_write_fragment(ByteFile* file, const char16_t (&units)[N]) {
    bfile_write_units(file, units, static_cast<int32_t>(N - 1));
}

// Which units may need a reference: all of them lie below 64, so one bit of
// a 64-bit mask per unit value tells, in a test cheap enough for every unit.
constexpr uint64_t xml_bit(char16_t unit) {
    return uint64_t{1} << unit;
}
constexpr uint64_t XML_ESC_TEXT = xml_bit(u'&') | xml_bit(u'<') | xml_bit(u'>');
constexpr uint64_t XML_ESC_ATTR =
    XML_ESC_TEXT | xml_bit(u'"') | xml_bit(u'\t') | xml_bit(u'\n') | xml_bit(u'\r');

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
static void xml_write_escaped(ByteFile* file, const char16_t* units, int32_t n, uint64_t mask) {
    int32_t run = 0;
    for (int32_t i = 0; i < n; ++i) {
        char16_t u = units[i];
        if (u >= 64 || !((mask >> u) & 1)) continue;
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

// Writes a name widened byte by byte (0xE9 becomes U+00E9), escaped unless
// it is the root's. It widens through a small buffer on the stack rather
// than a heap copy per name: names are half the writes of a catalog.
static void xml_write_name(ByteFile* file, const NarrowString* name, bool escape) {
    if (!xml_has_chars(name)) return;
    char16_t wide[256];
    for (int32_t done = 0; done < name->length;) {
        int32_t n = std::min<int32_t>(name->length - done, 256);
        for (int32_t i = 0; i < n; ++i)
            wide[i] = static_cast<unsigned char>(name->chars[done + i]);
        if (escape)
            xml_write_escaped(file, wide, n, XML_ESC_ATTR);
        else
            bfile_write_units(file, wide, n);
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
    xml_write_fragment(file, xml_bom);
    xml_write_fragment(file, xml_declaration);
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
