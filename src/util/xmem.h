// xmem.h - the allocation wrappers: every block of the program is obtained
// and released here. They never return null: an exhausted heap ends the
// program with "Out of memory" and exit status 1.
#ifndef KESTRANE_UTIL_XMEM_H
#define KESTRANE_UTIL_XMEM_H

#include <cstddef>

// Sets the heap up for the way this program allocates. Called once, first
// thing, by every executable: the converter, the tests and the fuzz targets
// all run on the same set-up.
void xmem_init();

// Returns a new block of size bytes (a block of one byte when size is 0).
[[nodiscard]] void* xmem_alloc(size_t size);

// Returns block resized to size bytes, possibly moved. A null block is
// allocated afresh. On failure the old block is still intact when the
// program ends.
[[nodiscard]] void* xmem_realloc(void* block, size_t size);

// Releases the block. Null is harmless.
void xmem_free(void* block);

#endif
