/*
 * Checks the binary text resource format by turning models into bytes and bytes back into models,
 * and comparing both with fixed expectations. Most tests go through read_bytes, which collects
 * what the reader returned, what it printed and what the writer makes of the result, or through
 * write_model, which covers the writing half alone. The cases cover files that read back exactly,
 * files the writer normalizes, damaged files with their messages, random resources and a folder of
 * samples. One 61-byte example underlies many of them, patched or cut at fixed offsets, so its
 * layout must not shift.
 */
#include "locbin/locale_bin.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using test::le32;
using test::ResourceModel;
using test::utf16le;

namespace {

using test::bin::counted;
using test::bin::entry;
using test::bin::group;
using test::bin::header;

// Eight bytes long, so whatever is appended to it starts at offset 8, where the type field
// belongs.
const std::string magic = "vyn/b0-l";

// The 61-byte example: resource "abc", loose entry k = "Hi", empty group g.
std::string worked_example(int32_t reserved = 1, int32_t group_reserved = 0) {
    // The header takes 16 bytes. After it come the name length at 16, the second reserved field at
    // 23, the entry count at 27, the group count at 31, the entry's name length at 35 and text
    // length at 40, the group's name length at 48, its entry count at 53 and its reserved field at
    // 57. The s suffix keeps the zero bytes of the UTF-16 text, where a plain literal would stop
    // at the first.
    return header(reserved) + le32(3) + "\x92\x91\x93" + le32(reserved) + le32(1) + le32(1) +
           le32(1) + "k" + le32(2) + "H\0i\0"s + le32(1) + "g" + le32(0) + le32(group_reserved);
}
// Holds the plain name "abc", while the file stores it bit-swapped, so a comparison with this
// model also checks the decoding.
const ResourceModel worked_spec{"abc", {{"k", u"Hi"}}, {{"g", {}}}};

// The example with its offset-th to offset+3rd bytes replaced by value.
std::string patched(int32_t offset, int32_t value) {
    // Four bytes replace four, so the length stays 61 and no later offset moves; only the meaning
    // given to the following bytes can change.
    return worked_example().replace(static_cast<size_t>(offset), 4, le32(value));
}

// Everything one read produced, so that a test can check result, output and rewriting separately.
// With no resource, rewritten stays empty.
struct Outcome {
    std::optional<ResourceModel> resource; // nullopt: the reader gave null
    std::string printed;
    std::string rewritten; // the resource written back, when there was one
};

// The file is destroyed before the resource is described and written back, so the resource has to
// stand on its own without the file it came from.
Outcome read_bytes(const std::string& bytes) {
    ByteFile* file = test::memory_reader(bytes);
    testing::internal::CaptureStdout();
    test::ResourceGuard resource(bin_read_resource(file));
    // Ends the capture begun before the read, so printed holds the reader's output and nothing
    // from the writer, which runs later.
    Outcome out{std::nullopt, testing::internal::GetCapturedStdout(), ""};
    bfile_destroy(&file);
    if (resource.get()) {
        out.resource = test::describe(resource.get());
        test::MemoryWriter writer;
        bin_write_resource(writer.file, resource.get());
        out.rewritten = writer.bytes();
    }
    return out;
}

// The writing half alone: builds a resource from the model and returns the bytes, with no read
// involved.
std::string write_model(const ResourceModel& model) {
    test::ResourceGuard resource(test::build(model));
    test::MemoryWriter writer;
    bin_write_resource(writer.file, resource.get());
    return writer.bytes();
}

} // namespace

