// The exchange core by itself, through a catalog and a writer of the
// test's own: the update as one table, every earlier state against every
// change of the source, run step after step as a translator runs p after
// each game update; and the header it hands on.
#include "exchange/exchange.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Opt = std::optional<std::string>;

// An entry as plain values, as the core shows and takes it.
struct Entry {
    std::string key;
    std::string source;
    std::string translation;
    char state; // 'T' translated, 'F' fuzzy, 'U' untranslated
    Opt previous_source = std::nullopt;
    Opt previous_key = std::nullopt;
    bool obsolete = false;
    std::string note = ""; // one note, or none
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
    *out << (e.obsolete ? "#~ " : "") << e.state << " [" << e.key << "] \"" << e.source
         << "\" -> \"" << e.translation << "\"";
    if (e.previous_source) *out << " #| \"" << *e.previous_source << "\"";
    if (e.previous_key) *out << " #| [" << *e.previous_key << "]";
    if (!e.note.empty()) *out << " #" << e.note;
}

XchgText text(const std::string& s) {
    return XchgText{s.data(), static_cast<int32_t>(s.size())};
}
XchgText text(const Opt& s) {
    return s ? text(*s) : xchg_none;
}
// A live entry with no previous key or source and no notes.
XchgEntry plain_entry(XchgText key, XchgText source, XchgText translation, int32_t line,
                      XchgState state) {
    return XchgEntry{.key = key,
                     .source = source,
                     .translation = translation,
                     .previous_key = xchg_none,
                     .previous_source = xchg_none,
                     .notes_of = nullptr,
                     .note_begin = 0,
                     .note_count = 0,
                     .line = line,
                     .state = state,
                     .obsolete = false};
}
Opt value(XchgText t) {
    if (t.length < 0) return std::nullopt;
    return std::string(t.bytes, static_cast<size_t>(t.length));
}

// An earlier file: a header (when has_header) and entries, in order.
struct Catalog {
    bool has_header = false;
    bool header_fuzzy = false;
    std::string header_fields;
    std::vector<Entry> entries;
    XchgEarlier view{};

    int32_t offset() const { return has_header ? 1 : 0; }
    const XchgEarlier* earlier() {
        view = XchgEarlier{.context = this,
                           .count = static_cast<int32_t>(entries.size()) + offset(),
                           .header = has_header ? 0 : -1,
                           .entry = entry,
                           .note = note,
                           .find = find};
        return &view;
    }
    static void entry(const void* context, int32_t i, XchgEntry* out) {
        const auto* c = static_cast<const Catalog*>(context);
        *out = XchgEntry{};
        if (c->has_header && i == 0) {
            *out = plain_entry(xchg_none, xchg_empty, text(c->header_fields), 1,
                               c->header_fuzzy ? XCHG_FUZZY : XCHG_TRANSLATED);
            return;
        }
        const Entry& e = c->entries[static_cast<size_t>(i - c->offset())];
        *out = XchgEntry{.key = text(e.key),
                         .source = text(e.source),
                         .translation = text(e.translation),
                         .previous_key = text(e.previous_key),
                         .previous_source = text(e.previous_source),
                         .notes_of = e.note.empty() ? nullptr : &c->view,
                         .note_begin = i,
                         .note_count = e.note.empty() ? 0 : 1,
                         .line = i + 1,
                         .state = e.state == 'F'   ? XCHG_FUZZY
                                  : e.state == 'T' ? XCHG_TRANSLATED
                                                   : XCHG_UNTRANSLATED,
                         .obsolete = e.obsolete};
    }
    static void note(const void* context, int32_t i, XchgNote* out) {
        const auto* c = static_cast<const Catalog*>(context);
        *out = XchgNote{text(c->entries[static_cast<size_t>(i - c->offset())].note), false};
    }
    static int32_t find(const void* context, int32_t, const char* key, int32_t n) {
        const auto* c = static_cast<const Catalog*>(context);
        for (size_t i = 0; i < c->entries.size(); ++i)
            if (!c->entries[i].obsolete && c->entries[i].key == std::string(key, size_t(n)))
                return static_cast<int32_t>(i) + c->offset();
        return -1;
    }
};

// What the core handed the writer: the next earlier file.
struct Result {
    Catalog written;
    int headers = 0;
    bool header_given = false;
};

void take_header(void* context, const XchgEntry* earlier) {
    auto* r = static_cast<Result*>(context);
    ++r->headers;
    r->header_given = earlier != nullptr;
    r->written.has_header = true;
    r->written.header_fuzzy = earlier && earlier->state == XCHG_FUZZY;
    r->written.header_fields = earlier ? *value(earlier->translation) : "new";
}

