// p and c with XLIFF 1.2 and 2.0 through the real binary. Properties over
// generated resources (any bytes in names, any units in texts): c of p's
// template gives the source back, c of p with translations gives the
// translations, also after Translate Toolkit and lxml re-saved the file;
// every file is valid against the official schemas, with unique ids and
// inline unit elements only for what XML cannot hold; Translate Toolkit
// reads our texts and our fuzzy marks; an update run twice writes the same
// bytes. Then the update, what CAT tools write back, the refusals, the
// options and the samples.
//
// KESTRANE_XLIFF_SEED replays a run, KESTRANE_XLIFF_COUNT sets the number
// of cases of each version. With KESTRANE_BINARY naming the Windows build,
// the converter runs under wine and what it writes is compared with what the
// build's own writes; the schemas and the Python tools run here.
#include "locbin/locale_bin.h"
#include "support/cli.h"
#include "support/cli_cases.h"
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using test::ResourceModel;
using namespace test::cli;

// The schema check of files of one version: "" when all are valid.
std::string schema_faults(const std::string& version, const std::vector<std::string>& files) {
    // With no files the script is not started and the answer is that there are no faults.
    if (files.empty()) return "";
    std::vector<std::string> argv{KESTRANE_XLIFF_SCHEMAS_SCRIPT, "check", KESTRANE_XLIFF_SCHEMAS,
                                  version};
    argv.insert(argv.end(), files.begin(), files.end());
    // The last "sh" becomes $0 and the script with its arguments becomes "$@", so paths with
    // spaces stay whole. The redirection puts error messages into the captured output, and exec
    // makes the script's status that of the process.
    std::vector<std::string> both{"sh", "-c", "exec \"$@\" 2>&1", "sh"};
    both.insert(both.end(), argv.begin(), argv.end());
    auto r = test::run_process(both);
    return r.status == 0 ? "" : r.output;
}

// xliff_tools.py over the files: its faults ("" for none). It needs
// Debian's python3-lxml and translate-toolkit.
std::string tool_faults(const std::vector<std::string>& files) {
    // The same shell wrapper as in schema_faults. Callers run this before they use the files with
    // .lxml, .ttk or .units added to the name, which do not exist until the script has written
    // them.
    std::vector<std::string> argv{
        "sh", "-c", "exec \"$@\" 2>&1", "sh", "/usr/bin/python3", KESTRANE_XLIFF_TOOLS};
    argv.insert(argv.end(), files.begin(), files.end());
    auto r = test::run_process(argv);
    if (r.status != 0)
        return "xliff_tools.py failed (it needs the Debian packages python3-lxml and "
               "translate-toolkit): " +
               r.output;
    // Status 0 means that the script ran through, not that it found nothing. The faults are in the
    // output, so callers compare it with "".
    return r.output;
}

const CaseConfig& config() {
    // The configuration is made at the first call and then kept, so the seed that feeds the
    // generators is the one recorded and printed for a replay.
    static const CaseConfig c = case_config("KESTRANE_XLIFF_SEED", "KESTRANE_XLIFF_COUNT", 40);
    return c;
}

// A generated resource with repeated names.
ResourceModel any_resource(std::mt19937& rng) {
    ResourceModel m = random_model(rng);
    repeat_entry_names(rng, m);
    return m;
}

// The same resource in another language: other texts, some empty, some the same.
ResourceModel translated(std::mt19937& rng, ResourceModel m) {
    // A kind of 0 empties the text, 1 leaves the source text standing, and higher ones draw a new
    // text. The model came in by value, so the caller's resource is unchanged and both have the
    // same entries in the same order.
    each_entry(m, [&](test::EntryModel& e) {
        int kind = pick(rng, 0, 9);
        if (kind == 0)
            e.text = u"";
        else if (kind > 1)
            e.text = any_text(rng);
    });
    return m;
}

// UTF-8 of units that XML holds; false when one of them is none.
bool holdable_utf8(const std::u16string& s, std::string* out) {
    // The output is cleared first and filled on the way. After a false it may hold the start of
    // the text, so callers use it only after a true.
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner stands for no character and has no UTF-8 form.
            return false;
        }
        if (!(c == 9 || c == 10 || c == 13 || (c >= 0x20 && c < 0xFFFE))) return false;
        // The lead byte carries the top bits and each following byte six more. U+00E9 gives 0xC0 |
        // 3 and 0x80 | 0x29, which is C3 A9. U+20AC takes three bytes, E2 82 AC.
        if (c < 0x80) {
            *out += static_cast<char>(c);
        } else if (c < 0x800) {
            *out += static_cast<char>(0xC0 | c >> 6);
            *out += static_cast<char>(0x80 | (c & 63));
        } else if (c < 0x10000) {
            *out += static_cast<char>(0xE0 | c >> 12);
            *out += static_cast<char>(0x80 | (c >> 6 & 63));
            *out += static_cast<char>(0x80 | (c & 63));
        } else {
            *out += static_cast<char>(0xF0 | c >> 18);
            *out += static_cast<char>(0x80 | (c >> 12 & 63));
            *out += static_cast<char>(0x80 | (c >> 6 & 63));
            *out += static_cast<char>(0x80 | (c & 63));
        }
    }
    // An empty text gets here too: it counts as holdable and gives an empty string.
    return true;
}

std::string hexed(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned because a plain char from 0x80 up may be negative and would
    // index before the digits. Byte 0xC3 gives "c3".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A unit as Translate Toolkit read it (xliff_tools.py's F.units).
struct ToolUnit {
    bool fuzzy;
    bool obsolete;
    std::string source; // hex of UTF-8, "-" for none
    std::string target;
};

std::vector<ToolUnit> tool_units(const std::string& path) {
    std::vector<ToolUnit> out;
    // A file that cannot be opened gives an empty list, so callers check the number of units
    // before they index into it.
    std::ifstream in(path + ".units");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        // The fields are new for each line. If a line has fewer than four, the missing ones stay
        // empty and do not repeat those of the line before.
        std::string fuzzy, obsolete, source, target;
        std::getline(f, fuzzy, '\t');
        std::getline(f, obsolete, '\t');
        std::getline(f, source, '\t');
        std::getline(f, target, '\t');
        out.push_back({fuzzy == "1", obsolete == "1", source, target});
    }
    return out;
}