TEST(LocaleBin, FixedFilesReadAndWriteBack) {
    struct Case {
        const char* what;
        std::string bytes;
        ResourceModel expected;
        std::string rewritten; // "" when the file comes back as it was
    };
    const std::string two_groups = group("a", 1, 0, entry("x", u"y")) + group("b", 0);
    // The second case must stay second, because its size is checked by index below. A resource
    // name with a zero byte inside is read whole but written only up to that byte, which is why
    // that case has different bytes to expect back.
    const Case cases[] = {
        {"worked example", worked_example(), worked_spec, ""},
        {"empty resource", header() + le32(0) + le32(1) + le32(0) + le32(0), {}, ""},
        {"reserved fields 0", worked_example(0, 0), worked_spec, worked_example()},
        {"reserved fields 7", worked_example(7, 7), worked_spec, worked_example()},
        {"reserved fields -1", worked_example(-1, -1), worked_spec, worked_example()},
        {"name length -3: no name bytes",
         header() + le32(-3) + le32(1) + le32(1) + le32(0) + entry("k", u"Hi"),
         {"", {{"k", u"Hi"}}, {}},
         header() + le32(0) + le32(1) + le32(1) + le32(0) + entry("k", u"Hi")},
        // Counts are written back as held, so -1 comes back as -1.
        {"entry count -1, groups right after the counts",
         header() + counted("\xb1") + le32(1) + le32(-1) + le32(2) + two_groups,
         {"r", {}, {{"a", {{"x", u"y"}}}, {"b", {}}}},
         ""},
        {"negative lengths and counts in records",
         header() + le32(0) + le32(1) + le32(1) + le32(1) + le32(-4) + le32(-5) + counted("g") +
             le32(-2) + le32(0),
         {"", {{"", u""}}, {{"g", {}}}},
         ""},
        {"empty group, then the next group at once",
         header() + le32(0) + le32(1) + le32(0) + le32(2) + group("e", 0) +
             group("f", 1, 0, entry("k", u"v")),
         {"", {}, {{"e", {}}, {"f", {{"k", u"v"}}}}},
         ""},
        {"empty text and empty name",
         header() + le32(0) + le32(1) + le32(2) + le32(0) + entry("k", u"") + entry("", u"t"),
         {"", {{"k", u""}, {"", u"t"}}, {}},
         ""},
        {"bytes carried as they are",
         header() + counted("\x92\x00\xff"s) + le32(1) + le32(1) + le32(0) +
             entry("a\0\xe9"s, u"\0\xD800\r\n"s),
         {"a\0\xff"s, {{"a\0\xe9"s, u"\0\xD800\r\n"s}}, {}},
         header() + counted("\x92") + le32(1) + le32(1) + le32(0) +
             entry("a\0\xe9"s, u"\0\xD800\r\n"s)},
        {"bytes after the last group are not read", worked_example() + "\xff\xff\x01", worked_spec,
         worked_example()},
    };
    // The offsets used by patched and by the cuts in other tests hold only for this exact length.
    ASSERT_EQ(worked_example().size(), 61u);
    ASSERT_EQ(worked_example(), test::bin::small_example());
    // A 16-byte header and four 4-byte fields: name length, reserved field, entry count and group
    // count.
    ASSERT_EQ(cases[1].bytes.size(), 32u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = read_bytes(c.bytes);
        EXPECT_EQ(out.printed, "");
        ASSERT_EQ(out.resource, c.expected);
        // An empty rewritten stands for the input itself; a real result is at least a header long,
        // so the two meanings cannot clash.
        EXPECT_EQ(out.rewritten, c.rewritten.empty() ? c.bytes : c.rewritten);
    }
}

TEST(LocaleBin, WriterMatchesFixedBytes) {
    EXPECT_EQ(write_model(worked_spec), worked_example());
    // The resource name ends at its first zero byte; entry names do not.
    EXPECT_EQ(write_model({"ab\0c"s, {{"a\0b"s, u"x"}}, {}}),
              header() + le32(2) + "\x92\x91" + le32(1) + le32(1) + le32(0) + entry("a\0b"s, u"x"));

    // The writer must treat a missing name like an empty one: length 0 and no name bytes.
    TextResource* bare = nullptr; // no name record at all
    res_create(&bare);
    test::ResourceGuard guard(bare);
    test::MemoryWriter writer;
    bin_write_resource(writer.file, bare);
    EXPECT_EQ(writer.bytes(), header() + le32(0) + le32(1) + le32(0) + le32(0));
}

