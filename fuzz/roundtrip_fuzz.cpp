// roundtrip_fuzz.cpp - the round trip on arbitrary bytes: whatever the
// locale reader accepts is written as XML, read back and written as a
// locale file again, which must equal the first resource rewritten in
// canonical form. The XML reader may refuse the document only when the
// resource name cannot name the root element.
#include "locbin/locale_bin.h"
#include "xml/xml_reader.h"
#include "xml/xml_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A reader over the bytes; the stream is owned by the new file.
static ByteFile* reader_over(const uint8_t* data, size_t size) {
    static char empty = 0; // fmemopen wants a buffer even for no bytes
    void* bytes = size ? const_cast<uint8_t*>(data) : static_cast<void*>(&empty);
    FILE* stream = fmemopen(bytes, size, "rb");
    if (!stream) std::abort();
    ByteFile* file = nullptr;
    bfile_create(&file);
    bfile_attach(file, stream, static_cast<int32_t>(size));
    return file;
}

// Collects what is written through a byte file in memory.
struct MemoryOut {
    char* data = nullptr;
    size_t size = 0;
    ByteFile* file = nullptr;
    MemoryOut() {
        bfile_create(&file);
        bfile_attach(file, open_memstream(&data, &size), 0);
    }
    MemoryOut(const MemoryOut&) = delete;
    MemoryOut& operator=(const MemoryOut&) = delete;
    ~MemoryOut() {
        bfile_destroy(&file);
        std::free(data);
    }
    std::string bytes() {
        if (bfile_close(file) != 0) std::abort();
        return std::string(data ? data : "", size);
    }
};

static std::string locale_bytes(const TextResource* resource) {
    MemoryOut out;
    bin_write_resource(out.file, resource);
    return out.bytes();
}

// The document as f writes it: the byte-order mark and the declaration, as
// xml_create_stream puts them in a new file, then the rest.
static std::string xml_bytes(const TextResource* resource) {
    static const char16_t start[] = u"\uFEFF<?xml version=\"1.0\"?>\r\n";
    MemoryOut out;
    bfile_write_units(out.file, start, static_cast<int32_t>(sizeof start / 2 - 1));
    xml_write_resource(out.file, resource);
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

static bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// The resource names that the round trip promises to carry: two bytes or
// more, the second a name character, no zero byte, no space or '>' after the
// first byte, and the first not '/' or '?'.
static bool root_name_fits(const NarrowString* name) {
    if (!name || !name->chars || name->length < 2) return false;
    auto* b = reinterpret_cast<const unsigned char*>(name->chars);
    if (b[0] == 0 || b[0] == '/' || b[0] == '?' || !is_name_char(b[1])) return false;
    for (int32_t i = 1; i < name->length; ++i)
        if (b[i] == 0 || b[i] == ' ' || b[i] == '>') return false;
    return true;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort(); // the reader's lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    ByteFile* source = reader_over(data, size);
    TextResource* first = bin_read_resource(source);
    bfile_destroy(&source);
    if (!first) return 0;

    std::string xml = xml_bytes(first);
    // The units after the byte-order mark, in a buffer of their own.
    std::vector<char16_t> units((xml.size() - 2) / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(xml[2 + 2 * i]) |
                                         static_cast<unsigned char>(xml[3 + 2 * i]) << 8);
    WideSpan span{units.data(), units.data() + units.size()};
    XmlError error{};
    TextResource* again = xml_build_resource(&span, &error);

    canonical_resource(first);
    if (!again) {
        if (root_name_fits(first->name)) std::abort(); // a promised document refused
        // The refusal is reported as one line, at a place in the document.
        const char* end =
            static_cast<const char*>(std::memchr(error.reason, 0, sizeof error.reason));
        if (!end || std::memchr(error.reason, '\n', static_cast<size_t>(end - error.reason)) ||
            error.line < 1 || error.column < 1)
            std::abort();
    } else {
        if (locale_bytes(again) != locale_bytes(first)) std::abort();
        res_destroy(&again);
    }
    res_destroy(&first);
    return 0;
}
