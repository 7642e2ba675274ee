/*
 * Keeps the process-wide thread count and runs a bounded pipeline whose blocks can be made in
 * parallel but are taken in order on the calling thread. For each block the caller asks for a
 * slot, fills it and hands it over; makers claim block numbers under the lock and record finished
 * ones in made. Ending takes what is left, then stops and joins the makers.
 */
#include "util/threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
std::atomic<int32_t> threads{1};
}

int32_t work_threads() {
    return threads.load(std::memory_order_relaxed);
}

void work_threads_set(int32_t n) {
    if (n <= 0) {
        auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
        n = cores < 1 ? 1 : cores > work_threads_most ? work_threads_most : cores;
    }
    threads.store(n, std::memory_order_relaxed);
}

struct WorkStream {
    const OrderedWork* work;
    int32_t slots;
    std::mutex lock;
    // Makers wait on it for blocks and the caller for a finished one, hence notify_all: notify_one
    // could wake the wrong side.
    std::condition_variable changed;
    int32_t handed = 0; // the blocks handed over
    int32_t next = 0;   // the next block to make
    int32_t taken = 0;  // the blocks taken
    bool ending = false;
    std::vector<int32_t> made; // the block each slot holds made, or -1
    std::vector<std::thread> makers;
};

namespace {

void make_blocks(WorkStream* s) {
    std::unique_lock<std::mutex> hold(s->lock);
    for (;;) {
        s->changed.wait(hold, [s] { return s->next < s->handed || s->ending; });
        if (s->next >= s->handed) return; // ending, and nothing left
        int32_t b = s->next++;
        // make runs unlocked so that makers overlap; the slot stays this block's until the caller
        // has taken it.
        hold.unlock();
        s->work->make(s->work->context, b, b % s->slots);
        hold.lock();
        s->made[static_cast<size_t>(b % s->slots)] = b;
        s->changed.notify_all();
    }
}

// Takes the oldest block held, once it is made.
void take_oldest(WorkStream* s) {
    int32_t b = s->taken, slot = b % s->slots;
    if (!s->makers.empty()) {
        std::unique_lock<std::mutex> hold(s->lock);
        s->changed.wait(hold, [&] { return s->made[static_cast<size_t>(slot)] == b; });
    }
    s->work->take(s->work->context, b, slot);
    ++s->taken; // only the calling thread reads it
}

} // namespace

void work_stream_start(WorkStream** owner, const OrderedWork* work, int32_t threads,
                       int32_t slots) {
    auto* s = new WorkStream{};
    s->work = work;
    s->slots = slots < 1 ? 1 : slots;
    // -1 matches no block, whereas 0 would pass block 0 off as made.
    s->made.assign(static_cast<size_t>(s->slots), -1);
    for (int32_t t = 0; t < threads; ++t)
        s->makers.emplace_back(make_blocks, s);
    *owner = s;
}

int32_t work_stream_slot(WorkStream* s) {
    int32_t b = s->handed; // only the calling thread changes it
    // With 3 slots, 3 handed and 0 taken, block 0 is taken first, which frees slot 0 for block 3.
    if (b - s->taken >= s->slots) take_oldest(s);
    return b % s->slots;
}

void work_stream_hand(WorkStream* s) {
    if (s->makers.empty()) {
        s->work->make(s->work->context, s->handed, s->handed % s->slots);
        ++s->handed;
        return;
    }
    std::lock_guard<std::mutex> hold(s->lock);
    ++s->handed;
    s->changed.notify_all();
}

void work_stream_end(WorkStream** owner) {
    WorkStream* s = *owner;
    if (!s) return;
    while (s->taken < s->handed)
        take_oldest(s);
    {
        // Set under the lock, so no maker can miss the change between its check and its wait.
        std::lock_guard<std::mutex> hold(s->lock);
        s->ending = true;
        s->changed.notify_all();
    }
    // The makers use s until they return, so they are joined before the delete.
    for (std::thread& t : s->makers)
        t.join();
    delete s;
    *owner = nullptr;
}

void work_in_order(const OrderedWork* work, int32_t blocks, int32_t threads, int32_t slots) {
    WorkStream* s = nullptr;
    work_stream_start(&s, work, threads, slots);
    for (int32_t b = 0; b < blocks; ++b) {
        (void)work_stream_slot(s);
        work_stream_hand(s);
    }
    work_stream_end(&s);
}
