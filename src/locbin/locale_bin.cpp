#include "locbin/locale_bin.h"

#include "util/xmem.h"

#include <cstdio>
#include <cstring>

// The least an entry record (two counts) and a group record (three) can take.
constexpr int64_t entry_record_min = 8;
constexpr int64_t group_record_min = 12;

static int64_t positive(int32_t count) {
    return count > 0 ? count : 0;
}

// 0 when the n bytes a field needs are left in the file. Otherwise prints the
// damaged-file line, naming the field and the offset it starts at, and
// returns 1.
static int bin_need(const ByteFile* file, const char* field, int32_t offset, int64_t n) {
    int32_t left = bfile_remaining(file);
    if (n <= left) return 0;
    std::printf("Damaged locale file: %s at offset %d needs %lld bytes, %d are left\n", field,
                offset, static_cast<long long>(n), left);
    return 1;
}

// An i32 field: its 4 bytes must all be there.
static int bin_need_i32(const ByteFile* file, const char* field) {
    return bin_need(file, field, file->position, 4);
}

// The string readers allocate nothing for a count the file cannot hold and
// leave chars null beside it; the bytes would have begun at the position.
static int bin_check_nstr(const ByteFile* file, const char* field, const NarrowString* s) {
    if (s->length <= 0 || s->chars) return 0;
    return bin_need(file, field, file->position, s->length);
}

static int bin_check_wstr(const ByteFile* file, const char* field, const WideString* s) {
    if (s->length <= 0 || s->chars) return 0;
    return bin_need(file, field, file->position, 2 * static_cast<int64_t>(s->length));
}

// A new array of count null slots; destroying it stays safe while it fills.
template <typename T> static T** bin_slots(int32_t count) {
    auto n = static_cast<size_t>(count);
    auto* slots = static_cast<T**>(xmem_alloc(n * sizeof(T*)));
    std::memset(slots, 0, n * sizeof(T*));
    return slots;
}

int bin_check_magic(ByteFile* file) {
    // A file shorter than the magic reads as zero bytes past its end, and the
    // magic holds none, so it fails here too.
    char magic[sizeof LOCALE_MAGIC];
    bfile_read(file, magic, sizeof magic);
    if (std::memcmp(magic, LOCALE_MAGIC, sizeof magic) == 0) return 0;
    std::printf("Bad magic for locale file\n");
    return 1;
}

void swap_bit_pairs(NarrowString* text) {
    if (!text->chars) return;
    for (int32_t i = 0; i < text->length; ++i) {
        auto b = static_cast<unsigned char>(text->chars[i]);
        text->chars[i] = static_cast<char>(((b & 0x55) << 1) | ((b & 0xAA) >> 1));
    }
}

// Each reader below fills a new record through a step that returns 1 at the
// first damaged field, having printed its line; the reader then releases
// what was built, which the null slots of a part-filled array allow.

static int bin_fill_entry(ByteFile* file, TransEntry* entry) {
    if (bin_need_i32(file, "entry name length") != 0) return 1;
    entry->name = bfile_read_nstr(file);
    if (bin_check_nstr(file, "entry name", entry->name) != 0) return 1;
    if (bin_need_i32(file, "text length") != 0) return 1;
    entry->text = bfile_read_wstr(file);
    return bin_check_wstr(file, "text", entry->text);
}

TransEntry* bin_read_entry(ByteFile* file) {
    TransEntry* entry = nullptr;
    entry_create(&entry);
    if (bin_fill_entry(file, entry) != 0) entry_destroy(&entry);
    return entry;
}

// Fills count slots with entry records.
static int bin_read_entries(ByteFile* file, TransEntry** slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        slots[i] = bin_read_entry(file);
        if (!slots[i]) return 1;
    }
    return 0;
}

static int bin_fill_group(ByteFile* file, TransGroup* group) {
    if (bin_need_i32(file, "group name length") != 0) return 1;
    group->name = bfile_read_nstr(file);
    if (bin_check_nstr(file, "group name", group->name) != 0) return 1;
    int32_t count_at = file->position;
    if (bin_need_i32(file, "group entry count") != 0) return 1;
    group->entry_count = bfile_read_i32(file);
    if (bin_need_i32(file, "group reserved field") != 0) return 1;
    (void)bfile_read_i32(file);
    int64_t need = entry_record_min * positive(group->entry_count);
    if (bin_need(file, "group entry count", count_at, need) != 0) return 1;
    if (group->entry_count <= 0) return 0;
    group->entries = bin_slots<TransEntry>(group->entry_count);
    return bin_read_entries(file, group->entries, group->entry_count);
}

TransGroup* bin_read_group(ByteFile* file) {
    TransGroup* group = nullptr;
    group_create(&group);
    if (bin_fill_group(file, group) != 0) group_destroy(&group);
    return group;
}

