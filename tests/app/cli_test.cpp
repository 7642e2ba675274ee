// The command line through the real binary: banner, usage, every failure's
// one line and exit status, and results that are never left damaged, whatever
// the path, the file-size limit or the signal that ends the run.
//
// With KESTRANE_BINARY naming the Windows build (and KESTRANE_RUNNER wine64),
// the same tests run it under wine; what Windows has no notion of is skipped
// there with the reason.
#include "support/cli.h"
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <valgrind/valgrind.h>

namespace {

namespace fs = std::filesystem;
using namespace test::cli;
using namespace std::string_literals;

const std::string usage = "Usage:\n"
                          " kestrane_loc f <file>.bin <result>.xml\n"
                          " kestrane_loc t <file>.xml <result>.bin\n"
                          " kestrane_loc p [--format=F] [--source-language=L] "
                          "[--target-language=L] <source>.bin [<translations>] <result>\n"
                          " kestrane_loc c <translations> <source>.bin <result>.bin\n"
                          " F: po, xliff (XLIFF 1.2), xliff2 (XLIFF 2.0) or csv; without it, a "
                          "result named .xlf or .xliff is XLIFF 1.2, .csv CSV, any other PO\n"
                          " kestrane_loc f [--jobs=N] <folder> <result folder>\n"
                          " kestrane_loc t [--jobs=N] <folder> <result folder>\n"
                          " kestrane_loc p [--jobs=N] [--format=F] [--source-language=L] "
                          "[--target-language=L] <folder> [<translations folder>] <result "
                          "folder>\n"
                          " kestrane_loc c [--jobs=N] <translations folder> <source folder> "
                          "<result folder>\n"
                          " kestrane_loc <file or folder>    converted beside itself\n"
                          "\n";

// The 61-byte locale file: resource "abc", loose entry k = "Hi", empty group g.
std::string small_locale_file() {
    return test::bin::small_example();
}

// A catalog of groups of 1000 entries, 96 bytes each in the file and about
// 150 in the document, so that writing the result takes a while.
std::string catalog(int groups) {
    const std::u16string text = u"Ein ziemlich langer Text, übersetzt: Привет 你好!";
    test::ResourceModel model{"abc", {}, {}};
    for (int g = 0; g < groups; ++g) {
        model.groups.push_back({"g", {}});
        for (int i = 0; i < 1000; ++i)
            model.groups.back().entries.push_back(
                {"key." + std::to_string(1000000 + 1000 * g + i), text.substr(0, 40)});
    }
    return test::bin::locale_file(model);
}

// The binary as an unprivileged user can reach it: a copy in a folder that
// everyone may enter, wherever the build tree lives.
const std::string& reachable_binary() {
    static test::TempDir dir;
    static std::string path = [] {
        chmod(dir.path.c_str(), 0755);
        std::string copy = dir.file("kestrane_loc");
        fs::copy_file(tool().binary, copy);
        chmod(copy.c_str(), 0755);
        return copy;
    }();
    return path;
}

std::vector<std::string> command(const std::vector<std::string>& args, bool unprivileged = false) {
    if (!unprivileged || tool().windows) return tool().command(args);
    std::vector<std::string> argv{reachable_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

test::RunResult run(const std::vector<std::string>& args, bool unprivileged = false) {
    if (!unprivileged) return test::run_converter(tool(), args);
    return test::run_process(command(args, unprivileged), !tool().windows);
}

// The program prefix that limits the files the converter writes to limit
// bytes. Wine cannot ignore SIGXFSZ for a Windows program, so for the Windows
// build the shell ignores it first; the failing write then stands for a full
// disk.
std::vector<std::string> file_size_limit(int limit) {
    std::vector<std::string> prefix;
    if (tool().windows) prefix = {"sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh"};
    prefix.insert(prefix.end(), {"prlimit", "--fsize=" + std::to_string(limit), "--"});
    return prefix;
}

using test::listing;
using test::temporaries;

// Checks a failed run: status 1, the banner and then exactly the line
// message (a trailing '*' matches a prefix of one line).
void expect_failure(const test::RunResult& r, const std::string& message,
                    const std::string& label) {
    EXPECT_EQ(r.status, 1) << label;
    ASSERT_GE(r.output.size(), banner.size()) << label;
    EXPECT_EQ(r.output.substr(0, banner.size()), banner) << label;
    std::string line = r.output.substr(banner.size());
    if (message.back() == '*') {
        std::string prefix = message.substr(0, message.size() - 1);
        EXPECT_EQ(line.substr(0, prefix.size()), prefix) << label << ": " << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << label << ": " << line;
        EXPECT_EQ(line.back(), '\n') << label;
    } else {
        EXPECT_EQ(line, message) << label;
    }
}

// Runs f from source to doc and t from doc to back (with the given command
// words): both must succeed silently, and back must hold source's bytes.
void expect_round_trip(const std::string& source, const std::string& doc, const std::string& back,
                       const char* f_word = "f", const char* t_word = "t") {
    auto f = run({f_word, source, doc});
    EXPECT_EQ(f.status, 0) << source;
    EXPECT_EQ(f.output, banner) << source;
    auto t = run({t_word, doc, back});
    EXPECT_EQ(t.status, 0) << doc;
    EXPECT_EQ(t.output, banner) << doc;
    EXPECT_EQ(test::read_file(back), test::read_file(source)) << back;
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

// A program of the package list that is missing fails the test that starts
// it, naming the package to install; other programs are the test's own
// business.
TEST(TestTools, AMissingToolNamesItsPackage) {
    EXPECT_NONFATAL_FAILURE(test::require_tool("msgcat", "/nonexistent"),
                            "msgcat is missing: install the Debian package gettext");
    EXPECT_NONFATAL_FAILURE(test::require_tool("xmllint", ""),
                            "install the Debian package libxml2-utils");
    EXPECT_NONFATAL_FAILURE(test::require_python_module("no_such_module"),
                            "install the Debian package python3-no_such_module");
    EXPECT_FALSE(test::require_tool("no-such-program", "/nonexistent"));
    EXPECT_TRUE(test::require_tool("sh"));
    EXPECT_TRUE(test::require_tool("/usr/bin/python3"));
}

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
        {"p"},
        {"p", "a.bin"},
        {"p", "a.bin", "fr.po", "b.po", "extra"},
        {"c", "fr.po", "a.bin"},
        {"c", "fr.po", "a.bin", "b.bin", "extra"},
        {"P", "a.bin", "b.po"},
    };
    for (const auto& args : cases) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.output, banner + usage) << ::testing::PrintToString(args);
    }
}

