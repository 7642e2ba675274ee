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

// An allocation area: many small pieces carved one after another from a
// few big blocks, all released at once. A model of millions of tiny
// records costs a heap block (and the heap's own bookkeeping) for each
// otherwise. The blocks double from a few kilobytes up to a few megabytes,
// so a small input takes little and a large one few blocks; a piece of a
// quarter block or more gets a block of its own.
struct XmemArea;

// New empty area stored at *owner.
void xmem_area_create(XmemArea** owner);
// Releases every piece carved from the area, and the area; *owner becomes
// null. Null is harmless.
void xmem_area_destroy(XmemArea** owner);
// Returns a piece of size bytes, aligned for any record of pointers and
// counts (8 bytes), valid until the area is destroyed. Never null.
[[nodiscard]] void* xmem_area_alloc(XmemArea* area, size_t size);

#endif
