#include "support/support.h"

#include "util/xmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace test {

static void print_bytes(const std::string& s, std::ostream* out) {
    *out << '"';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            *out << c;
        else
            *out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c) << std::dec;
    }
    *out << '"';
}

static void print_units(const std::u16string& s, std::ostream* out) {
    *out << "u\"";
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            *out << char(c);
        else
            *out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(c) << std::dec;
    }
    *out << '"';
}

static void print_entries(const std::vector<EntryModel>& entries, std::ostream* out) {
    for (const auto& e : entries) {
        *out << "    ";
        print_bytes(e.name, out);
        *out << " = ";
        print_units(e.text, out);
        *out << "\n";
    }
}

void PrintTo(const ResourceModel& model, std::ostream* out) {
    *out << "\nresource ";
    print_bytes(model.name, out);
    *out << "\n  loose entries: " << model.entries.size() << "\n";
    print_entries(model.entries, out);
    for (const auto& g : model.groups) {
        *out << "  group ";
        print_bytes(g.name, out);
        *out << ": " << g.entries.size() << "\n";
        print_entries(g.entries, out);
    }
}

static NarrowString* narrow(const std::string& s) {
    return nstr_from_bytes(s.data(), static_cast<int32_t>(s.size()));
}

static TransEntry* build_entry(const EntryModel& model) {
    TransEntry* entry = nullptr;
    entry_create(&entry);
    entry->name = narrow(model.name);
    entry->text = wstr_from_units(model.text.data(), static_cast<int32_t>(model.text.size()));
    return entry;
}

// The lists get their slots at once, as the locale reader gives them: the
// model's one-slot append copies the whole list each time under ASan, which
// made a resource of 200,000 entries take minutes to build.
template <typename T> static T** slots(size_t count) {
    return count ? static_cast<T**>(xmem_alloc(count * sizeof(T*))) : nullptr;
}

static void build_entries(const std::vector<EntryModel>& models, TransEntry*** entries,
                          int32_t* count) {
    *entries = slots<TransEntry>(models.size());
    for (const auto& e : models)
        (*entries)[(*count)++] = build_entry(e);
}

TextResource* build(const ResourceModel& model) {
    TextResource* resource = nullptr;
    res_create(&resource);
    resource->name = narrow(model.name);
    build_entries(model.entries, &resource->entries, &resource->entry_count);
    resource->groups = slots<TransGroup>(model.groups.size());
    for (const auto& g : model.groups) {
        TransGroup* group = nullptr;
        group_create(&group);
        group->name = narrow(g.name);
        build_entries(g.entries, &group->entries, &group->entry_count);
        resource->groups[resource->group_count++] = group;
    }
    return resource;
}

static std::string bytes_of(const NarrowString* s) {
    if (!s || !s->chars || s->length <= 0) return {};
    return std::string(s->chars, static_cast<size_t>(s->length));
}

static std::u16string units_of(const WideString* s) {
    if (!s || !s->chars || s->length <= 0) return {};
    return std::u16string(s->chars, static_cast<size_t>(s->length));
}

static std::vector<EntryModel> describe_entries(TransEntry* const* entries, int32_t count) {
    std::vector<EntryModel> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back({bytes_of(entries[i]->name), units_of(entries[i]->text)});
    return out;
}

ResourceModel describe(const TextResource* resource) {
    ResourceModel model;
    model.name = bytes_of(resource->name);
    model.entries = describe_entries(resource->entries, resource->entry_count);
    for (int32_t i = 0; i < resource->group_count; ++i) {
        const TransGroup* g = resource->groups[i];
        model.groups.push_back({bytes_of(g->name), describe_entries(g->entries, g->entry_count)});
    }
    return model;
}

