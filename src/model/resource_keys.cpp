#include "model/resource_keys.h"

#include "util/scan.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <cstring>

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

constexpr int32_t index_first_room = 16384;

// A new index of room for more values (at most total) holding what *index
// held. The order of values under one hash may change, which look-ups that
// compare every candidate's name do not mind.
static void index_grow(KeyIndex** index, int32_t* room, int64_t more, int64_t total) {
    *room = static_cast<int32_t>(more < total ? more : total);
    KeyIndex* grown = nullptr;
    kindex_create(&grown, *room);
    for (uint32_t s = 0; s <= (*index)->mask; ++s)
        if ((*index)->slots[s].value >= 0)
            kindex_add(grown, (*index)->slots[s].hash, (*index)->slots[s].value);
    kindex_destroy(index);
    *index = grown;
}

// Numbers the entries of one key space: the loose entries, or the groups
// of one name, whose entries share their keys' first part. The index of
// their names is as small as the space, so it mostly stays in the cache.
// first_entry[g] and entry_base[g] say where group g's entries stand in keys;
// next_group links the groups of one name (-1 after the last); group is the
// first of them, or -1 for the loose entries.
static void number_space(ResourceKeys* keys, int32_t group, const int32_t* next_group,
                         const int32_t* entry_base, int32_t* seen) {
    const TextResource* r = keys->resource;
    auto span = [&](int32_t g, int32_t* from, int32_t* to) {
        *from = g < 0 ? 0 : entry_base[g];
        int32_t n = g < 0 ? r->entry_count : r->groups[g]->entry_count;
        *to = *from + (n > 0 ? n : 0);
        if (*to > keys->count) *to = keys->count;
    };
    int64_t total = 0;
    for (int32_t g = group;; g = next_group[g]) {
        int32_t from = 0, to = 0;
        span(g, &from, &to);
        total += to - from;
        if (g < 0 || next_group[g] < 0) break;
    }
    if (total == 0) return;
    // The index holds one entry per distinct name, which may be far fewer
    // than the entries (a file of unnamed entries has one): it starts small
    // and doubles when full, rather than taking 16 bytes an entry at once.
    // When half the names so far or more were new, as in most catalogs, it
    // takes the whole space at its first growth, so that it moves only once.
    int32_t room = static_cast<int32_t>(total < index_first_room ? total : index_first_room);
    int32_t added = 0;
    int32_t looked = 0;
    KeyIndex* firsts = nullptr;
    kindex_create(&firsts, room);
    for (int32_t g = group;; g = next_group[g]) {
        int32_t from = 0, to = 0;
        span(g, &from, &to);
        // The hash of an entry's names, for pairing: a loose entry and an
        // entry of a group start from other values, each name goes in with
        // its length.
        uint64_t start =
            g < 0 ? 2
                  : key_hash_more(1, r->groups[g]->name->chars, name_length(r->groups[g]->name));
        for (int32_t i = from; i < to; ++i) {
            const NarrowString* name = res_keys_entry(keys, i)->name;
            uint32_t h = key_hash_end(key_hash_more(start, name->chars, name_length(name)));
            keys->keys[i].names = h;
            uint32_t cursor = 0;
            int32_t first = -1;
            for (int32_t j; (j = kindex_next(firsts, h, &cursor)) >= 0;)
                if (same_name(name, res_keys_entry(keys, j)->name)) {
                    first = j;
                    break;
                }
            if (first < 0) {
                if (added == room) {
                    int64_t more = 2 * int64_t{added} >= looked ? total : 2 * int64_t{room};
                    index_grow(&firsts, &room, more, total);
                }
                kindex_add(firsts, h, i);
                ++added;
                seen[i] = 1;
            } else {
                keys->keys[i].occurrence = ++seen[first];
            }
            ++looked;
        }
        if (g < 0 || next_group[g] < 0) break;
    }
    kindex_destroy(&firsts);
}

