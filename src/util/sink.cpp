#include "util/sink.h"

#include <cstdarg>
#include <cstdio>

// The buffer of the calling thread, or null for standard output.
static thread_local ByteBuffer* sink_buffer = nullptr;

void sink_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!sink_buffer) {
        std::vprintf(format, args);
        va_end(args);
        return;
    }
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        char* at = bbuf_room(sink_buffer, int64_t{n} + 1); // vsnprintf writes a 0 after
        std::vsnprintf(at, static_cast<size_t>(n) + 1, format, again);
        sink_buffer->length += n;
    }
    va_end(again);
}

void sink_putchar(int byte) {
    if (sink_buffer)
        bbuf_push(sink_buffer, static_cast<char>(byte));
    else
        std::putchar(byte);
}

void sink_capture(ByteBuffer* buffer) {
    sink_buffer = buffer;
}