std::string le32(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string utf16le(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

namespace bin {

std::string header(int32_t reserved) {
    return std::string("vyn/b0-l") + le32(37) + le32(reserved);
}

std::string counted(const std::string& bytes) {
    return le32(static_cast<int32_t>(bytes.size())) + bytes;
}

std::string resource_name(const std::string& bytes) {
    std::string swapped = bytes;
    for (char& c : swapped) {
        auto b = static_cast<unsigned char>(c);
        c = static_cast<char>(((b & 0x55) << 1) | ((b & 0xAA) >> 1));
    }
    return counted(swapped);
}

std::string lists(int32_t reserved, int32_t entries, int32_t groups) {
    return le32(reserved) + le32(entries) + le32(groups);
}

std::string entry(const std::string& name, const std::u16string& text) {
    return counted(name) + le32(static_cast<int32_t>(text.size())) + utf16le(text);
}

std::string group(const std::string& name, int32_t count, int32_t reserved,
                  const std::string& records) {
    return counted(name) + le32(count) + le32(reserved) + records;
}

std::string locale_file(const ResourceModel& model) {
    std::string out = header() + resource_name(model.name) +
                      lists(1, static_cast<int32_t>(model.entries.size()),
                            static_cast<int32_t>(model.groups.size()));
    for (const auto& e : model.entries)
        out += entry(e.name, e.text);
    for (const auto& g : model.groups) {
        out += group(g.name, static_cast<int32_t>(g.entries.size()));
        for (const auto& e : g.entries)
            out += entry(e.name, e.text);
    }
    return out;
}

std::string small_example() {
    return locale_file({"abc", {{"k", u"Hi"}}, {{"g", {}}}});
}

} // namespace bin

static int pick(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

static std::string random_name(std::mt19937& rng, const RandomOptions& o) {
    static const char tricky[] = {'\0', '"', '<', '>', '&', ' ', '\t', '\n', '\r', '\'', '='};
    int n = pick(rng, 0, 5) == 0 ? 0 : pick(rng, 1, o.max_name);
    std::string s;
    for (int i = 0; i < n; ++i) {
        int kind = o.any_name_bytes ? pick(rng, 0, 9) : 0;
        if (kind <= 5)
            s.push_back(static_cast<char>(pick(rng, 'a', 'z')));
        else if (kind <= 7)
            s.push_back(tricky[pick(rng, 0, sizeof tricky - 1)]);
        else
            s.push_back(static_cast<char>(pick(rng, 0, 255)));
    }
    return s;
}

static std::u16string random_text(std::mt19937& rng, const RandomOptions& o) {
    static const std::u16string pieces[] = {u"<",  u"&",     u"]]>", u"\r\n", u" ",
                                            u"\t", u"&amp;", u"\"",  u">",    u"\xD83D\xDE00"};
    int n = pick(rng, 0, 6) == 0 ? 0 : pick(rng, 1, o.max_text);
    if (pick(rng, 0, 50) == 0) n = pick(rng, 1000, 5000); // now and then a long text
    std::u16string s;
    while (static_cast<int>(s.size()) < n) {
        int kind = o.any_text_units ? pick(rng, 0, 11) : pick(rng, 0, 7);
        if (kind <= 4)
            s.push_back(static_cast<char16_t>(pick(rng, 'a', 'z')));
        else if (kind == 5)
            s.push_back(static_cast<char16_t>(pick(rng, 0x400, 0x44F))); // Cyrillic
        else if (kind == 6)
            s.push_back(static_cast<char16_t>(pick(rng, 0x4E00, 0x9FFF))); // CJK
        else if (kind == 7)
            s += pieces[pick(rng, 0, 9)];
        else // any unit at all: zero, controls, lone surrogates
            s.push_back(static_cast<char16_t>(pick(rng, 0, 0xFFFF)));
    }
    return s;
}

ResourceModel random_resource(std::mt19937& rng, const RandomOptions& o) {
    ResourceModel model;
    model.name = random_name(rng, o);
    model.name.insert(model.name.begin(), 'R'); // not "R" + ...: gcc 12 -O3 warns falsely
    int loose = pick(rng, 0, 2) == 0 ? 0 : pick(rng, 0, o.max_entries);
    for (int i = 0; i < loose; ++i)
        model.entries.push_back({random_name(rng, o), random_text(rng, o)});
    int groups = pick(rng, 0, o.max_groups);
    for (int g = 0; g < groups; ++g) {
        GroupModel group{random_name(rng, o), {}};
        int n = pick(rng, 0, o.max_entries);
        for (int i = 0; i < n; ++i)
            group.entries.push_back({random_name(rng, o), random_text(rng, o)});
        model.groups.push_back(std::move(group));
    }
    return model;
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrane_test.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(dir, ignored))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temporaries(const std::string& dir) {
    const std::string stem = "kestrane_loc-", tail = ".tmp";
    std::vector<std::string> found;
    for (const std::string& name : listing(dir)) {
        bool shaped = name.size() == stem.size() + 6 + tail.size() && name.starts_with(stem) &&
                      name.ends_with(tail);
        for (size_t i = stem.size(); shaped && i < stem.size() + 6; ++i)
            shaped = std::isalnum(static_cast<unsigned char>(name[i])) != 0;
        if (shaped) found.push_back(name);
    }
    return found;
}

std::string samples_dir() {
    std::error_code ignored;
    if (std::filesystem::is_directory(KESTRANE_SAMPLES_DIR, ignored)) return KESTRANE_SAMPLES_DIR;
    if (KESTRANE_REQUIRE_SAMPLES)
        ADD_FAILURE() << "the samples folder " << KESTRANE_SAMPLES_DIR
                      << " is missing, and this build requires it (KESTRANE_REQUIRE_SAMPLES)";
    return "";
}

std::vector<std::filesystem::path> sample_files(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& f : std::filesystem::directory_iterator(dir, ignored))
        if (f.path().extension() == ".bin") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace test
