#include "locbin/locale_bin.h"

#include "util/sink.h"
#include "util/xmem.h"

#include <cstdio>
#include <cstring>

// The least an entry record (two counts) and a group record (three) can take.
constexpr int64_t entry_record_min = 8;
constexpr int64_t group_record_min = 12;

// What the writer puts in the reserved fields.
constexpr int32_t header_reserved = 1;
constexpr int32_t lists_reserved = 1;
constexpr int32_t group_reserved = 0;

// A count or length as the game takes it: below 0 is none.
static int64_t count_or_none(int32_t count) {
    return count > 0 ? count : 0;
}

// One reading of a file: where it comes from and what was found on the way.
struct BinReader {
    ByteFile* file;
    BinFindings found;
    BinError* error; // null: failures are printed
};

// Fails the reading with kind: printed as line, or kept in the reader's error.
static int bin_fail(BinReader* r, BinErrorKind kind, const char* line) {
    if (!r->error) {
        sink_printf("%s\n", line);
    } else {
        r->error->kind = kind;
        std::snprintf(r->error->detail, sizeof r->error->detail, "%s", line);
    }
    return 1;
}

static const char* plural(int64_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

// 0 when the n bytes a field needs are among the left ones. Otherwise prints
// the damaged-file line, naming the field and the offset it starts at, and
// returns 1. after qualifies left when it is not simply the rest of the file.
static int bin_need(BinReader* r, const char* field, int32_t offset, int64_t n, int64_t left,
                    const char* after = "") {
    if (n <= left) return 0;
    char line[sizeof BinError{}.detail];
    std::snprintf(line, sizeof line,
                  "Damaged locale file: %s at offset %d needs %lld %s, %lld %s left%s", field,
                  offset, static_cast<long long>(n), plural(n, "byte", "bytes"),
                  static_cast<long long>(left), plural(left, "is", "are"), after);
    return bin_fail(r, BIN_DAMAGED, line);
}

static int bin_need_here(BinReader* r, const char* field, int64_t n) {
    return bin_need(r, field, r->file->position, n, bfile_remaining(r->file));
}

// Reads an i32 field, whose 4 bytes must all be there; 1 after printing why not.
static int bin_read_field(BinReader* r, const char* field, int32_t* value) {
    if (bin_need_here(r, field, 4) != 0) return 1;
    *value = bfile_read_i32(r->file);
    return 0;
}

// A count or length field: below 0 it is read as none, and noted.
static int bin_read_count(BinReader* r, const char* field, int32_t* count) {
    int32_t at = r->file->position;
    if (bin_read_field(r, field, count) != 0) return 1;
    if (*count < 0 && r->found.negative_count++ == 0) {
        r->found.negative_field = field;
        r->found.negative_offset = at;
        r->found.negative_value = *count;
    }
    return 0;
}

// A reserved field: any value is accepted; one the writer would not write is noted.
static int bin_read_reserved(BinReader* r, const char* field, int32_t written) {
    int32_t at = r->file->position;
    int32_t value = 0;
    if (bin_read_field(r, field, &value) != 0) return 1;
    if (value != written && r->found.reserved_count++ == 0) {
        r->found.reserved_field = field;
        r->found.reserved_offset = at;
        r->found.reserved_value = value;
        r->found.reserved_written = written;
    }
    return 0;
}

// A counted 8-bit name. Its length is kept as read, a negative one too, so
// that the writer gives it back; the bytes must be in the file. The names
// of entries and groups are the resource's (in its area), the resource's
// own name a heap block (resource null).
static int bin_read_name(BinReader* r, const char* length_field, const char* field,
                         TextResource* resource, NarrowString** name) {
    int32_t length = 0;
    if (bin_read_count(r, length_field, &length) != 0) return 1;
    if (bin_need_here(r, field, count_or_none(length)) != 0) return 1;
    *name = resource ? res_new_name(resource, length) : nstr_new(length);
    if (length > 0) bfile_read(r->file, (*name)->chars, length);
    return 0;
}

// A counted UTF-16 text, likewise, in the resource's area.
static int bin_read_text(BinReader* r, TextResource* resource, WideString** text) {
    int32_t length = 0;
    if (bin_read_count(r, "text length", &length) != 0) return 1;
    if (bin_need_here(r, "text", 2 * count_or_none(length)) != 0) return 1;
    *text = res_new_text(resource, length);
    if (length > 0) bfile_read_units(r->file, (*text)->chars, length);
    return 0;
}

// A new array of count null slots; destroying it stays safe while it fills.
template <typename T> static T** bin_slots(int32_t count) {
    auto n = static_cast<size_t>(count);
    auto* slots = static_cast<T**>(xmem_alloc(n * sizeof(T*)));
    std::memset(slots, 0, n * sizeof(T*));
    return slots;
}

// Each reader below fills a new record through a step that returns 1 at the
// first damaged field, having printed its line; the caller then releases
// the resource, which the null slots of a part-filled array allow. The
// records are carved from the resource's area, which holds no more than the
// bytes already read justify: at most a few records a field.

// Fills count slots with entry records. A slot is set once its entry is
// whole, so a part-read one is never reached.
static int bin_read_entries(BinReader* r, TextResource* resource, TransEntry** slots,
                            int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        TransEntry* entry = res_new_entry(resource);
        if (bin_read_name(r, "entry name length", "entry name", resource, &entry->name) != 0 ||
            bin_read_text(r, resource, &entry->text) != 0)
            return 1;
        slots[i] = entry;
    }
    return 0;
}

