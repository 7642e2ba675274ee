// bin_read_fuzz.cpp - feeds arbitrary bytes to the locale BIN reader. Every
// resource it accepts is written back and must read back to the same model.
#include "locbin/locale_bin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The bytes a string holds: none when its length is 0 or less.
static bool same_bytes(const char* a, int32_t a_length, const NarrowString* b) {
    int32_t n = a_length > 0 ? a_length : 0;
    int32_t m = b->length > 0 ? b->length : 0;
    return n == m && (n == 0 || std::memcmp(a, b->chars, static_cast<size_t>(n)) == 0);
}

static bool same_name(const NarrowString* a, const NarrowString* b) {
    return same_bytes(a->chars, a->length, b);
}

static bool same_text(const WideString* a, const WideString* b) {
    int32_t n = a->length > 0 ? a->length : 0;
    int32_t m = b->length > 0 ? b->length : 0;
    return n == m && (n == 0 || std::memcmp(a->chars, b->chars, 2 * static_cast<size_t>(n)) == 0);
}

static bool same_entries(TransEntry* const* a, int32_t a_count, TransEntry* const* b,
                         int32_t b_count) {
    int32_t n = a_count > 0 ? a_count : 0;
    if (n != (b_count > 0 ? b_count : 0)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!same_name(a[i]->name, b[i]->name) || !same_text(a[i]->text, b[i]->text)) return false;
    return true;
}

// Same model, except that the written resource name ends at its first zero.
static bool same_resource(const TextResource* read, const TextResource* again) {
    const NarrowString* name = read->name;
    auto cut = name->chars ? static_cast<int32_t>(std::strlen(name->chars)) : 0;
    if (!same_bytes(name->chars, cut, again->name)) return false;
    if (!same_entries(read->entries, read->entry_count, again->entries, again->entry_count))
        return false;
    int32_t n = read->group_count > 0 ? read->group_count : 0;
    if (n != (again->group_count > 0 ? again->group_count : 0)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const TransGroup* a = read->groups[i];
        const TransGroup* b = again->groups[i];
        if (!same_name(a->name, b->name) ||
            !same_entries(a->entries, a->entry_count, b->entries, b->entry_count))
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort(); // the reader's lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    ByteFile* source = reader_over(data, size);
    TextResource* resource = bin_read_resource(source);
    bfile_destroy(&source);
    if (!resource) return 0;

    char* written = nullptr;
    size_t written_size = 0;
    ByteFile* out = nullptr;
    bfile_create(&out);
    bfile_attach(out, open_memstream(&written, &written_size), 0);
    bin_write_resource(out, resource);
    if (bfile_close(out) != 0) std::abort();
    bfile_destroy(&out);

    ByteFile* back = reader_over(reinterpret_cast<const uint8_t*>(written), written_size);
    TextResource* again = bin_read_resource(back);
    bfile_destroy(&back);
    if (!again || !same_resource(resource, again)) std::abort();
    res_destroy(&again);
    res_destroy(&resource);
    std::free(written);
    return 0;
}
