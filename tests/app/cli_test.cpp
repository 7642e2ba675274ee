// The command line through the real binary: banner, usage, every failure's
// one line and exit status, and results that are never left damaged.
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string banner = "Kestrane *.bin converter\n"
                           "Written by the kestrane_loc developers; free to use and share.\n"
                           "\n";
const std::string usage = "Usage:\n"
                          " kestrane_loc f <file>.bin <result>.xml\n"
                          " kestrane_loc t <file>.xml <result>.bin\n"
                          "\n";

// The 61-byte locale file: resource "abc", loose entry k = "Hi", empty group g.
std::string small_locale_file() {
    using test::le32;
    return std::string("vyn/b0-l") + le32(37) + le32(1) + le32(3) + "\x92\x91\x93" + le32(1) +
           le32(1) + le32(1) + le32(1) + "k" + le32(2) + test::utf16le(u"Hi") + le32(1) + "g" +
           le32(0) + le32(0);
}

// The binary as an unprivileged user can reach it: a copy in a folder that
// everyone may enter, wherever the build tree lives.
const std::string& reachable_binary() {
    static test::TempDir dir;
    static std::string path = [] {
        chmod(dir.path.c_str(), 0755);
        std::string copy = dir.file("kestrane_loc");
        std::filesystem::copy_file(KESTRANE_BINARY, copy);
        chmod(copy.c_str(), 0755);
        return copy;
    }();
    return path;
}

test::RunResult run(const std::vector<std::string>& args, bool unprivileged = false) {
    std::vector<std::string> argv{unprivileged ? reachable_binary() : KESTRANE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_process(argv, unprivileged);
}

struct Cli : ::testing::Test {
    test::TempDir dir;
    std::string bin = dir.file("in.bin");
    std::string xml = dir.file("out.xml");
    void SetUp() override {
        chmod(dir.path.c_str(), 0755); // reachable for the unprivileged runs
        test::write_file(bin, small_locale_file());
    }
};

TEST_F(Cli, UsageCasesPrintBannerAndUsageWithStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"f"},
        {"f", "a.bin"},
        {"f", "a.bin", "b.xml", "extra"},
        {"t", "a.xml"},
        {"F", "a.bin", "b.xml"},
        {"", "a.bin", "b.xml"},
        {"x", "a.bin", "b.xml"},
    };
    for (const auto& args : cases) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.output, banner + usage) << ::testing::PrintToString(args);
    }
}

TEST_F(Cli, CommandWordCountsOnlyItsFirstLetter) {
    auto f = run({"from", bin, xml});
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.output, banner);
    std::string back = dir.file("back.bin");
    auto t = run({"to-bin", xml, back});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.output, banner);
    EXPECT_EQ(test::read_file(back), small_locale_file());
}

TEST_F(Cli, RoundTripOfTheShippedExampleIsByteForByte) {
    std::string example = std::string(KESTRANE_EXAMPLES_DIR) + "/menu.bin";
    if (!test::file_exists(example)) GTEST_SKIP() << "examples/menu.bin is missing";
    ASSERT_EQ(run({"f", example, xml}).status, 0);
    std::string back = dir.file("menu.bin");
    ASSERT_EQ(run({"t", xml, back}).status, 0);
    EXPECT_EQ(test::read_file(back), test::read_file(example));
}

TEST_F(Cli, ResultEqualToSourceIsReplacedByItsConversion) {
    std::string same = dir.file("same");
    test::write_file(same, small_locale_file());
    ASSERT_EQ(run({"f", same, same}).status, 0);
    std::string doc = test::read_file(same);
    ASSERT_GE(doc.size(), 2u);
    EXPECT_EQ(doc.substr(0, 2), "\xFF\xFE");
    ASSERT_EQ(run({"t", same, same}).status, 0);
    EXPECT_EQ(test::read_file(same), small_locale_file());
}