TEST_F(Cli, CommandWordCountsOnlyItsFirstLetter) {
    expect_round_trip(bin, xml, dir.file("back.bin"), "from", "to-bin");
}

TEST_F(Cli, RoundTripOfTheShippedExampleIsByteForByte) {
    std::string example = std::string(KESTRANE_EXAMPLES_DIR) + "/menu.bin";
    if (!test::file_exists(example)) GTEST_SKIP() << "examples/menu.bin is missing";
    expect_round_trip(example, xml, dir.file("menu.bin"));
}

TEST_F(Cli, NonAsciiFolderAndFileNamesWork) {
    // Latin, Cyrillic, CJK and a character beyond the 16-bit range, which
    // UTF-16 file names hold as a surrogate pair.
    std::string folder = dir.file("Übersetzung 翻訳");
    fs::create_directory(folder);
    std::string source = folder + "/меню.bin", doc = folder + "/菜单 😀.xml",
                back = folder + "/zurück.bin";
    test::write_file(source, small_locale_file());
    expect_round_trip(source, doc, back);
    // A message quotes the path exactly as it was given.
    std::string plain = folder + "/ñandú.xml";
    test::write_file(plain, "plain text\n");
    expect_failure(run({"t", plain, back}), plain + ":1:1: *", "non-ASCII path in a message");
    EXPECT_EQ(test::read_file(back), small_locale_file());
    EXPECT_EQ(listing(folder),
              (std::vector<std::string>{"zurück.bin", "ñandú.xml", "меню.bin", "菜单 😀.xml"}));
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
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"in.bin", "same"}));
}

TEST_F(Cli, ExistingResultIsReplacedAndNoTemporaryIsLeft) {
    test::write_file(xml, "old");
    ASSERT_EQ(run({"f", bin, xml}).status, 0);
    EXPECT_NE(test::read_file(xml), "old");
    std::string back = dir.file("back.bin");
    test::write_file(back, "old");
    ASSERT_EQ(run({"t", xml, back}).status, 0);
    EXPECT_EQ(test::read_file(back), small_locale_file());
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"back.bin", "in.bin", "out.xml"}));
}