void take_entry(void* context, const XchgEntry* e) {
    auto* r = static_cast<Result*>(context);
    std::string notes;
    for (int32_t i = 0; i < e->note_count; ++i) {
        XchgNote note{};
        e->notes_of->note(e->notes_of->context, e->note_begin + i, &note);
        notes += (i > 0 ? "|" : "") + *value(note.text);
    }
    r->written.entries.push_back(
        Entry{*value(e->key), *value(e->source), value(e->translation).value_or(""),
              e->state == XCHG_FUZZY        ? 'F'
              : e->state == XCHG_TRANSLATED ? 'T'
                                            : 'U',
              value(e->previous_source), value(e->previous_key), e->obsolete, notes});
}

// The line of each entry written: as many lines as entries, the header's first.
int32_t take_line(void* context) {
    return static_cast<int32_t>(static_cast<Result*>(context)->written.entries.size()) + 1;
}

// A source: key = text, in order; a key "g/k" is the entry k of the group g
// (the groups after the loose entries, as a locale file holds them).
using Source = std::vector<std::pair<std::string, std::string>>;

// The earlier file copied into the core's own catalog, as a format's
// reader fills it.
XchgCatalog* stored(Catalog* earlier) {
    XchgCatalog* c = nullptr;
    xchg_catalog_create(&c);
    const XchgEarlier* view = earlier->earlier();
    for (int32_t i = 0; i < view->count; ++i) {
        XchgEntry e{};
        view->entry(view->context, i, &e);
        std::vector<XchgNote> notes(static_cast<size_t>(e.note_count));
        for (int32_t k = 0; k < e.note_count; ++k)
            e.notes_of->note(e.notes_of->context, e.note_begin + k, &notes[static_cast<size_t>(k)]);
        EXPECT_EQ(xchg_catalog_add(c, &e, notes.data(), e.note_count, i == view->header), 0);
    }
    int32_t first = 0;
    EXPECT_EQ(xchg_catalog_finish(c, &first), -1);
    return c;
}

// p of the source with earlier, shown by the test's view or (with store
// set) by the core's catalog.
Result update(Catalog* earlier, const Source& source, XchgExportReport* report,
              bool store = false) {
    test::ResourceModel model{"r", {}, {}};
    for (const auto& [key, source_text] : source) {
        test::EntryModel e{key, std::u16string(source_text.begin(), source_text.end())};
        size_t slash = key.find('/');
        if (slash == std::string::npos) {
            model.entries.push_back(e);
            continue;
        }
        std::string group = key.substr(0, slash);
        e.name = key.substr(slash + 1);
        if (model.groups.empty() || model.groups.back().name != group)
            model.groups.push_back({group, {}});
        model.groups.back().entries.push_back(e);
    }
    test::ResourceGuard resource(test::build(model));
    Result result;
    XchgWriter writer{&result, take_header, take_entry, take_line, nullptr, nullptr, nullptr};
    XchgCatalog* copy = store ? stored(earlier) : nullptr;
    xchg_export(resource.get(), nullptr, copy ? &copy->view : earlier->earlier(), &writer, report);
    xchg_catalog_destroy(&copy);
    return result;
}

const std::string S = "Start", S1 = "Begin", S2 = "Go";
const std::string tr = "Demarrer";

// Every earlier state against every change of the source: the source's
// versions, one p after the other, and what the last one wrote.
struct Row {
    const char* name;
    std::vector<Entry> earlier;
    std::vector<Source> versions;
    std::vector<Entry> want;
};

