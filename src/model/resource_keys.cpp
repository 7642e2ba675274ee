#include "model/resource_keys.h"

#include "util/xmem.h"

#include <cstring>

void kindex_create(KeyIndex** owner, int32_t count) {
    uint32_t slots = 16;
    uint32_t need = 2u * static_cast<uint32_t>(count > 0 ? count : 0);
    while (slots < need && slots < (1u << 31))
        slots *= 2;
    auto* index = static_cast<KeyIndex*>(xmem_alloc(sizeof(KeyIndex)));
    index->hashes = static_cast<uint32_t*>(xmem_alloc(slots * sizeof(uint32_t)));
    index->values = static_cast<int32_t*>(xmem_alloc(slots * sizeof(int32_t)));
    std::memset(index->values, 0xFF, slots * sizeof(int32_t)); // every slot -1
    index->mask = slots - 1;
    *owner = index;
}

void kindex_destroy(KeyIndex** owner) {
    if (!*owner) return;
    xmem_free((*owner)->hashes);
    xmem_free((*owner)->values);
    xmem_free(*owner);
    *owner = nullptr;
}

// Linear probing from the hash's own slot: at most half the slots are used,
// so every walk ends at a free one.
void kindex_add(KeyIndex* index, uint32_t hash, int32_t value) {
    uint32_t slot = hash & index->mask;
    while (index->values[slot] >= 0)
        slot = (slot + 1) & index->mask;
    index->hashes[slot] = hash;
    index->values[slot] = value;
}

int32_t kindex_next(const KeyIndex* index, uint32_t hash, uint32_t* cursor) {
    for (;;) {
        uint32_t slot = (hash + (*cursor)++) & index->mask;
        int32_t value = index->values[slot];
        if (value < 0) return -1;
        if (index->hashes[slot] == hash) return value;
    }
}

// FNV-1a, a byte at a time.
constexpr uint32_t fnv_basis = 2166136261u;
static uint32_t fnv(uint32_t h, const char* bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return h;
}

uint32_t key_hash(const char* bytes, int64_t n) {
    return fnv(fnv_basis, bytes, n);
}

static const NarrowString* group_name(const TextResource* r, const EntryKey& k) {
    return k.group < 0 ? nullptr : r->groups[k.group]->name;
}

const TransEntry* res_keys_entry(const ResourceKeys* keys, int32_t i) {
    const EntryKey& k = keys->keys[i];
    const TextResource* r = keys->resource;
    return k.group < 0 ? r->entries[k.entry] : r->groups[k.group]->entries[k.entry];
}

static int32_t name_length(const NarrowString* name) {
    return name && name->length > 0 ? name->length : 0;
}

// The hash of an entry's names (not yet its occurrence): a loose entry and
// an entry of a group differ in their first byte, and a byte no name
// length can shift separates the group's name from the entry's.
static uint32_t names_hash(const ResourceKeys* keys, int32_t i) {
    const EntryKey& k = keys->keys[i];
    const NarrowString* group = group_name(keys->resource, k);
    uint32_t h = fnv(fnv_basis, group ? "g" : "l", 1);
    if (group) h = fnv(h, group->chars, name_length(group));
    h = (h ^ 0x100u) * 16777619u;
    const NarrowString* entry = res_keys_entry(keys, i)->name;
    return fnv(h, entry->chars, name_length(entry));
}

static bool same_name(const NarrowString* a, const NarrowString* b) {
    int32_t n = name_length(a);
    return n == name_length(b) &&
           (n == 0 || std::memcmp(a->chars, b->chars, static_cast<size_t>(n)) == 0);
}

// Entry i of a and entry j of b have the same group (or none) and names.
static bool same_names(const ResourceKeys* a, int32_t i, const ResourceKeys* b, int32_t j) {
    const NarrowString* ga = group_name(a->resource, a->keys[i]);
    const NarrowString* gb = group_name(b->resource, b->keys[j]);
    if ((ga == nullptr) != (gb == nullptr)) return false;
    if (ga && !same_name(ga, gb)) return false;
    return same_name(res_keys_entry(a, i)->name, res_keys_entry(b, j)->name);
}

