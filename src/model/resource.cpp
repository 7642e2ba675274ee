#include "model/resource.h"

#include "util/xmem.h"

void res_create(TextResource** owner) {
    auto* r = static_cast<TextResource*>(xmem_alloc(sizeof(TextResource)));
    *r = TextResource{};
    *owner = r;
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

void res_destroy(TextResource** owner) {
    TextResource* r = *owner;
    if (!r) return;
    nstr_destroy(&r->name);
    entries_destroy(&r->entries, r->entry_count);
    if (r->groups) {
        for (int32_t i = 0; i < r->group_count; ++i)
            group_destroy(&r->groups[i]);
        xmem_free(r->groups);
    }
    xmem_free(r);
    *owner = nullptr;
}

// The one append rule of every list: one more slot, the element in it.
template <typename T> static void list_append(T*** array, int32_t* count, T* element) {
    if (!*array) {
        *array = static_cast<T**>(xmem_alloc(sizeof(T*)));
        (*array)[0] = element;
        *count = 1;
        return;
    }
    auto slots = static_cast<size_t>(*count) + 1;
    *array = static_cast<T**>(xmem_realloc(*array, slots * sizeof(T*)));
    (*array)[*count] = element;
    *count += 1;
}

void res_add_entry(TextResource* resource, TransEntry* entry) {
    list_append(&resource->entries, &resource->entry_count, entry);
}

void res_add_group(TextResource* resource, TransGroup* group) {
    list_append(&resource->groups, &resource->group_count, group);
}

void group_add_entry(TransGroup* group, TransEntry* entry) {
    list_append(&group->entries, &group->entry_count, entry);
}
