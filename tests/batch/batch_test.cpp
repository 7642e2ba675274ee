// Folder runs and drops through the real binary: every result is the bytes
// of a single run of its file, every failure is named and writes nothing,
// the lines come in path order with a closing summary, an interrupt leaves
// no temporary, and a file dropped on the program converts beside itself.
//
// Single runs of the build's own converter give what each result must be,
// so under wine (the windows test preset) the Windows executable's folders
// are held to the Linux build's bytes.
#include "support/cli.h"
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace test::cli;

// A single run of the build's own converter, its result written to a
// scratch path: what it printed after the banner, and the result's bytes
// ("" when it wrote none).
struct Single {
    int status;
    std::string said;
    std::string bytes;
};
Single single(std::vector<std::string> args, const std::string& scratch) {
    fs::remove(scratch);
    args.push_back(scratch);
    args.insert(args.begin(), KESTRANE_BINARY);
    test::RunResult r = test::run_process(args, false, test::converter_seconds);
    Single s{r.status, r.output.substr(std::min(r.output.size(), banner.size())), ""};
    if (fs::exists(scratch)) s.bytes = test::read_file(scratch);
    fs::remove(scratch);
    return s;
}

// The lines a folder run prints of a file that its single run ended so:
// every line of a failure, the warnings of a success, after its path.
std::string lines_of(const std::string& rel, const Single& s) {
    std::string out;
    size_t at = 0;
    while (at < s.said.size()) {
        size_t end = s.said.find('\n', at) + 1;
        std::string line = s.said.substr(at, end - at);
        bool warns = line.starts_with("Warning: ") || line.find(": warning: ") != std::string::npos;
        if (s.status != 0 || warns) out += rel + ": " + line;
        at = end;
    }
    return out;
}

// Every file below dir, relative, sorted.
std::vector<std::string> files_below(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) found.push_back(fs::relative(e.path(), dir).string());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> temporaries_below(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_directory())
            for (const std::string& t : test::temporaries(e.path().string()))
                found.push_back(t);
    for (const std::string& t : test::temporaries(dir))
        found.push_back(t);
    return found;
}

std::string stem(const std::string& rel) {
    return rel.substr(0, rel.rfind('.'));
}

test::ResourceModel random_model(std::mt19937& rng) {
    test::RandomOptions options;
    options.max_groups = 4;
    options.max_entries = 6;
    // Names that t reads back; the round-trip tests vary them.
    options.any_name_bytes = false;
    test::ResourceModel model = test::random_resource(rng, options);
    model.name = "Menu";
    return model;
}

// The same structure with other texts: the translations of a source.
test::ResourceModel translated(test::ResourceModel model) {
    for (auto& e : model.entries)
        e.text = u"fr " + e.text;
    for (auto& g : model.groups)
        for (auto& e : g.entries)
            e.text = u"fr " + e.text;
    return model;
}

struct Batch : ::testing::Test {
    test::TempDir dir;
    std::string game = dir.file("game");
    std::mt19937 rng{20261219};

    void put(const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(game + "/" + rel).parent_path());
        test::write_file(game + "/" + rel, bytes);
    }
    void SetUp() override {
        fs::create_directories(game);
        chmod(dir.path.c_str(), 0755);
    }
};