TEST_F(Cli, ReplacedResultKeepsPermissionsOwnerAndGroup) {
    SKIP_ON_WINDOWS("a new file there takes the folder's permissions");
    // As root, the result belongs to nobody, who must not be locked out.
    const bool root = test::running_as_root();
    const uid_t owner = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    std::string doc = dir.file("good.xml");
    ASSERT_EQ(run({"f", bin, doc}).status, 0);
    for (const auto& [command, source] : {std::pair{"f", bin}, std::pair{"t", doc}}) {
        SCOPED_TRACE(command);
        std::string result = dir.file("result");
        test::write_file(result, "old");
        ASSERT_EQ(chmod(result.c_str(), 0640), 0);
        ASSERT_EQ(chown(result.c_str(), owner, group), 0);
        ASSERT_EQ(run({command, source, result}).status, 0);
        EXPECT_NE(test::read_file(result), "old");
        struct stat st {};
        ASSERT_EQ(stat(result.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
}

TEST_F(Cli, DeviceResultIsWrittenDirectly) {
    const std::vector<std::string> devices =
        tool().windows ? std::vector<std::string>{"NUL", "nul", "\\\\.\\NUL"}
                       : std::vector<std::string>{"/dev/null"};
    std::string doc = dir.file("good.xml");
    ASSERT_EQ(run({"f", bin, doc}).status, 0);
    for (const auto& device : devices) {
        for (const auto& [command, source] : {std::pair{"f", bin}, std::pair{"t", doc}}) {
            auto r = run({command, source, device});
            EXPECT_EQ(r.status, 0) << command << " to " << device;
            EXPECT_EQ(r.output, banner) << command << " to " << device;
        }
    }
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"good.xml", "in.bin"}));
    if (tool().windows) {
        for (const auto& device : devices)
            EXPECT_FALSE(test::file_exists(device)) << "no file may be made in the current folder";
    }
}

// Every failure: one line after the banner, status 1, and the result path
// exactly as it was (here it holds a file that must survive).
struct FailureCase {
    const char* label;
    std::vector<std::string> args; // $BIN, $XML, $DIR, $RESULT are replaced
    std::string message;           // the whole line; a trailing '*' matches a prefix
    bool unprivileged = false;
    const char* not_on_windows = nullptr; // why the case cannot apply there
};

TEST_F(Cli, FailuresPrintOneLineExitWith1AndLeaveTheResultAlone) {
    std::string result = dir.file("result");
    std::string ro = dir.file("readonly");
    fs::create_directory(ro);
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

    const char* as_nobody = "it has no setpriv to run the converter as another user";
    const char* no_full = "it has no device that is always full";
    const std::vector<FailureCase> cases = {
        {"missing source", {"f", "$DIR/nothing.bin", "$RESULT"}, "Failed to open source file\n"},
        {"source is a folder, result a file",
         {"t", "$DIR", "$RESULT"},
         "Failed to create result folder\n"},
        {"unreadable source",
         {"f", unreadable, "$RESULT"},
         "Failed to open source file\n",
         true,
         as_nobody},
        {"bad magic", {"f", magic, "$RESULT"}, "Bad magic for locale file\n"},
        {"not a text resource", {"f", type, "$RESULT"}, "This BIN file is not a text resource\n"},
        {"damaged locale file", {"f", damaged, "$RESULT"}, "Damaged locale file: *"},
        {"xml in an encoding not read", {"t", plain, "$RESULT"}, plain + ":1:31: *"},
        {"xml result in a missing folder",
         {"f", "$BIN", "$DIR/no/such.xml"},
         "Failed to create xml stream\n"},
        {"xml result is a folder", {"f", "$BIN", "$DIR"}, "Failed to create xml stream\n"},
        {"xml result in a read-only folder",
         {"f", "$BIN", ro_result},
         "Failed to create xml stream\n",
         true,
         as_nobody},
        {"xml result on a full device",
         {"f", "$BIN", "/dev/full"},
         "Failed to write result file\n",
         false,
         no_full},
        {"locale result in a missing folder",
         {"t", doc, "$DIR/no/such.bin"},
         "Failed to create locale file\n"},
        {"locale result in a read-only folder",
         {"t", doc, ro_result},
         "Failed to create locale file\n",
         true,
         as_nobody},
        {"locale result on a full device",
         {"t", doc, "/dev/full"},
         "Failed to write result file\n",
         false,
         no_full},
    };
    for (const auto& c : cases) {
        if (tool().windows && c.not_on_windows) {
            std::printf("  skipped for the Windows build, %s: %s\n", c.label, c.not_on_windows);
            continue;
        }
        test::write_file(result, "precious");
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a == "$BIN") a = bin;
            if (a == "$RESULT") a = result;
            if (a.rfind("$DIR", 0) == 0) a = dir.path + a.substr(4);
            args.push_back(a);
        }
        expect_failure(run(args, c.unprivileged), c.message, c.label);
        EXPECT_EQ(test::read_file(result), "precious") << c.label;
        EXPECT_EQ(test::read_file(ro_result), "precious") << c.label;
    }
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"damaged.bin", "good.xml", "in.bin",
                                                           "magic.bin", "plain.xml", "readonly",
                                                           "result", "type.bin", "unreadable.bin"}))
        << "no temporary may be left behind";
    EXPECT_EQ(listing(ro), std::vector<std::string>{"result"});
    chmod(ro.c_str(), 0755);
}

