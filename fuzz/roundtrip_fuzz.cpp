// roundtrip_fuzz.cpp - the round trip on arbitrary bytes: whatever the
// locale reader accepts is written as XML, read back and written as a
// locale file again, which must equal the first resource rewritten in
// canonical form. The XML reader may refuse the document, or read another
// resource name, only when the resource name cannot name the root element.
#include "fuzz_support.h"
#include "locbin/locale_bin.h"
#include "support/root_name.h"
#include "xml/xml_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

static std::string locale_bytes(const TextResource* resource) {
    test::MemoryWriter out;
    bin_write_resource(out.file, resource);
    return out.bytes();
}

// The model after the XML: a list or string with a negative count is empty
// there, so the first resource is compared in that form.
static void canonical(NarrowString* s) {
    if (s && s->length < 0) s->length = 0;
}

static void canonical_entries(TransEntry** entries, int32_t* count) {
    if (*count < 0) *count = 0;
    for (int32_t i = 0; i < *count; ++i) {
        canonical(entries[i]->name);
        if (entries[i]->text && entries[i]->text->length < 0) entries[i]->text->length = 0;
    }
}

static void canonical_resource(TextResource* resource) {
    canonical(resource->name);
    canonical_entries(resource->entries, &resource->entry_count);
    if (resource->group_count < 0) resource->group_count = 0;
    for (int32_t i = 0; i < resource->group_count; ++i) {
        TransGroup* group = resource->groups[i];
        canonical(group->name);
        canonical_entries(group->entries, &group->entry_count);
    }
}

static bool promised(const NarrowString* name) {
    return test::root_name_reads_back(
        std::string_view(name->chars ? name->chars : "", static_cast<size_t>(name->length)));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_silenced();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextResource* first = fuzz::read_locale_input(data, size);
    if (!first) return 0;

    std::vector<char16_t> units = fuzz::document_units(first);
    WideSpan span{units.data(), units.data() + units.size()};
    XmlError error{};
    TextResource* again = xml_build_resource(&span, &error);

    canonical_resource(first);
    // The writer's own rule and the tests' agree.
    if (xml_root_name_fits(first->name) != promised(first->name)) std::abort();
    if (!again) {
        if (promised(first->name)) std::abort(); // a promised document refused
        // The refusal is reported as one line, at a place in the document.
        const char* end =
            static_cast<const char*>(std::memchr(error.reason, 0, sizeof error.reason));
        if (!end || std::memchr(error.reason, '\n', static_cast<size_t>(end - error.reason)) ||
            error.line < 1 || error.column < 1)
            std::abort();
    } else {
        // Another name may come back (blanks that end the root's name),
        // but nothing else changes.
        if (promised(first->name) && locale_bytes(again) != locale_bytes(first)) std::abort();
        nstr_destroy(&again->name);
        again->name = nstr_from_bytes(first->name->chars, first->name->length);
        if (locale_bytes(again) != locale_bytes(first)) std::abort();
        res_destroy(&again);
    }
    res_destroy(&first);
    return 0;
}
