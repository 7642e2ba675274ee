// threads.h - how many threads one conversion may use for its own work, and
// the one way it uses them: blocks made on several threads and taken in
// order on the calling one. A single conversion from the command line takes
// the machine's cores; a folder run, which converts several files at once,
// leaves each at one.
#ifndef KESTRANE_UTIL_THREADS_H
#define KESTRANE_UTIL_THREADS_H

#include <cstdint>

// 1 until set; never less than 1.
[[nodiscard]] int32_t work_threads();
// Sets it to n, or to the machine's cores (at most work_threads_most) for
// n = 0.
void work_threads_set(int32_t n);

// Beyond this many, another thread of one conversion waits on the disk and
// the other threads more than it works.
constexpr int32_t work_threads_most = 8;

// Makes blocks 0 .. blocks - 1 on threads threads besides the caller (make
// may run for several blocks at once, each on its own slot) and takes each,
// in order, on the calling thread: take(b) follows make(b), and make(b)
// waits until the block slots earlier in the same slot was taken, so that
// at most slots blocks are held at once. Slot of block b: b % slots.
struct OrderedWork {
    void* context;
    void (*make)(void* context, int32_t block, int32_t slot);
    void (*take)(void* context, int32_t block, int32_t slot);
};
void work_in_order(const OrderedWork* work, int32_t blocks, int32_t threads, int32_t slots);

#endif