// Slips of the hand in an edited document: refused where they stand, or read
// with a warning after the banner, each line exact.
TEST_F(Cli, HandEditingSlipsAreRefusedOrWarnedOfWhereTheyStand) {
    const std::string head = "<?xml version=\"1.0\"?>\r\n<Menu>\r\n<group name=\"g\">\r\n";
    const std::string tail = "</group>\r\n</Menu>\r\n";
    const struct {
        const char* label;
        std::string entries; // lines 4 on, UTF-8, written as UTF-16LE
        int status;
        std::string output; // after the banner; $DOC stands for the document's path
    } cases[] = {
        {"a clean document", "<trans name=\"ok\">OK &amp; &lt;Enter> <br/></trans>\r\n", 0, ""},
        {"a missing </trans>", "<trans name=\"ok\">OK\r\n<trans name=\"cancel\">Cancel</trans>\r\n",
         1,
         "$DOC:5:1: start tag <trans> inside the text of the entry \"ok\" begun at line 4: is "
         "its </trans> missing?\n"},
        {"a missing </trans> before an empty entry",
         "<trans name=\"ok\">OK\r\n<trans name=\"cancel\"/>\r\n", 1,
         "$DOC:5:1: start tag <trans> inside the text of the entry \"ok\" begun at line 4: is "
         "its </trans> missing?\n"},
        {"a < b", "<trans name=\"cmp\">a < b</trans>\r\n", 1,
         "$DOC:4:21: '<' in the text of the entry \"cmp\" begins no tag: write it as &lt;\n"},
        {"x <3 y", "<trans name=\"love\">x <3 y</trans>\r\n", 1,
         "$DOC:4:22: '<' in the text of the entry \"love\" begins no tag: write it as &lt;\n"},
        {"a '<' at the end of a text", "<trans name=\"end\">more <</trans>\r\n", 1,
         "$DOC:4:24: '<' in the text of the entry \"end\" begins no tag: write it as &lt;\n"},
        {"a misspelt </group>", "<trans name=\"ok\">OK</trans>\r\n</grup>\r\n", 1,
         "$DOC:5:1: expected </group>, found </grup>\n"},
        {"references kept as written",
         "<trans name=\"a\">&nbsp;x&copy;</trans>\r\n<trans name=\"b\">&amp b</trans>\r\n", 0,
         "Warning: &nbsp; at line 4, column 17 is no XML reference: kept as written (and 1 more "
         "unknown reference)\n"
         "Warning: &amp at line 5, column 17 has no ';' to end it: kept as written\n"},
        {"comments in texts",
         "<trans name=\"a\">x<!-- y --></trans>\r\n<trans name=\"b\"><!----></trans>\r\n"
         "<trans name=\"c\"><!-- z --></trans>\r\n",
         0,
         "Warning: comment at line 4, column 18 in the text of the entry \"a\" is kept as part of "
         "the text (and 2 more comments in texts)\n"},
    };
    std::string doc = dir.file("edited.xml");
    std::string result = dir.file("edited.bin");
    for (const auto& c : cases) {
        std::u16string units;
        for (char ch : head + c.entries + tail)
            units.push_back(static_cast<unsigned char>(ch));
        test::write_file(doc, "\xFF\xFE" + test::utf16le(units));
        std::filesystem::remove(result);
        test::RunResult r = run({"t", doc, result});
        std::string expect = c.output;
        for (size_t at; (at = expect.find("$DOC")) != std::string::npos;)
            expect.replace(at, 4, doc);
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.output, banner + expect) << c.label;
        EXPECT_EQ(test::file_exists(result), c.status == 0) << c.label;
    }

    // A document re-encoded as UTF-8 that still declares ISO-8859-1 is read
    // as declared, and warned of.
    test::write_file(doc, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Menu>\n"
                          "<trans name=\"t\">Hauptmen\xC3\xBC \xE2\x80\x93 \xC3\xA4</trans>\n"
                          "</Menu>\n");
    test::RunResult r = run({"t", doc, result});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, banner + "Warning: bytes C3 BC at line 3, column 25 are UTF-8, but the "
                                 "document declares \"ISO-8859-1\": read as declared (and 2 "
                                 "more UTF-8 sequences)\n");
    EXPECT_EQ(test::read_file(result),
              test::bin::locale_file(
                  {"Menu", {{"t", u"Hauptmen\u00C3\u00BC \u00E2\u0080\u0093 \u00C3\u00A4"}}, {}}));
}

