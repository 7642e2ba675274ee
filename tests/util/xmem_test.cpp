// The allocation area: pieces of every size come back aligned, apart and
// writable until the area goes; ASan reports any piece that overlaps a
// block's end, and any block left behind.
#include "util/xmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(Area, PiecesAreAlignedApartAndKeepTheirBytes) {
    XmemArea* area = nullptr;
    xmem_area_create(&area);
    struct Piece {
        unsigned char* bytes;
        size_t size;
    };
    std::vector<Piece> pieces;
    // Small ones fill the blocks as they double; one of a quarter block or
    // more (the last sizes) takes a block of its own between them.
    const size_t sizes[] = {0, 1, 7, 8, 9, 16, 24, 100, 1000, 5000, 70000, size_t{9} << 20};
    for (int round = 0; round < 200; ++round)
        for (size_t size : sizes) {
            if (size > 100000 && round % 50 != 0) continue;
            auto* p = static_cast<unsigned char*>(xmem_area_alloc(area, size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
            std::memset(p, static_cast<int>(pieces.size() & 0xFF), size);
            pieces.push_back({p, size});
        }
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t k = 0; k < pieces[i].size; k += 97)
            ASSERT_EQ(pieces[i].bytes[k], static_cast<unsigned char>(i & 0xFF)) << i;
    xmem_area_destroy(&area);
    EXPECT_EQ(area, nullptr);
    xmem_area_destroy(&area); // destroying null is harmless
}

TEST(Area, EmptyAreaIsDestroyedWithoutBlocks) {
    XmemArea* area = nullptr;
    xmem_area_create(&area);
    xmem_area_destroy(&area);
    EXPECT_EQ(area, nullptr);
}

} // namespace
