// fuzz_support.h - what the fuzz targets share: the resource of a locale
// file, the document a resource makes, and the comparison of two models
// (the check they stop on is in fuzz_resource.h).
// Byte files over memory come from the tests' support (memory_file.h).
#ifndef KESTRANE_FUZZ_SUPPORT_H
#define KESTRANE_FUZZ_SUPPORT_H

#include "fuzz_resource.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "support/memory_file.h"
#include "util/bfile.h"
#include "xml/xml_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// The resource the locale reader makes of the input, or null (the reader
// has then printed why, to the silenced standard output).
inline TextResource* read_locale_input(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return nullptr;
    ByteFile* source = test::memory_reader(data, size);
    TextResource* resource = bin_read_resource(source);
    bfile_destroy(&source);
    return resource;
}

// The document as f writes it, then its units after the byte-order mark:
// what the t direction hands the document builder.
inline std::vector<char16_t> document_units(const TextResource* resource) {
    test::MemoryWriter out;
    xml_write_start(out.file);
    xml_write_resource(out.file, resource);
    std::string xml = out.bytes();
    std::vector<char16_t> units((xml.size() - 2) / 2);
    for (size_t i = 0; i < units.size(); ++i) // little-endian on every host
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(xml[2 + 2 * i]) |
                                         static_cast<unsigned char>(xml[3 + 2 * i]) << 8);
    return units;
}

// Equal models; a string or list whose count is 0 or less is empty.
inline bool same_chars(const void* a, int32_t a_count, const void* b, int32_t b_count,
                       size_t unit) {
    int32_t n = a_count > 0 ? a_count : 0;
    int32_t m = b_count > 0 ? b_count : 0;
    return n == m && (n == 0 || std::memcmp(a, b, unit * static_cast<size_t>(n)) == 0);
}

inline bool same_name(const NarrowString* a, const NarrowString* b) {
    return same_chars(a->chars, a->length, b->chars, b->length, 1);
}

inline bool same_text(const WideString* a, const WideString* b) {
    return same_chars(a->chars, a->length, b->chars, b->length, 2);
}

inline bool same_entries(TransEntry* const* a, int32_t a_count, TransEntry* const* b,
                         int32_t b_count) {
    int32_t n = a_count > 0 ? a_count : 0;
    if (n != (b_count > 0 ? b_count : 0)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!same_name(a[i]->name, b[i]->name) || !same_text(a[i]->text, b[i]->text)) return false;
    return true;
}

inline bool same_resource(const TextResource* a, const TextResource* b) {
    if (!same_name(a->name, b->name)) return false;
    if (!same_entries(a->entries, a->entry_count, b->entries, b->entry_count)) return false;
    int32_t n = a->group_count > 0 ? a->group_count : 0;
    if (n != (b->group_count > 0 ? b->group_count : 0)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const TransGroup* x = a->groups[i];
        const TransGroup* y = b->groups[i];
        if (!same_name(x->name, y->name) ||
            !same_entries(x->entries, x->entry_count, y->entries, y->entry_count))
            return false;
    }
    return true;
}

} // namespace fuzz

#endif
