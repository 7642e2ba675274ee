// p and c with CSV through the real binary. Properties over generated
// resources (any bytes in names, any units in texts, repeated names) whose
// translations hold what spreadsheets re-type or cannot keep: c of p's
// template gives the source back, c of p with translations gives the
// translations, also after Python's csv re-saves the file four ways and
// after a PO made from it; p on its own CSV writes the same bytes. Then
// LibreOffice's re-saves, the update, the refusals and warnings, and the
// samples.
//
// KESTRANE_CSV_SEED replays a run, KESTRANE_CSV_COUNT sets the number of
// cases. With KESTRANE_BINARY naming the Windows build, the converter runs
// under wine and what it writes is compared with what the build's own
// writes.
#include "locbin/locale_bin.h"
#include "support/cli.h"
#include "support/cli_cases.h"
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using test::ResourceModel;
using namespace test::cli;

// Re-saves a CSV one way (csv_resave.py); "" or why not.
std::string resave(const std::string& way, const std::string& in, const std::string& out) {
    auto r = test::run_process({"/usr/bin/python3", KESTRANE_CSV_RESAVE, way, in, out});
    return r.status == 0 ? "" : way + " failed: " + r.output;
}

const CaseConfig& config() {
    static const CaseConfig c = case_config("KESTRANE_CSV_SEED", "KESTRANE_CSV_COUNT", 64);
    return c;
}

// What spreadsheets re-type, and what they cannot keep.
const std::u16string spreadsheet_texts[] = {u"007",
                                            u"1/2",
                                            u"1e5",
                                            u"=SUM(A1)",
                                            u"+1",
                                            u"@x",
                                            u"TRUE",
                                            u"12:30",
                                            u"50%",
                                            u"  edge blanks  ",
                                            u"two\nlines",
                                            u"cr\rx",
                                            u"\r\n",
                                            u"-x",
                                            u"#N/A",
                                            u"=\"007\"",
                                            u"say \"hi\"",
                                            u"\\u",
                                            u"\\u0041",
                                            u"\x01\x1f\x7f\x85",
                                            u"\uFFFE\uFFFF",
                                            u"lone \xD800",
                                            u"\tlead",
                                            u"Level 5",
                                            u"a,b;c\td",
                                            std::u16string(u"nul\0x", 5),
                                            std::u16string(300, u'7'),
                                            u"-" + std::u16string(299, u'z')};

std::u16string spreadsheet_text(std::mt19937& rng) {
    return spreadsheet_texts[pick(rng, 0, std::size(spreadsheet_texts) - 1)];
}

// A generated resource whose texts are now and then one of those.
ResourceModel any_resource(std::mt19937& rng) {
    ResourceModel m = random_model(rng);
    each_entry(m, [&](test::EntryModel& e) {
        if (pick(rng, 0, 3) == 0) e.text = spreadsheet_text(rng);
    });
    return m;
}

// The same resource translated: other texts, many of them those a
// spreadsheet re-types or cannot keep, some empty, some the same.
ResourceModel translated(std::mt19937& rng, ResourceModel m) {
    each_entry(m, [&](test::EntryModel& e) {
        int kind = pick(rng, 0, 9);
        if (kind == 0)
            e.text = u"";
        else if (kind <= 5)
            e.text = spreadsheet_text(rng);
        else if (kind == 6)
            e.text += u" (fr)";
    });
    return m;
}

// The warnings but those of the checks of translations (placeholders,
// blanks, cut escapes), which texts drawn at random trip.
std::vector<std::string> slips(const test::RunResult& r) {
    std::vector<std::string> out;
    for (const auto& w : warnings(r))
        if (w.find("placeholders") == std::string::npos &&
            w.find("differs from its source") == std::string::npos &&
            w.find("differ from their sources") == std::string::npos &&
            w.find("no whole escape") == std::string::npos &&
            w.find("without four hex digits") == std::string::npos)
            out.push_back(w);
    return out;
}