TEST_F(Cli, ExistingResultIsReplacedAndKeepsItsPermissions) {
    test::write_file(xml, "old");
    chmod(xml.c_str(), 0640);
    ASSERT_EQ(run({"f", bin, xml}).status, 0);
    EXPECT_NE(test::read_file(xml), "old");
    struct stat st {};
    ASSERT_EQ(stat(xml.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2)
        << "no temporary may be left behind";
}

TEST_F(Cli, DeviceResultIsWrittenDirectly) {
    auto r = run({"f", bin, "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, banner);
}

// Every failure: one line after the banner, status 1, and the result path
// exactly as it was (here it holds a file that must survive).
struct FailureCase {
    const char* label;
    std::vector<std::string> args; // $BIN, $XML, $DIR, $RESULT are replaced
    std::string message;           // the whole line; a trailing '*' matches a prefix
    bool unprivileged = false;
};

TEST_F(Cli, FailuresPrintOneLineExitWith1AndLeaveTheResultAlone) {
    std::string result = dir.file("result");
    std::string ro = dir.file("readonly");
    std::filesystem::create_directory(ro);
    std::string ro_result = ro + "/result";
    test::write_file(ro_result, "precious");
    chmod(ro.c_str(), 0555);
    std::string unreadable = dir.file("unreadable.bin");
    test::write_file(unreadable, small_locale_file());
    chmod(unreadable.c_str(), 0000);
    std::string magic = dir.file("magic.bin");
    test::write_file(magic, "vyn/b0-L" + small_locale_file().substr(8));
    std::string type = dir.file("type.bin");
    test::write_file(type, "vyn/b0-l" + test::le32(36) + small_locale_file().substr(12));
    std::string damaged = dir.file("damaged.bin");
    test::write_file(damaged, small_locale_file().substr(0, 50));
    std::string plain = dir.file("plain.xml");
    test::write_file(plain,
                     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<Menu>\r\n</Menu>\r\n");
    std::string doc = dir.file("good.xml");
    ASSERT_EQ(run({"f", bin, doc}).status, 0);

    const std::vector<FailureCase> cases = {
        {"missing source", {"f", "$DIR/nothing.bin", "$RESULT"}, "Failed to open source file\n"},
        {"source is a folder", {"t", "$DIR", "$RESULT"}, "Failed to open source file\n"},
        {"unreadable source", {"f", unreadable, "$RESULT"}, "Failed to open source file\n", true},
        {"bad magic", {"f", magic, "$RESULT"}, "Bad magic for locale file\n"},
        {"not a text resource", {"f", type, "$RESULT"}, "This BIN file is not a text resource\n"},
        {"damaged locale file", {"f", damaged, "$RESULT"}, "Damaged locale file: *"},
        {"xml in an encoding not read", {"t", plain, "$RESULT"}, plain + ":1:31: *"},
        {"xml result in a missing folder",
         {"f", "$BIN", "$DIR/no/such.xml"},
         "Failed to create xml stream\n"},
        {"xml result in a read-only folder",
         {"f", "$BIN", ro_result},
         "Failed to create xml stream\n",
         true},
        {"xml result on a full device",
         {"f", "$BIN", "/dev/full"},
         "Failed to write result file\n"},
        {"locale result in a missing folder",
         {"t", doc, "$DIR/no/such.bin"},
         "Failed to create locale file\n"},
        {"locale result in a read-only folder",
         {"t", doc, ro_result},
         "Failed to create locale file\n",
         true},
        {"locale result on a full device",
         {"t", doc, "/dev/full"},
         "Failed to write result file\n"},
    };
    for (const auto& c : cases) {
        test::write_file(result, "precious");
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a == "$BIN") a = bin;
            if (a == "$RESULT") a = result;
            if (a.rfind("$DIR", 0) == 0) a = dir.path + a.substr(4);
            args.push_back(a);
        }
        auto r = run(args, c.unprivileged);
        EXPECT_EQ(r.status, 1) << c.label;
        ASSERT_GE(r.output.size(), banner.size()) << c.label;
        EXPECT_EQ(r.output.substr(0, banner.size()), banner) << c.label;
        std::string line = r.output.substr(banner.size());
        if (c.message.back() == '*') {
            std::string prefix = c.message.substr(0, c.message.size() - 1);
            EXPECT_EQ(line.substr(0, prefix.size()), prefix) << c.label << ": " << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.label << ": " << line;
            EXPECT_EQ(line.back(), '\n') << c.label;
        } else {
            EXPECT_EQ(line, c.message) << c.label;
        }
        EXPECT_EQ(test::read_file(result), "precious") << c.label;
        EXPECT_EQ(test::read_file(ro_result), "precious") << c.label;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 9)
        << "no temporary may be left behind";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ro), {}), 1);
    chmod(ro.c_str(), 0755);
}

TEST_F(Cli, SourceOf2GiBIsTooLarge) {
    std::string big = dir.file("big.bin");
    test::write_file(big, "");
    ASSERT_EQ(truncate(big.c_str(), 1LL << 31), 0);
    auto r = run({"f", big, xml});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, banner + "Source file is too large\n");
    EXPECT_FALSE(test::file_exists(xml));
}

} // namespace
