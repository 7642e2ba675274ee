// memory_file.h - byte files over memory: a reader of bytes held in memory
// and a writer that collects what is written. Header-only and without
// GoogleTest, so that the tests and the fuzz targets share them.
#ifndef KESTRANE_TESTS_MEMORY_FILE_H
#define KESTRANE_TESTS_MEMORY_FILE_H

#include "util/bfile_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace test {

// A byte file reading a copy of size bytes from memory, which the caller may
// release at once; destroy it with bfile_destroy.
inline ByteFile* memory_reader(const void* data, size_t size) {
    // A null buffer makes the stream allocate and own its own; it then reads
    // back only what was written. The byte more leaves room for the zero that
    // the stream puts after what is written, which would otherwise overwrite
    // the last byte.
    FILE* stream = fmemopen(nullptr, size + 1, "w+b");
    if (!stream) std::abort();
    if (size && std::fwrite(data, 1, size, stream) != size) std::abort();
    std::rewind(stream);
    ByteFile* file = nullptr;
    bfile_create(&file);
    bfile_attach_reader(file, stream, static_cast<int32_t>(size));
    return file;
}

inline ByteFile* memory_reader(const std::string& bytes) {
    return memory_reader(bytes.data(), bytes.size());
}

// A byte file writing into memory; bytes() closes it and returns what was
// written.
struct MemoryWriter {
    char* data = nullptr;
    size_t size = 0;
    ByteFile* file = nullptr;
    MemoryWriter() {
        bfile_create(&file);
        bfile_attach_writer(file, open_memstream(&data, &size));
    }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;
    ~MemoryWriter() {
        bfile_destroy(&file);
        std::free(data);
    }
    std::string bytes() {
        if (file->handle) (void)bfile_close(file);
        return std::string(data ? data : "", size);
    }
};

} // namespace test

#endif
