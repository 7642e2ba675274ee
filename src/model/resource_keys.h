// resource_keys.h - the key of every entry of a resource, the one name under
// which an exchange format (PO, and any later one) carries it: the entry
// name for an entry of no group, else the group name, '/' and the entry
// name, with a repeated key numbered. Also the pairing of the entries of two
// resources by key.
//
// A key is UTF-8. Each byte of a name is the character U+0000..U+00FF of its
// value; '\', '/', '#' and the control bytes (0x00..0x1F, 0x7F..0x9F) are
// written \u00HH (upper-case hex). The second entry with the same group and
// entry name gets "#2" after its key, the third "#3", and so on; the first
// loose entry with an empty name, whose key would be empty, is "#1". So a key
// names one entry, whatever bytes its names hold: a loose entry's key has no
// bare '/', a grouped one exactly one, and the rest reads back byte for byte.
#ifndef KESTRANE_MODEL_RESOURCE_KEYS_H
#define KESTRANE_MODEL_RESOURCE_KEYS_H

#include "model/resource.h"
#include "util/bytebuf.h"
#include "util/key_index.h"

#include <cstdint>

// Where an entry stands in its resource.
struct EntryKey {
    int32_t group;      // its group's index, -1 for an entry of no group
    int32_t entry;      // its index in that list
    int32_t occurrence; // 1 for the first entry with its group and entry name, 2 for the next...
    uint32_t names;     // the hash of its group and entry name, for look-ups
};

// The keys of a resource's entries, in file order: the loose entries, then
// each group's. It points into the resource, which must outlive it.
struct ResourceKeys {
    const TextResource* resource;
    EntryKey* keys; // count slots, null when there are none
    int32_t count;
};

// Numbers the entries of resource in one pass (hash look-ups, linear time).
void res_keys_create(ResourceKeys** owner, const TextResource* resource);
void res_keys_destroy(ResourceKeys** owner);
// The entry of key i.
[[nodiscard]] const TransEntry* res_keys_entry(const ResourceKeys* keys, int32_t i);
// Appends a name as keys hold it (see above): the resource's name, say.
void key_format_name(const NarrowString* name, ByteBuffer* out);
// Appends the key of entry i to out.
void res_keys_format(const ResourceKeys* keys, int32_t i, ByteBuffer* out);
// For each entry of a, the index in b of the entry with the same key, or -1:
// a new array of a->count slots (null when a has none), released with
// xmem_free.
[[nodiscard]] int32_t* res_keys_pair(const ResourceKeys* a, const ResourceKeys* b);

#endif
