// test_main.cpp - the main of every test executable: the heap set up as the
// converter sets it up, then GoogleTest.
#include "util/xmem.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    xmem_init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
