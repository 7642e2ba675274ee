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

namespace {

// The blocks handed out, made and taken; slot s holds block made[s] once it
// is made.
struct Order {
    const OrderedWork* work;
    int32_t blocks;
    int32_t slots;
    std::mutex lock;
    std::condition_variable changed;
    int32_t next = 0;  // the next block to make
    int32_t taken = 0; // the blocks taken
    std::vector<int32_t> made;
};

void make_blocks(Order* o) {
    for (;;) {
        std::unique_lock<std::mutex> hold(o->lock);
        if (o->next >= o->blocks) return;
        int32_t b = o->next++;
        o->changed.wait(hold, [&] { return b < o->taken + o->slots; });
        hold.unlock();
        o->work->make(o->work->context, b, b % o->slots);
        hold.lock();
        o->made[static_cast<size_t>(b % o->slots)] = b;
        o->changed.notify_all();
    }
}

} // namespace

void work_in_order(const OrderedWork* work, int32_t blocks, int32_t threads, int32_t slots) {
    Order o{work, blocks, slots < 1 ? 1 : slots, {}, {}, 0, 0, {}};
    o.made.assign(static_cast<size_t>(o.slots), -1);
    std::vector<std::thread> makers;
    for (int32_t t = 0; t < threads; ++t)
        makers.emplace_back(make_blocks, &o);
    for (int32_t b = 0; b < blocks; ++b) {
        if (makers.empty()) { // no thread: make each block just before it is taken
            work->make(work->context, b, b % o.slots);
        } else {
            std::unique_lock<std::mutex> hold(o.lock);
            o.changed.wait(hold, [&] { return o.made[static_cast<size_t>(b % o.slots)] == b; });
        }
        work->take(work->context, b, b % o.slots);
        std::lock_guard<std::mutex> done(o.lock);
        o.taken = b + 1;
        o.changed.notify_all();
    }
    for (std::thread& t : makers)
        t.join();
}
