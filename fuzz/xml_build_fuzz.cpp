// xml_build_fuzz.cpp - feeds arbitrary bytes, as UTF-16 units, to the XML
// document builder. A refusal must point inside the document; a resource
// it accepts must be whole, and written with the XML writer it must read
// back to the same model whenever its root name is one that reads back.
#include "fuzz_support.h"
#include "support/root_name.h"
#include "util/xmem.h"
#include "xml/xml_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using fuzz::check;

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
    check(r->name->length >= 1); // a root name has a unit at least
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
    check(static_cast<size_t>(e->offset) == at + static_cast<size_t>(e->column - 1));
}

// Writes the resource as f would and reads the document again, when its
// root name is one that reads back (a zero byte counts: it is the locale
// file that cuts the name there, not the document).
static void check_written_reads_back(const TextResource* resource) {
    std::string name(resource->name->chars ? resource->name->chars : "",
                     static_cast<size_t>(resource->name->length));
    std::replace(name.begin(), name.end(), '\0', 'x');
    if (!test::root_name_reads_back(name)) return;
    std::vector<char16_t> units = fuzz::document_units(resource);
    WideSpan text{units.data(), units.data() + units.size()};
    XmlError error{};
    TextResource* again = xml_build_resource(&text, &error);
    if (!again)
        std::fprintf(stderr, "written document refused: %d:%d: %s\n", error.line, error.column,
                     error.reason);
    check(again && fuzz::same_resource(resource, again));
    res_destroy(&again);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmem_init();
    return 0;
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