void res_keys_create(ResourceKeys** owner, const TextResource* resource) {
    auto* keys = static_cast<ResourceKeys*>(xmem_alloc(sizeof(ResourceKeys)));
    *keys = ResourceKeys{resource, nullptr, 0};
    int64_t count = resource->entry_count > 0 ? resource->entry_count : 0;
    for (int32_t g = 0; g < resource->group_count; ++g)
        count += resource->groups[g]->entry_count > 0 ? resource->groups[g]->entry_count : 0;
    // Each entry took at least 8 bytes of a file under 2 GiB, but a resource
    // built otherwise could hold more; such a one is numbered up to the limit.
    if (count > INT32_MAX / 4) count = INT32_MAX / 4;
    keys->count = static_cast<int32_t>(count);
    *owner = keys;
    if (count == 0) return;
    keys->keys = static_cast<EntryKey*>(xmem_alloc(static_cast<size_t>(count) * sizeof(EntryKey)));
    int32_t n = 0;
    for (int32_t e = 0; e < resource->entry_count && n < keys->count; ++e)
        keys->keys[n++] = EntryKey{-1, e, 1};
    for (int32_t g = 0; g < resource->group_count; ++g)
        for (int32_t e = 0; e < resource->groups[g]->entry_count && n < keys->count; ++e)
            keys->keys[n++] = EntryKey{g, e, 1};

    // The first entry of each pair of names is indexed; seen[first] counts
    // how many have had those names so far.
    KeyIndex* firsts = nullptr;
    kindex_create(&firsts, keys->count);
    auto* seen = static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(count) * sizeof(int32_t)));
    for (int32_t i = 0; i < keys->count; ++i) {
        uint32_t h = names_hash(keys, i);
        uint32_t cursor = 0;
        int32_t first = -1;
        for (int32_t j; (j = kindex_next(firsts, h, &cursor)) >= 0;)
            if (same_names(keys, i, keys, j)) {
                first = j;
                break;
            }
        if (first < 0) {
            kindex_add(firsts, h, i);
            seen[i] = 1;
        } else {
            keys->keys[i].occurrence = ++seen[first];
        }
    }
    xmem_free(seen);
    kindex_destroy(&firsts);
}

void res_keys_destroy(ResourceKeys** owner) {
    if (!*owner) return;
    xmem_free((*owner)->keys);
    xmem_free(*owner);
    *owner = nullptr;
}

// The bytes of a name in a key: see the header.
void key_format_name(const NarrowString* name, ByteBuffer* out) {
    static const char hex[] = "0123456789ABCDEF";
    int32_t n = name_length(name);
    char* p = bbuf_room(out, 6 * static_cast<int64_t>(n));
    char* start = p;
    for (int32_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(name->chars[i]);
        if (b < 0x20 || (b >= 0x7F && b <= 0x9F) || b == '\\' || b == '/' || b == '#') {
            *p++ = '\\';
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[b >> 4];
            *p++ = hex[b & 15];
        } else if (b < 0x80) {
            *p++ = static_cast<char>(b);
        } else { // U+00A0..U+00FF in UTF-8
            *p++ = static_cast<char>(0xC0 | b >> 6);
            *p++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    out->length += p - start;
}

void res_keys_format(const ResourceKeys* keys, int32_t i, ByteBuffer* out) {
    const EntryKey& k = keys->keys[i];
    if (const NarrowString* group = group_name(keys->resource, k)) {
        key_format_name(group, out);
        bbuf_push(out, '/');
    }
    const NarrowString* name = res_keys_entry(keys, i)->name;
    key_format_name(name, out);
    // The number of a first entry is left out, unless the key would be
    // empty (a loose entry with an empty name): tools take msgctxt "" for none.
    bool empty = k.group < 0 && name_length(name) == 0;
    if (k.occurrence > 1 || empty) {
        char digits[16];
        int n = 0;
        for (int32_t v = k.occurrence; v > 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        bbuf_push(out, '#');
        while (n > 0)
            bbuf_push(out, digits[--n]);
    }
}

static uint32_t key_hash_of(const ResourceKeys* keys, int32_t i) {
    return (names_hash(keys, i) ^ static_cast<uint32_t>(keys->keys[i].occurrence)) * 16777619u;
}

int32_t* res_keys_pair(const ResourceKeys* a, const ResourceKeys* b) {
    if (a->count == 0) return nullptr;
    KeyIndex* index = nullptr;
    kindex_create(&index, b->count);
    for (int32_t j = 0; j < b->count; ++j)
        kindex_add(index, key_hash_of(b, j), j);
    auto* match =
        static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(a->count) * sizeof(int32_t)));
    for (int32_t i = 0; i < a->count; ++i) {
        match[i] = -1;
        uint32_t h = key_hash_of(a, i);
        uint32_t cursor = 0;
        for (int32_t j; (j = kindex_next(index, h, &cursor)) >= 0;)
            if (a->keys[i].occurrence == b->keys[j].occurrence && same_names(a, i, b, j)) {
                match[i] = j;
                break;
            }
    }
    kindex_destroy(&index);
    return match;
}