void res_keys_create(ResourceKeys** owner, const TextResource* resource) {
    auto* keys = static_cast<ResourceKeys*>(xmem_alloc(sizeof(ResourceKeys)));
    *keys = ResourceKeys{.resource = resource, .keys = nullptr, .count = 0};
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
    int32_t groups = resource->group_count > 0 ? resource->group_count : 0;
    auto* entry_base =
        static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(groups) * 2 * sizeof(int32_t) + 1));
    int32_t* next_group = entry_base + groups;
    int32_t n = 0;
    for (int32_t e = 0; e < resource->entry_count && n < keys->count; ++e)
        keys->keys[n++] = EntryKey{.group = -1, .entry = e, .occurrence = 1, .names = 0};
    for (int32_t g = 0; g < groups; ++g) {
        entry_base[g] = n;
        for (int32_t e = 0; e < resource->groups[g]->entry_count && n < keys->count; ++e)
            keys->keys[n++] = EntryKey{.group = g, .entry = e, .occurrence = 1, .names = 0};
    }

    // Groups of one name are linked, first to last; each first one heads a
    // key space. last[g] of a head is the last group linked to it so far,
    // -1 for a group that is no head.
    auto* seen = static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(count) * sizeof(int32_t)));
    auto* last =
        static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(groups) * sizeof(int32_t) + 1));
    KeyIndex* names = nullptr;
    kindex_create(&names, groups);
    for (int32_t g = 0; g < groups; ++g) {
        next_group[g] = -1;
        last[g] = -1;
        const NarrowString* name = resource->groups[g]->name;
        uint32_t h = key_hash(name->chars, name_length(name));
        uint32_t cursor = 0;
        int32_t head = -1;
        for (int32_t j; (j = kindex_next(names, h, &cursor)) >= 0;)
            if (same_name(name, resource->groups[j]->name)) {
                head = j;
                break;
            }
        if (head < 0) {
            kindex_add(names, h, g);
            last[g] = g;
        } else {
            next_group[last[head]] = g;
            last[head] = g;
        }
    }
    kindex_destroy(&names);
    number_space(keys, -1, next_group, entry_base, seen);
    for (int32_t g = 0; g < groups; ++g)
        if (last[g] >= 0) number_space(keys, g, next_group, entry_base, seen);
    xmem_free(last);
    xmem_free(seen);
    xmem_free(entry_base);
}

void res_keys_destroy(ResourceKeys** owner) {
    if (!*owner) return;
    xmem_free((*owner)->keys);
    xmem_free(*owner);
    *owner = nullptr;
}

// The bytes of a name in a key: see the header. The printable ASCII bytes
// but the escape, the separator and the occurrence mark go as they are.
void key_format_name(const NarrowString* name, ByteBuffer* out) {
    static const char hex[] = "0123456789ABCDEF";
    int32_t n = name_length(name);
    // Each byte takes at most 6 (an escape); the copy of plain ones, 16 more.
    char* p = bbuf_room(out, 6 * static_cast<int64_t>(n) + 16);
    char* start = p;
    const char* b = n > 0 ? name->chars : nullptr;
    const char* end = b + n;
    while (b < end) {
        const char* stop = bytes_copy_key_plain(b, end, p);
        p += stop - b;
        b = stop;
        if (b == end) break;
        auto c = static_cast<unsigned char>(*b++);
        if (c < 0xA0) { // a control byte, '\\', '/' or '#': what is not plain below U+00A0
            std::memcpy(p, "\\u00", 4);
            p[4] = hex[c >> 4];
            p[5] = hex[c & 15];
            p += 6;
        } else { // U+00A0..U+00FF in UTF-8
            p += utf8_put(p, c);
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
    const EntryKey& k = keys->keys[i];
    return key_hash_end(static_cast<uint64_t>(k.names) << 32 | static_cast<uint32_t>(k.occurrence));
}

// Entry i of a and entry j of b have the same key.
static bool same_key(const ResourceKeys* a, int32_t i, const ResourceKeys* b, int32_t j) {
    return a->keys[i].occurrence == b->keys[j].occurrence && a->keys[i].names == b->keys[j].names &&
           same_names(a, i, b, j);
}

int32_t* res_keys_pair(const ResourceKeys* a, const ResourceKeys* b) {
    if (a->count == 0) return nullptr;
    auto* match =
        static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(a->count) * sizeof(int32_t)));
    // Resources of one structure pair entry by entry: b's entry after the
    // last match is tried first, and the index of b is made only when that fails.
    KeyIndex* index = nullptr;
    int32_t guess = 0;
    for (int32_t i = 0; i < a->count; ++i) {
        match[i] = -1;
        if (guess < b->count && same_key(a, i, b, guess)) {
            match[i] = guess++;
            continue;
        }
        if (!index) {
            kindex_create(&index, b->count);
            for (int32_t j = 0; j < b->count; ++j)
                kindex_add(index, key_hash_of(b, j), j);
        }
        uint32_t h = key_hash_of(a, i);
        uint32_t cursor = 0;
        for (int32_t j; (j = kindex_next(index, h, &cursor)) >= 0;)
            if (same_key(a, i, b, j)) {
                match[i] = j;
                guess = j + 1;
                break;
            }
    }
    kindex_destroy(&index);
    return match;
}
