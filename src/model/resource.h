// resource.h - the in-memory form of one locale document: a resource with
// loose entries and named groups. Every record owns what it points to, and
// one res_destroy releases the whole tree.
#ifndef KESTRANE_MODEL_RESOURCE_H
#define KESTRANE_MODEL_RESOURCE_H

#include "util/strings.h"

#include <cstdint>

// One translation: an 8-bit name and a UTF-16 text.
struct TransEntry {
    NarrowString* name;
    WideString* text;
};

// A named list of entries.
struct TransGroup {
    NarrowString* name;
    TransEntry** entries; // exactly entry_count slots, or null when empty
    int32_t entry_count;  // a count of 0 or less is an empty list
};

// The whole document. Lists are exact-size arrays; a null array is empty.
struct TextResource {
    NarrowString* name;
    TransEntry** entries; // the entries that belong to no group
    int32_t entry_count;
    TransGroup** groups;
    int32_t group_count;
};

// Create operations store a new empty record (nulls and zero counts) at
// *owner; destroy operations release the record with everything it owns and
// set *owner to null. Destroying null, or an array slot left null by a
// reader that stopped early, is harmless.
void res_create(TextResource** owner);
void res_destroy(TextResource** owner);
void group_create(TransGroup** owner);
void group_destroy(TransGroup** owner);
void entry_create(TransEntry** owner);
void entry_destroy(TransEntry** owner);

// Appends hand the record's ownership to the container; each grows the
// list's array by exactly one slot.
void res_add_entry(TextResource* resource, TransEntry* entry);
void res_add_group(TextResource* resource, TransGroup* group);
void group_add_entry(TransGroup* group, TransEntry* entry);

#endif
