// key_index.h - a hash index of values 0 and up (entries of a list, say),
// which keeps only each value's hash: the caller compares the candidates a
// look-up yields with what it seeks. Also the hash its callers use.
#ifndef KESTRANE_UTIL_KEY_INDEX_H
#define KESTRANE_UTIL_KEY_INDEX_H

#include <cstdint>

struct KeySlot {
    uint32_t hash;
    int32_t value; // -1 marks a free slot
};
struct KeyIndex {
    KeySlot* slots;
    uint32_t mask; // slot count - 1; the slot count is a power of two
};

// New index with room for count values (at most half its slots in use).
void kindex_create(KeyIndex** owner, int32_t count);
void kindex_destroy(KeyIndex** owner);
// Adds a value under its hash; at most the count given at creation.
void kindex_add(KeyIndex* index, uint32_t hash, int32_t value);
// The values added under hash, one per call, oldest first, then -1. *cursor
// starts at 0 for each look-up.
[[nodiscard]] int32_t kindex_next(const KeyIndex* index, uint32_t hash, uint32_t* cursor);
// The hash of n bytes, which kindex callers use for byte strings.
[[nodiscard]] uint32_t key_hash(const char* bytes, int64_t n);
// The same in steps, for a hash of several strings: key_hash is
// key_hash_end(key_hash_more(0, bytes, n)); each more takes in one string
// with its length.
[[nodiscard]] uint64_t key_hash_more(uint64_t h, const char* bytes, int64_t n);
[[nodiscard]] uint32_t key_hash_end(uint64_t h);

#endif
