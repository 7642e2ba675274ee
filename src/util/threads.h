// threads.h - how many threads one conversion may use for its own work, and
// the one way it uses them: blocks made on several threads and taken in
// order on the calling one. A single conversion from the command line takes
// the machine's cores; a folder run, which converts several files at once,
// leaves each at one.
#ifndef KESTRANE_UTIL_THREADS_H
#define KESTRANE_UTIL_THREADS_H

#include <cstdint>
#include <thread>

// 1 until set; never less than 1.
[[nodiscard]] int32_t work_threads();
// Sets it to n, or to the machine's cores (at most work_threads_most) for
// n = 0.
void work_threads_set(int32_t n);

// Beyond this many, another thread of one conversion waits on the disk and
// the other threads more than it works.
constexpr int32_t work_threads_most = 8;

// Blocks made on threads and taken in order on the calling thread, which
// hands them over one by one: it asks for the slot of the next block (the
// block that held the slot before is then taken, after waiting for it to be
// made), fills it, and hands it to the threads, which make it. At most
// slots blocks are held at once; block b is in slot b % slots. With no
// thread, a block is made as it is handed over.
struct OrderedWork {
    void* context;
    void (*make)(void* context, int32_t block, int32_t slot);
    void (*take)(void* context, int32_t block, int32_t slot);
};
struct WorkStream;
void work_stream_start(WorkStream** owner, const OrderedWork* work, int32_t threads,
                       int32_t slots);
[[nodiscard]] int32_t work_stream_slot(WorkStream* stream);
void work_stream_hand(WorkStream* stream);
// Takes every block still held, in order, and ends the threads.
void work_stream_end(WorkStream** owner);

// The same for blocks 0 .. blocks - 1 that need no filling: make does all.
void work_in_order(const OrderedWork* work, int32_t blocks, int32_t threads, int32_t slots);

// Runs work(k) for k = 0 .. count - 1 (at most work_threads_most) at once,
// each on a thread of its own and k = 0 on the calling one; returns when
// all are done.
template <typename Work> void work_at_once(int32_t count, const Work& work) {
    std::thread helpers[work_threads_most];
    for (int32_t k = 1; k < count; ++k)
        helpers[k] = std::thread(work, k);
    work(0);
    for (int32_t k = 1; k < count; ++k)
        helpers[k].join();
}

#endif