// Swapping the two bits of each pair is its own inverse, so one function serves for both
// directions. The test runs it over every byte value.
TEST(LocaleBin, SwapBitPairs) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[static_cast<size_t>(b)] = static_cast<char>(b);
    // The length is passed explicitly because the first byte is zero.
    NarrowString* s = nstr_from_bytes(all.data(), 256);
    swap_bit_pairs(s);
    std::string swapped(s->chars, 256);
    std::string fixed;
    for (int b = 0; b < 256; ++b)
        if (swapped[static_cast<size_t>(b)] == all[static_cast<size_t>(b)])
            fixed.push_back(static_cast<char>(b));
    // A byte is unchanged only if each of its four pairs is 00 or 11, which gives 2 to the 4th, or
    // 16 values.
    EXPECT_EQ(fixed, "\x00\x03\x0c\x0f\x30\x33\x3c\x3f\xc0\xc3\xcc\xcf\xf0\xf3\xfc\xff"s);
    swap_bit_pairs(s);
    EXPECT_EQ(std::string(s->chars, 256), all);
    nstr_destroy(&s);

    // Traced for 'a': 0x61 is 01 10 00 01, and swapping within each pair gives 10 01 00 10, or
    // 0x92.
    s = nstr_from_cstr("abc");
    swap_bit_pairs(s);
    EXPECT_EQ(std::string(s->chars, 3), "\x92\x91\x93");
    nstr_destroy(&s);
}

TEST(LocaleBin, RejectedFiles) {
    const std::string bad_magic = "Bad magic for locale file\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string printed;
    };
    // A count is checked against the smallest size of its records before they are read: 8 bytes
    // for an entry (two lengths), 12 for a group (two lengths or counts and a reserved field).
    // Four entries need 32 bytes, but 26 follow offset 35. For three groups, 36 bytes are needed
    // and 26 - 8 = 18 remain once the one entry has its minimum. The long text case sets the group
    // count to 0 so that this check passes and the text length is reached.
    std::vector<Case> cases = {
        {"type 36", magic + le32(36) + worked_example().substr(12),
         "This BIN file is not a text resource\n"},
        {"file ends inside the type", magic + "\x25\x00"s,
         "Damaged locale file: type at offset 8 needs 4 bytes, 2 are left\n"},
        {"inside the reserved field", worked_example().substr(0, 14),
         "Damaged locale file: reserved field at offset 12 needs 4 bytes, 2 are left\n"},
        {"inside the resource name", worked_example().substr(0, 22),
         "Damaged locale file: resource name at offset 20 needs 3 bytes, 2 are left\n"},
        {"inside the entry count", worked_example().substr(0, 29),
         "Damaged locale file: entry count at offset 27 needs 4 bytes, 2 are left\n"},
        {"text longer than the file", patched(31, 0).replace(40, 4, le32(200)).substr(0, 48),
         "Damaged locale file: text at offset 44 needs 400 bytes, 4 are left\n"},
        {"inside the group reserved field", worked_example().substr(0, 60),
         "Damaged locale file: group reserved field at offset 57 needs 4 bytes, 3 are left\n"},
        {"more groups than the bytes left hold", patched(31, 3),
         "Damaged locale file: group count at offset 31 needs 36 bytes, 18 are left after the "
         "entries\n"},
        {"more entries than the bytes left hold", patched(27, 4),
         "Damaged locale file: entry count at offset 27 needs 32 bytes, 26 are left\n"},
    };
    // Anything shorter than the magic, the empty file included, is reported as bad magic and not
    // as damage.
    for (size_t n = 0; n < 8; ++n)
        cases.push_back({"short file", magic.substr(0, n), bad_magic});
    // Flipping a single bit in each position in turn shows that all eight bytes are compared, and
    // that case matters.
    for (size_t i = 0; i < 8; ++i) {
        std::string wrong = worked_example();
        wrong[i] = static_cast<char>(wrong[i] ^ 0x20); // "Vyn/b0-l", ..., "vyn/b0-L"
        cases.push_back({"one magic byte differs", wrong, bad_magic});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + (": " + std::to_string(c.bytes.size()) + " bytes"));
        Outcome out = read_bytes(c.bytes);
        EXPECT_EQ(out.resource, std::nullopt);
        EXPECT_EQ(out.printed, c.printed);
    }
}