// The encoding is told wherever the declaration ends, by any name of
// Latin-1, and UTF-32 without a mark is named as such; the result is written
// only for a document read.
TEST_F(Cli, EncodingsAreToldWhereverTheDeclarationEnds) {
    const std::string body =
        "<Menu><group name=\"g\"><trans name=\"k\">caf\xE9</trans></group></Menu>";
    const std::string expect = test::bin::locale_file({"Menu", {}, {{"g", {{"k", u"caf\u00E9"}}}}});
    const std::string far = "<?xml version=\"1.0\"" + std::string(4070, ' ');
    auto utf32 = [](const std::string& ascii, bool big) {
        std::string out;
        for (char c : ascii)
            out += big ? std::string(3, '\0') + c : c + std::string(3, '\0');
        return out;
    };
    const std::string refused = " is not read here; save the document as UTF-8 or UTF-16\n";
    const struct {
        const char* what;
        std::string document;
        std::string message; // after the path; empty: read
    } cases[] = {
        {"ISO-8859-1 past byte 4096", far + "encoding=\"ISO-8859-1\"?>" + body, ""},
        {"ISO-LATIN-1", "<?xml version='1.0' encoding='ISO-LATIN-1'?>" + body, ""},
        {"l1", "<?xml version='1.0' encoding='l1'?>" + body, ""},
        {"IBM819", "<?xml version='1.0' encoding='IBM819'?>" + body, ""},
        {"CP819", "<?xml version='1.0' encoding='cp819'?>" + body, ""},
        {"windows-1252 past byte 4096", far + "encoding=\"windows-1252\"?>" + body,
         ":1:4100: encoding \"windows-1252\"" + refused},
        {"Shift_JIS past byte 4096", far + "\n encoding='Shift_JIS'?>" + body,
         ":2:12: encoding \"Shift_JIS\"" + refused},
        {"UTF-32LE without a mark", utf32("<?xml version=\"1.0\"?><Menu/>", false),
         ":1:1: file is UTF-32, which" + refused},
        {"UTF-32BE without a mark", utf32("\n<Menu/>", true),
         ":1:1: file is UTF-32, which" + refused},
    };
    std::string doc = dir.file("doc.xml");
    std::string result = dir.file("result.bin");
    for (const auto& c : cases) {
        test::write_file(doc, c.document);
        test::RunResult r = run({"t", doc, result});
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_EQ(r.output, banner) << c.what;
            EXPECT_EQ(test::read_file(result), expect) << c.what;
        } else {
            expect_failure(r, doc + c.message, c.what);
            EXPECT_FALSE(test::file_exists(result)) << c.what;
        }
        std::remove(result.c_str());
    }
}

// An empty result path names no file: f and t refuse it before they write
// anything, and no temporary is left in the current folder, where it would go.
TEST_F(Cli, EmptyResultPathIsRefusedBeforeAnythingIsWritten) {
    std::string doc = dir.file("good.xml");
    ASSERT_EQ(run({"f", bin, doc}).status, 0);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"f", bin, ""}, "Failed to create xml stream\n"},
        {{"t", doc, ""}, "Failed to create locale file\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path};
        for (const std::string& a : command(c.args))
            argv.push_back(a);
        expect_failure(test::run_process(argv), c.message, c.args[0]);
        EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"good.xml", "in.bin"}));
    }
}

TEST_F(Cli, ReadOnlyResultIsNotReplaced) {
    // Linux runs the converter as nobody, for whom the mode counts; Windows
    // refuses a file marked read-only to everyone.
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    std::string doc = dir.file("good.xml");
    ASSERT_EQ(run({"f", bin, doc}).status, 0);
    std::string locked = dir.file("locked");
    test::write_file(locked, "precious");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    expect_failure(run({"f", bin, locked}, true), "Failed to create xml stream\n", "f");
    expect_failure(run({"t", doc, locked}, true), "Failed to create locale file\n", "t");
    EXPECT_EQ(test::read_file(locked), "precious");
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"good.xml", "in.bin", "locked"}));
}

TEST_F(Cli, FailedWriteKeepsTheOldResultAndRemovesTheTemporary) {
    // A file-size limit far below the result: the write fails part way.
    std::string big = dir.file("big.bin"), doc = dir.file("big.xml");
    test::write_file(big, catalog(2));
    ASSERT_EQ(run({"f", big, doc}).status, 0);
    ASSERT_GT(fs::file_size(doc), 100000u);
    std::string result = dir.file("result");
    for (const auto& [command, source] : {std::pair{"f", big}, std::pair{"t", doc}}) {
        test::write_file(result, "precious");
        std::vector<std::string> argv = file_size_limit(16384);
        for (const auto& a : tool().command({command, source, result}))
            argv.push_back(a);
        auto r = test::run_process(argv);
        expect_failure(r, "Failed to write result file\n", command);
        EXPECT_EQ(r.signal, 0) << command;
        EXPECT_EQ(test::read_file(result), "precious") << command;
        EXPECT_EQ(listing(dir.path),
                  (std::vector<std::string>{"big.bin", "big.xml", "in.bin", "result"}))
            << command;
    }
}

