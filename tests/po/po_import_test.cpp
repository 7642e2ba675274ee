// c of a large PO reads it on one thread and takes its entries on another
// (po_import_later): what it builds, refuses and warns of is what one
// thread (po_import) builds, refuses and warns of, for sound POs with every
// kind of warning and for POs refused at every stage, a repeated key far
// from its first among them.
#include "po/po_import.h"

#include "support/import_report.h"
#include "support/memory_file.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

test::ResourceModel source_model() {
    test::ResourceModel m{"menu", {{"title", u"Main menu"}, {"blank", u" Start\n"}}, {}};
    m.groups.push_back({"buttons", {}});
    for (int i = 0; i < 5000; ++i)
        m.groups.back().entries.push_back({"b" + std::to_string(i), u"Press %d times"});
    return m;
}

std::string entry(const std::string& key, const std::string& id, const std::string& str) {
    return "msgctxt \"" + key + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
}

const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// The buttons b0 .. b<n-1>: translated, a placeholder lost in every
// seventh, a cut escape in every eleventh, stale in every thirteenth.
std::string buttons(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string tr = i % 7 == 0 ? "Appuyez" : "Appuyez %d fois";
        if (i % 11 == 0) tr += "\\\\u00";
        out += entry("buttons/b" + std::to_string(i), i % 13 == 0 ? "Other" : "Press %d times", tr);
    }
    return out;
}

struct Outcome {
    int status;
    int32_t line;
    std::string reason;
    std::vector<int32_t> counts;
    std::vector<std::string> cases; // kind, line, key, what of each
    test::ResourceModel built;
};

Outcome run(const std::string& po, bool beside) {
    test::ResourceGuard source(test::build(source_model()));
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, source.get());
    ByteFile* file = test::memory_reader(po);
    PoError error{};
    XchgImportReport report{};
    std::pair<TextResource*, ResourceKeys*> context{source.get(), keys};
    int status = beside ? po_import_later(test::import_begin_on, &context, file, &error, &report)
                        : po_import(source.get(), keys, file, &error, &report);
    Outcome o{status,
              error.line,
              status ? error.reason : "",
              {report.translated, report.fuzzy, report.untranslated},
              test::import_cases(report),
              test::describe(source.get())};
    xchg_import_report_clear(&report);
    bfile_destroy(&file);
    res_keys_destroy(&keys);
    return o;
}

TEST(PoImportBeside, BuildsRefusesAndWarnsAsOneThread) {
    const std::string sound = header + entry("title", "Main menu", "Menu principal") +
                              entry("blank", " Start\\n", "Demarrer") + buttons(5000) +
                              entry("gone", "x", "y") +
                              "#~ msgctxt \"title\"\n#~ msgid \"a\"\n"
                              "#~ msgstr \"b\"\n";
    // A key of the source, and then one the source has not, repeated 4000
    // entries after the first: c takes entries on the other thread in
    // batches of 1024.
    const std::string far_repeat = header + entry("buttons/b4999", "Press %d times", "a") +
                                   buttons(4000) + entry("buttons/b4999", "Press %d times", "b");
    const std::string far_unknown =
        header + entry("unknown", "u", "v") + buttons(4000) + entry("unknown", "u", "w");
    const std::vector<std::string> pos = {
        sound,
        far_repeat,
        far_repeat + "bogus\n", // a fault of the file stands before the repeat
        far_unknown,
        header + buttons(3000) + "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n",
        header + buttons(3000) + "msgid \"caf\xE9\"\nmsgstr \"\"\n",
        header + buttons(2000) + "msgctxt \"k\"\nmsgid \"a\"\n", // cut short
        "not a PO at all",
        "",
    };
    for (size_t i = 0; i < pos.size(); ++i) {
        SCOPED_TRACE(i);
        Outcome one = run(pos[i], false), beside = run(pos[i], true);
        EXPECT_EQ(beside.status, one.status);
        EXPECT_EQ(beside.line, one.line);
        EXPECT_EQ(beside.reason, one.reason);
        if (one.status != 0) continue; // refused: c says nothing more, and builds nothing
        EXPECT_EQ(beside.counts, one.counts);
        EXPECT_EQ(beside.cases, one.cases);
        EXPECT_TRUE(beside.built == one.built);
    }
    // The cases the table is for: warnings of every kind, a far repeat refused.
    Outcome o = run(sound, true);
    EXPECT_EQ(o.status, 0);
    EXPECT_GT(o.cases.size(), 1000u);
    for (const std::string* po : {&far_repeat, &far_unknown}) {
        Outcome refused = run(*po, true);
        EXPECT_EQ(refused.line, 4 + 4 * 4001);
        EXPECT_EQ(refused.reason, "the msgctxt of this entry is that of the entry at line 4");
    }
}

TEST(PoImportBeside, PassesOverTheEntriesWithoutASource) {
    ByteFile* file = test::memory_reader(header + buttons(3000));
    PoError error{};
    XchgImportReport report{};
    EXPECT_EQ(po_import_later([](void*) -> XchgImport* { return nullptr; }, nullptr, file, &error,
                              &report),
              0);
    EXPECT_EQ(report.translated + report.untranslated, 0);
    xchg_import_report_clear(&report);
    bfile_destroy(&file);
}

} // namespace
