#include "util/bytebuf.h"

#include "util/xmem.h"

#include <cstring>

void bbuf_create(ByteBuffer** owner) {
    auto* b = static_cast<ByteBuffer*>(xmem_alloc(sizeof(ByteBuffer)));
    *b = ByteBuffer{};
    *owner = b;
}

void bbuf_destroy(ByteBuffer** owner) {
    if (!*owner) return;
    xmem_free((*owner)->bytes);
    xmem_free(*owner);
    *owner = nullptr;
}

char* bbuf_room(ByteBuffer* buffer, int64_t n) {
    int64_t need = buffer->length + n;
    if (need > buffer->capacity) {
        int64_t capacity = buffer->capacity < 64 ? 64 : buffer->capacity;
        while (capacity < need)
            capacity *= 2;
        buffer->bytes =
            static_cast<char*>(xmem_realloc(buffer->bytes, static_cast<size_t>(capacity)));
        buffer->capacity = capacity;
    }
    return buffer->bytes + buffer->length;
}

void bbuf_append(ByteBuffer* buffer, const void* bytes, int64_t n) {
    if (n <= 0) return; // bytes may be null: never memcpy from nullptr
    std::memcpy(bbuf_room(buffer, n), bytes, static_cast<size_t>(n));
    buffer->length += n;
}

void bbuf_append_cstr(ByteBuffer* buffer, const char* text) {
    bbuf_append(buffer, text, static_cast<int64_t>(std::strlen(text)));
}