TEST(LocaleBin, EveryTruncationIsDamaged) {
    // One line, with "1 byte" and "1 is" in the singular.
    auto damaged_line = [](const std::string& line) {
        // The pieces begin with a space so that " 1 bytes" does not match inside "41 bytes".
        auto has = [&](const char* piece) { return line.find(piece) != std::string::npos; };
        return line.starts_with("Damaged locale file: ") &&
               std::count(line.begin(), line.end(), '\n') == 1 && line.ends_with("\n") &&
               has(" needs ") && (has(" are left") || has(" 1 is left")) && !has(" 1 bytes") &&
               !has(" 1 are ") && !has(" 0 is ");
    };
    // The second file adds what the example lacks: empty names and text, a group with several
    // entries and a group after another.
    const std::string files[] = {
        worked_example(),
        header() + counted("\xb1") + le32(1) + le32(1) + le32(2) + entry("", u"") +
            group("", 2, 0, entry("a", u"b") + entry("", u"cd")) + group("z", 0),
    };
    for (const std::string& file : files) {
        // The whole file must read, or the failures below would prove nothing about the cut.
        ASSERT_TRUE(read_bytes(file).resource.has_value());
        // Starts at 8 because shorter prefixes fail on the magic with another message.
        for (size_t n = 8; n < file.size(); ++n) {
            SCOPED_TRACE("first " + std::to_string(n) + " bytes");
            Outcome out = read_bytes(file.substr(0, n));
            EXPECT_EQ(out.resource, std::nullopt);
            EXPECT_TRUE(damaged_line(out.printed)) << out.printed;
        }
    }
}

// Each count or length of the example set to the largest i32 and to -1.
TEST(LocaleBin, ExtremeCounts) {
    struct Case {
        int32_t offset;
        int32_t value;
        std::optional<ResourceModel> expected; // nullopt: rejected
        std::string detail;                    // after "Damaged locale file: "
    };
    const int32_t max = 0x7FFFFFFF;
    // With a group count of -1 the reader stops after the entries, and the group's bytes are left
    // over unread.
    const ResourceModel no_groups{"abc", {{"k", u"Hi"}}, {}};
    // Byte needs go past 32 bits: 2147483647 entries of 8 bytes make 17179869176. Where -1 shifts
    // the reading, the numbers come from misaligned bytes. With the entry name length at -1, the
    // text length is read at 39 from 6B 02 00 00, which is 619 units or 1238 bytes. With the text
    // length at -1, "Hi" itself becomes the group name length, 0x00690048 or 6881352.
    const Case cases[] = {
        {16, max, {}, "resource name at offset 20 needs 2147483647 bytes, 41 are left"},
        {27, max, {}, "entry count at offset 27 needs 17179869176 bytes, 26 are left"},
        {31,
         max,
         {},
         "group count at offset 31 needs 25769803764 bytes, 18 are left after the entries"},
        {35, max, {}, "entry name at offset 39 needs 2147483647 bytes, 22 are left"},
        {40, max, {}, "text at offset 44 needs 4294967294 bytes, 17 are left"},
        {48, max, {}, "group name at offset 52 needs 2147483647 bytes, 9 are left"},
        {53, max, {}, "group entry count at offset 53 needs 17179869176 bytes, 0 are left"},
        // -1 reads nothing, so the fields after it are read from earlier bytes.
        {16, -1, {}, "entry count at offset 24 needs 134217728 bytes, 29 are left"},
        {27, -1, {}, "group entry count at offset 40 needs 16 bytes, 13 are left"},
        {31, -1, no_groups, ""},
        {35, -1, {}, "text at offset 43 needs 1238 bytes, 18 are left"},
        {40, -1, {}, "group name at offset 48 needs 6881352 bytes, 13 are left"},
        {48, -1, {}, "group entry count at offset 52 needs 824 bytes, 1 is left"},
        {53, -1, worked_spec, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " = " + std::to_string(c.value));
        Outcome out = read_bytes(patched(c.offset, c.value));
        EXPECT_EQ(out.resource, c.expected);
        EXPECT_EQ(out.printed, c.detail.empty() ? "" : "Damaged locale file: " + c.detail + "\n");
    }
}

// The findings as one line: each kind found, with its first occurrence.
std::string show(const BinFindings& f) {
    std::string out;
    // The first-occurrence fields are shown only when the count is above zero, so a case without
    // findings of a kind makes no demand on them.
    if (f.negative_count > 0)
        out += std::to_string(f.negative_count) + " negative, first " + f.negative_field + " @" +
               std::to_string(f.negative_offset) + " = " + std::to_string(f.negative_value) + "; ";
    // The last number is what the writer will put in the field instead of the value found.
    if (f.reserved_count > 0)
        out += std::to_string(f.reserved_count) + " reserved, first " + f.reserved_field + " @" +
               std::to_string(f.reserved_offset) + " = " + std::to_string(f.reserved_value) +
               " for " + std::to_string(f.reserved_written) + "; ";
    if (f.trailing_bytes > 0)
        out += std::to_string(f.trailing_bytes) + " trailing @" +
               std::to_string(f.trailing_offset) + "; ";
    return out;
}

