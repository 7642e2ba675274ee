// bytebuf.h - a growable run of bytes: where texts are encoded before they
// are written, and keys are formatted before they are looked up. Lengths are
// 64-bit, since an escaped text may be several times its source.
#ifndef KESTRANE_UTIL_BYTEBUF_H
#define KESTRANE_UTIL_BYTEBUF_H

#include <cstdint>

// bytes holds capacity bytes, of which the first length are used; null
// while nothing was ever appended.
struct ByteBuffer {
    char* bytes;
    int64_t length;
    int64_t capacity;
};

// New empty buffer stored at *owner.
void bbuf_create(ByteBuffer** owner);
// Releases the buffer and its bytes; *owner becomes null. No-op on null.
void bbuf_destroy(ByteBuffer** owner);
// Makes room for n more bytes after length (the capacity at least doubles
// when it grows) and returns where they go; length is left to the caller.
[[nodiscard]] char* bbuf_room(ByteBuffer* buffer, int64_t n);
void bbuf_append(ByteBuffer* buffer, const void* bytes, int64_t n);
void bbuf_append_cstr(ByteBuffer* buffer, const char* text);
inline void bbuf_push(ByteBuffer* buffer, char byte) {
    if (buffer->length == buffer->capacity) (void)bbuf_room(buffer, 1);
    buffer->bytes[buffer->length++] = byte;
}

#endif