// ---- Properties over generated resources ----

constexpr int shards = 4;

class CsvShard : public ::testing::TestWithParam<int> {};

// c (p X) X is X; c (p X FR) X is FR, with no warning; p X FR.csv writes
// FR.csv again; a PO made from the CSV gives FR and the same CSV back; and
// after each of Python's re-saves c gives FR.
TEST_P(CsvShard, TemplateAndTranslationsComeBackThroughEveryReSave) {
    int failures = 0;
    for (int i = GetParam(); i < config().count && failures < 3; i += shards) {
        test::TempDir dir;
        std::seed_seq seq{static_cast<uint32_t>(config().seed),
                          static_cast<uint32_t>(config().seed >> 32), static_cast<uint32_t>(i)};
        std::mt19937 rng(seq);
        auto check = [&]() -> std::string {
            ResourceModel x = any_resource(rng);
            ResourceModel fr = translated(rng, x);
            std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin"), tpl = dir.file("x.csv"),
                        csv = dir.file("fr.csv"), again = dir.file("again.csv"),
                        po = dir.file("fr.po"), back = dir.file("back.bin");
            test::write_file(xb, locale(x));
            test::write_file(frb, locale(fr));
            int n = entry_count(x);
            auto p = run({"p", xb, tpl});
            if (summary(p) != entries_line(0, 0, n, 0)) return "p of the template: " + p.output;
            auto c = run({"c", tpl, xb, back});
            if (summary(c) != entries_line(0, 0, n) || !slips(c).empty())
                return "c of the template: " + c.output;
            if (test::read_file(back) != locale(x)) return "c of the template is not X";
            p = run({"p", xb, frb, csv});
            if (summary(p).find(" 0 obsolete") == std::string::npos)
                return "p with FR: " + p.output;
            if (auto fault = same_as_native({"p", xb, frb, csv}); !fault.empty()) return fault;
            c = run({"c", csv, xb, back});
            if (c.status != 0 || !slips(c).empty()) return "c of FR: " + c.output;
            if (auto fault = same_as_native({"c", csv, xb, back}); !fault.empty()) return fault;
            if (test::read_file(back) != locale(fr))
                return "c (p X FR) X is not FR\n" + ::testing::PrintToString(fr) + "\ngot " +
                       ::testing::PrintToString(read_locale(test::read_file(back)));
            if (run({"p", xb, csv, again}).status != 0 ||
                test::read_file(again) != test::read_file(csv))
                return "p of X and its own CSV wrote other bytes";
            if (run({"p", xb, csv, po}).status != 0) return "p of X and its CSV to a PO failed";
            c = run({"c", po, xb, back});
            if (c.status != 0 || test::read_file(back) != locale(fr))
                return "c of the PO made from the CSV is not FR: " + c.output;
            if (run({"p", xb, po, again}).status != 0 ||
                test::read_file(again) != test::read_file(csv))
                return "the CSV made from that PO is not the CSV";
            if (i % 8 != 0) return "";
            for (const char* way : {"python", "semicolon", "utf16", "lf"}) {
                std::string out = dir.file(std::string(way) + ".csv");
                if (auto fault = resave(way, csv, out); !fault.empty()) return fault;
                c = run({"c", out, xb, back});
                if (c.status != 0 || !slips(c).empty())
                    return std::string("c after ") + way + ": " + c.output;
                if (test::read_file(back) != locale(fr))
                    return std::string("c after ") + way + " is not FR";
            }
            return "";
        };
        std::string fault = check();
        if (fault.empty()) continue;
        ++failures;
        ADD_FAILURE() << "case " << i << ": " << fault
                      << "\n  replay with KESTRANE_CSV_SEED=" << config().seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CsvShard, ::testing::Range(0, shards));

// ---- LibreOffice ----

// A sheet of every text a spreadsheet re-types or cannot keep, as source
// and as translation, with names that make plain keys (g/e<i>).
struct Sheet {
    ResourceModel x{"Sheet", {}, {{"g", {}}}};
    ResourceModel fr{"Sheet", {}, {{"g", {}}}};
    Sheet() {
        int i = 0;
        for (const auto& t : spreadsheet_texts) {
            std::string name = "e" + std::to_string(i++);
            x.groups[0].entries.push_back({name, t});
            fr.groups[0].entries.push_back({name, u"fr " + t});
            name = "e" + std::to_string(i++);
            x.groups[0].entries.push_back({name, u"source " + t});
            fr.groups[0].entries.push_back({name, t});
        }
    }
};

// Both of LibreOffice's imports, then its save: with every column as text,
// c gives FR; with its default import, c gives FR or names every row whose
// cells changed, and those keep the source text: never silently another.
TEST(CsvLibreOffice, ReSavedSheetsGiveTheTranslationsOrNameTheRows) {
    Sheet sheet;
    test::TempDir dir;
    std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin"), csv = dir.file("fr.csv"),
                back = dir.file("back.bin");
    test::write_file(xb, locale(sheet.x));
    test::write_file(frb, locale(sheet.fr));
    ASSERT_EQ(run({"p", xb, frb, csv}).status, 0);
    std::string text = dir.file("text.csv"), guessed = dir.file("default.csv");
    std::vector<test::Spawned> runs;
    for (auto [way, out] : {std::pair{"lo-text", text}, std::pair{"lo-default", guessed}})
        runs.push_back(
            test::spawn_process({"/usr/bin/python3", KESTRANE_CSV_RESAVE, way, csv, out}));
    for (auto& r : runs) {
        auto done = test::finish_process(r);
        ASSERT_EQ(done.status, 0) << done.output;
    }
    auto c = run({"c", text, xb, back});
    EXPECT_EQ(summary(c), entries_line(entry_count(sheet.x), 0, 0));
    EXPECT_TRUE(slips(c).empty()) << c.output; // the texts trip the checks of translations
    EXPECT_TRUE(test::read_file(back) == locale(sheet.fr));

    c = run({"c", guessed, xb, back});

    ASSERT_EQ(c.status, 0) << c.output;
    std::set<std::string> named;
    for (const auto& w : warnings(c)) {
        auto at = w.find("the row \"g/");
        if (at != std::string::npos) named.insert(w.substr(at + 9, w.find('"', at + 9) - at - 9));
    }
    ResourceModel got = read_locale(test::read_file(back));
    ASSERT_EQ(got.groups.size(), 1U);
    for (size_t i = 0; i < sheet.x.groups[0].entries.size(); ++i) {
        const auto& e = sheet.x.groups[0].entries[i];
        bool is_named = named.count("g/" + e.name) > 0;
        const auto& want = is_named ? e.text : sheet.fr.groups[0].entries[i].text;
        EXPECT_TRUE(got.groups[0].entries[i].text == want)
            << e.name << (is_named ? " (named)" : " (not named)") << c.output;
    }
}

// ---- Fixed cases ----

struct CsvCli : MenuFixture {
    std::string csv = dir.file("menu.csv");
    // Writes csv_text as the CSV and runs c with it.
    test::RunResult c_with(const std::string& csv_text) {
        return MenuFixture::c_with(csv, csv_text);
    }
};

const std::string head =
    "\xEF\xBB\xBF\"key\",\"source\",\"target\",\"state\",\"previous\",\"comment\"\r\n";

TEST_F(CsvCli, WritesTheSheetByteForByte) {
    ResourceModel fr{"Menu",
                     {{"title", u"Menu \"principal\""}},
                     {{"buttons", {{"ok", u"007"}, {"cancel", std::u16string(u"a\r\0b", 4)}}}}};
    std::string frb = dir.file("fr.bin");
    test::write_file(frb, locale(fr));
    for (auto& how : std::vector<std::vector<std::string>>{
             {"p", bin, frb, csv}, {"p", "--format=csv", bin, frb, csv + ".po"}}) {
        auto p = run(how);
        EXPECT_EQ(p.output,
                  banner + "Entries: 3 translated, 0 fuzzy, 0 untranslated, 0 obsolete\n");
        EXPECT_EQ(
            test::read_file(how.back()),
            head +
                "\"title\",\"Main menu\",\"Menu \"\"principal\"\"\",\"translated\",\"\",\"\"\r\n"
                "\"buttons/ok\",\"OK\",\"=\"\"007\"\"\",\"translated\",\"\",\"\"\r\n"
                "\"buttons/cancel\",\"Cancel\",\"a\\u000D\\u0000b\",\"translated\",\"\",\"\"\r\n");
    }
    // A .csv result with --format=po is a PO (over a file without
    // translations: over this sheet p writes no template); another --format
    // is a usage error.
    test::write_file(csv, "");
    auto p = run({"p", "--format=po", bin, csv});
    EXPECT_TRUE(test::read_file(csv).starts_with("msgid \"\"\n"));
    p = run({"p", "--format=xls", bin, csv});
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(run({"c", "--format=csv", csv, bin, out}).status, 2);
}

// The update: p NEW OLD.csv OLD.csv keeps what is unchanged, marks a changed
// text fuzzy with the text it was made for, keeps a removed key obsolete,
// keeps comments; c uses what is translated; and again writes the same bytes.
TEST_F(CsvCli, UpdateKeepsMarksAndWritesTheSameBytesAgain) {
    test::write_file(
        csv, head + "\"title\",\"Main menu\",\"Menu principal\",\"translated\",\"\","
                    "\"checked by Ann\n#, c-format\"\r\n"
                    "\"buttons/ok\",\"OK\",\"D'accord\",\"untranslated\",\"\",\"\"\r\n"
                    "\"buttons/cancel\",\"Cancel\",\"Annuler\",\"translated\",\"\",\"\"\r\n");
    std::string next_bin = next_locale(
        {"Menu", {{"title", u"Main menu"}}, {{"buttons", {{"ok", u"OK!"}, {"help", u"Help"}}}}});
    auto p = run({"p", next_bin, csv, csv});
    EXPECT_EQ(p.output, banner + "Entries: 1 translated, 1 fuzzy, 1 untranslated, 1 obsolete\n");
    const std::string updated =
        head +
        "\"title\",\"Main menu\",\"Menu principal\",\"translated\",\"\",\"checked by Ann\n#, "
        "c-format\"\r\n"
        "\"buttons/ok\",\"OK!\",\"D'accord\",\"fuzzy\",\"OK\",\"\"\r\n"
        "\"buttons/help\",\"Help\",\"\",\"untranslated\",\"\",\"\"\r\n"
        "\"buttons/cancel\",\"Cancel\",\"Annuler\",\"obsolete\",\"\",\"\"\r\n";
    EXPECT_EQ(test::read_file(csv), updated);
    EXPECT_EQ(run({"p", next_bin, csv, csv}).output, p.output);
    EXPECT_EQ(test::read_file(csv), updated);
    // The PO of it keeps the comments, the mark and the previous text.
    std::string po = dir.file("next.po");
    ASSERT_EQ(run({"p", next_bin, csv, po}).status, 0);
    EXPECT_NE(test::read_file(po).find("# checked by Ann\n#, c-format\nmsgctxt \"title\"\n"),
              std::string::npos);
    EXPECT_NE(test::read_file(po).find("#, fuzzy\n#| msgid \"OK\"\nmsgctxt \"buttons/ok\"\n"),
              std::string::npos);
    auto c = run({"c", csv, next_bin, out});
    EXPECT_EQ(c.output, banner + "Entries: 1 translated, 1 fuzzy, 1 untranslated\n");
    // Accepting the fuzzy row in the sheet: its state cell emptied.
    test::write_file(csv, head + "\"buttons/ok\",\"OK!\",\"D'accord\",\"\",\"OK\",\"\"\r\n");
    c = run({"c", csv, next_bin, out});
    EXPECT_EQ(c.output, banner + "Entries: 1 translated, 0 fuzzy, 2 untranslated\n");
}

TEST_F(CsvCli, ReadsWhatSpreadsheetsWrite) {
    struct Case {
        const char* what;
        std::string file;
        std::string translated;  // the title's translation
        std::string warned = ""; // after the summary line
    };
    const Case cases[] = {
        {"no mark, minimal quoting, LF", "key,source,target\ntitle,Main menu,Menu\n", "Menu"},
        {"';', names in any case and order, extra columns, CR",
         "\xEF\xBB\xBFNotes;TARGET;Source;Key\rx;Men\xC3\xBC;Main menu;title\r", "Men\xC3\xBC"},
        {"UTF-16 with tabs",
         std::string("\xFF\xFE", 2) +
             test::utf16le(u"key\tsource\ttarget\r\ntitle\tMain menu\t\"a\r\nb\"\r\n"),
         "a\nb",
         ":2: warning: the translation of \"title\" differs from its source in its line "
         "breaks\n: warning: 1 translation differs from its source in leading or trailing "
         "blanks or line breaks: games lay text out with them\n"},
        {"the protective form taken off only when it protects",
         "key,source,target\ntitle,Main menu,\"=\"\"007\"\"\"\n", "007"},
        {"a form that protects nothing stays",
         "key,source,target\ntitle,Main menu,\"=\"\"abc\"\"\"\n", "=\"abc\""},
    };
    for (const auto& c : cases) {
        auto r = c_with(c.file);
        std::string warned = c.warned;
        for (size_t at = 0; at < warned.size(); at = warned.find('\n', at) + 1)
            warned.insert(at, csv), at += csv.size();
        EXPECT_EQ(r.output, banner + "Entries: 1 translated, 0 fuzzy, 2 untranslated\n" + warned)
            << c.what;
        ResourceModel want = menu;
        std::u16string t;
        for (size_t i = 0; i < c.translated.size();) { // UTF-8 of the test to units
            auto b = static_cast<unsigned char>(c.translated[i]);
            if (b < 0x80) {
                t += static_cast<char16_t>(b);
                ++i;
            } else {
                t += static_cast<char16_t>((b & 0x1F) << 6 | (c.translated[i + 1] & 0x3F));
                i += 2;
            }
        }
        want.entries[0].text = t;
        EXPECT_EQ(read_locale(test::read_file(out)), want) << c.what;
    }
}

TEST_F(CsvCli, WarnsOfEveryRowWhoseSourceCellChanged) {
    struct Case {
        const char* what;
        std::string rows;
        std::vector<std::string> lines; // after the banner; "@" stands for the CSV's path
    };
    ResourceModel numbers{"N", {{"a", u"007"}, {"b", u"1/2"}, {"c", u"1e5"}, {"d", u"Plain"}}, {}};
    const std::string other = " has a source cell that is not the source's text: its target is "
                              "not used";
    const Case cases[] = {
        {"a slip into the source column: every row named, none used",
         "\"title\",\"Menu principal\",\"\",\"untranslated\",\"\",\"\"\r\n"
         "\"buttons/ok\",\"D'accord\",\"\",\"untranslated\",\"\",\"\"\r\n",
         {"Entries: 0 translated, 0 fuzzy, 3 untranslated",
          "@:2: warning: the row \"title\"" + other,
          "@:3: warning: the row \"buttons/ok\"" + other}},
        {"keys the source does not have",
         "\"gone\",\"x\",\"y\",\"translated\",\"\",\"\"\r\n\"old\",\"x\",\"y\",\"\",\"\",\"\"\r\n"
         "\"older\",\"x\",\"y\",\"obsolete\",\"\",\"\"\r\n",
         {"Entries: 0 translated, 0 fuzzy, 3 untranslated",
          "@:2: warning: the row \"gone\" is no entry of the source",
          "@:3: warning: the row \"old\" is no entry of the source",
          "@: warning: 2 rows are no entries of the source: the CSV was made for another version "
          "of it"}},
        {"placeholders lost",
         "\"title\",\"Main menu\",\"%s Men\xC3\xBC\",\"translated\",\"\",\"\"\r\n",
         {"Entries: 1 translated, 0 fuzzy, 2 untranslated",
          "@:2: warning: the translation of \"title\" loses or adds placeholders of its source",
          "@: warning: 1 translation loses or adds placeholders of its source: check %s, {...} "
          "and <tags> in the translation"}},
        {"a cut escape and other blanks, as of a PO",
         "\"title\",\"Main menu\",\"Menu \\u00\",\"translated\",\"\",\"\"\r\n"
         "\"buttons/ok\",\"OK\",\" OK\n\",\"translated\",\"\",\"\"\r\n",
         {"Entries: 2 translated, 0 fuzzy, 1 untranslated",
          "@:2: warning: the translation of \"title\" holds \"\\u00\", which is no whole escape",
          "@: warning: 1 translation holds a \\u without four hex digits: it is built as "
          "written; an escape is \\u and four hex digits",
          "@:3: warning: the translation of \"buttons/ok\" differs from its source in its leading "
          "and trailing blanks and its line breaks",
          "@: warning: 1 translation differs from its source in leading or trailing blanks or "
          "line breaks: games lay text out with them"}},
    };
    auto expected = [&](const std::vector<std::string>& lines) {
        std::string out = banner;
        for (auto line : lines) {
            if (line.starts_with("@")) line = csv + line.substr(1);
            out += line + "\n";
        }
        return out;
    };
    for (const auto& c : cases) {
        auto r = c_with(head + c.rows);
        EXPECT_EQ(r.output, expected(c.lines)) << c.what;
        EXPECT_TRUE(test::file_exists(out)) << c.what;
    }
    // A sheet re-typed by a spreadsheet: one more line says how to import it.
    test::write_file(bin, locale(numbers));
    auto r =
        c_with("key,source,target\na,7,7\nb,01/02/26,01/02/26\nc,100000,100000\nd,Plain,Simple\n");
    EXPECT_EQ(
        r.output,
        expected({"Entries: 1 translated, 0 fuzzy, 3 untranslated",
                  "@:2: warning: the row \"a\"" + other, "@:3: warning: the row \"b\"" + other,
                  "@:4: warning: the row \"c\"" + other,
                  "@: warning: 3 of these rows hold a number, date or formula value in their "
                  "source cell: the sheet was likely imported with type guessing, which "
                  "re-types such cells; import the CSV with every column as text"}));
}

// n rows of keys the source does not have.
std::string many_rows(int n) {
    std::string rows;
    for (int i = 0; i < n; ++i)
        rows += "\"x/" + std::to_string(i) + "\",\"x\",\"y\",\"\",\"\",\"\"\r\n";
    return rows;
}

TEST_F(CsvCli, RefusesWithTheLineAndWritesNothing) {
    struct Case {
        std::string file;
        std::string line; // after the path
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF\"source\",\"target\",\"keys\"\r\n",
         ":1: the header row has no key column\n"},
        {"key,target\ntitle,x\n", ":1: the header row has no source column\n"},
        {"key;source\ntitle;x\n", ":1: the header row has no target column\n"},
        {head + "\"title\",\"Main menu\",\"Menu\r\n", ":2: a quoted field has no end\n"},
        {head + "\"title\",\"caf\xE9\",\"\"\r\n", ":2: bytes that are not UTF-8\n"},
        {head + "\"title\",\"Main menu\",\"Menu\",\"done\",\"\",\"\"\r\n",
         ":2: the state is none of translated, fuzzy, untranslated, obsolete\n"},
        {head + "\"\",\"Main menu\",\"Menu\",\"\",\"\",\"\"\r\n", ":2: the row has no key\n"},
        {head + "\"title\",\"Main "
                "menu\",\"a\",\"\",\"\",\"\"\r\n\"buttons/ok\",\"OK\",\"\",\"\",\"\",\"\"\r\n"
                "\"title\",\"Main menu\",\"b\",\"\",\"\",\"\"\r\n",
         ":4: the key of this row is that of the row at line 2\n"},
        {std::string("\xFF\xFE", 2) + test::utf16le(u"key\tsource\ttarget\r\n\xD800"),
         ":2: a lone surrogate in UTF-16\n"},
    };
    for (const auto& c : cases) {
        test::write_file(csv, c.file);
        expect_refusal({"c", csv, bin, out}, csv + c.line, c.line);
        // p refuses the same CSV as translations.
        expect_refusal({"p", bin, csv, out}, csv + c.line, c.line);
    }
    EXPECT_EQ(run({"p", bin, dir.path + "/no/such/dir/x.csv"}).output,
              banner + dir.path + "/no/such/dir/x.csv: failed to create the CSV file\n");
    EXPECT_EQ(test::temporaries(dir.path), std::vector<std::string>{});
}

