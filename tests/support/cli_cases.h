// cli_cases.h - what the format tests through the real binary (PO, XLIFF,
// CSV) share for their generated cases: the seed and number of cases, draws,
// the walk over a model's entries, locale files of models and back, and the
// fixture of their fixed cases.
#ifndef KESTRANE_TESTS_CLI_CASES_H
#define KESTRANE_TESTS_CLI_CASES_H

#include "locbin/locale_bin.h"
#include "support/cli.h"
#include "support/memory_file.h"
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace test::cli {

struct CaseConfig {
    unsigned long long seed;
    int count;
};

// The seed from the variable seed_var, to replay a run, else a random one;
// the number of cases from count_var, else count.
inline CaseConfig case_config(const char* seed_var, const char* count_var, int count) {
    const char* seed = std::getenv(seed_var);
    const char* cases = std::getenv(count_var);
    CaseConfig made{};
    made.seed = seed ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
    made.count = cases ? std::atoi(cases) : count;
    return made;
}

inline int pick(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Every entry of a model, in file order: f(entry), or f(group, entry) with
// the group null for a loose entry.
template <typename F> void each_entry(ResourceModel& m, F f) {
    constexpr bool with_group = std::is_invocable_v<F, const GroupModel*, EntryModel&>;
    for (auto& e : m.entries)
        if constexpr (with_group)
            f(static_cast<const GroupModel*>(nullptr), e);
        else
            f(e);
    for (auto& g : m.groups)
        for (auto& e : g.entries)
            if constexpr (with_group)
                f(&g, e);
            else
                f(e);
}

inline int entry_count(const ResourceModel& m) {
    int n = static_cast<int>(m.entries.size());
    for (const auto& g : m.groups)
        n += static_cast<int>(g.entries.size());
    return n;
}

// A generated resource, whose names are now and then of two bytes at most,
// so that they repeat. Its name ends before a zero byte, as the locale
// writer stores it.
inline ResourceModel random_model(std::mt19937& rng) {
    RandomOptions o;
    o.max_name = pick(rng, 0, 2) == 0 ? 2 : 12;
    ResourceModel m = random_resource(rng, o);
    m.name = m.name.substr(0, m.name.find('\0'));
    return m;
}

// Gives about one entry in five the name of another.
inline void repeat_entry_names(std::mt19937& rng, ResourceModel& m) {
    std::vector<std::string> names;
    each_entry(m, [&](EntryModel& e) { names.push_back(e.name); });
    if (!names.empty())
        each_entry(m, [&](EntryModel& e) {
            if (pick(rng, 0, 4) == 0)
                e.name =
                    names[static_cast<size_t>(pick(rng, 0, static_cast<int>(names.size()) - 1))];
        });
}

// A text of any units, as the generator draws them.
inline std::u16string any_text(std::mt19937& rng) {
    ResourceModel one = random_resource(rng, {1, 1, 1, 40, false, true});
    for (const auto& g : one.groups)
        for (const auto& e : g.entries)
            return e.text;
    return one.entries.empty() ? u"" : one.entries[0].text;
}

inline std::string locale(const ResourceModel& m) {
    return bin::locale_file(m);
}

inline ResourceModel read_locale(const std::string& bytes) {
    ByteFile* file = memory_reader(bytes);
    ResourceGuard r(bin_read_resource(file));
    bfile_destroy(&file);
    return r.get() ? describe(r.get()) : ResourceModel{"(unreadable)", {}, {}};
}

// The fixed cases' locale file of a small menu, and c of translations on it.
struct MenuFixture : ::testing::Test {
    TempDir dir;
    std::string bin = dir.file("menu.bin"), out = dir.file("out.bin");
    ResourceModel menu{
        "Menu", {{"title", u"Main menu"}}, {{"buttons", {{"ok", u"OK"}, {"cancel", u"Cancel"}}}}};
    void SetUp() override { write_file(bin, locale(menu)); }
    // Writes the locale file of the next version of the source, next.bin.
    std::string next_locale(const ResourceModel& next) {
        std::string path = dir.file("next.bin");
        write_file(path, locale(next));
        return path;
    }
    // Runs args, whose result is out, over an out that holds "old": the run
    // must fail with message, one line after the banner, and leave out as it
    // was.
    void expect_refusal(const std::vector<std::string>& args, const std::string& message,
                        const std::string& label) {
        write_file(out, "old");
        auto r = run(args);
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.output, banner + message);
        EXPECT_EQ(read_file(out), "old") << label;
    }
    // Writes text to the file translations and runs c with it.
    RunResult c_with(const std::string& translations, const std::string& text) {
        write_file(translations, text);
        std::filesystem::remove(out);
        return run({"c", translations, bin, out});
    }
};

} // namespace test::cli

#endif