TEST(ExchangeUpdate, EveryEarlierStateAgainstEveryChangeOfTheSource) {
    const Entry T{"k", S, tr, 'T'};
    const Entry F{"k", S, tr, 'F'};
    const Entry Fp{"k", S1, tr, 'F', S, "k0"};
    const Entry U{"k", S, "", 'U'};
    const Entry Uf{"k", S, "", 'F'}; // untranslated with a fuzzy mark left over
    const Entry O{"k", S, tr, 'T', std::nullopt, std::nullopt, true};
    const Entry Of{"k", S1, tr, 'F', S, std::nullopt, true};
    const Entry Ou{"k", S, "", 'U', std::nullopt, std::nullopt, true};
    auto gone = [](Entry e) {
        e.obsolete = true;
        return e;
    };
    auto moved = [](const std::string& from) { return " moved from " + from; };
    const Entry x{"x", "X", "", 'U'};
    const std::vector<Row> rows = {
        // translated
        {"translated, same", {T}, {{{"k", S}}}, {T}},
        {"translated, changed", {T}, {{{"k", S1}}}, {{"k", S1, tr, 'F', S}}},
        {"translated, changed twice", {T}, {{{"k", S1}}, {{"k", S2}}}, {{"k", S2, tr, 'F', S}}},
        {"translated, changed and back", {T}, {{{"k", S1}}, {{"k", S}}}, {{"k", S, tr, 'F', S}}},
        {"translated, gone", {T}, {{{"x", "X"}}}, {x, gone(T)}},
        {"translated, gone and back", {T}, {{{"x", "X"}}, {{"k", S}}}, {T, gone(x)}},
        {"translated, gone and back changed",
         {T},
         {{{"x", "X"}}, {{"k", S1}}},
         {{"k", S1, tr, 'F', S}, gone(x)}},
        {"translated, its text under a new key too",
         {T},
         {{{"k", S}, {"n", S}}},
         {T, {"n", S, tr, 'F', S, "k"}}},
        {"translated, its text under a new key only",
         {T},
         {{{"n", S}}},
         {{"n", S, tr, 'F', S, "k"}, gone(T)}},
        // fuzzy without previous strings
        {"fuzzy, same", {F}, {{{"k", S}}}, {F}},
        {"fuzzy, changed", {F}, {{{"k", S1}}}, {{"k", S1, tr, 'F', S}}},
        {"fuzzy, changed twice", {F}, {{{"k", S1}}, {{"k", S2}}}, {{"k", S2, tr, 'F', S}}},
        {"fuzzy, gone", {F}, {{{"x", "X"}}}, {x, gone(F)}},
        {"fuzzy, gone and back", {F}, {{{"x", "X"}}, {{"k", S}}}, {F, gone(x)}},
        {"fuzzy, not offered to a new key", {F}, {{{"n", S}}}, {{"n", S, "", 'U'}, gone(F)}},
        // fuzzy with previous strings
        {"fuzzy with previous, same", {Fp}, {{{"k", S1}}}, {Fp}},
        {"fuzzy with previous, changed", {Fp}, {{{"k", S2}}}, {{"k", S2, tr, 'F', S, "k0"}}},
        {"fuzzy with previous, changed twice",
         {Fp},
         {{{"k", S2}}, {{"k", "Again"}}},
         {{"k", "Again", tr, 'F', S, "k0"}}},
        {"fuzzy with previous, changed back to what it was made for",
         {Fp},
         {{{"k", S}}},
         {{"k", S, tr, 'F', S, "k0"}}},
        {"fuzzy with previous, gone", {Fp}, {{{"x", "X"}}}, {x, gone(Fp)}},
        {"fuzzy with previous, gone and back", {Fp}, {{{"x", "X"}}, {{"k", S1}}}, {Fp, gone(x)}},
        {"fuzzy with previous, not offered", {Fp}, {{{"n", S1}}}, {{"n", S1, "", 'U'}, gone(Fp)}},
        // untranslated, with and without a fuzzy mark
        {"untranslated, same", {U}, {{{"k", S}}}, {U}},
        {"untranslated, changed", {U}, {{{"k", S1}}}, {{"k", S1, "", 'U'}}},
        {"untranslated, changed twice", {U}, {{{"k", S1}}, {{"k", S2}}}, {{"k", S2, "", 'U'}}},
        {"untranslated, gone", {U}, {{{"x", "X"}}}, {x, gone(U)}},
        {"untranslated, gone and back", {U}, {{{"x", "X"}}, {{"k", S}}}, {U, gone(x)}},
        {"untranslated, not offered", {U}, {{{"n", S}}}, {{"n", S, "", 'U'}, gone(U)}},
        {"untranslated marked fuzzy, same", {Uf}, {{{"k", S}}}, {U}},
        {"untranslated marked fuzzy, changed", {Uf}, {{{"k", S1}}}, {{"k", S1, "", 'U'}}},
        // obsolete
        {"obsolete, back", {O}, {{{"k", S}}}, {T}},
        {"obsolete, back changed", {O}, {{{"k", S1}}}, {{"k", S1, tr, 'F', S}}},
        {"obsolete, back changed twice", {O}, {{{"k", S1}}, {{"k", S2}}}, {{"k", S2, tr, 'F', S}}},
        {"obsolete, still gone", {O}, {{{"x", "X"}}}, {x, O}},
        {"obsolete, not offered", {O}, {{{"n", S}}}, {{"n", S, "", 'U'}, O}},
        {"obsolete fuzzy with previous, back", {Of}, {{{"k", S1}}}, {{"k", S1, tr, 'F', S}}},
        {"obsolete fuzzy with previous, back changed",
         {Of},
         {{{"k", S2}}},
         {{"k", S2, tr, 'F', S}}},
        {"obsolete untranslated, back", {Ou}, {{{"k", S}}}, {U}},
        // obsolete entries sharing a key
        {"untranslated live key, its translation obsolete with the same source",
         {U, O},
         {{{"k", S}}},
         {T}},
        {"untranslated live key, its translation obsolete with another source",
         {{"k", S1, "", 'U'}, O},
         {{{"k", S1}}},
         {{"k", S1, tr, 'F', S}}},
        {"translated live key keeps its own, the obsolete one stays",
         {{"k", S1, "Lancer", 'T'}, O},
         {{{"k", S1}}},
         {{"k", S1, "Lancer", 'T'}, O}},
        {"two obsolete entries of one key, both kept",
         {O, {"k", S1, "Lancer", 'T', std::nullopt, std::nullopt, true}},
         {{{"x", "X"}}},
         {x, O, {"k", S1, "Lancer", 'T', std::nullopt, std::nullopt, true}}},
        {"two obsolete entries of one key, the first back, the second kept",
         {O, {"k", S1, "Lancer", 'T', std::nullopt, std::nullopt, true}},
         {{{"k", S}}},
         {T, {"k", S1, "Lancer", 'T', std::nullopt, std::nullopt, true}}},
        // renamed or moved: a key gone, a new one with its entry name and text
        {"translated, its group renamed",
         {{"g/k", S, tr, 'T'}},
         {{{"h/k", S}}},
         {{"h/k", S, tr, 'T', std::nullopt, std::nullopt, false, moved("g/k")}}},
        {"translated, moved out of its group, renamed again, moved into another",
         {{"g/k", S, tr, 'T'}},
         {{{"k", S}}, {{"h/k", S}}},
         {{"h/k", S, tr, 'T', std::nullopt, std::nullopt, false, moved("g/k") + "|" + moved("k")}}},
        {"translated, moved, its notes with it",
         {{"g/k", S, tr, 'T', std::nullopt, std::nullopt, false, " checked"}},
         {{{"h/k", S}}},
         {{"h/k", S, tr, 'T', std::nullopt, std::nullopt, false, " checked|" + moved("g/k")}}},
        {"fuzzy with previous, moved: still fuzzy with them",
         {{"g/k", S1, tr, 'F', S, "k0"}},
         {{{"h/k", S1}}},
         {{"h/k", S1, tr, 'F', S, "k0", false, moved("g/k")}}},
        {"entries of one name moved, each to its twin",
         {{"g/k", S, "A", 'T'}, {"g/k#2", S, "B", 'T'}, {"g/n", S, "C", 'T'}},
         {{{"h/k", S}, {"h/k", S}, {"h/n", S}}},
         {{"h/k", S, "A", 'T', std::nullopt, std::nullopt, false, moved("g/k")},
          {"h/k#2", S, "B", 'T', std::nullopt, std::nullopt, false, moved("g/k#2")},
          {"h/n", S, "C", 'T', std::nullopt, std::nullopt, false, moved("g/n")}}},
        {"moved and changed: by its text alone, so not at all",
         {{"g/k", S, tr, 'T'}},
         {{{"h/k", S1}}},
         {{"h/k", S1, "", 'U'}, gone({"g/k", S, tr, 'T'})}},
        {"another name, the same text: offered fuzzy",
         {{"g/k", S, tr, 'T'}},
         {{{"h/n", S}}},
         {{"h/n", S, tr, 'F', S, "g/k"}, gone({"g/k", S, tr, 'T'})}},
        {"the key stays: the new key of its name and text is offered, not moved",
         {{"g/k", S, tr, 'T'}},
         {{{"g/k", S}, {"h/k", S}}},
         {{"g/k", S, tr, 'T'}, {"h/k", S, tr, 'F', S, "g/k"}}},
        {"an untranslated entry is not moved",
         {{"g/k", S, "", 'U'}},
         {{{"h/k", S}}},
         {{"h/k", S, "", 'U'}, gone({"g/k", S, "", 'U'})}},
        {"an obsolete entry is not moved",
         {gone({"g/k", S, tr, 'T'})},
         {{{"h/k", S}}},
         {{"h/k", S, "", 'U'}, gone({"g/k", S, tr, 'T'})}},
    };
    for (bool store : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (store ? ", from the core's catalog" : ""));
            Catalog earlier;
            earlier.entries = row.earlier;
            Result result;
            for (const Source& version : row.versions) {
                XchgExportReport report{};
                result = update(&earlier, version, &report, store);
                xchg_export_report_clear(&report);
                earlier = result.written;
            }
            EXPECT_EQ(result.written.entries, row.want);
            // An update of what it wrote, with the same source, writes it again.
            XchgExportReport report{};
            Result again = update(&result.written, row.versions.back(), &report, store);
            xchg_export_report_clear(&report);
            EXPECT_EQ(again.written.entries, row.want) << "the second run differs";
        }
}

