#include "util/xmem.h"

#include "util/platform.h"

#include <cstdint>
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

// A block of an area: this header, then the pieces.
struct XmemAreaBlock {
    XmemAreaBlock* next; // the block made before, or one made after for a large piece
};

struct XmemArea {
    XmemAreaBlock* blocks; // the current block first
    char* next;            // the current block's free room
    char* end;
    size_t block_size; // of the next ordinary block
};

constexpr size_t area_first_block = size_t{4} << 10;
constexpr size_t area_largest_block = size_t{8} << 20;
constexpr size_t area_align = 8;
// The header keeps the pieces after it aligned as malloc's blocks are.
constexpr size_t area_header = (sizeof(XmemAreaBlock) + 15) & ~size_t{15};

void xmem_area_create(XmemArea** owner) {
    auto* a = static_cast<XmemArea*>(xmem_alloc(sizeof(XmemArea)));
    *a = XmemArea{nullptr, nullptr, nullptr, area_first_block};
    *owner = a;
}

void xmem_area_destroy(XmemArea** owner) {
    if (!*owner) return;
    for (XmemAreaBlock* b = (*owner)->blocks; b;) {
        XmemAreaBlock* next = b->next;
        xmem_free(b);
        b = next;
    }
    xmem_free(*owner);
    *owner = nullptr;
}

// The piece that the current block has no room for (size already aligned).
static void* area_grow(XmemArea* a, size_t size) {
    if (size >= a->block_size / 4) { // its own block, behind the current one
        if (size > SIZE_MAX - area_header) xmem_exhausted();
        auto* b = static_cast<XmemAreaBlock*>(xmem_alloc(area_header + size));
        if (a->blocks) {
            b->next = a->blocks->next;
            a->blocks->next = b;
        } else {
            b->next = nullptr; // the first block: the room stays empty
            a->blocks = b;
        }
        return reinterpret_cast<char*>(b) + area_header;
    }
    auto* b = static_cast<XmemAreaBlock*>(xmem_alloc(a->block_size));
    b->next = a->blocks;
    a->blocks = b;
    a->next = reinterpret_cast<char*>(b) + area_header;
    a->end = reinterpret_cast<char*>(b) + a->block_size;
    if (a->block_size < area_largest_block) a->block_size *= 2;
    void* piece = a->next;
    a->next += size;
    return piece;
}

void* xmem_area_alloc(XmemArea* area, size_t size) {
    if (size > SIZE_MAX - area_align) xmem_exhausted();
    size = size == 0 ? area_align : (size + area_align - 1) & ~(area_align - 1);
    if (size > static_cast<size_t>(area->end - area->next)) return area_grow(area, size);
    void* piece = area->next;
    area->next += size;
    return piece;
}