// c's takes may run behind its reader on a thread of their own: a key
// repeated far from its first row, with a fault after it, is the refusal,
// since c stops at it; the rows named before it are not told.
TEST_F(CsvCli, ARepeatedKeyFarOnStandsBeforeALaterFault) {
    std::string rows = head + "\"title\",\"Main menu\",\"a\",\"\",\"\",\"\"\r\n" +
                       "\"buttons/ok\",\"Okay\",\"b\",\"\",\"\",\"\"\r\n" + many_rows(3000) +
                       "\"title\",\"Main menu\",\"b\",\"\",\"\",\"\"\r\n\"x\",\"no end\r\n";
    test::write_file(csv, rows);
    expect_refusal({"c", csv, bin, out},
                   csv + ":3004: the key of this row is that of the row at line 2\n", "far");
}

// The samples: the template and the CSV of a sample with itself as the
// translation give it back, also after Python's csv re-saves it.
TEST(CsvSamples, EverySampleComesBack) {
    std::string samples = test::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    std::vector<std::filesystem::path> files = test::sample_files(samples);
    ASSERT_FALSE(files.empty());
    test::TempDir dir;
    for (const auto& path : files) {
        std::string bytes = test::read_file(path.string());
        std::string name = path.filename().string(), tpl = dir.file("s.csv"),
                    csv = dir.file("t.csv"), back = dir.file("back.bin"),
                    resaved = dir.file("resaved.csv");
        ASSERT_EQ(run({"p", path.string(), tpl}).status, 0) << name;
        ASSERT_EQ(run({"c", tpl, path.string(), back}).status, 0) << name;
        EXPECT_TRUE(test::read_file(back) == bytes) << name;
        EXPECT_EQ(same_as_native({"p", path.string(), tpl}), "") << name;
        ASSERT_EQ(run({"p", path.string(), path.string(), csv}).status, 0) << name;
        EXPECT_EQ(same_as_native({"p", path.string(), path.string(), csv}), "") << name;
        for (const char* way : {"", "python", "utf16"}) {
            std::string from = csv;
            if (*way) {
                ASSERT_EQ(resave(way, csv, resaved), "") << name;
                from = resaved;
            }
            auto c = run({"c", from, path.string(), back});
            EXPECT_TRUE(warnings(c).empty()) << name << " " << way << c.output;
            EXPECT_TRUE(test::read_file(back) == bytes) << name << " " << way;
        }
    }
}

} // namespace