// The core's catalog gives back what was added, texts, notes and all, and
// names the first live key that repeats, whatever obsolete entries share it.
TEST(ExchangeCatalog, KeepsEntriesAndNotesAndFindsARepeatedKey) {
    XchgCatalog* c = nullptr;
    xchg_catalog_create(&c);
    const std::string k = "k", src = "a\\u0000b", t = "x", note = " checked", flags = ", c-format";
    const XchgNote notes[] = {{text(note), false}, {text(flags), true}};
    auto add = [&](const std::string& key, bool obsolete, int32_t n) {
        XchgEntry e = plain_entry(text(key), text(src), text(t), 7, XCHG_FUZZY);
        e.previous_source = text(src);
        e.obsolete = obsolete;
        EXPECT_EQ(xchg_catalog_add(c, &e, notes, n, false), 0);
    };
    add(k, false, 2);
    add(k, true, 0);
    add("other", false, 0);
    int32_t first = 0;
    EXPECT_EQ(xchg_catalog_finish(c, &first), -1);
    const XchgEarlier* v = &c->view;
    EXPECT_EQ(v->count, 3);
    EXPECT_EQ(v->header, -1);
    EXPECT_EQ(v->find(v->context, 2, "k", 1), 0);
    EXPECT_EQ(v->find(v->context, 0, "other", 5), 2);
    EXPECT_EQ(v->find(v->context, 0, "none", 4), -1);
    XchgEntry e{};
    v->entry(v->context, 0, &e);
    EXPECT_EQ(value(e.source), src);
    EXPECT_EQ(value(e.translation), t);
    EXPECT_EQ(value(e.previous_source), src);
    EXPECT_EQ(value(e.previous_key), std::nullopt);
    EXPECT_EQ(e.state, XCHG_FUZZY);
    EXPECT_EQ(e.line, 7);
    ASSERT_EQ(e.note_count, 2);
    XchgNote got{};
    e.notes_of->note(e.notes_of->context, e.note_begin + 1, &got);
    EXPECT_EQ(value(got.text), flags);
    EXPECT_TRUE(got.flags);
    v->entry(v->context, 1, &e);
    EXPECT_TRUE(e.obsolete);
    EXPECT_EQ(e.note_count, 0);
    add(k, false, 0);
    EXPECT_EQ(xchg_catalog_finish(c, &first), 3);
    EXPECT_EQ(first, 0);
    xchg_catalog_destroy(&c);
}