// The first line where two files differ, of each.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string l, m;
    for (int n = 1;; ++n) {
        // Both reads take place in each round, whatever the first one gives, so the two streams
        // stay on the same line number.
        bool more = static_cast<bool>(std::getline(x, l)),
             other = static_cast<bool>(std::getline(y, m));
        // A newline missing at the very end is not seen here, since getline gives the same lines
        // with and without it. Files that differ in that alone also give "(none)".
        if (!more && !other) return "(none)";
        // Comparing the two flags catches a file that is the beginning of the other, even where
        // the strings left by getline are equal.
        if (l != m || more != other)
            return "line " + std::to_string(n) + ": " + l + "\n  then: " + m;
    }
}

// ---- Properties over generated resources, for each version ----

struct Version {
    // The tests tell the versions apart by the first character of name or schema, or by the index
    // into the table below, so the order of its rows counts: 0 is XLIFF 1.2 and 1 is 2.0.
    const char* name;
    const char* option;
    const char* schema;
};
const Version versions[] = {{"1.2", "--format=xliff", "1.2"}, {"2.0", "--format=xliff2", "2.0"}};

// The parameter is an index into versions.
class XliffCli : public ::testing::TestWithParam<int> {};

// One case's files and what it expects of the tools.
struct Case {
    // x is the source resource, fr its translation, and y is x with some texts changed, as a later
    // release of the source would have them. The three have the same entries in the same order,
    // which lets the checks pair them by position.
    ResourceModel x, fr, y;
    // These are paths, not contents. They stay valid after the loop because the temporary folder
    // lives as long as the test.
    std::string xb, yb, fr_xlf, update;
    std::vector<bool> fuzzy; // of each live unit of the update
};

