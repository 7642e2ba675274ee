#include "util/xmem.h"

#include "util/platform.h"

#include <cstdio>
#include <cstdlib>

static void xmem_exhausted() {
    std::printf("Out of memory\n");
    std::fflush(stdout);
    std::exit(1);
}

void xmem_init() {
    platform_tune_heap();
}

void* xmem_alloc(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) xmem_exhausted();
    return block;
}

void* xmem_realloc(void* block, size_t size) {
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (!moved) xmem_exhausted();
    return moved;
}

void xmem_free(void* block) {
    std::free(block);
}
