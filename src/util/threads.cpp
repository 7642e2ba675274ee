#include "util/threads.h"

#include <atomic>
#include <thread>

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
