// threads.h - how many threads one conversion may use for its own work. A
// single conversion from the command line takes the machine's cores; a
// folder run, which converts several files at once, leaves each at one.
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

#endif