// True while the process has not ended (it is not reaped here).
bool running(int pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

TEST_F(Cli, InterruptedRunRemovesItsTemporaryAndKeepsTheOldResult) {
    // The run is caught while it writes: as soon as the temporary appears the
    // converter is stopped, sent the signal, and let go on.
    struct Case {
        int sig;
        const char* command;
    };
    const std::vector<Case> cases =
        tool().windows ? std::vector<Case>{{SIGINT, "f"}, {SIGINT, "t"}}
                       : std::vector<Case>{{SIGTERM, "f"}, {SIGINT, "t"}, {SIGHUP, "f"}};
    std::string big = dir.file("big.bin"), doc = dir.file("big.xml");
    test::write_file(big, catalog(400));
    ASSERT_EQ(run({"f", big, doc}).status, 0);
    std::string folder = dir.file("results");
    fs::create_directory(folder);
    std::string result = folder + "/result";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with signal " + std::to_string(c.sig));
        test::write_file(result, "precious");
        test::Spawned p = test::spawn_process(
            tool().command({c.command, c.command[0] == 'f' ? big : doc, result}));
        ASSERT_GE(p.pid, 0);
        while (temporaries(folder).empty() && running(p.pid))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(p.pid, SIGSTOP);
        bool caught = temporaries(folder).size() == 1 && running(p.pid);
        kill(p.pid, c.sig);
        kill(p.pid, SIGCONT);
        test::RunResult r = test::finish_process(p);
        ASSERT_TRUE(caught) << "the run ended before it could be interrupted";
        if (tool().windows) {
            // Ctrl+C: wine turns SIGINT into the console's control event, and
            // passes on the low byte of STATUS_CONTROL_C_EXIT (0xC000013A).
            EXPECT_EQ(r.status, 0x3A);
        } else {
            EXPECT_EQ(r.signal, c.sig) << "the process must end of the signal itself";
        }
        // No message; the banner may still have been waiting in its buffer.
        EXPECT_TRUE(banner.starts_with(r.output)) << r.output;
        EXPECT_EQ(test::read_file(result), "precious");
        EXPECT_EQ(listing(folder), std::vector<std::string>{"result"});
    }
}

TEST_F(Cli, ResultThroughSymbolicLinksIsWrittenToTheirTarget) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to
        bool target_exists;
        const char* not_on_windows = nullptr;
    };
    const char* dangling = "it replaces a link that leads nowhere with the result";
    const std::vector<Case> cases = {
        {"link to a file in another folder", {{"out/link", "../real/target"}}, true},
        {"absolute link", {{"out/link", dir.file("real/target")}}, true},
        {"chain of links", {{"out/link", "second"}, {"out/second", "../real/target"}}, true},
        {"dangling link", {{"out/link", "../real/target"}}, false, dangling},
        {"chain ending nowhere",
         {{"out/link", "second"}, {"out/second", "../real/target"}},
         false,
         dangling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (tool().windows && c.not_on_windows) {
            std::printf("  skipped for the Windows build, %s: %s\n", c.label, c.not_on_windows);
            continue;
        }
        for (const char* sub : {"out", "real"}) {
            fs::remove_all(dir.file(sub));
            fs::create_directory(dir.file(sub));
        }
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to, dir.file(name));
        if (c.target_exists) test::write_file(dir.file("real/target"), "old");
        auto r = run({"f", bin, dir.file("out/link")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, banner);
        EXPECT_EQ(test::read_file(dir.file("real/target")).substr(0, 2), "\xFF\xFE");
        EXPECT_EQ(listing(dir.file("real")), std::vector<std::string>{"target"});
        for (const auto& [name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(dir.file(name))) << name << " must stay a link";
        EXPECT_EQ(listing(dir.file("out")).size(), c.links.size());
    }
}

TEST_F(Cli, ResultBehindALoopOfLinksFails) {
    fs::create_symlink("second", dir.file("first"));
    fs::create_symlink("first", dir.file("second"));
    expect_failure(run({"f", bin, dir.file("first")}), "Failed to create xml stream\n", "loop");
    EXPECT_TRUE(fs::is_symlink(dir.file("first")));
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"first", "in.bin", "second"}));
}

