// support.h - what the tests share: plain descriptions of resources that
// compare and print, builders of real resources from them, random resources,
// locale files packed by hand, in-memory byte files (memory_file.h) and
// temporary folders.
#ifndef KESTRANE_TESTS_SUPPORT_H
#define KESTRANE_TESTS_SUPPORT_H

#include "model/resource.h"
#include "support/memory_file.h"
#include "util/bfile.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace test {

struct EntryModel {
    std::string name;
    std::u16string text;
    bool operator==(const EntryModel&) const = default;
};

struct GroupModel {
    std::string name;
    std::vector<EntryModel> entries;
    bool operator==(const GroupModel&) const = default;
};

// A resource as plain values: what a test expects, or what it got.
struct ResourceModel {
    std::string name;
    std::vector<EntryModel> entries;
    std::vector<GroupModel> groups;
    bool operator==(const ResourceModel&) const = default;
};

void PrintTo(const ResourceModel& model, std::ostream* out);

// A real resource built from the description; the caller destroys it.
TextResource* build(const ResourceModel& model);
// The description of a resource (lists with counts of 0 or less are empty).
ResourceModel describe(const TextResource* resource);

// Destroys the resource when the guard leaves scope.
struct ResourceGuard {
    TextResource* resource = nullptr;
    explicit ResourceGuard(TextResource* r) : resource(r) {}
    ResourceGuard(const ResourceGuard&) = delete;
    ResourceGuard& operator=(const ResourceGuard&) = delete;
    ~ResourceGuard() { res_destroy(&resource); }
    TextResource* get() const { return resource; }
};

// Little-endian packing for hand-built fixtures.
std::string le32(int32_t value);
std::string utf16le(const std::u16string& units);

// Locale files packed field by field, independently of the writer.
namespace bin {
// The magic, the type 37 and the header's reserved field.
std::string header(int32_t reserved = 1);
// A name's bytes after their i32 length.
std::string counted(const std::string& bytes);
// The resource name as stored: counted, each byte bit-pair swapped.
std::string resource_name(const std::string& bytes);
// The lists' reserved field and the two counts.
std::string lists(int32_t reserved, int32_t entries, int32_t groups);
// An entry record: its name, then its text's unit count and units.
std::string entry(const std::string& name, const std::u16string& text);
// A group record's head (name, entry count, reserved field) and its records.
std::string group(const std::string& name, int32_t count, int32_t reserved = 0,
                  const std::string& records = "");
// The canonical file of a resource: reserved fields as the writer writes
// them, counts as the lists hold, nothing after the last group.
std::string locale_file(const ResourceModel& model);
// The 61-byte file of resource "abc": loose entry k = "Hi", empty group g.
std::string small_example();
} // namespace bin

// What a random resource may hold.
struct RandomOptions {
    int max_groups = 6;
    int max_entries = 8;
    int max_name = 12;
    int max_text = 40;
    bool any_name_bytes = true; // 0x00, 0x80..0xFF, quotes, <, >, &
    bool any_text_units = true; // zero units, lone surrogates, CR, <, &
};
ResourceModel random_resource(std::mt19937& rng, const RandomOptions& options = {});

// A fresh empty folder, removed with its contents when the guard goes.
struct TempDir {
    std::string path;
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> listing(const std::string& dir);
// The names in a folder that are results' temporaries, kestrane_loc-XXXXXX.tmp
// with six letters or digits.
std::vector<std::string> temporaries(const std::string& dir);

// The real-world samples folder, or "" when it is not there (a failure of
// the calling test where the build requires the samples).
std::string samples_dir();
// The locale files (.bin) in a samples folder, sorted.
std::vector<std::filesystem::path> sample_files(const std::string& dir);

} // namespace test

#endif