// What the reader accepts but the writer will not give back, for the
// conversion's warnings: of each kind the first, and how many.
TEST(LocaleBin, FindingsNameWhatWillNotComeBack) {
    using test::bin::lists;
    using test::bin::resource_name;
    const std::string ab = resource_name("Ab"); // 6 bytes: the lists begin at 22
    // Offsets follow from the layout: with the lists at 22, the entry count is at 26, the group
    // count at 30, the group name length at 34 and, after the one-byte name, the group's entry
    // count at 39. Setting the header's reserved value changes two fields of the example, at 12
    // and 23, hence a count of 2.
    const struct {
        const char* what;
        std::string bytes;
        const char* expect;
    } cases[] = {
        {"canonical file", worked_example(), ""},
        {"header reserved field 7", worked_example(7, 0),
         "2 reserved, first reserved field @12 = 7 for 1; "},
        {"group reserved field -1 only", worked_example(1, -1),
         "1 reserved, first group reserved field @57 = -1 for 0; "},
        {"name length -3, then a text length -5",
         header() + le32(-3) + lists(1, 1, 0) + counted("k") + le32(-5),
         "2 negative, first name length @16 = -3; "},
        {"entry count -1: the groups follow the counts",
         header() + ab + lists(1, -1, 1) + group("g", 0),
         "1 negative, first entry count @26 = -1; "},
        {"negative group entry count", header() + ab + lists(1, 0, 1) + group("g", -2),
         "1 negative, first group entry count @39 = -2; "},
        {"bytes after the last group", worked_example() + "xyz", "3 trailing @61; "},
    };
    for (const auto& c : cases) {
        ByteFile* file = test::memory_reader(c.bytes);
        BinFindings got{};
        // A reader that added to the old value would end at -97 for two negatives, which show
        // leaves out, and the case would fail.
        got.negative_count = -99; // every field is written
        test::ResourceGuard resource(bin_read_resource(file, &got));
        bfile_destroy(&file);
        ASSERT_NE(resource.get(), nullptr) << c.what;
        EXPECT_EQ(show(got), c.expect) << c.what;
    }
}

TEST(LocaleBin, RandomResourcesRoundTrip) {
    // The fixed seed makes resource i the same on each run with the same generator code, so a
    // number in a failure can be reproduced.
    std::mt19937 rng(20240603);
    for (int i = 0; i < 400; ++i) {
        ResourceModel model = test::random_resource(rng);
        SCOPED_TRACE("resource " + std::to_string(i));
        std::string bytes = write_model(model);
        Outcome out = read_bytes(bytes);
        // Must come after write_model, which needs the uncut name. Without a zero byte find
        // returns npos, the largest size, and the name keeps its length; "ab" with a zero and "c"
        // after it is cut from 4 to 2.
        model.name.resize(std::min(model.name.size(), model.name.find('\0'))); // stored cut
        EXPECT_EQ(out.printed, "");
        ASSERT_EQ(out.resource, model);
        EXPECT_EQ(out.rewritten, bytes);
    }
}

TEST(LocaleBin, SamplesComeBackByteForByte) {
    std::string dir = test::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "no samples folder beside the checkout";
    int seen = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        if (item.path().extension() != ".bin") continue;
        SCOPED_TRACE(item.path().filename().string());
        ++seen;
        ByteFile* file = nullptr;
        bfile_create(&file);
        ASSERT_EQ(bfile_open_read(file, item.path().c_str()), BFILE_OK);
        test::ResourceGuard resource(bin_read_resource(file));
        bfile_destroy(&file);
        ASSERT_NE(resource.get(), nullptr);
        test::MemoryWriter writer;
        bin_write_resource(writer.file, resource.get());
        // Comparing inside EXPECT_TRUE reports only that the files differ, without printing their
        // whole contents.
        EXPECT_TRUE(writer.bytes() == test::read_file(item.path().string()));
    }
    // Keeps an empty or incomplete folder from passing; the number has to change when samples are
    // added or removed.
    EXPECT_EQ(seen, 5);
}