int bin_read_lists(ByteFile* file, TextResource* resource) {
    if (bin_need_i32(file, "reserved field") != 0) return 1;
    (void)bfile_read_i32(file);
    int32_t entries_at = file->position;
    if (bin_need_i32(file, "entry count") != 0) return 1;
    resource->entry_count = bfile_read_i32(file);
    int32_t groups_at = file->position;
    if (bin_need_i32(file, "group count") != 0) return 1;
    resource->group_count = bfile_read_i32(file);

    // Both lists against the bytes left, before either array exists: each
    // slot must stand for at least a minimal record. The line names the
    // count that first asks for too much.
    int64_t entries_need = entry_record_min * positive(resource->entry_count);
    int64_t need = entries_need + group_record_min * positive(resource->group_count);
    bool entries_too_many = entries_need > bfile_remaining(file);
    const char* field = entries_too_many ? "entry count" : "group count";
    if (bin_need(file, field, entries_too_many ? entries_at : groups_at, need) != 0) return 1;

    if (resource->entry_count > 0) {
        resource->entries = bin_slots<TransEntry>(resource->entry_count);
        if (bin_read_entries(file, resource->entries, resource->entry_count) != 0) return 1;
    }
    if (resource->group_count > 0) {
        resource->groups = bin_slots<TransGroup>(resource->group_count);
        for (int32_t i = 0; i < resource->group_count; ++i) {
            resource->groups[i] = bin_read_group(file);
            if (!resource->groups[i]) return 1;
        }
    }
    return 0;
}

static int bin_fill_resource(ByteFile* file, TextResource* resource) {
    if (bin_check_magic(file) != 0) return 1;
    if (bin_need_i32(file, "type") != 0) return 1;
    if (bfile_read_i32(file) != TEXT_RESOURCE_TYPE) {
        std::printf("This BIN file is not a text resource\n");
        return 1;
    }
    if (bin_need_i32(file, "reserved field") != 0) return 1;
    (void)bfile_read_i32(file);
    if (bin_need_i32(file, "name length") != 0) return 1;
    resource->name = bfile_read_nstr(file);
    if (bin_check_nstr(file, "resource name", resource->name) != 0) return 1;
    swap_bit_pairs(resource->name);
    return bin_read_lists(file, resource);
}

TextResource* bin_read_resource(ByteFile* file) {
    TextResource* resource = nullptr;
    res_create(&resource);
    if (bin_fill_resource(file, resource) != 0) res_destroy(&resource);
    return resource;
}

static void bin_write_i32(ByteFile* file, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    bfile_write(file, b, 4);
}

// A name as its own length (as held) and its bytes; a missing one as empty.
static void bin_write_nstr(ByteFile* file, const NarrowString* text) {
    bin_write_i32(file, text ? text->length : 0);
    if (text) bfile_write_nstr_chars(file, text);
}

void bin_write_header(ByteFile* file) {
    bfile_write(file, LOCALE_MAGIC, sizeof LOCALE_MAGIC);
    bin_write_i32(file, TEXT_RESOURCE_TYPE);
    bin_write_i32(file, 1);
}

// The stored name ends at the first zero byte, as the game reads it; the
// resource's own name is left as it is.
void bin_write_name(ByteFile* file, const TextResource* resource) {
    const NarrowString* name = resource->name;
    NarrowString* copy = nstr_from_cstr(name && name->chars ? name->chars : "");
    swap_bit_pairs(copy);
    bin_write_nstr(file, copy);
    nstr_destroy(&copy);
}

void bin_write_entry(ByteFile* file, const TransEntry* entry) {
    bin_write_nstr(file, entry->name);
    bin_write_i32(file, entry->text ? entry->text->length : 0);
    if (entry->text) bfile_write_wstr_chars(file, entry->text);
}

void bin_write_group(ByteFile* file, const TransGroup* group) {
    bin_write_nstr(file, group->name);
    bin_write_i32(file, group->entry_count);
    bin_write_i32(file, 0);
    for (int32_t i = 0; i < group->entry_count; ++i)
        bin_write_entry(file, group->entries[i]);
}

void bin_write_lists(ByteFile* file, const TextResource* resource) {
    bin_write_i32(file, 1);
    bin_write_i32(file, resource->entry_count);
    bin_write_i32(file, resource->group_count);
    for (int32_t i = 0; i < resource->entry_count; ++i)
        bin_write_entry(file, resource->entries[i]);
    for (int32_t i = 0; i < resource->group_count; ++i)
        bin_write_group(file, resource->groups[i]);
}

void bin_write_resource(ByteFile* file, const TextResource* resource) {
    bin_write_header(file);
    bin_write_name(file, resource);
    bin_write_lists(file, resource);
}