static int bin_fill_group(BinReader* r, TextResource* resource, TransGroup* group) {
    if (bin_read_name(r, "group name length", "group name", resource, &group->name) != 0)
        return 1;
    int32_t count_at = r->file->position;
    int32_t count = 0;
    if (bin_read_count(r, "group entry count", &count) != 0) return 1;
    if (bin_read_reserved(r, "group reserved field", group_reserved) != 0) return 1;
    int64_t need = entry_record_min * count_or_none(count);
    if (bin_need(r, "group entry count", count_at, need, bfile_remaining(r->file)) != 0) return 1;
    group->entry_count = count;
    if (count <= 0) return 0;
    group->entries = bin_slots<TransEntry>(count);
    group->entry_capacity = count;
    return bin_read_entries(r, resource, group->entries, count);
}

static int bin_read_lists(BinReader* r, TextResource* resource) {
    if (bin_read_reserved(r, "reserved field", lists_reserved) != 0) return 1;
    int32_t entries_at = r->file->position;
    if (bin_read_count(r, "entry count", &resource->entry_count) != 0) return 1;
    int32_t groups_at = r->file->position;
    if (bin_read_count(r, "group count", &resource->group_count) != 0) return 1;

    // Both lists against the bytes left, before either array exists: each
    // slot must stand for at least a minimal record, and the group records
    // follow the entry records.
    int64_t left = bfile_remaining(r->file);
    int64_t entries_need = entry_record_min * count_or_none(resource->entry_count);
    if (bin_need(r, "entry count", entries_at, entries_need, left) != 0) return 1;
    int64_t groups_need = group_record_min * count_or_none(resource->group_count);
    if (bin_need(r, "group count", groups_at, groups_need, left - entries_need,
                 resource->entry_count > 0 ? " after the entries" : "") != 0)
        return 1;

    if (resource->entry_count > 0) {
        resource->entries = bin_slots<TransEntry>(resource->entry_count);
        resource->entry_capacity = resource->entry_count;
        if (bin_read_entries(r, resource, resource->entries, resource->entry_count) != 0)
            return 1;
    }
    if (resource->group_count > 0) {
        resource->groups = bin_slots<TransGroup>(resource->group_count);
        resource->group_capacity = resource->group_count;
        for (int32_t i = 0; i < resource->group_count; ++i) {
            // In its slot at once: a group's array is released with the
            // resource also when the group stops part-read.
            resource->groups[i] = res_new_group(resource);
            if (bin_fill_group(r, resource, resource->groups[i]) != 0) return 1;
        }
    }
    return 0;
}