// The counts are those of what was written.
TEST(ExchangeUpdate, CountsWhatItWrites) {
    Catalog earlier;
    earlier.entries = {{"a", S, tr, 'T'}, {"b", S, tr, 'T'}, {"c", S, "", 'U'}, {"d", S, tr, 'T'}};
    XchgExportReport report{};
    update(&earlier, {{"a", S}, {"b", S1}, {"c", S}, {"n", "new"}}, &report);
    EXPECT_EQ(report.translated, 1);
    EXPECT_EQ(report.fuzzy, 1);
    EXPECT_EQ(report.untranslated, 2);
    EXPECT_EQ(report.obsolete, 1);
    xchg_export_report_clear(&report);
}

// The header goes first, once: the earlier one as it stood, its fuzzy mark
// with it, or none, for the format to make a new one.
TEST(ExchangeUpdate, HandsOnTheEarlierHeaderWithItsMark) {
    for (bool fuzzy : {false, true}) {
        Catalog earlier;
        earlier.has_header = true;
        earlier.header_fuzzy = fuzzy;
        earlier.header_fields = "Language: fr\n";
        earlier.entries = {{"k", S, tr, 'T'}};
        XchgExportReport report{};
        Result r = update(&earlier, {{"k", S}}, &report);
        xchg_export_report_clear(&report);
        EXPECT_EQ(r.headers, 1);
        EXPECT_TRUE(r.header_given);
        EXPECT_EQ(r.written.header_fuzzy, fuzzy);
        EXPECT_EQ(r.written.header_fields, "Language: fr\n");
    }
    Catalog none;
    XchgExportReport report{};
    Result r = update(&none, {{"k", S}}, &report);
    xchg_export_report_clear(&report);
    EXPECT_EQ(r.headers, 1);
    EXPECT_FALSE(r.header_given);
}

} // namespace

