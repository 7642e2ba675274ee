// bin_read_fuzz.cpp - feeds arbitrary bytes to the locale BIN reader. Every
// resource it accepts is written back and must read back to the same model.
#include "fuzz_support.h"
#include "locbin/locale_bin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The resource name is written up to its first zero byte: compare the
// model read back with the first one cut there.
static void cut_at_zero(NarrowString* name) {
    if (name->chars) name->length = static_cast<int32_t>(std::strlen(name->chars));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_silenced();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextResource* resource = fuzz::read_locale_input(data, size);
    if (!resource) return 0;

    test::MemoryWriter out;
    bin_write_resource(out.file, resource);
    std::string written = out.bytes();
    ByteFile* back = test::memory_reader(written.data(), written.size());
    TextResource* again = bin_read_resource(back);
    bfile_destroy(&back);
    cut_at_zero(resource->name);
    fuzz::check(again && fuzz::same_resource(resource, again));
    res_destroy(&again);
    res_destroy(&resource);
    return 0;
}
