#include "model/resource.h"

#include "util/xmem.h"

void res_create(TextResource** owner) {
    auto* r = static_cast<TextResource*>(xmem_alloc(sizeof(TextResource)));
    *r = TextResource{};
    *owner = r;
}

void res_create_in_area(TextResource** owner) {
    res_create(owner);
    TextResource* r = *owner;
    xmem_area_create(&r->area);
    r->empty_name = nstr_new_in(r->area, 0);
}

void group_create(TransGroup** owner) {
    auto* g = static_cast<TransGroup*>(xmem_alloc(sizeof(TransGroup)));
    *g = TransGroup{};
    *owner = g;
}

void entry_create(TransEntry** owner) {
    auto* e = static_cast<TransEntry*>(xmem_alloc(sizeof(TransEntry)));
    *e = TransEntry{};
    *owner = e;
}

TransEntry* res_new_entry(TextResource* resource) {
    TransEntry* e = nullptr;
    if (!resource->area) {
        entry_create(&e);
        return e;
    }
    e = static_cast<TransEntry*>(xmem_area_alloc(resource->area, sizeof(TransEntry)));
    *e = TransEntry{};
    return e;
}

TransGroup* res_new_group(TextResource* resource) {
    TransGroup* g = nullptr;
    if (!resource->area) {
        group_create(&g);
        return g;
    }
    g = static_cast<TransGroup*>(xmem_area_alloc(resource->area, sizeof(TransGroup)));
    *g = TransGroup{};
    return g;
}

NarrowString* res_new_name(TextResource* resource, int32_t length) {
    if (length == 0 && resource->area) return resource->empty_name;
    return nstr_new_in(resource->area, length);
}

WideString* res_new_text(TextResource* resource, int32_t length) {
    return wstr_new_in(resource->area, length);
}

void res_set_text(TextResource* resource, TransEntry* entry, const char16_t* units, int32_t n) {
    if (!resource->area) wstr_destroy(&entry->text);
    entry->text = wstr_from_units_in(resource->area, units, n);
}

void entry_destroy(TransEntry** owner) {
    if (!*owner) return;
    nstr_destroy(&(*owner)->name);
    wstr_destroy(&(*owner)->text);
    xmem_free(*owner);
    *owner = nullptr;
}

static void entries_destroy(TransEntry*** entries, int32_t count) {
    if (!*entries) return;
    for (int32_t i = 0; i < count; ++i)
        entry_destroy(&(*entries)[i]);
    xmem_free(*entries);
    *entries = nullptr;
}

void group_destroy(TransGroup** owner) {
    if (!*owner) return;
    nstr_destroy(&(*owner)->name);
    entries_destroy(&(*owner)->entries, (*owner)->entry_count);
    xmem_free(*owner);
    *owner = nullptr;
}

// A resource with an area: its records go with the area, and only the
// arrays and its name are heap blocks of their own.
static void res_destroy_area(TextResource* r) {
    xmem_free(r->entries);
    if (r->groups) {
        for (int32_t i = 0; i < r->group_count; ++i)
            if (r->groups[i]) xmem_free(r->groups[i]->entries);
        xmem_free(r->groups);
    }
    xmem_area_destroy(&r->area);
}

void res_destroy(TextResource** owner) {
    TextResource* r = *owner;
    if (!r) return;
    nstr_destroy(&r->name);
    if (r->area) {
        res_destroy_area(r);
    } else {
        entries_destroy(&r->entries, r->entry_count);
        if (r->groups) {
            for (int32_t i = 0; i < r->group_count; ++i)
                group_destroy(&r->groups[i]);
            xmem_free(r->groups);
        }
    }
    xmem_free(r);
    *owner = nullptr;
}

// The one append rule of every list: the element in the next slot, the
// array grown by half when full, so that appending n elements moves each
// a bounded number of times. A capacity below the count (0 for an array
// made to size by a reader or a test) reads as full.
template <typename T>
static void list_append(T*** array, int32_t* count, int32_t* capacity, T* element) {
    int32_t used = *array && *count > 0 ? *count : 0;
    if (!*array || used >= *capacity) {
        int64_t more = used < 4 ? 4 : used + used / 2;
        *array = static_cast<T**>(xmem_realloc(*array, static_cast<size_t>(more) * sizeof(T*)));
        *capacity = static_cast<int32_t>(more < INT32_MAX ? more : INT32_MAX);
    }
    (*array)[used] = element;
    *count = used + 1;
}

void res_add_entry(TextResource* resource, TransEntry* entry) {
    list_append(&resource->entries, &resource->entry_count, &resource->entry_capacity, entry);
}

void res_add_group(TextResource* resource, TransGroup* group) {
    list_append(&resource->groups, &resource->group_count, &resource->group_capacity, group);
}

void group_add_entry(TransGroup* group, TransEntry* entry) {
    list_append(&group->entries, &group->entry_count, &group->entry_capacity, entry);
}
