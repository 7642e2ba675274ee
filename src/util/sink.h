// sink.h - where the converter's messages go: standard output, or a buffer
// that the thread printing them was given. A folder run gives each thread
// that converts one of its files a buffer, so that each file's lines can be
// printed whole and in path order, whichever file finished first.
#ifndef KESTRANE_UTIL_SINK_H
#define KESTRANE_UTIL_SINK_H

#include "util/bytebuf.h"

// Prints as printf does, to this thread's buffer when it has one.
[[gnu::format(printf, 1, 2)]] void sink_printf(const char* format, ...);
// Prints one byte, to this thread's buffer when it has one.
void sink_putchar(int byte);
// From now on this thread's messages are appended to buffer, which the
// caller owns; null sends them to standard output again.
void sink_capture(ByteBuffer* buffer);

#endif