// c (p X) X is X; c (p X FR) X is FR; p X P P writes P again; an update
// with changed texts marks them fuzzy and writes the same bytes again; then
// the schemas, the structure, and the tools' re-saves and readings.
TEST_P(XliffCli, TemplateTranslationsAndUpdateComeBackThroughTheTools) {
    const Version& v = versions[GetParam()];
    ::testing::Test::RecordProperty("seed", std::to_string(config().seed));
    // A Windows build runs at most 6 cases of each version, whatever count is configured.
    int count = tool().windows ? std::min(config().count, 6) : config().count;
    test::TempDir dir;
    std::vector<Case> cases;
    std::vector<std::string> files;
    int failures = 0;
    // Failures are counted here as well as reported: the loop gives up after three, and the
    // assertion behind it keeps the tools from running on an incomplete set.
    auto fail = [&](int i, const std::string& why) {
        ++failures;
        ADD_FAILURE() << v.name << " case " << i << ": " << why
                      << "\n  replay with KESTRANE_XLIFF_SEED=" << config().seed;
    };
    for (int i = 0; i < count && failures < 3; ++i) {
        // Both halves of the 64-bit seed, the case number and the version feed the generator. A
        // case therefore comes out the same whatever the count is and whatever the cases before it
        // drew, and the two versions get different resources.
        std::seed_seq seq{static_cast<uint32_t>(config().seed),
                          static_cast<uint32_t>(config().seed >> 32), static_cast<uint32_t>(i),
                          static_cast<uint32_t>(GetParam())};
        std::mt19937 rng(seq);
        Case k;
        k.x = any_resource(rng);
        k.fr = translated(rng, k.x);
        k.y = k.x;
        std::vector<bool> changed;
        // The suffix makes a chosen text differ from the old one for certain, even an empty one.
        // changed gets one flag per entry in the order of each_entry, and the checks below rely on
        // that order.
        each_entry(k.y, [&](test::EntryModel& e) {
            bool change = pick(rng, 0, 3) == 0;
            if (change) e.text += u" (v2)";
            changed.push_back(change);
        });
        std::string p = dir.file(std::to_string(i));
        k.xb = p + "x.bin";
        k.yb = p + "y.bin";
        std::string frb = p + "fr.bin", tpl = p + "t.xlf", back = p + "back.bin",
                    again = p + "again.xlf";
        k.fr_xlf = p + "fr.xlf";
        k.update = p + "update.xlf";
        test::write_file(k.xb, locale(k.x));
        test::write_file(k.yb, locale(k.y));
        test::write_file(frb, locale(k.fr));
        int n = entry_count(k.x);

        // Without translations all n entries land in the third count, the untranslated ones.
        auto r = run({"p", v.option, k.xb, tpl});
        if (summary(r) != entries_line(0, 0, n, 0)) {
            fail(i, "p of the template printed " + r.output);
            continue;
        }
        // An entry without a translation gets its text from the source file, so building from the
        // untouched template must give X byte for byte.
        r = run({"c", tpl, k.xb, back});
        if (summary(r) != entries_line(0, 0, n) || test::read_file(back) != locale(k.x)) {
            fail(i, "c of the template is not X: " + r.output);
            continue;
        }
        r = run({"p", v.option, k.xb, frb, k.fr_xlf});
        // Empty translations and those equal to the source count as translated too, so the first
        // count is n although translated() makes both kinds.
        if (summary(r) != entries_line(n, 0, 0, 0)) {
            fail(i, "p with FR printed " + r.output);
            continue;
        }
        if (auto fault = same_as_native({"p", v.option, k.xb, frb, k.fr_xlf}); !fault.empty()) {
            fail(i, fault);
            continue;
        }
        r = run({"c", k.fr_xlf, k.xb, back});
        if (summary(r) != entries_line(n, 0, 0) || test::read_file(back) != locale(k.fr)) {
            fail(i, "c (p X FR) X is not FR: " + r.output + ::testing::PrintToString(k.fr) +
                        "\ngot " + ::testing::PrintToString(read_locale(test::read_file(back))));
            continue;
        }
        // The XLIFF now takes the place of the translated locale file. The source has not changed,
        // so nothing may be marked, reordered or rewritten.
        if (run({"p", v.option, k.xb, k.fr_xlf, again}).status != 0 ||
            test::read_file(again) != test::read_file(k.fr_xlf)) {
            fail(i, "p of X and its own XLIFF wrote other bytes");
            continue;
        }
        int fuzzy = 0;
        for (bool c : changed)
            fuzzy += c ? 1 : 0;
        // The source is now y, while the XLIFF still holds the texts of x. With 10 entries of
        // which 3 changed, the counts are 7 translated, 3 fuzzy, none untranslated and none
        // obsolete.
        r = run({"p", v.option, k.yb, k.fr_xlf, k.update});
        if (summary(r) != entries_line(n - fuzzy, fuzzy, 0, 0)) {
            fail(i, "p of the update printed " + r.output);
            continue;
        }
        // On the second run the sources already match y, so a marker that was dropped, doubled or
        // renewed would show as a difference in bytes.
        if (run({"p", v.option, k.yb, k.update, again}).status != 0 ||
            test::read_file(again) != test::read_file(k.update)) {
            fail(i, "the update run again wrote other bytes: " +
                        first_difference(test::read_file(k.update), test::read_file(again)));
            continue;
        }
        // Translate Toolkit calls a unit fuzzy when it has a target text.
        size_t e = 0;
        // e++ stands in the left operand of &&, so it advances for each entry, also where the text
        // is empty. In the right operand the flags would slip out of step.
        each_entry(
            k.fr, [&](test::EntryModel& t) { k.fuzzy.push_back(changed[e++] && !t.text.empty()); });
        // The paths are copied before k is moved from. After the move its strings can no longer be
        // relied on.
        files.push_back(k.fr_xlf);
        files.push_back(k.update);
        cases.push_back(std::move(k));
    }
    // A failed case is missing from files and cases, so the run ends here and the slower tools are
    // not started.
    ASSERT_EQ(failures, 0);

    EXPECT_EQ(schema_faults(v.schema, files), "");
    // This has to pass before the loop below, which reads the re-saved files and unit lists that
    // the script leaves beside the originals.
    ASSERT_EQ(tool_faults(files), "");
    for (size_t i = 0; i < cases.size(); ++i) {
        Case& k = cases[i];
        std::string back = dir.file("back.bin");
        int n = entry_count(k.x);
        // Both versions are read back as lxml re-saved them. The Translate Toolkit copy is used
        // for 1.2 alone, which is parameter 0.
        std::vector<std::string> resaved{k.fr_xlf + ".lxml"};
        if (GetParam() == 0) resaved.push_back(k.fr_xlf + ".ttk");
        for (const auto& f : resaved) {
            auto r = run({"c", f, k.xb, back});
            EXPECT_EQ(summary(r), entries_line(n, 0, 0)) << f << r.output;
            // Comparing with EXPECT_TRUE keeps two whole binary files out of the message when they
            // differ.
            EXPECT_TRUE(test::read_file(back) == locale(k.fr)) << "c of " << f << " is not FR";
        }
        if (GetParam() != 0) continue;
        // Translate Toolkit reads our texts where XML holds them, and our marks.
        std::vector<std::u16string> sources, targets, updated;
        each_entry(k.x, [&](test::EntryModel& t) { sources.push_back(t.text); });
        each_entry(k.fr, [&](test::EntryModel& t) { targets.push_back(t.text); });
        // The update was made from y, so its source texts are compared with those of y. The number
        // of entries is still that of x, which is why one size check serves both lists.
        each_entry(k.y, [&](test::EntryModel& t) { updated.push_back(t.text); });
        auto units = tool_units(k.fr_xlf);
        auto update = tool_units(k.update);
        ASSERT_EQ(units.size(), sources.size()) << k.fr_xlf;
        ASSERT_EQ(update.size(), sources.size()) << k.update;
        for (size_t j = 0; j < units.size(); ++j) {
            std::string s, t, u;
            // A text that holdable_utf8 turns down is not compared as text here. The comparison of
            // bytes after c has already covered it.
            if (holdable_utf8(sources[j], &s)) {
                EXPECT_EQ(units[j].source, hexed(s)) << k.fr_xlf;
            }
            if (holdable_utf8(targets[j], &t)) {
                EXPECT_EQ(units[j].target, hexed(t)) << k.fr_xlf;
            }
            if (holdable_utf8(updated[j], &u)) {
                EXPECT_EQ(update[j].source, hexed(u)) << k.update;
            }
            EXPECT_FALSE(units[j].fuzzy) << k.fr_xlf << " unit " << j;
            // The flag was worked out from the changed source and from whether the translation has
            // a text: a changed entry with an empty translation is expected not to be fuzzy here.
            EXPECT_EQ(update[j].fuzzy, k.fuzzy[j]) << k.update << " unit " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, XliffCli, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest does not accept a dot in the name of a parameterized
                             // test, so the version's own name, such as "1.2", cannot serve as the
                             // suffix.
                             return info.param == 0 ? std::string("Xliff12")
                                                    : std::string("Xliff20");
                         });

// The UTF-16LE of UTF-8 bytes of the basic plane, after a byte-order mark.
std::string utf16_with_mark(const std::string& bytes) {
    // The bytes FF FE are the mark of the little-endian form, so each unit below is written with
    // its low byte first.
    std::string wide = "\xFF\xFE";
    for (size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length of the sequence. For C3 A9 it is 2: the lead leaves 3,
        // then 3 << 6 | 0x29 is 0xE9, written as E9 00. Sequences of four bytes are not provided
        // for, so the documents in the tables must do without them.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : (c & 0x0F);
        for (size_t k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(bytes[i + k]) & 63);
        wide += static_cast<char>(cp & 0xFF);
        wide += static_cast<char>(cp >> 8);
        i += n;
    }
    return wide;
}

// ---- A small fixture: resource "menu", group Menu with Start, Quit and Help ----

ResourceModel menu(const std::u16string& start = u"Start") {
    // A key is the group and the entry name joined by a slash, so the documents below reach the
    // first entry as Menu/Start.
    return ResourceModel{
        "menu", {}, {{"Menu", {{"Start", start}, {"Quit", u"Quit"}, {"Help", u"Help"}}}}};
}

class XliffFixture : public ::testing::Test {
  protected:
    // Members are initialized in the order they are declared, and bin and out call dir.file, so
    // dir must stay in front of them.
    test::TempDir dir;
    std::string bin = dir.file("menu.bin"), out = dir.file("out.bin");
    void SetUp() override { test::write_file(bin, locale(menu())); }
    // The texts of Start, Quit and Help that c built from doc.
    std::vector<std::u16string> texts(const test::RunResult& r) {
        // A failed run gives an empty list, which the size check or the comparison in the tests
        // then reports.
        if (r.status != 0) return {};
        // This reads the fixture's out whatever r belongs to, so the run passed in must be one
        // that wrote there.
        ResourceModel m = read_locale(test::read_file(out));
        std::vector<std::u16string> t;
        each_entry(m, [&](test::EntryModel& e) { t.push_back(e.text); });
        return t;
    }
};

const std::string head12 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
    "<file original=\"menu\" source-language=\"en\" datatype=\"plaintext\">"
    "<body>\n";
const std::string tail12 = "\n</body></file></xliff>\n";
const std::string head20 = "<?xml version=\"1.0\"?>\n"
                           "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" "
                           "srcLang=\"en\" trgLang=\"fr\"><file id=\"f\">\n";
const std::string tail20 = "\n</file></xliff>\n";

// attrs must bring its own leading space. Without attributes, the opening tag takes 28 columns,
// the source 22 and <target> 8, so the first character inside the target is at column 59. The
// refusal of <g> after "Dé" names column 61, which counts é as one column though it is two bytes.
std::string unit12(const std::string& attrs, const std::string& inner) {
    return "<trans-unit id=\"Menu/Start\"" + attrs + "><source>Start</source>" + inner +
           "</trans-unit>";
}
// n units of keys the source does not have, one a line.
std::string many_units(int n) {
    // Each unit takes one line and has an id of its own, so n units move what follows down by n
    // lines without repeating a key.
    std::string units;
    for (int i = 0; i < n; ++i)
        units += "<trans-unit id=\"x/" + std::to_string(i) + "\"><source>x</source></trans-unit>\n";
    return units;
}
// With state="final" the unit and segment tags take 54 columns, the source 22 and <target> 8,
// which puts an element at the start of the target at column 85.
std::string unit20(const std::string& segment_attrs, const std::string& target) {
    return "<unit id=\"u\" name=\"Menu/Start\"><segment" + segment_attrs +
           "><source>Start</source>" + target + "</segment></unit>";
}

// What CAT tools write back: each document's translation of Menu/Start (""
// when c leaves the source text), or the refusal's line.
TEST_F(XliffFixture, WhatCatToolsWriteBack) {
    struct Row {
        const char* what;
        std::string doc;
        std::u16string start; // the text c gives Menu/Start
        std::string line;     // the summary, or the refusal after "<file>:"
    };
    const std::string t = "<target>D\xC3\xA9marrer</target>";
    // The documents hold Menu/Start alone, so Quit and Help make up the 2 untranslated entries.
    // used means that the translation was taken, left that it is there but counts as fuzzy, so
    // that c keeps the source text.
    const std::string used = entries_line(1, 0, 2), left = entries_line(0, 1, 2);
    // The versions differ where no state is given: a 1.2 target is then taken, a 2.0 segment
    // counts as initial and is left. An empty 1.2 target is no translation and gives (0, 0, 3),
    // unless approved="yes" makes the empty text the translation, which gives (1, 0, 2).
    const std::vector<Row> rows = {
        {"no state, not approved=no", head12 + unit12("", t) + tail12, u"Démarrer", used},
        {"translated",
         head12 + unit12("", "<target state=\"translated\">D\xC3\xA9marrer</target>") + tail12,
         u"Démarrer", used},
        {"signed-off with a qualifier",
         head12 +
             unit12("", "<target state=\"signed-off\" "
                        "state-qualifier=\"exact-match\">D\xC3\xA9marrer</target>") +
             tail12,
         u"Démarrer", used},
        {"final", head12 + unit12("", "<target state=\"final\">D\xC3\xA9marrer</target>") + tail12,
         u"Démarrer", used},
        {"approved=no", head12 + unit12(" approved=\"no\"", t) + tail12, u"Start", left},
        {"needs-review-translation",
         head12 +
             unit12(" approved=\"yes\"",
                    "<target state=\"needs-review-translation\">D\xC3\xA9marrer</target>") +
             tail12,
         u"Start", left},
        {"needs-l10n",
         head12 + unit12("", "<target state=\"needs-l10n\">D\xC3\xA9marrer</target>") + tail12,
         u"Start", left},
        {"new", head12 + unit12("", "<target state=\"new\">D\xC3\xA9marrer</target>") + tail12,
         u"Start", left},
        {"an empty target of no state", head12 + unit12("", "<target/>") + tail12, u"Start",
         entries_line(0, 0, 3)},
        {"an empty target approved", head12 + unit12(" approved=\"yes\"", "<target/>") + tail12,
         u"", used},
        {"segmented",
         head12 +
             unit12("", "<seg-source><mrk mtype=\"seg\" mid=\"1\">Start</mrk></seg-source>"
                        "<target><mrk mtype=\"seg\" mid=\"1\">D\xC3\xA9marrer</mrk> "
                        "<mrk mtype=\"seg\" mid=\"2\">ici</mrk></target>") +
             tail12,
         u"Démarrer ici", used},
        {"alt-trans ignored",
         head12 +
             unit12("", t + "<alt-trans match-quality=\"80\"><source>Stop</source>"
                            "<target>Arr\xC3\xAAter</target></alt-trans>") +
             tail12,
         u"Démarrer", used},
        {"notes of every kind",
         head12 +
             unit12("", t + "<note>a</note><note from=\"reviewer\" priority=\"1\">b</note>"
                            "<note annotates=\"source\">c</note>") +
             tail12,
         u"Démarrer", used},
        {"prefixes",
         "<x:xliff version='1.2' xmlns:x='urn:oasis:names:tc:xliff:document:1.2'>"
         "<x:file original='menu' source-language='en' datatype='plaintext'><x:body>"
         "<x:trans-unit id='Menu/Start'><x:source>Start</x:source><x:target>Go</x:target>"
         "</x:trans-unit></x:body></x:file></x:xliff>",
         u"Go", used},
        {"CDATA, references, a comment and an instruction",
         head12 +
             unit12("", "<target><![CDATA[<b>]]>&#68;&#xE9;<!-- c -->mar<?pi x?>rer &amp; "
                        "&lt;&#13;</target>") +
             tail12,
         u"<b>Démarrer & <\r", used},
        {"attributes in any order, single quotes",
         head12 +
             std::string("<trans-unit xml:space='preserve' approved='yes' id='Menu/Start'>"
                         "<source>Start</source><target state='translated'> a\tb </target>"
                         "</trans-unit>") +
             tail12,
         u" a\tb ", used},
        {"our placeholder",
         head12 +
             unit12("", "<target>a<ph id=\"1\" ctype=\"x-kestrane-unit\">U+0007</ph>b</target>") +
             tail12,
         u"a\u0007b", used},
        {"a foreign <g>",
         head12 + unit12("", "<target>D\xC3\xA9<g id=\"1\">mar</g>rer</target>") + tail12, u"",
         "4:61: the inline element <g> is none of kestrane_loc's: the locale file cannot hold "
         "it, and c refuses to drop it"},
        {"a foreign <x/>", head12 + unit12("", "<target>a<x id=\"1\"/></target>") + tail12, u"",
         "4:60: the inline element <x> is none of kestrane_loc's: the locale file cannot hold "
         "it, and c refuses to drop it"},
        {"a <ph> of another tool",
         head12 + unit12("", "<target><ph id=\"1\">&lt;b&gt;</ph></target>") + tail12, u"",
         "4:59: the inline element <ph> is none of kestrane_loc's: the locale file cannot hold "
         "it, and c refuses to drop it"},
        {"a <bpt>", head12 + unit12("", "<target><bpt id=\"1\">&lt;b&gt;</bpt>a</target>") + tail12,
         u"",
         "4:59: the inline element <bpt> is none of kestrane_loc's: the locale file cannot hold "
         "it, and c refuses to drop it"},
        {"2.0 translated", head20 + unit20(" state=\"translated\"", t) + tail20, u"Démarrer", used},
        {"2.0 reviewed", head20 + unit20(" state=\"reviewed\"", t) + tail20, u"Démarrer", used},
        {"2.0 final, in two segments",
         head20 +
             "<unit id=\"u\" name=\"Menu/Start\"><segment state=\"final\"><source>St</source>"
             "<target>D\xC3\xA9</target></segment><ignorable><source>a</source><target> "
             "</target></ignorable><segment state=\"final\"><source>rt</source><target>"
             "marrer<cp hex=\"0001\"/></target></segment></unit>" +
             tail20,
         u"Dé marrer\u0001", used},
        {"2.0 initial", head20 + unit20(" state=\"initial\"", t) + tail20, u"Start", left},
        {"2.0 no state", head20 + unit20("", t) + tail20, u"Start", left},
        {"2.0 a foreign <pc>",
         head20 + unit20(" state=\"final\"", "<target><pc id=\"1\">a</pc></target>") + tail20, u"",
         "3:85: the inline element <pc> is none of kestrane_loc's: the locale file cannot hold "
         "it, and c refuses to drop it"},
        {"2.0 matches of another namespace",
         head20 +
             "<unit id=\"u\" name=\"Menu/Start\"><mtc:matches xmlns:mtc=\"urn:oasis:names:tc:"
             "xliff:matches:2.0\"><mtc:match ref=\"#s\"><source>S</source><target>X</target>"
             "</mtc:match></mtc:matches><segment state=\"translated\"><source>Start</source>" +
             t + "</segment></unit>" + tail20,
         u"Démarrer", used},
    };
    for (const auto& row : rows) {
        // Both encodings share the expected line, so the columns in a refusal must count
        // characters and not the bytes of the file.
        for (bool utf16 : {false, true}) {
            std::string doc = dir.file("doc.xlf");
            std::string bytes = row.doc;
            if (utf16) { // UTF-16 with a byte-order mark, as its declaration says
                // encoding="UTF-8" is 16 characters long. Documents without that declaration, such
                // as those with head20, are left as they are, and their byte-order mark alone
                // shows the encoding.
                if (auto at = bytes.find("encoding=\"UTF-8\""); at != std::string::npos)
                    bytes.replace(at, 16, "encoding=\"UTF-16\"");
                bytes = utf16_with_mark(bytes);
            }
            test::write_file(doc, bytes);
            // The result of the previous round must go, or the check that a refusal writes no file
            // would find the old one.
            std::filesystem::remove(out);
            auto r = run({"c", doc, bin, out});
            std::string where = std::string(row.what) + (utf16 ? " (UTF-16)" : "");
            // An empty start alone does not mark a refusal, because the approved empty target
            // expects an empty text as well. A refusal is the row whose line is also not a
            // summary, which begins with "Entries".
            if (row.start.empty() && !row.line.empty() && !row.line.starts_with("Entries")) {
                EXPECT_EQ(r.status, 1) << where;
                EXPECT_EQ(r.output, banner + doc + ":" + row.line + "\n") << where;
                EXPECT_FALSE(test::file_exists(out)) << where;
                continue;
            }
            EXPECT_EQ(summary(r), row.line) << where << r.output;
            auto got = texts(r);
            // The assertion guards the three indexes below it, since texts gives an empty list
            // after a failed run.
            ASSERT_EQ(got.size(), 3u) << where << r.output;
            EXPECT_TRUE(got[0] == row.start) << where;
            // The document has no units for these two, so their texts come from the source file.
            EXPECT_TRUE(got[1] == u"Quit" && got[2] == u"Help") << where;
        }
    }
}

// Documents c and p cannot read: one line with the place, status 1, and no
// result.
TEST_F(XliffFixture, RefusalsNameTheFileLineAndColumn) {
    struct Row {
        const char* what;
        std::string doc;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"no XLIFF", "<?xml version=\"1.0\"?>\n<html/>",
         "2:1: the root element is <html>: this is no XLIFF document"},
        {"no XLIFF namespace", "<xliff version=\"1.2\"/>",
         "1:1: the root element <xliff> is in no namespace of XLIFF 1.1, 1.2 or 2.0"},
        {"not well-formed", head12 + "<trans-unit id=\"a\"><source>x</target>", ""},
        {"cut short", head12 + "<trans-unit id=\"a\">", ""},
        {"a trans-unit without id", head12 + "<trans-unit><source>x</source></trans-unit>" + tail12,
         "4:1: this trans-unit has no id, which is its key"},
        {"a key twice", head12 + unit12("", "") + "\n" + unit12("", "") + tail12,
         "5:1: the key of this unit is that of the unit at line 4"},
        {"a placeholder of ours that stands for nothing",
         head12 + unit12("", "<target><ph id=\"1\" ctype=\"x-kestrane-unit\">7</ph></target>") +
             tail12,
         "4:59: this placeholder of kestrane_loc stands for no unit: U+ and its hex digits must "
         "stand in it as written"},
    };
    for (const auto& row : rows) {
        std::string doc = dir.file("doc.xlf"), xlf = dir.file("out.xlf");
        test::write_file(doc, row.doc);
        // The same document goes through both readers: as the translations for c, and as the
        // earlier file of an update for p. Both must refuse it with the same line.
        for (bool update : {false, true}) {
            std::string result = update ? xlf : out;
            // A file left by an earlier row would look like a result of the refused run.
            std::filesystem::remove(result);
            auto r = update ? run({"p", bin, doc, xlf}) : run({"c", doc, bin, out});
            std::string where = std::string(row.what) + (update ? " (p)" : " (c)");
            EXPECT_EQ(r.status, 1) << where;
            EXPECT_FALSE(test::file_exists(result)) << where;
            std::string prefix = banner + doc + ":";
            ASSERT_TRUE(r.output.starts_with(prefix)) << where << r.output;
            std::string rest = r.output.substr(prefix.size());
            // One newline after the prefix means one line of message: no second fault and no
            // summary behind it.
            EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << where << rest;
            if (!row.line.empty()) {
                EXPECT_EQ(rest, row.line + "\n") << where;
            } else {
                int line = 0, column = 0;
                // Two converted numbers show that the message starts with a line and a column,
                // whatever words follow.
                EXPECT_EQ(std::sscanf(rest.c_str(), "%d:%d: ", &line, &column), 2) << where << rest;
            }
        }
    }
}

