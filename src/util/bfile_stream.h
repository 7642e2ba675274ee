// bfile_stream.h - a byte file around a C stream that is already open: how
// tests and fuzzers read and write memory. The converter opens files by
// path only (bfile.h).
#ifndef KESTRANE_UTIL_BFILE_STREAM_H
#define KESTRANE_UTIL_BFILE_STREAM_H

#include "util/bfile.h"

#include <cstdint>
#include <cstdio>

// Adopt an open stream, to read size bytes from or to write to. The file
// owns the stream from then on.
void bfile_attach_reader(ByteFile* file, FILE* stream, int32_t size);
void bfile_attach_writer(ByteFile* file, FILE* stream);

#endif