TEST_F(Cli, LinkInAFolderOnlyItsTargetCanBeWrittenIn) {
    SKIP_ON_WINDOWS("it has no setpriv to run the converter as another user");
    // The temporary goes beside the target, so the link's read-only folder
    // does not matter (run as nobody, for whom permissions count).
    for (const char* sub : {"out", "real"})
        fs::create_directory(dir.file(sub));
    fs::create_symlink("../real/target", dir.file("out/link"));
    test::write_file(dir.file("real/target"), "old");
    ASSERT_EQ(chmod(dir.file("real").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("real/target").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.file("out").c_str(), 0555), 0);
    auto r = run({"f", bin, dir.file("out/link")}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, banner);
    EXPECT_EQ(test::read_file(dir.file("real/target")).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(listing(dir.file("real")), std::vector<std::string>{"target"});
    chmod(dir.file("out").c_str(), 0755);
}

TEST_F(Cli, ResultNamesUpToTheFileSystemsLimitWork) {
    // 255 bytes is the most that a name may have; the temporary's own name
    // must not push the result past it.
    std::string doc = dir.file("good.xml");
    ASSERT_EQ(run({"f", bin, doc}).status, 0);
    for (size_t length : {244u, 250u, 255u}) {
        SCOPED_TRACE(length);
        std::string name(length - 4, 'n');
        std::string to_xml = dir.file(name + ".xml"), to_bin = dir.file(name + ".bin");
        expect_round_trip(bin, to_xml, to_bin);
        fs::remove(to_xml);
        fs::remove(to_bin);
    }
    std::string too_long = dir.file(std::string(256, 'n'));
    expect_failure(run({"f", bin, too_long}), "Failed to create xml stream\n", "256 bytes");
    expect_failure(run({"t", doc, too_long}), "Failed to create locale file\n", "256 bytes");
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"good.xml", "in.bin"}));
}

TEST_F(Cli, ControlCharactersOfAPathAreEscapedInMessages) {
    SKIP_ON_WINDOWS("its file names cannot hold control characters");
    const std::pair<std::string, std::string> cases[] = {
        {"line\nfeed.xml", "line\\x0Afeed.xml"},
        {"carriage\rreturn", "carriage\\x0Dreturn"},
        {"tab\tand\x1b[31mcolour", "tab\\x09and\\x1B[31mcolour"},
        {"delete\x7f", "delete\\x7F"},
        {"next line \xc2\x85 in UTF-8", "next line \\xC2\\x85 in UTF-8"},
        {"plain \xc3\xa9 and \xff kept", "plain \xc3\xa9 and \xff kept"},
    };
    for (const auto& [name, shown] : cases) {
        std::string source = dir.file(name);
        test::write_file(source, "plain text\n");
        expect_failure(run({"t", source, xml}), dir.file(shown) + ":1:1: *", shown);
    }
    EXPECT_FALSE(test::file_exists(xml));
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

// The lines f prints after the banner about the document it wrote, through
// the real binary: none for what the document now carries (units and bytes
// XML cannot hold), and a resource name quoted short however long it is.
TEST_F(Cli, WarningsOfTheDocumentAreExactLines) {
    const std::string a61(61, 'a'), a62(62, 'a'), a63(63, 'a');
    const std::string no_xml_name =
        " is no XML name: t reads the document back, XML tools refuse it\n";
    const struct {
        const char* what;
        test::ResourceModel model;
        std::string warnings;
    } cases[] = {
        {"units and bytes XML cannot hold, in texts and names",
         {"Menu",
          {{"a\x07"
            "b",
            u"Wert\0Zweiter\xD800"s}},
          {{std::string(1, '\0'), {{"k", u"\x01"}}}}},
         ""},
        {"a name of 63 characters shown whole",
         {"1" + a62, {}, {}},
         "\"1" + a62 + "\"" + no_xml_name},
        {"a name of 64 characters cut", {"1" + a63, {}, {}}, "\"1" + a62 + "...\"" + no_xml_name},
        {"an escape that ends a name shown whole",
         {"1" + a61 + "\x01", {}, {}},
         "\"1" + a61 + "\\x01\"" + no_xml_name},
        {"an escape past the cut shown whole, then the cut",
         {"1" + a61 + "\x01z", {}, {}},
         "\"1" + a61 + "\\x01...\"" + no_xml_name},
        {"a name of a million bytes",
         {std::string(1000000, 'a') + " ", {}, {}},
         "\"" + a63 +
             "...\" cannot stand as the root element's name: t will refuse the document "
             "or read another name\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string source = dir.file(std::to_string(n) + ".bin"),
                    doc = dir.file(std::to_string(n++) + ".xml");
        test::write_file(source, test::bin::locale_file(c.model));
        auto r = run({"f", source, doc});
        EXPECT_EQ(r.status, 0) << c.what;
        std::string expected = c.warnings.empty() ? "" : "Warning: resource name " + c.warnings;
        EXPECT_EQ(r.output, banner + expected) << c.what;
    }
    // The first document, byte for byte.
    EXPECT_EQ(test::read_file(dir.file("0.xml")),
              test::utf16le(u"\uFEFF<?xml version=\"1.0\"?>\r\n<Menu>\r\n<group>\r\n"
                            u"<trans name=\"a\uFFFDb\" name-hex=\"610762\">"
                            u"Wert<char code=\"0000\"/>Zweiter<char code=\"D800\"/></trans>\r\n"
                            u"</group>\r\n<group name=\"\uFFFD\" name-hex=\"00\">\r\n"
                            u"<trans name=\"k\"><char code=\"0001\"/></trans>\r\n</group>\r\n"
                            u"</Menu>\r\n"));
}

// t refuses a source of 2 GiB or more, so f warns of a document that large.
// Names of '"', written "&quot;", give 12 bytes of document a byte: a locale
// file of 180 MB makes a document just below and one just at 2 GiB, written
// straight to the null device.
TEST_F(Cli, DocumentOf2GiBIsWarnedOf) {
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "writing 2 GiB under valgrind takes too long";
    const int64_t limit = int64_t{1} << 31;
    const int32_t name_bytes = 1000000, full_entries = 178;
    const int64_t entry_size = 50 + 12 * int64_t{name_bytes}; // an empty text
    // The root "R" (70 bytes with the declaration) and the group "g" (56).
    const int64_t fixed = 70 + 56 + full_entries * entry_size + 50;
    std::error_code error;
    auto space = fs::space(dir.path, error);
    if (error || space.available < 400'000'000u)
        GTEST_SKIP() << "the disk has no room for a locale file of 180 MB";
    const std::string null_device = tool().windows ? "NUL" : "/dev/null";
    for (int64_t size : {limit - 2, limit}) {
        SCOPED_TRACE(size);
        // The last entry fills up to size: 12 bytes a name byte, 2 a text unit.
        int64_t rest = size - fixed;
        auto last_name = static_cast<size_t>(rest / 12);
        auto last_text = static_cast<size_t>(rest % 12 / 2);
        {
            std::ofstream out(bin, std::ios::binary | std::ios::trunc);
            out << test::bin::header() << test::bin::resource_name("R") << test::bin::lists(1, 0, 1)
                << test::bin::group("g", full_entries + 1);
            const std::string quotes = test::bin::entry(std::string(name_bytes, '"'), u"");
            for (int32_t i = 0; i < full_entries; ++i)
                out << quotes;
            out << test::bin::entry(std::string(last_name, '"'), std::u16string(last_text, u'x'));
            ASSERT_TRUE(out.good());
        }
        auto r = run({"f", bin, null_device});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output,
                  banner + (size < limit ? ""
                                         : "Warning: the document is " + std::to_string(size) +
                                               " bytes: t reads documents below 2 GiB "
                                               "only\n"));
    }
    fs::remove(bin);
}

// What a console shows: wine's console, given a terminal by script(1), turns
// the converter's output into screen updates; this takes the text back out.
std::string screen_text(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') continue;
        if (raw[i] != '\x1b' || i + 1 == raw.size()) {
            text.push_back(raw[i]);
        } else if (raw[i + 1] == ']') { // a window title, up to BEL
            i = std::min(raw.find('\x07', i), raw.size());
        } else if (raw[i + 1] == '[') { // a control sequence: its numbers, then a letter
            size_t end = raw.find_first_not_of("0123456789;?", i + 2);
            if (end == std::string::npos) break;
            if (raw[end] == 'C') // moving right stands for blanks
                text.append(end > i + 2 ? std::stoul(raw.substr(i + 2, end - i - 2)) : 1, ' ');
            i = end;
        }
    }
    return text;
}