// 0 when the next 8 bytes are the magic, 1 after printing the mismatch. A
// file shorter than the magic reads as zero bytes past its end, and the
// magic holds none, so it fails here too.
static int bin_check_magic(BinReader* r) {
    char magic[sizeof LOCALE_MAGIC];
    bfile_read(r->file, magic, sizeof magic);
    if (std::memcmp(magic, LOCALE_MAGIC, sizeof magic) == 0) return 0;
    return bin_fail(r, BIN_BAD_MAGIC, "Bad magic for locale file");
}

static int bin_fill_resource(BinReader* r, TextResource* resource) {
    if (bin_check_magic(r) != 0) return 1;
    int32_t type = 0;
    if (bin_read_field(r, "type", &type) != 0) return 1;
    if (type != TEXT_RESOURCE_TYPE)
        return bin_fail(r, BIN_NOT_TEXT, "This BIN file is not a text resource");
    if (bin_read_reserved(r, "reserved field", header_reserved) != 0) return 1;
    if (bin_read_name(r, "name length", "resource name", nullptr, &resource->name) != 0) return 1;
    swap_bit_pairs(resource->name);
    if (bin_read_lists(r, resource) != 0) return 1;
    r->found.trailing_offset = r->file->position;
    r->found.trailing_bytes = bfile_remaining(r->file);
    return 0;
}

TextResource* bin_read_resource(ByteFile* file, BinFindings* findings, BinError* error) {
    BinReader reader{file, {}, error};
    if (error) *error = BinError{};
    TextResource* resource = nullptr;
    res_create_in_area(&resource);
    if (bin_fill_resource(&reader, resource) != 0) res_destroy(&resource);
    if (findings) *findings = reader.found;
    return resource;
}

void swap_bit_pairs(NarrowString* text) {
    for (int32_t i = 0; i < text->length; ++i) {
        auto b = static_cast<unsigned char>(text->chars[i]);
        text->chars[i] = static_cast<char>(((b & 0x55) << 1) | ((b & 0xAA) >> 1));
    }
}

static void bin_write_i32(ByteFile* file, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    bfile_write(file, b, 4);
}

// A name as its own length (as held, a negative one too) and its bytes.
static void bin_write_name(ByteFile* file, const NarrowString* name) {
    bin_write_i32(file, name->length);
    if (name->length > 0) bfile_write(file, name->chars, name->length);
}

static void bin_write_entry(ByteFile* file, const TransEntry* entry) {
    bin_write_name(file, entry->name);
    bin_write_i32(file, entry->text->length);
    if (entry->text->length > 0) bfile_write_units(file, entry->text->chars, entry->text->length);
}

// The stored resource name ends at its first zero byte, as the game reads
// it; the resource's own name is left as it is. A resource without a name
// record is written with an empty one.
static void bin_write_resource_name(ByteFile* file, const TextResource* resource) {
    const NarrowString* name = resource->name;
    NarrowString* copy = nstr_from_cstr(name && name->length > 0 ? name->chars : "");
    swap_bit_pairs(copy);
    bin_write_name(file, copy);
    nstr_destroy(&copy);
}

void bin_write_resource(ByteFile* file, const TextResource* resource) {
    bfile_write(file, LOCALE_MAGIC, sizeof LOCALE_MAGIC);
    bin_write_i32(file, TEXT_RESOURCE_TYPE);
    bin_write_i32(file, header_reserved);
    bin_write_resource_name(file, resource);
    bin_write_i32(file, lists_reserved);
    bin_write_i32(file, resource->entry_count);
    bin_write_i32(file, resource->group_count);
    for (int32_t i = 0; i < resource->entry_count; ++i)
        bin_write_entry(file, resource->entries[i]);
    for (int32_t g = 0; g < resource->group_count; ++g) {
        const TransGroup* group = resource->groups[g];
        bin_write_name(file, group->name);
        bin_write_i32(file, group->entry_count);
        bin_write_i32(file, group_reserved);
        for (int32_t i = 0; i < group->entry_count; ++i)
            bin_write_entry(file, group->entries[i]);
    }
}