namespace {

// What a template over an earlier file would lose: its translated or fuzzy
// entries, obsolete ones too; the header is none of them.
TEST(ExchangeTemplate, CountsTheTranslationsATemplateWouldReplace) {
    Catalog earlier;
    earlier.has_header = true;
    earlier.header_fields = "Language: fr\n";
    earlier.entries = {{"a", S, "", 'U'}, {"b", S, "", 'U'}};
    EXPECT_EQ(xchg_count_translations(earlier.earlier()), 0);
    earlier.entries = {{"a", S, tr, 'T'},
                       {"b", S, "", 'F'},
                       {"c", S, "", 'U'},
                       {"d", S, tr, 'T', std::nullopt, std::nullopt, true}};
    EXPECT_EQ(xchg_count_translations(earlier.earlier()), 3);
}

// p names every translation msgfmt -c refuses by the line the writer gives.
TEST(ExchangeUpdate, NamesEachNewlineCaseByTheWritersLine) {
    Catalog earlier;
    earlier.entries = {{"a", "x\n", "y", 'T'}, {"b", S, tr, 'T'}, {"c", "\nz", "z", 'T'}};
    XchgExportReport report{};
    update(&earlier, {{"a", "x\n"}, {"b", S}, {"c", "\nz"}}, &report);
    ASSERT_EQ(report.newline.count, 2);
    EXPECT_EQ(report.newline.cases[0].line, 2);
    EXPECT_EQ(value(xchg_case_key(&report.newline, 0)), "a");
    EXPECT_EQ(report.newline.cases[1].line, 4);
    EXPECT_EQ(value(xchg_case_key(&report.newline, 1)), "c");
    xchg_export_report_clear(&report);
}

// c's checks of a translation it takes, against its source, both as the
// file holds them: a \u cut short, and the blanks and line breaks that
// pofilter's startwhitespace, endwhitespace and newlines checks compare.
TEST(ExchangeImport, WarnsOfCutEscapesAndOfBlanksPofilterFlags) {
    constexpr uint8_t L = XCHG_BLANKS_LEADING, R = XCHG_BLANKS_TRAILING, N = XCHG_BLANKS_BREAKS;
    struct Row {
        const char* source; // exchange texts
        const char* translation;
        Opt cut; // the piece warned of
        uint8_t blanks;
    };
    const Row rows[] = {
        {"Main menu", "Menu principal\\u00", "\\u00", 0},
        {"Main menu", "Menu\\u", "\\u", 0},
        {"Main menu", "Menu\\u0", "\\u0", 0},
        {"Main menu", "\\u00G1", "\\u00", 0},
        {"a\\u0000b", "x\\u0000y\\u005Cu", std::nullopt, 0}, // whole escapes
        {"a", "\\u", std::nullopt, 0},                       // the empty text
        {"a", "b\\\\", std::nullopt, 0},                     // a backslash at the end
        {"50\\u00", "50\\u00 fr", std::nullopt, 0},          // the source holds one too
        {"Menu", " Menu", std::nullopt, L},
        {" Menu", "Menu", std::nullopt, L},
        {"Menu ", "Menu", std::nullopt, R},
        {"Menu", "Menu\t", std::nullopt, R},
        {"\tMenu ", "\tMenu ", std::nullopt, 0},
        {" Menu", "\xC2\xA0Menu", std::nullopt, L},                // NBSP is another blank
        {"\xE2\x80\x80Menu", "\xE2\x80\x82Menu", std::nullopt, 0}, // U+2000 is U+2002 after NFC
        {"\xE2\x80\x81Menu", "\xE2\x80\x83Menu", std::nullopt, 0}, // U+2001 is U+2003
        {"Menu\xE2\x80\x83", "Menu\xE2\x80\x82", std::nullopt, R},
        {"Menu\x1C", "Menu", std::nullopt, R}, // Python takes U+001C for a blank
        {"Menu\xC2\x85", "Menu\xC2\x85", std::nullopt, 0},
        {"\xE3\x80\x80Menu", "Menu", std::nullopt, L}, // U+3000
        {"\xE2\x80\x8BMenu", "Menu", std::nullopt, 0}, // U+200B is no blank
        {"a\nb", "ab\n", std::nullopt, R},             // as many breaks, none lost at an end
        {"a\nb", "ab", std::nullopt, N},
        {"a\r\nb", "a\nb", std::nullopt, N},
        {"a\n", "a", std::nullopt, R | N},
        {"\na", "a\n", std::nullopt, L | R | N},
        {"", " x", std::nullopt, L},
        {"x ", "\\u", std::nullopt, R},
        {" x", "\\u", std::nullopt, L},
        {"Menu", " \n", std::nullopt, 0}, // only blanks: pofilter's blank check, not these
        {" ", "\n", std::nullopt, L | R | N},
        {"Menu", " #-#-#-#-# a", std::nullopt, 0}, // msgcat's conflict mark
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " -> " + row.translation);
        std::u16string units(
            static_cast<size_t>(xchg_text_length(row.source, int32_t(std::strlen(row.source)))),
            u'\0');
        xchg_text_decode(row.source, int32_t(std::strlen(row.source)), units.data());
        test::ResourceGuard resource(test::build({"r", {{"k", units}}, {}}));
        ResourceKeys* keys = nullptr;
        res_keys_create(&keys, resource.get());
        XchgImport* import = nullptr;
        xchg_import_begin(&import, resource.get(), keys);
        const std::string key = "k";
        XchgEntry e = plain_entry(text(key), XchgText{row.source, int32_t(std::strlen(row.source))},
                                  XchgText{row.translation, int32_t(std::strlen(row.translation))},
                                  9, XCHG_TRANSLATED);
        EXPECT_EQ(xchg_import_take(import, &e).kind, XCHG_TAKE_TAKEN);
        XchgImportReport report{};
        xchg_import_end(&import, &report);
        EXPECT_EQ(report.translated, 1);
        ASSERT_EQ(report.cut_escapes.count, row.cut ? 1 : 0);
        if (row.cut) {
            EXPECT_EQ(value(xchg_case_what(&report.cut_escapes, 0)), row.cut);
            EXPECT_EQ(report.cut_escapes.cases[0].line, 9);
        }
        ASSERT_EQ(report.blanks.count, row.blanks ? 1 : 0);
        if (row.blanks) {
            EXPECT_EQ(report.blanks.cases[0].detail, row.blanks);
        }
        xchg_import_report_clear(&report);
        res_keys_destroy(&keys);
    }
}

} // namespace