TEST_F(Batch, FolderOfFAndTGivesEachFileTheBytesOfItsSingleRun) {
    // Two damaged files, one that is warned of, files of other kinds,
    // spaces, non-ASCII names, an ending in capitals and empty folders.
    std::vector<std::string> sources = {
        "a/menu.bin",
        "a b/x y.BIN",
        "bad.bin",
        "ui/dialogs/short.bin",
        "ui/dialogs/trailing.bin",
        "ui/dialogs/меню 1.bin",
        "ui/Übersicht Öffnen.bin",
    };
    for (const std::string& rel : sources) {
        std::string bytes = test::bin::locale_file(random_model(rng));
        if (rel == "bad.bin") bytes = "no locale file";
        if (rel.ends_with("short.bin")) bytes.resize(bytes.size() / 2);
        if (rel.ends_with("trailing.bin")) bytes += "xyz";
        put(rel, bytes);
    }
    put("ui/notes.txt", "a file of another kind");
    put("ui/doc.xml", "<x/>");
    fs::create_directories(game + "/empty/deeper");

    std::string out = dir.file("out"), scratch = dir.file("scratch.xml");
    test::RunResult f = run({"f", "--jobs=3", game, out});
    // Path order: a folder's contents right after its name.
    std::sort(sources.begin(), sources.end(), [](const std::string& a, const std::string& b) {
        std::string x = a, y = b;
        std::replace(x.begin(), x.end(), '/', '\x01');
        std::replace(y.begin(), y.end(), '/', '\x01');
        return x < y;
    });
    ASSERT_EQ(sources.front(), "a/menu.bin");
    std::string expected = banner;
    std::vector<std::string> written;
    for (const std::string& rel : sources) {
        Single s = single({"f", game + "/" + rel}, scratch);
        expected += lines_of(rel, s);
        if (s.status != 0) {
            EXPECT_FALSE(fs::exists(out + "/" + stem(rel) + ".xml")) << rel;
            continue;
        }
        written.push_back(stem(rel) + ".xml");
        EXPECT_EQ(test::read_file(out + "/" + written.back()), s.bytes) << rel;
    }
    expected += "Files: 5 converted, 2 failed\n";
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.output, expected);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(files_below(out), written);
    EXPECT_NE(expected.find("ui/dialogs/trailing.bin: Warning: 3 bytes"), std::string::npos);

    // t of f's folder gives the tree back, canonical where f warned.
    std::string back = dir.file("back");
    test::RunResult t = run({"t", out, back});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.output, banner + "Files: 5 converted, 0 failed\n");
    for (const std::string& xml : written) {
        std::string bin = stem(xml) + ".bin", source = game + "/" + bin;
        if (!fs::exists(source)) source = game + "/" + stem(xml) + ".BIN";
        Single s = single({"t", out + "/" + xml}, dir.file("scratch.bin"));
        EXPECT_EQ(test::read_file(back + "/" + bin), s.bytes) << xml;
        if (!xml.ends_with("trailing.xml")) {
            EXPECT_EQ(s.bytes, test::read_file(source)) << xml;
        }
    }
}

TEST_F(Batch, FolderOfPAndCPairsTranslationsByName) {
    std::string en = game, fr = dir.file("fr"), po = dir.file("po"), built = dir.file("built");
    const std::vector<std::string> rels = {"menu.bin", "ui/Диалог 1.bin", "ui/sub/end.bin"};
    for (const std::string& rel : rels) {
        test::ResourceModel model = random_model(rng);
        put(rel, test::bin::locale_file(model));
        if (rel == "ui/sub/end.bin") continue; // no translations: a template
        fs::create_directories(fs::path(fr + "/" + rel).parent_path());
        test::write_file(fr + "/" + rel, test::bin::locale_file(translated(model)));
    }
    test::RunResult p = run({"p", en, fr, po});
    std::string expected = banner, scratch = dir.file("scratch.po");
    for (const std::string& rel : rels) {
        std::vector<std::string> args = {"p", en + "/" + rel};
        if (fs::exists(fr + "/" + rel)) args.push_back(fr + "/" + rel);
        Single s = single(args, scratch);
        ASSERT_EQ(s.status, 0) << rel;
        expected += lines_of(rel, s);
        EXPECT_EQ(test::read_file(po + "/" + stem(rel) + ".po"), s.bytes) << rel;
    }
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.output, expected + "Files: 3 converted, 0 failed, 1 without translations\n");

    // c of p's folder gives the translations back, and a source that has
    // none is built as it is. The result folder inside the source folder is
    // not walked, however often the run is made.
    put("extra.bin", test::bin::small_example());
    for (int again = 0; again < 2; ++again) {
        test::RunResult c = run({"c", po, en, en + "/built"});
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.output.substr(c.output.rfind("Files")),
                  "Files: 4 converted, 0 failed, 1 without translations\n");
    }
    built = en + "/built";
    for (const std::string& rel : rels) {
        std::string want = fs::exists(fr + "/" + rel) ? fr + "/" + rel : en + "/" + rel;
        EXPECT_EQ(test::read_file(built + "/" + rel), test::read_file(want)) << rel;
    }
    EXPECT_EQ(test::read_file(built + "/extra.bin"), test::bin::small_example());
    EXPECT_EQ(files_below(built), (std::vector<std::string>{"extra.bin", "menu.bin",
                                                            "ui/sub/end.bin", "ui/Диалог 1.bin"}));

    // Two translations for one source: which was meant is not known.
    test::write_file(po + "/menu.xlf", "<xliff/>");
    fs::remove_all(built);
    test::RunResult two = run({"c", po, en, built});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.output.find("\nmenu.bin: two translations, menu.po and menu.xlf: keep one\n"),
              std::string::npos)
        << two.output;
    EXPECT_FALSE(fs::exists(built + "/menu.bin"));
    EXPECT_TRUE(two.output.ends_with("Files: 3 converted, 1 failed, 1 without translations\n"));
}

