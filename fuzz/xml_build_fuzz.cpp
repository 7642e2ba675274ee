// xml_build_fuzz.cpp - feeds arbitrary bytes, as UTF-16 units, to the XML
// document builder. A refusal must point inside the document; a resource
// it accepts must be whole, and written with the XML writer it must read
// back to the same model.
#include "xml/xml_reader.h"
#include "xml/xml_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void check(bool ok) {
    if (!ok) std::abort();
}

static bool same_name(const NarrowString* a, const NarrowString* b) {
    int32_t n = a->length > 0 ? a->length : 0;
    int32_t m = b->length > 0 ? b->length : 0;
    return n == m && (n == 0 || std::memcmp(a->chars, b->chars, static_cast<size_t>(n)) == 0);
}

static bool same_text(const WideString* a, const WideString* b) {
    int32_t n = a->length > 0 ? a->length : 0;
    int32_t m = b->length > 0 ? b->length : 0;
    return n == m && (n == 0 || std::memcmp(a->chars, b->chars, 2 * static_cast<size_t>(n)) == 0);
}

static bool same_entries(TransEntry* const* a, int32_t a_count, TransEntry* const* b,
                         int32_t b_count) {
    if (a_count != b_count) return false;
    for (int32_t i = 0; i < a_count; ++i)
        if (!same_name(a[i]->name, b[i]->name) || !same_text(a[i]->text, b[i]->text)) return false;
    return true;
}

static bool same_resource(const TextResource* a, const TextResource* b) {
    if (!same_name(a->name, b->name)) return false;
    if (!same_entries(a->entries, a->entry_count, b->entries, b->entry_count)) return false;
    if (a->group_count != b->group_count) return false;
    for (int32_t i = 0; i < a->group_count; ++i) {
        const TransGroup* x = a->groups[i];
        const TransGroup* y = b->groups[i];
        if (!same_name(x->name, y->name) ||
            !same_entries(x->entries, x->entry_count, y->entries, y->entry_count))
            return false;
    }
    return true;
}

// A string the reader made: a record, a length it can hold, a terminator.
static void check_name(const NarrowString* s) {
    check(s && s->length >= 0 && (s->length == 0 || (s->chars && s->chars[s->length] == 0)));
}

static void check_text(const WideString* s) {
    check(s && s->length >= 0 && (s->length == 0 || (s->chars && s->chars[s->length] == 0)));
}

static void check_entries(TransEntry* const* entries, int32_t count) {
    check(count >= 0 && (count == 0) == (entries == nullptr));
    for (int32_t i = 0; i < count; ++i) {
        check(entries[i] != nullptr);
        check_name(entries[i]->name);
        check_text(entries[i]->text);
    }
}

static void check_resource(const TextResource* r) {
    check_name(r->name);
    check(r->name->length >= 2); // a root name has two units at least
    check_entries(r->entries, r->entry_count);
    check(r->group_count >= 0 && (r->group_count == 0) == (r->groups == nullptr));
    for (int32_t i = 0; i < r->group_count; ++i) {
        check(r->groups[i] != nullptr);
        check_name(r->groups[i]->name);
        check_entries(r->groups[i]->entries, r->groups[i]->entry_count);
    }
}

// The line and column must name a unit of the text or the place just past it.
static void check_error(const XmlError* e, const char16_t* units, size_t n) {
    check(e->line >= 1 && e->column >= 1);
    check(e->reason[0] != 0 && std::memchr(e->reason, 0, sizeof e->reason) != nullptr);
    size_t at = 0;
    for (int32_t line = 1; line < e->line; ++at) {
        check(at < n);
        if (units[at] == u'\n') ++line;
    }
    check(at + static_cast<size_t>(e->column - 1) <= n);
}

// Writes the resource as the t direction's source would hold it, without
// the byte-order mark, and reads it again.
static void check_written_reads_back(const TextResource* resource) {
    static const char16_t decl[] = u"<?xml version=\"1.0\"?>\r\n";
    char* written = nullptr;
    size_t written_size = 0;
    ByteFile* out = nullptr;
    bfile_create(&out);
    bfile_attach(out, open_memstream(&written, &written_size), 0);
    bfile_write_units(out, decl, static_cast<int32_t>(sizeof decl / 2 - 1));
    xml_write_resource(out, resource);
    check(bfile_close(out) == 0);
    bfile_destroy(&out);

    size_t n = written_size / 2;
    auto* units = static_cast<char16_t*>(std::malloc(n * 2 + 2));
    for (size_t i = 0; i < n; ++i) // little-endian on every host
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(written[2 * i]) |
                                         static_cast<unsigned char>(written[2 * i + 1]) << 8);
    std::free(written);
    WideSpan text{units, units + n};
    XmlError error{};
    TextResource* again = xml_build_resource(&text, &error);
    if (!again)
        std::fprintf(stderr, "written document refused: %d:%d: %s\n", error.line, error.column,
                     error.reason);
    check(again && same_resource(resource, again));
    res_destroy(&again);
    std::free(units);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t n = size / 2; // an odd last byte is no part of the text
    // Exactly n units, so a read past the end is caught.
    auto* units = static_cast<char16_t*>(std::malloc(n ? n * 2 : 1));
    for (size_t i = 0; i < n; ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    WideSpan text{units, units + n};
    XmlError error{};
    TextResource* resource = xml_build_resource(&text, &error);
    if (resource) {
        check_resource(resource);
        check_written_reads_back(resource);
        res_destroy(&resource);
    } else {
        check_error(&error, units, n);
    }
    std::free(units);
    return 0;
}
