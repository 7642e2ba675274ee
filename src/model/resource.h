// resource.h - the in-memory form of one locale document: a resource with
// loose entries and named groups, and one res_destroy releases the whole
// tree.
//
// A resource made by res_create owns every record on its own heap block,
// as built by the callers (entry_create, nstr_from_bytes, ...). One made by
// res_create_in_area carves its entries, groups and their names and texts
// from an allocation area of its own (res_new_entry, res_new_name, ...):
// the readers of large files build so, since millions of tiny entries cost
// a few bytes each there against about a hundred in heap blocks. Records of
// an area are released with their resource only, never alone (no
// entry_destroy, group_destroy, nstr_destroy or wstr_destroy). In both the
// resource's own name and the lists' pointer arrays are heap blocks.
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
    TransEntry** entries;   // entry_count slots, or null when empty
    int32_t entry_count;    // a count of 0 or less is an empty list
    int32_t entry_capacity; // slots the array has room for; 0: exactly entry_count
};

// The whole document. A null array is an empty list.
struct TextResource {
    NarrowString* name;
    TransEntry** entries; // the entries that belong to no group
    int32_t entry_count;
    int32_t entry_capacity; // as in TransGroup
    TransGroup** groups;
    int32_t group_count;
    int32_t group_capacity;
    XmemArea* area;           // where its records are carved from; null: the heap
    NarrowString* empty_name; // in an area, the one name of length 0 its records share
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

// A new empty resource with an area of its own.
void res_create_in_area(TextResource** owner);
// New records and strings of resource: carved from its area, or on the heap
// (as entry_create, group_create, nstr_new and wstr_new) when it has none.
// A new entry or group has null name and text and no entries.
[[nodiscard]] TransEntry* res_new_entry(TextResource* resource);
[[nodiscard]] TransGroup* res_new_group(TextResource* resource);
// A name of length 0 in an area is the one the resource's records share:
// its length and chars must stay as they are.
[[nodiscard]] NarrowString* res_new_name(TextResource* resource, int32_t length);
[[nodiscard]] WideString* res_new_text(TextResource* resource, int32_t length);
// Replaces the text of entry, one of resource's, with a copy of n units; the
// old text is released (on the heap) or left to the area.
void res_set_text(TextResource* resource, TransEntry* entry, const char16_t* units, int32_t n);

// Appends hand the record's ownership to the container; the list's array
// grows geometrically.
void res_add_entry(TextResource* resource, TransEntry* entry);
void res_add_group(TextResource* resource, TransGroup* group);
void group_add_entry(TransGroup* group, TransEntry* entry);

#endif