// The options of p apply to every file of a folder, whose results take the
// format's ending; the translations pair as without them, locale files for
// c too.
TEST_F(Batch, FolderOfPTakesTheOptionsOfPForEveryFile) {
    std::string en = game, fr = dir.file("fr"), out = dir.file("out"), scratch = dir.file("s");
    const std::vector<std::string> rels = {"menu.bin", "ui/a.bin", "ui/b.bin"};
    for (const std::string& rel : rels) {
        test::ResourceModel model = random_model(rng);
        put(rel, test::bin::locale_file(model));
        fs::create_directories(fs::path(fr + "/" + rel).parent_path());
        if (rel == "ui/a.bin")
            test::write_file(fr + "/" + rel, test::bin::locale_file(translated(model)));
    }
    // menu's translations are an XLIFF that names its target language.
    ASSERT_EQ(
        run({"p", "--target-language=fr-FR", en + "/menu.bin", en + "/menu.bin", fr + "/menu.xlf"})
            .status,
        0);
    struct Case {
        std::vector<std::string> options;
        const char* ending;
    };
    const Case cases[] = {
        {{"--format=xliff2", "--source-language=en-GB", "--target-language=de"}, ".xlf"},
        {{"--format=xliff"}, ".xlf"},
        {{"--format=csv", "--jobs=2"}, ".csv"},
        {{"--format=po"}, ".po"},
        {{"--target-language=pt-BR"}, ".po"},
    };
    for (const Case& c : cases) {
        fs::remove_all(out);
        std::vector<std::string> args = {"p"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {en, fr, out});
        test::RunResult r = run(args);
        std::string expected = banner;
        std::vector<std::string> results;
        for (const std::string& rel : rels) {
            std::vector<std::string> one = {"p"};
            for (const std::string& o : c.options)
                if (!o.starts_with("--jobs")) one.push_back(o);
            one.push_back(en + "/" + rel);
            std::string tr = rel == "menu.bin" ? fr + "/menu.xlf" : fr + "/" + rel;
            if (fs::exists(tr)) one.push_back(tr);
            Single s = single(one, scratch + c.ending);
            expected += lines_of(rel, s);
            results.push_back(stem(rel) + c.ending);
            EXPECT_EQ(test::read_file(out + "/" + results.back()), s.bytes)
                << rel << " " << c.options[0];
        }
        EXPECT_EQ(r.status, 0) << c.options[0];
        EXPECT_EQ(r.output, expected + "Files: 3 converted, 0 failed, 1 without translations\n");
        EXPECT_EQ(files_below(out), results) << c.options[0];
    }
    EXPECT_NE(test::read_file(out + "/menu.po").find("\"Language: pt_BR\\n\""), std::string::npos);
    fs::remove_all(out);
    ASSERT_EQ(run({"p", "--format=po", en, fr, out}).status, 0);
    EXPECT_NE(test::read_file(out + "/menu.po").find("\"Language: fr_FR\\n\""), std::string::npos)
        << "the XLIFF's target language";

    // c of a folder pairs locale files of translations as a single c does.
    fs::remove_all(out);
    test::RunResult c = run({"c", fr, en, out});
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(c.output.ends_with("Files: 3 converted, 0 failed, 1 without translations\n"));
    EXPECT_EQ(test::read_file(out + "/ui/a.bin"),
              single({"c", fr + "/ui/a.bin", en + "/ui/a.bin"}, scratch).bytes);
    EXPECT_EQ(test::read_file(out + "/ui/a.bin"), test::read_file(fr + "/ui/a.bin"));

    // Options of p are p's alone; a wrong one is said as by a single p.
    struct Refused {
        std::vector<std::string> args;
        std::string line; // before the usage
    };
    const Refused refused[] = {
        {{"p", "--format=xls", en, out}, "Unknown option: --format=xls\n"},
        {{"p", "--jobs=2", "--target-language=en_US", en, out}, "Not a language tag: en_US\n"},
        {{"f", "--format=po", en, out}, ""},
        {{"c", "--target-language=de", fr, en, out}, ""},
    };
    fs::remove_all(out);
    for (const Refused& row : refused) {
        test::RunResult r = run(row.args);
        EXPECT_EQ(r.status, 2) << row.line;
        EXPECT_TRUE(r.output.starts_with(banner + row.line + "Usage:\n")) << r.output;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Batch, CommandLinesAndFoldersThatCannotBeRun) {
    put("menu.bin", test::bin::small_example());
    std::string file = game + "/menu.bin", out = dir.file("out");
    test::write_file(dir.file("plain"), "a file");
    std::string usage_start = banner + "Usage:\n";
    const std::vector<std::vector<std::string>> usage = {
        {"f", game},
        {"f", game, out, "extra"},
        {"t", "--jobs=0", game, out},
        {"t", "--jobs=x", game, out},
        {"t", "--jobs=", game, out},
        {"f", "--jobs=99999", game, out},
        {"f", "--jobs=4", file, out},
        {"f", "--what", game, out},
        {"c", game, out},
        {"p", game, game, game, out},
        {dir.file("nothing")},
    };
    for (const auto& args : usage) {
        test::RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(r.output.starts_with(usage_start)) << ::testing::PrintToString(args);
    }
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"p", game, dir.file("nothing"), out}, "Failed to open translations folder\n"},
        {{"f", game, dir.file("plain")}, "Failed to create result folder\n"},
        {{"f", "--jobs=1", dir.file("empty"), dir.file("out_empty")},
         "Files: 0 converted, 0 failed\n"},
    };
    fs::create_directories(dir.file("empty/a/b"));
    for (const Case& c : cases) {
        test::RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.said.starts_with("Files") ? 0 : 1) << c.said;
        EXPECT_EQ(r.output, banner + c.said);
    }
    EXPECT_EQ(test::read_file(dir.file("plain")), "a file");
    EXPECT_FALSE(fs::exists(out)) << "no result folder for a run that cannot start";
}