namespace {

// p with translations: the translations of a locale file of the source's
// layout (paired place by place) are those its keys give, repeated names
// and empty ones among them, as when the layout differs and keys are
// looked up.
TEST(ExchangeTranslations, PairsByKeyWhetherOrNotTheLayoutIsTheSources) {
    auto model = [](const std::string& mark) {
        test::ResourceModel m{"r", {}, {}};
        int32_t k = 0;
        for (const char* name : {"a", "a", "", "", "b"}) {
            std::string text = mark + std::to_string(k++);
            m.entries.push_back({name, std::u16string(text.begin(), text.end())});
        }
        const std::pair<const char*, std::vector<const char*>> groups[] = {
            {"g", {"a", "a", ""}}, {"h", {"b"}}, {"g", {"a"}}, {"", {"c"}}};
        for (const auto& [group, names] : groups) {
            m.groups.push_back({group, {}});
            for (const char* name : names) {
                std::string text = mark + std::to_string(k++);
                m.groups.back().entries.push_back({name, std::u16string(text.begin(), text.end())});
            }
        }
        return m;
    };
    auto run = [](const test::ResourceModel& source, const test::ResourceModel& translations) {
        test::ResourceGuard s(test::build(source));
        test::ResourceGuard t(test::build(translations));
        Result result;
        XchgWriter writer{&result, take_header, take_entry, take_line, nullptr, nullptr, nullptr};
        XchgExportReport report{};
        xchg_export(s.get(), t.get(), nullptr, &writer, &report);
        xchg_export_report_clear(&report);
        return result.written.entries;
    };
    test::ResourceModel source = model("s");
    test::ResourceModel same = model("t");
    std::vector<Entry> aligned = run(source, same);
    ASSERT_EQ(aligned.size(), 11u);
    for (const Entry& e : aligned) {
        EXPECT_EQ(e.state, 'T') << e.key;
        EXPECT_EQ(e.translation[0], 't') << e.key;
        EXPECT_FALSE(e.obsolete) << e.key;
    }
    EXPECT_EQ(aligned[1].key, "a#2");
    // Other layouts: one more loose entry first (every later place moves),
    // a group's entry renamed, the last group gone.
    test::ResourceModel shifted = same;
    shifted.entries.insert(shifted.entries.begin(), {"z", u"new first"});
    test::ResourceModel renamed = same;
    renamed.groups[1].entries[0].name = "c";
    test::ResourceModel shorter = same;
    shorter.groups.pop_back();
    for (const test::ResourceModel* other : {&shifted, &renamed, &shorter}) {
        std::vector<Entry> looked_up = run(source, *other);
        for (const Entry& e : aligned) {
            auto found = std::find_if(looked_up.begin(), looked_up.end(),
                                      [&](const Entry& x) { return x.key == e.key; });
            ASSERT_NE(found, looked_up.end()) << e.key;
            // h/b's translation is h/c's; the last group's is gone.
            bool gone =
                (other == &renamed && e.key == "h/b") || (other == &shorter && e.key == "/c");
            EXPECT_EQ(found->state, gone ? 'U' : 'T') << e.key;
            if (!gone) {
                EXPECT_EQ(found->translation, e.translation) << e.key;
            }
        }
    }
}

// An earlier file of many entries of few texts, and many obsolete ones of
// one key, as a view with a look-up of its own.
struct Counted {
    std::vector<Entry> entries;
    std::unordered_map<std::string, int32_t> live;
    static void entry(const void* context, int32_t i, XchgEntry* out) {
        const auto* c = static_cast<const Counted*>(context);
        const Entry& e = c->entries[static_cast<size_t>(i)];
        *out = plain_entry(text(e.key), text(e.source), text(e.translation), i + 1,
                           e.state == 'T' ? XCHG_TRANSLATED : XCHG_UNTRANSLATED);
        out->obsolete = e.obsolete;
    }
    static void note(const void*, int32_t, XchgNote* out) { *out = XchgNote{xchg_none, false}; }
    static int32_t find(const void* context, int32_t, const char* key, int32_t n) {
        const auto* c = static_cast<const Counted*>(context);
        auto at = c->live.find(std::string(key, static_cast<size_t>(n)));
        return at == c->live.end() ? -1 : at->second;
    }
};

// Twins by the thousand: each new key is offered the translation of the
// first entry of its text, and the revived key takes the first of its
// obsolete twins; the others stay, in order. (The indexes hold the first of
// each text, where each twin once walked past all before it: minutes for a
// million.)
TEST(ExchangeUpdate, TakesTheFirstOfManyTwinsOfATextOrAKey) {
    constexpr int32_t n = 20000;
    Counted earlier;
    test::ResourceModel model{"r", {}, {}};
    for (int32_t i = 0; i < n; ++i) {
        std::string text = i % 3 == 0 ? "Start" : i % 3 == 1 ? "Quit" : "Load";
        // Live, translated, and gone from the source (moved, since its name
        // and text stay): a fresh key of the source takes it or an offer.
        earlier.entries.push_back(Entry{"old" + std::to_string(i), text, "t" + text, 'T'});
        earlier.live["old" + std::to_string(i)] = 2 * i;
        earlier.entries.push_back(
            Entry{"gone", text, "g" + std::to_string(i), 'T', std::nullopt, std::nullopt, true});
        model.entries.push_back({"new" + std::to_string(i), std::u16string(text.begin(), text.end())});
    }
    model.entries.push_back({"gone", u"Start"}); // revives one of many obsolete twins
    XchgEarlier view{.context = &earlier,
                     .count = 2 * n,
                     .header = -1,
                     .entry = Counted::entry,
                     .note = Counted::note,
                     .find = Counted::find};
    test::ResourceGuard source(test::build(model));
    Result result;
    XchgWriter writer{&result, take_header, take_entry, take_line, nullptr, nullptr, nullptr};
    XchgExportReport report{};
    xchg_export(source.get(), nullptr, &view, &writer, &report);
    EXPECT_EQ(report.translated, 1);
    EXPECT_EQ(report.fuzzy, n);
    EXPECT_EQ(report.obsolete, 2 * n - 1);
    const std::vector<Entry>& out = result.written.entries;
    ASSERT_EQ(out.size(), 3 * size_t{n});
    for (int32_t i = 0; i < n; ++i) { // offered the first translation of its text, old0 .. old2
        EXPECT_EQ(out[static_cast<size_t>(i)].previous_key, "old" + std::to_string(i % 3)) << i;
        EXPECT_EQ(out[static_cast<size_t>(i)].state, 'F');
    }
    EXPECT_EQ(out[n].key, "gone");
    EXPECT_EQ(out[n].translation, "g0");
    EXPECT_EQ(out[n].state, 'T');
    EXPECT_EQ(out[n + 1].key, "old0"); // the earlier entries no key took, obsolete, in order
    EXPECT_EQ(out[n + 2].key, "old1");
    EXPECT_EQ(out[n + 3].translation, "g1");
    EXPECT_TRUE(out.back().obsolete);
    xchg_export_report_clear(&report);
}

} // namespace
