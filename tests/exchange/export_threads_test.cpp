// p on several threads writes what it writes on one: the same bytes in
// every format, the same counts, and each warning at the same line, for a
// template, translations paired place by place and by key, and updates of a
// PO and of a CSV. The sources are large enough for many blocks, more than
// the slots that hold them at once.
#include "csv/csv_export.h"
#include "po/po_export.h"
#include "po/po_reader.h"
#include "support/memory_file.h"
#include "support/support.h"
#include "util/threads.h"
#include "xliff/xliff_export.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Texts that wrap, hold line breaks at either end (some of the
// translations lose them: warnings), controls, CR, a lone surrogate, CJK.
std::u16string random_text(std::mt19937& rng) {
    static const std::u16string pieces[] = {u"Start", u" the game", u"\n", u"\t", u"%d",
                                            u"\r",    u"\xD800",    u"日本語", u"\"q\"", u"\\",
                                            u" a rather longer run of words for wrapping"};
    std::u16string text;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n)
        text += pieces[rng() % std::size(pieces)];
    return text;
}

test::ResourceModel source_model(std::mt19937& rng, int per_group) {
    test::ResourceModel model{"game", {}, {}};
    for (int i = 0; i < per_group; ++i)
        model.entries.push_back({"e" + std::to_string(i % 997), random_text(rng)}); // repeated names
    for (const char* g : {"menu", "dialog", "items"}) {
        model.groups.push_back({g, {}});
        for (int i = 0; i < per_group; ++i)
            model.groups.back().entries.push_back({"k" + std::to_string(i), random_text(rng)});
    }
    return model;
}

// The translation of a text: changed, or its line breaks at the ends lost.
std::u16string translated(std::mt19937& rng, const std::u16string& text) {
    if (rng() % 5 == 0 && !text.empty() && (text.front() == u'\n' || text.back() == u'\n'))
        return u"x" + text + u"y";
    return rng() % 7 == 0 ? text : u"T:" + text;
}

// The next version of the game: entries renamed, moved, changed and gone.
test::ResourceModel next_version(std::mt19937& rng, test::ResourceModel model) {
    for (auto& g : model.groups) {
        std::vector<test::EntryModel> kept;
        for (auto& e : g.entries) {
            switch (rng() % 10) {
            case 0: continue; // gone: obsolete
            case 1: e.name += "_renamed"; break;
            case 2: e.text += u" (new)"; break;
            default: break;
            }
            kept.push_back(e);
        }
        g.entries = kept;
    }
    model.groups[1].name = "dialogue"; // every entry moved
    return model;
}

struct Written {
    std::string bytes;
    int32_t counts[4];
    std::vector<std::pair<int32_t, std::string>> newline; // line, key
};

enum class Format { po, xliff12, xliff20, csv };

Written write(Format format, int32_t threads, const TextResource* source,
              const TextResource* translations, const XchgEarlier* earlier) {
    work_threads_set(threads);
    test::MemoryWriter out;
    XchgExportReport report{};
    switch (format) {
    case Format::po:
        po_export(out.file, source, translations, earlier, &report, "fr");
        break;
    case Format::xliff12:
    case Format::xliff20: {
        XliffOptions options{format == Format::xliff12 ? XliffVersion::v12 : XliffVersion::v20,
                             "en", "fr"};
        xliff_export(out.file, source, translations, earlier, &options, &report);
        break;
    }
    case Format::csv:
        csv_export(out.file, source, translations, earlier, &report);
        break;
    }
    work_threads_set(1);
    Written w{out.bytes(),
              {report.translated, report.fuzzy, report.untranslated, report.obsolete},
              {}};
    for (int32_t i = 0; i < report.newline.count; ++i) {
        XchgText key = xchg_case_key(&report.newline, i);
        w.newline.emplace_back(report.newline.cases[i].line,
                               std::string(key.bytes, static_cast<size_t>(key.length)));
    }
    xchg_export_report_clear(&report);
    return w;
}

void expect_same_on_threads(Format format, const TextResource* source,
                            const TextResource* translations, const XchgEarlier* earlier,
                            const char* what) {
    Written one = write(format, 1, source, translations, earlier);
    for (int32_t threads : {4}) { // 9 blocks, 8 slots
        SCOPED_TRACE(std::string(what) + " on " + std::to_string(threads) + " threads");
        Written many = write(format, threads, source, translations, earlier);
        EXPECT_TRUE(one.bytes == many.bytes);
        EXPECT_EQ(std::vector<int32_t>(one.counts, one.counts + 4),
                  std::vector<int32_t>(many.counts, many.counts + 4));
        EXPECT_EQ(one.newline, many.newline);
    }
}

TEST(ExportThreads, WriteTheBytesAndWarningsOfOneThread) {
    std::mt19937 rng(2412);
    test::ResourceModel old_model = source_model(rng, 4500);
    test::ResourceModel tr_model = old_model;
    for (auto& e : tr_model.entries)
        e.text = translated(rng, e.text);
    for (auto& g : tr_model.groups)
        for (auto& e : g.entries)
            e.text = translated(rng, e.text);
    test::ResourceModel new_model = next_version(rng, old_model);
    test::ResourceGuard old_source(test::build(old_model));
    test::ResourceGuard translations(test::build(tr_model));
    test::ResourceGuard source(test::build(new_model));

    // The earlier PO and CSV of the old version, for the updates.
    std::string po = write(Format::po, 1, old_source.get(), translations.get(), nullptr).bytes;
    std::string csv = write(Format::csv, 1, old_source.get(), translations.get(), nullptr).bytes;
    PoError po_error{};
    PoCatalog* catalog = po_read_bytes(po.data(), static_cast<int32_t>(po.size()), &po_error);
    ASSERT_NE(catalog, nullptr) << po_error.reason;
    PoEarlier po_earlier{};
    po_earlier_init(&po_earlier, catalog);
    XchgCatalog* rows = nullptr;
    xchg_catalog_create(&rows);
    ByteFile* csv_file = test::memory_reader(csv);
    CsvError csv_error{};
    ASSERT_EQ(csv_read_earlier(csv_file, rows, &csv_error), 0) << csv_error.reason;
    bfile_destroy(&csv_file);

    for (Format f : {Format::po, Format::xliff12, Format::xliff20, Format::csv}) {
        SCOPED_TRACE(static_cast<int>(f));
        expect_same_on_threads(f, old_source.get(), nullptr, nullptr, "a template");
        expect_same_on_threads(f, old_source.get(), translations.get(), nullptr, "in place");
        expect_same_on_threads(f, source.get(), translations.get(), nullptr, "by key");
        expect_same_on_threads(f, source.get(), nullptr, &po_earlier.view, "a PO updated");
        expect_same_on_threads(f, source.get(), nullptr, &rows->view, "a CSV updated");
    }
    // The cases the test is for: warnings on many lines, and every path.
    Written updated = write(Format::po, 1, source.get(), nullptr, &po_earlier.view);
    EXPECT_GT(updated.counts[1], 1000); // fuzzy: changed and moved
    EXPECT_GT(updated.counts[3], 1000); // obsolete: gone
    EXPECT_GT(write(Format::po, 1, old_source.get(), translations.get(), nullptr).newline.size(),
              100u);
    EXPECT_NE(updated.bytes.find("moved from"), std::string::npos);
    xchg_catalog_destroy(&rows);
    po_catalog_destroy(&catalog);
}

} // namespace