TEST_F(Batch, LinksAreFollowedOnlyInsideTheFolderAndALoopEndsTheWalk) {
    SKIP_ON_WINDOWS("symbolic links need rights there");
    put("ui/menu.bin", test::bin::small_example());
    std::string elsewhere = dir.file("elsewhere");
    fs::create_directories(elsewhere);
    test::write_file(elsewhere + "/far.bin", test::bin::small_example());
    fs::create_directory_symlink("ui", game + "/inside");
    fs::create_directory_symlink(elsewhere, game + "/outside");
    fs::create_symlink(elsewhere + "/far.bin", game + "/far.bin");
    fs::create_symlink("ui/menu.bin", game + "/near.bin");
    // Two files that give one result (the file system tells case apart).
    put("case.bin", test::bin::small_example());
    put("case.BIN", test::bin::small_example());
    std::string out = dir.file("out");
    test::RunResult r = run({"f", game, out});
    EXPECT_EQ(r.output, banner + "case.bin: the same result as case.BIN: rename one\n"
                                 "Files: 4 converted, 1 failed\n");
    EXPECT_EQ(files_below(out),
              (std::vector<std::string>{"case.xml", "inside/menu.xml", "near.xml", "ui/menu.xml"}));

    fs::create_directory_symlink("..", game + "/ui/up");
    std::string out2 = dir.file("out2");
    r = run({"f", game, out2});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, banner + "inside/up: a loop of links: nothing was converted\n");
    EXPECT_TRUE(files_below(out2).empty());
}