std::string quoted(const std::vector<std::string>& argv) {
    std::string line = "stty cols 400; exec";
    for (const auto& a : argv) {
        line += " '";
        for (char ch : a)
            line += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        line += "'";
    }
    return line;
}

TEST_F(Cli, ConsoleShowsTheMessagesAndTakesConAsAResult) {
    if (!tool().windows) GTEST_SKIP() << "only the Windows build has a console of its own";
    std::string folder = dir.file("Übersetzung");
    fs::create_directory(folder);
    std::string plain = folder + "/меню.xml";
    test::write_file(plain, "plain text\n");
    auto shown = test::run_process(
        {"script", "-qec", quoted(tool().command({"t", plain, xml})), "/dev/null"});
    EXPECT_EQ(shown.status, 1);
    std::string text = screen_text(shown.output);
    EXPECT_EQ(text.substr(0, banner.size()), banner) << text;
    EXPECT_NE(text.find(plain + ":1:1: "), std::string::npos) << text;

    // The document goes to the screen, where it shows as what it is: UTF-16.
    auto con = test::run_process(
        {"script", "-qec", quoted(tool().command({"f", bin, "CON"})), "/dev/null"});
    EXPECT_EQ(con.status, 0);
    EXPECT_EQ(screen_text(con.output).rfind(banner.substr(0, banner.size() - 1), 0), 0u);
    EXPECT_FALSE(test::file_exists("CON")) << "no file may be made in the current folder";
}

} // namespace
