#include "util/key_index.h"

#include "util/xmem.h"

#include <cstring>

void kindex_create(KeyIndex** owner, int32_t count) {
    uint32_t slots = 16;
    uint32_t need = 2u * static_cast<uint32_t>(count > 0 ? count : 0);
    while (slots < need && slots < (1u << 31))
        slots *= 2;
    auto* index = static_cast<KeyIndex*>(xmem_alloc(sizeof(KeyIndex)));
    index->slots = static_cast<KeySlot*>(xmem_alloc(slots * sizeof(KeySlot)));
    std::memset(index->slots, 0xFF, slots * sizeof(KeySlot)); // every value -1
    index->mask = slots - 1;
    *owner = index;
}

void kindex_destroy(KeyIndex** owner) {
    if (!*owner) return;
    xmem_free((*owner)->slots);
    xmem_free(*owner);
    *owner = nullptr;
}

// Linear probing from the hash's own slot: at most half the slots are used,
// so every walk ends at a free one.
void kindex_add(KeyIndex* index, uint32_t hash, int32_t value) {
    uint32_t slot = hash & index->mask;
    while (index->slots[slot].value >= 0)
        slot = (slot + 1) & index->mask;
    index->slots[slot] = KeySlot{hash, value};
}

int32_t kindex_next(const KeyIndex* index, uint32_t hash, uint32_t* cursor) {
    for (;;) {
        const KeySlot& s = index->slots[(hash + (*cursor)++) & index->mask];
        if (s.value < 0) return -1;
        if (s.hash == hash) return s.value;
    }
}

// Eight bytes at a time, each word mixed in by a multiplication; the last
// goes in with the length, so runs of zero bytes of two lengths differ.
static uint64_t key_hash_step(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15u;
    return h ^ (h >> 29);
}

uint64_t key_hash_more(uint64_t h, const char* bytes, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        h = key_hash_step(h, word);
    }
    uint64_t tail = 0;
    if (i < n) std::memcpy(&tail, bytes + i, static_cast<size_t>(n - i));
    return key_hash_step(h, tail ^ static_cast<uint64_t>(n) << 56);
}

uint32_t key_hash_end(uint64_t h) {
    h = key_hash_step(h, 0x5851F42D4C957F2Du);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t key_hash(const char* bytes, int64_t n) {
    return key_hash_end(key_hash_more(0, bytes, n));
}