TEST_F(Batch, UnreadableFolderEndsTheWalk) {
    SKIP_ON_WINDOWS("permissions differ there");
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to run the converter as nobody";
    put("a/menu.bin", test::bin::small_example());
    chmod(game.c_str(), 0755);
    chmod((game + "/a").c_str(), 0);
    std::string out = dir.file("out");
    fs::create_directory(out);
    chmod(out.c_str(), 0777);
    test::RunResult r = test::run_process({KESTRANE_BINARY, "f", game, out}, true);
    fs::permissions(game + "/a", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, banner + "a: Failed to open folder: nothing was converted\n");
}

TEST_F(Batch, ProgressLineOnATerminalIsRewrittenInPlace) {
    SKIP_ON_WINDOWS("the console test of tests/app covers its screen");
    put("a.bin", test::bin::small_example());
    put("b.bin", "damaged");
    std::string command = std::string(KESTRANE_BINARY) + " f " + game + " " + dir.file("out");
    test::RunResult r = test::run_process({"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(r.status, 1) << "script (bsdutils) is needed: " << r.output;
    // Each line is cleared of the progress before it is printed.
    EXPECT_NE(r.output.find(" of 2 files\r"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\rb.bin: Bad magic for locale file\r\n"), std::string::npos)
        << r.output;
    EXPECT_TRUE(r.output.ends_with("\rFiles: 1 converted, 1 failed\r\n")) << r.output;
}

// True while the process has not ended (it is not reaped here).
bool running(int pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

TEST_F(Batch, InterruptLeavesNoTemporaryAndEveryFinishedFileWhole) {
    // Files of 6000 entries, each taking a while to write, on two threads:
    // the run is stopped once a result is in place and a temporary exists.
    test::ResourceModel model{"abc", {}, {}};
    for (int g = 0; g < 6; ++g) {
        model.groups.push_back({"g", {}});
        for (int i = 0; i < 1000; ++i)
            model.groups.back().entries.push_back(
                {"key." + std::to_string(1000 * g + i), u"Ein ziemlich langer Text: Привет 你好!"});
    }
    std::string bytes = test::bin::locale_file(model);
    for (int i = 0; i < 40; ++i)
        put((i % 2 ? "one/" : "two/") + std::to_string(100 + i) + ".bin", bytes);
    std::string want = single({"f", game + "/one/101.bin"}, dir.file("scratch.xml")).bytes;
    const std::vector<int> signals =
        tool().windows ? std::vector<int>{SIGINT} : std::vector<int>{SIGTERM, SIGINT};
    for (int sig : signals) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        std::string out = dir.file("out" + std::to_string(sig));
        test::Spawned p = test::spawn_process(tool().command({"f", "--jobs=2", game, out}));
        ASSERT_GE(p.pid, 0);
        // Stopped, and let go on until it is stopped with a temporary there.
        bool in_time = false;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (running(p.pid) && !in_time && std::chrono::steady_clock::now() < give_up) {
            if (!fs::exists(out + "/one/101.xml")) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            kill(p.pid, SIGSTOP);
            in_time = running(p.pid) && !temporaries_below(out).empty();
            if (!in_time) kill(p.pid, SIGCONT);
        }
        kill(p.pid, sig);
        kill(p.pid, SIGCONT);
        test::RunResult r = test::finish_process(p, test::converter_seconds);
        ASSERT_FALSE(r.killed) << "the interrupted run did not end";
        ASSERT_TRUE(in_time) << "the run ended (or made no temporary in 30 s) before it could be "
                                "interrupted";
        if (tool().windows) {
            EXPECT_EQ(r.status, 0x3A); // STATUS_CONTROL_C_EXIT's low byte, as wine gives it
        } else {
            EXPECT_EQ(r.signal, sig);
        }
        EXPECT_TRUE(temporaries_below(out).empty());
        std::vector<std::string> results = files_below(out);
        EXPECT_LT(results.size(), 40u) << "every file was converted before the signal";
        for (const std::string& rel : results)
            EXPECT_EQ(test::read_file(out + "/" + rel), want) << rel;
    }
}

// The tests' own wait: a program that does not end in its time is killed and
// the test fails with a line naming it, where it would otherwise hang (an
// interrupted run under a busy wine once did so for minutes).
TEST(ProcessWait, AProgramPastItsTimeIsKilledAndNamed) {
    test::RunResult r;
    auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(r = test::run_process({"sleep", "30"}, false, 1),
                            "sleep 30 (process ");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.killed);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(10));
    // Stopped, as the interrupt test leaves a run for a moment, it is killed too.
    test::Spawned p = test::spawn_process({"sleep", "30"});
    kill(p.pid, SIGSTOP);
    EXPECT_NONFATAL_FAILURE(r = test::finish_process(p, 1), "had not ended after 1 s");
    EXPECT_TRUE(r.killed);
    // One that ends in time is not, even when what it started keeps its output open.
    r = test::run_process({"sh", "-c", "echo said; sleep 3 &"}, false, 10);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "said\n");
}

TEST_F(Batch, DroppedFileOrFolderConvertsBesideItself) {
    std::string folder = dir.file("Mods Übersetzung");
    fs::create_directories(folder);
    std::string bin = folder + "/меню.bin", xml = folder + "/меню.xml";
    test::write_file(bin, test::bin::small_example());
    std::string scratch = dir.file("scratch");
    Single f = single({"f", bin}, scratch);

    test::RunResult r = run({bin});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, banner);
    EXPECT_EQ(test::read_file(xml), f.bytes);

    // A document: the locale file beside it is kept as .bak first, and a
    // .bak that is there already (the game's own file) stays as it is.
    test::write_file(xml, test::read_file(xml)); // as edited
    for (int drop = 0; drop < 2; ++drop) {
        if (drop == 1) test::write_file(bin, "an earlier result");
        r = run({xml});
        EXPECT_EQ(r.status, 0) << drop;
        EXPECT_EQ(r.output, banner) << drop;
        EXPECT_EQ(test::read_file(bin), test::bin::small_example()) << drop;
        EXPECT_EQ(test::read_file(bin + ".bak"), test::bin::small_example()) << drop;
    }
    // A document that fails leaves the locale file and makes no .bak.
    fs::remove(bin + ".bak");
    test::write_file(folder + "/bad.xml", "plain text");
    test::write_file(folder + "/bad.bin", "precious");
    r = run({folder + "/bad.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.starts_with(banner + folder + "/bad.xml:1:1: ")) << r.output;
    EXPECT_EQ(test::read_file(folder + "/bad.bin"), "precious");
    EXPECT_EQ(test::listing(folder),
              (std::vector<std::string>{"bad.bin", "bad.xml", "меню.bin", "меню.xml"}));

    // A folder gives <folder>_xml beside it.
    fs::remove(folder + "/bad.bin");
    r = run({folder + "/"});
    EXPECT_EQ(r.output, banner + "Files: 1 converted, 0 failed\n");
    EXPECT_EQ(test::read_file(folder + "_xml/меню.xml"), f.bytes);
}

// The command as one shell word.
std::string quoted(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        line += line.empty() ? "'" : " '";
        for (char c : arg)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += "'";
    }
    return line;
}

TEST_F(Batch, DropInAConsoleOfItsOwnWaitsForAKey) {
    // Under script the converter has a terminal: under wine a console that
    // lists it alone, as Explorer's has, where it asks for a key; a key is
    // typed each second until it ends. The Linux build never waits.
    std::string bin = dir.file("menu.bin");
    test::write_file(bin, test::bin::small_example());
    std::string keys = "(while sleep 1; do printf x || exit; done) | timeout 60 script -qec " +
                       quoted({quoted(tool().command({bin}))}) + " /dev/null";
    test::RunResult r = test::run_process({"sh", "-c", keys});
    EXPECT_EQ(r.status, 0) << "script (bsdutils) is needed: " << r.output;
    bool asked = r.output.find("Press any key to close this window.") != std::string::npos;
    EXPECT_EQ(asked, tool().windows) << r.output;
    EXPECT_EQ(test::read_file(dir.file("menu.xml")),
              single({"f", bin}, dir.file("scratch.xml")).bytes);
}

} // namespace