// c's takes may run behind its reader on a thread of their own: a key
// repeated far from its first unit, with a fault after it, is the refusal,
// since c stops at it (p, which reads the whole document first, names the
// fault).
TEST_F(XliffFixture, ARepeatedKeyFarOnStandsBeforeALaterFault) {
    std::string doc = dir.file("doc.xlf");
    test::write_file(doc, head12 + unit12("", "") + "\n" + many_units(3000) + unit12("", "") +
                              "\n<a></b>");
    auto r = run({"c", doc, bin, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              banner + doc + ":3005:1: the key of this unit is that of the unit at line 4\n");
    EXPECT_FALSE(test::file_exists(out));
}

// The update through the core: kept, fuzzy with its previous source,
// offered, obsolete, revived; the same bytes when run again, the marks as
// Translate Toolkit reads them, and to PO and back.
TEST_F(XliffFixture, UpdateKeepsMarksAndRunsTwiceToTheSameBytes) {
    for (const Version& v : versions) {
        // Both versions use the same file names, so the second round overwrites what the first one
        // left.
        std::string fr = dir.file("fr.bin"), xlf = dir.file("fr.xlf"), nb = dir.file("new.bin");
        test::write_file(
            fr, locale(ResourceModel{
                    "menu",
                    {},
                    {{"Menu",
                      {{"Start", u"D\u00e9marrer"}, {"Quit", u"Quitter"}, {"Help", u"Aide"}}}}}));
        // Start changed, Quit gone, Go new with the text of Help.
        test::write_file(
            nb, locale(ResourceModel{
                    "menu",
                    {},
                    {{"Menu", {{"Start", u"Begin"}, {"Help", u"Help"}, {"Go", u"Help"}}}}}));
        // The language is given here once. The updates below do not name it again, so finding it
        // there shows that it was carried over from the earlier file.
        ASSERT_EQ(run({"p", v.option, "--target-language=fr", bin, fr, xlf}).status, 0);
        // The XLIFF is input and output at once, so it has to be read before it is replaced. Help
        // is kept, Start is fuzzy for its new source, Go is fuzzy with the translation offered
        // from Help, and Quit is obsolete: 1, 2, 0 and 1.
        auto r = run({"p", v.option, nb, xlf, xlf});
        EXPECT_EQ(summary(r), entries_line(1, 2, 0, 1)) << v.name << r.output;
        std::string once = test::read_file(xlf);
        std::vector<std::string> again{"p", v.option, nb, xlf, dir.file("again.xlf")};
        ASSERT_EQ(run(again).status, 0);
        EXPECT_EQ(test::read_file(again.back()), once) << v.name;
        EXPECT_EQ(same_as_native(again), "");
        // The same update once more, this time onto its own file, must leave the bytes as they
        // were.
        ASSERT_EQ(run({"p", v.option, nb, xlf, xlf}).status, 0);
        EXPECT_EQ(test::read_file(xlf), once) << v.name << ": the update run again differs";
        // The note keeps the source text that the fuzzy translation was made for, "Start", now
        // that the source reads "Begin".
        EXPECT_NE(once.find("previous-source\">Start</note>"), std::string::npos) << once;
        // Go has the text of Help, so it was offered that translation, and the note names the key
        // it came from.
        EXPECT_NE(once.find("previous-key\">Menu/Help</note>"), std::string::npos) << once;
        EXPECT_NE(once.find(v.name[0] == '1' ? "target-language=\"fr\"" : "trgLang=\"fr\""),
                  std::string::npos)
            << v.name << ": the update lost the language";
        EXPECT_EQ(schema_faults(v.schema, {xlf}), "");
        // Quit comes back with its translation when its key returns.
        r = run({"p", v.option, bin, xlf, dir.file("back.xlf")});
        // Against the first source again, Help and the revived Quit are translated, Start is fuzzy
        // because its source changed once more, and Go is now the obsolete one.
        EXPECT_EQ(summary(r), entries_line(2, 1, 0, 1)) << v.name << r.output;
        r = run({"c", dir.file("back.xlf"), bin, out});
        EXPECT_EQ(summary(r), entries_line(2, 1, 0)) << v.name << r.output;
        // Start is fuzzy, so c writes its source text and not "Démarrer". The other two get their
        // translations.
        EXPECT_TRUE(texts(r) == (std::vector<std::u16string>{u"Start", u"Quitter", u"Aide"}))
            << v.name;
        // To PO and back: the entries stand as they stood.
        std::string po = dir.file("fr.po"), xlf2 = dir.file("fr2.xlf");
        // This run names no format, so the .po extension decides it. The next one turns the PO
        // back into the XLIFF version under test.
        ASSERT_EQ(run({"p", nb, xlf, po}).status, 0);
        ASSERT_EQ(run({"p", v.option, "--target-language=fr", nb, po, xlf2}).status, 0);
        // Equal bytes mean that the PO carried the fuzzy marks, the previous source and key, and
        // the obsolete unit without loss.
        EXPECT_EQ(test::read_file(xlf2), once) << v.name << ": XLIFF -> PO -> XLIFF differs";
        // The reading by Translate Toolkit is checked for 1.2 alone.
        if (v.name[0] != '1') continue;
        ASSERT_EQ(tool_faults({xlf}), "");
        auto units = tool_units(xlf);
        ASSERT_EQ(units.size(), 4u);
        // The units follow the new source, Start, Help and Go, with the obsolete Quit at the end.
        EXPECT_TRUE(units[0].fuzzy && !units[1].fuzzy && units[2].fuzzy && units[3].obsolete);
    }
}

// The options: the format over the extension, the languages, and what is
// refused with the usage.
TEST_F(XliffFixture, FormatAndLanguageOptions) {
    std::string po = dir.file("x.po"), xlf = dir.file("x.xlf"), any = dir.file("x.txt");
    ASSERT_EQ(run({"p", bin, xlf}).status, 0);
    EXPECT_TRUE(test::read_file(xlf).starts_with("<?xml")) << ".xlf chooses XLIFF";
    EXPECT_NE(test::read_file(xlf).find("version=\"1.2\""), std::string::npos);
    // The extension is recognized in capitals too.
    ASSERT_EQ(run({"p", bin, dir.file("X.XLIFF")}).status, 0);
    EXPECT_NE(test::read_file(dir.file("X.XLIFF")).find("version=\"1.2\""), std::string::npos);
    ASSERT_EQ(run({"p", "--format=po", bin, xlf}).status, 0);
    EXPECT_TRUE(test::read_file(xlf).starts_with("msgid")) << "--format=po over .xlf";
    // The extension .txt names no format, so the option alone decides it here.
    ASSERT_EQ(
        run({"p", "--format=xliff2", "--source-language=en-GB", "--target-language=de", bin, any})
            .status,
        0);
    std::string doc = test::read_file(any);
    EXPECT_NE(doc.find("version=\"2.0\" srcLang=\"en-GB\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("trgLang=\"de\""), std::string::npos) << doc;
    ASSERT_EQ(run({"p", "--format=xliff2", bin, any}).status, 0);
    EXPECT_EQ(test::read_file(any).find("trgLang"), std::string::npos)
        << "a template names no target language";
    // The source serves as its own translation and no language is given. The document then has
    // targets, so it must name a target language, and "und" stands for an undetermined one.
    ASSERT_EQ(run({"p", "--format=xliff2", bin, bin, any}).status, 0);
    EXPECT_NE(test::read_file(any).find("srcLang=\"en\" trgLang=\"und\""), std::string::npos);
    // A PO's Language is the XLIFF's target language.
    ASSERT_EQ(run({"p", bin, bin, po}).status, 0);
    std::string text = test::read_file(po);
    // The field ends in a backslash and an n, two characters in the PO text, so "Language: \n" is
    // 12 characters long. If it were not found, replace would throw and the test would fail here.
    text.replace(text.find("Language: \\n"), 12, "Language: pt_BR\\n");
    test::write_file(po, text);
    ASSERT_EQ(run({"p", bin, po, xlf}).status, 0);
    // The PO writes the region after an underscore, the XLIFF tag after a hyphen, so pt_BR becomes
    // pt-BR.
    EXPECT_NE(test::read_file(xlf).find("target-language=\"pt-BR\""), std::string::npos);
    EXPECT_EQ(schema_faults("1.2", {xlf}), "");
    // And back: the XLIFF's target language is the new PO's Language, in
    // the PO's form; --target-language= sets it, in a template too and over
    // an earlier PO's, whose header keeps every other byte. Where no
    // language is known, the field stays empty.
    std::string back = dir.file("back.po"), tpl = dir.file("tpl.po");
    ASSERT_EQ(run({"p", bin, xlf, back}).status, 0);
    EXPECT_EQ(test::read_file(back), test::read_file(po)) << "the PO made the XLIFF";
    // The other direction, through 2.0: the tag fr-CA must appear in the PO as fr_CA.
    ASSERT_EQ(run({"p", "--format=xliff2", "--target-language=fr-CA", bin, bin, any}).status, 0);
    ASSERT_EQ(run({"p", bin, any, back}).status, 0);
    EXPECT_NE(test::read_file(back).find("\n\"Language: fr_CA\\n\"\n"), std::string::npos);
    ASSERT_EQ(run({"p", bin, tpl}).status, 0);
    std::string with_de = test::read_file(tpl);
    // The expected file is the template with this one field filled in by hand, so the comparison
    // also shows that the option changes nothing else.
    with_de.replace(with_de.find("Language: \\n"), 12, "Language: de\\n");
    ASSERT_EQ(run({"p", "--target-language=de", bin, tpl}).status, 0);
    EXPECT_EQ(test::read_file(tpl), with_de);
    ASSERT_EQ(run({"p", "--target-language=it", bin, po, back}).status, 0);
    std::string earlier = test::read_file(po), updated = test::read_file(back);
    // "Language: pt_BR" is 15 characters long. After this replacement the earlier PO must equal
    // the updated one in full, so the rest of the header and the entries stayed as they were.
    earlier.replace(earlier.find("Language: pt_BR"), 15, "Language: it");
    EXPECT_EQ(updated, earlier);
    ASSERT_EQ(run({"p", bin, po, back}).status, 0);
    EXPECT_EQ(test::read_file(back), test::read_file(po)) << "an update keeps the Language";
    ASSERT_EQ(run({"p", "--format=xliff2", bin, bin, any}).status, 0);
    ASSERT_EQ(run({"p", bin, any, back}).status, 0);
    EXPECT_NE(test::read_file(back).find("\n\"Language: und\\n\"\n"), std::string::npos)
        << "und is the XLIFF's language, written as it stands";

    struct Refused {
        std::vector<std::string> args;
        std::string line;
    };
    // The rows show how strict the options are: the value of --format is matched with its case, a
    // longer option name is not cut down to a known one, and a language tag needs a hyphen and may
    // not be empty.
    const std::vector<Refused> refused = {
        {{"p", "--format=xls", bin, any}, "Unknown option: --format=xls"},
        {{"p", "--format=XLIFF", bin, any}, "Unknown option: --format=XLIFF"},
        {{"p", "--formats=po", bin, any}, "Unknown option: --formats=po"},
        {{"p", "--source-language=en_US", bin, any}, "Not a language tag: en_US"},
        {{"p", "--target-language=", bin, any}, "Not a language tag: "},
    };
    for (const auto& row : refused) {
        std::filesystem::remove(any);
        auto r = run(row.args);
        // Wrong arguments end with status 2, while a document that cannot be read ends with 1.
        EXPECT_EQ(r.status, 2) << row.line;
        // The check covers the start of the output, so the usage text behind this heading can
        // change without touching the test.
        EXPECT_TRUE(r.output.starts_with(banner + row.line + "\nUsage:\n")) << r.output;
        EXPECT_FALSE(test::file_exists(any));
    }
}

// The samples, in both versions: c (p S S) is S, also after lxml and
// Translate Toolkit re-saved it; every file valid.
TEST(XliffSamples, EverySampleComesBackThroughTheTools) {
    std::string samples = test::samples_dir();
    // The samples are optional, so a missing folder skips the test. A folder that is there but has
    // no files fails the assertion below.
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    std::vector<std::string> files;
    for (const auto& f : test::sample_files(samples))
        files.push_back(f.string());
    ASSERT_FALSE(files.empty());
    test::TempDir dir;
    for (const Version& v : versions) {
        std::vector<std::string> written;
        for (size_t i = 0; i < files.size(); ++i) {
            // The name joins the index and the version, as in 01.2.xlf and 02.0.xlf, so the files
            // of the second version do not overwrite those of the first.
            std::string xlf = dir.file(std::to_string(i) + v.schema + ".xlf");
            // The sample is its own translation, so the document has the sample's texts as
            // targets, and c must build the same bytes from them.
            ASSERT_EQ(run({"p", v.option, files[i], files[i], xlf}).status, 0) << files[i];
            EXPECT_EQ(same_as_native({"p", v.option, files[i], files[i], xlf}), "") << files[i];
            written.push_back(xlf);
        }
        EXPECT_EQ(schema_faults(v.schema, written), "");
        // The assertion comes before the loop because that loop opens the copies the script writes
        // beside each document.
        ASSERT_EQ(tool_faults(written), "");
        for (size_t i = 0; i < files.size(); ++i) {
            std::vector<std::string> docs{written[i], written[i] + ".lxml"};
            // As above, the Translate Toolkit copy is read back for 1.2 alone.
            if (v.schema[0] == '1') docs.push_back(written[i] + ".ttk");
            for (const auto& d : docs) {
                std::string back = dir.file("back.bin");
                // The sample is also the base that c builds on, so texts, names and structure must
                // all come out as they went in.
                auto r = run({"c", d, files[i], back});
                EXPECT_EQ(r.status, 0) << d << r.output;
                EXPECT_TRUE(test::read_file(back) == test::read_file(files[i])) << d;
            }
        }
    }
}

} // namespace
