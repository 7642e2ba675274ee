// fuzz_resource.h - the start and the check that fuzz targets share, and the
// small resources that the exchange targets (PO, XLIFF, CSV) read their
// inputs against: keys and texts an input may well use.
#ifndef KESTRANE_FUZZ_RESOURCE_H
#define KESTRANE_FUZZ_RESOURCE_H

#include "model/resource.h"
#include "util/strings.h"
#include "util/xmem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

// What LLVMFuzzerInitialize does for a target whose readers print: the
// allocator set up, and the lines they print silenced.
inline void start_silenced() {
    xmem_init();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// An entry of a small resource: loose when group is null, else in the group
// of that name (the entries of one group stand together).
struct SmallEntry {
    const char* group;
    const char* name;
    std::u16string_view text;
};

// A resource named R of the entries, in their order; the caller owns it.
inline TextResource* small_resource(std::initializer_list<SmallEntry> entries) {
    TextResource* r = nullptr;
    res_create(&r);
    r->name = nstr_from_cstr("R");
    TransGroup* g = nullptr;
    const char* group = nullptr;
    for (const SmallEntry& s : entries) {
        TransEntry* e = nullptr;
        entry_create(&e);
        e->name = nstr_from_cstr(s.name);
        e->text = wstr_from_units(s.text.data(), static_cast<int32_t>(s.text.size()));
        if (!s.group) {
            res_add_entry(r, e);
            continue;
        }
        if (!g || std::string_view(group) != s.group) {
            group_create(&g);
            g->name = nstr_from_cstr(s.group);
            res_add_group(r, g);
            group = s.group;
        }
        group_add_entry(g, e);
    }
    return r;
}

} // namespace fuzz

#endif
