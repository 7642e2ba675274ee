// p and c through the real binary. Properties over generated resources
// (any bytes in names, any units in texts, repeated names, empty groups):
// c of p's template gives the source back, c of p with translations gives
// the translations, also after gettext's tools and polib re-save the PO;
// an update keeps, marks and moves every translation as it should; and p
// on its own output writes the same bytes. Then the refusals, the
// warnings, the messages and the samples.
//
// KESTRANE_PO_SEED replays a run (each failure names its seed and case),
// KESTRANE_PO_COUNT sets the number of cases of each property. With
// KESTRANE_BINARY naming the Windows build, the converter runs under wine,
// and what it writes is compared with what the build's own writes;
// gettext's tools and polib run here.
#include "locbin/locale_bin.h"
#include "support/cli.h"
#include "support/cli_cases.h"
#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using test::ResourceModel;
using namespace test::cli;

// A program of this machine (gettext's tools, Debian's Python with polib).
// What they say on standard error is dropped; their exit status tells.
test::RunResult run_here(const std::vector<std::string>& argv) {
    if (!test::require_tool(argv[0])) return test::RunResult{};
    std::vector<std::string> quiet{"sh", "-c", "exec \"$@\" 2>/dev/null", "sh"};
    quiet.insert(quiet.end(), argv.begin(), argv.end());
    return test::run_process(quiet);
}

// "" when msgcat, with its default options and with -t UTF-8, writes the PO
// at po again byte for byte: p lays it out as gettext's tools do, so an
// editor's save changes no line. Else the first line that differs.
std::string msgcat_keeps(const std::string& po, const std::string& out) {
    std::string bytes = test::read_file(po);
    for (const char* charset : {"", "UTF-8"}) {
        std::vector<std::string> argv{"msgcat", po, "-o", out};
        if (*charset) argv.insert(argv.begin() + 1, {"-t", charset});
        std::filesystem::remove(out);
        if (run_here(argv).status != 0) return "msgcat failed on " + po;
        std::string again = test::read_file(out);
        if (again == bytes) continue;
        size_t at = 0, line = 1;
        while (at < bytes.size() && at < again.size() && bytes[at] == again[at])
            line += bytes[at++] == '\n';
        size_t begin = bytes.rfind('\n', at == 0 ? 0 : at - 1);
        begin = begin == std::string::npos || at == 0 ? 0 : begin + 1;
        auto line_of = [&](const std::string& text) {
            return text.substr(begin, text.find('\n', begin) - begin);
        };
        return std::string("msgcat") + (*charset ? " -t UTF-8" : "") + " rewrote line " +
               std::to_string(line) + " of " + po + ":\n  p:      " + line_of(bytes) +
               "\n  msgcat: " + line_of(again);
    }
    return "";
}

constexpr int shards = 4;

const CaseConfig& config() {
    static const CaseConfig c = case_config("KESTRANE_PO_SEED", "KESTRANE_PO_COUNT", 240);
    return c;
}

std::mt19937 case_rng(int property, int index) {
    auto seed = config().seed;
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                      static_cast<uint32_t>(property), static_cast<uint32_t>(index)};
    return std::mt19937(seq);
}

std::string replay() {
    return "replay with KESTRANE_PO_SEED=" + std::to_string(config().seed);
}

// A generated resource with repeated names: some entries and groups take
// the name of another. The resource name ends before a zero byte, as the
// locale writer stores it.
ResourceModel any_resource(std::mt19937& rng) {
    ResourceModel m = random_model(rng);
    repeat_entry_names(rng, m);
    for (size_t g = 1; g < m.groups.size(); ++g)
        if (pick(rng, 0, 3) == 0) m.groups[g].name = m.groups[g - 1].name;
    return m;
}

// The same resource in another language: other texts, some empty, some the
// same, some missing or adding the source's line breaks.
ResourceModel translated(std::mt19937& rng, ResourceModel m) {
    each_entry(m, [&](const test::GroupModel*, test::EntryModel& e) {
        int kind = pick(rng, 0, 9);
        if (kind == 0)
            e.text = u"";
        else if (kind == 1)
            ; // the same text
        else if (kind == 2)
            e.text = u"\n" + e.text + u"\n";
        else
            e.text = any_text(rng);
    });
    return m;
}

// The cases of a kind of warning: its lines with a line number, which the
// count line that closes them must name.
int warned_count(const test::RunResult& r, const std::string& piece) {
    int cases = 0, counted = -1;
    bool in_kind = false;
    for (const auto& w : warnings(r)) {
        size_t at = w.find(": warning: ") + 11;
        bool a_case = w.compare(at, 4, "the ") == 0;
        if (a_case && w.find(piece) != std::string::npos) {
            ++cases;
            in_kind = true;
        } else if (!a_case && in_kind) {
            counted = std::atoi(w.c_str() + at);
            in_kind = false;
        }
    }
    EXPECT_EQ(counted, cases > 0 ? cases : -1) << "the count line of " << piece << r.output;
    return cases;
}

// The tests' own keys: group (or none), entry name and occurrence.
using Key = std::tuple<bool, std::string, std::string, int>;
std::vector<Key> keys_of(ResourceModel& m) {
    std::map<std::tuple<bool, std::string, std::string>, int> seen;
    std::vector<Key> keys;
    each_entry(m, [&](const test::GroupModel* g, test::EntryModel& e) {
        auto names = std::make_tuple(g == nullptr, g ? g->name : "", e.name);
        keys.emplace_back(g == nullptr, g ? g->name : "", e.name, ++seen[names]);
    });
    return keys;
}

// A PO after a tool re-saved it: the command that does it, "" when the tool
// failed.
struct Resave {
    const char* name;
    std::vector<std::string> (*command)(const std::string& in, const std::string& tpl,
                                        const std::string& out);
};

const Resave resaves[] = {
    {"msgcat",
     [](auto& in, auto&, auto& out) {
         return std::vector<std::string>{"msgcat", in, "-o", out};
     }},
    {"msgcat --no-wrap",
     [](auto& in, auto&, auto& out) {
         return std::vector<std::string>{"msgcat", "--no-wrap", in, "-o", out};
     }},
    {"msgattrib",
     [](auto& in, auto&, auto& out) {
         return std::vector<std::string>{"msgattrib", in, "-o", out};
     }},
    {"msguniq",
     [](auto& in, auto&, auto& out) {
         return std::vector<std::string>{"msguniq", in, "-o", out};
     }},
    {"msgmerge onto the template",
     [](auto& in, auto& tpl, auto& out) {
         return std::vector<std::string>{"msgmerge", "-q", in, tpl, "-o", out};
     }},
    {"polib",
     [](auto& in, auto&, auto& out) {
         test::require_python_module("polib");
         return std::vector<std::string>{
             "/usr/bin/python3", "-c",
             "import polib, sys; polib.pofile(sys.argv[1]).save(sys.argv[2])", in, out};
     }},
};

// ---- Properties over generated resources ----

class PoShard : public ::testing::TestWithParam<int> {};

// Runs the cases of this shard; check returns "" when a case holds.
template <typename Check> void run_cases(int property, int shard, Check check) {
    ::testing::Test::RecordProperty("seed", std::to_string(config().seed));
    int failures = 0;
    for (int i = shard; i < config().count && failures < 3; i += shards) {
        test::TempDir dir;
        std::mt19937 rng = case_rng(property, i);
        std::string fault = check(rng, dir, i);
        if (fault.empty()) continue;
        ++failures;
        ADD_FAILURE() << "case " << i << ": " << fault << "\n  " << replay();
    }
}

std::string printed(const ResourceModel& m) {
    return ::testing::PrintToString(m);
}

// c (p X) X is X; c (p X FR) X is FR; p X P gives P again; msgcat re-saves
// the template and the PO byte for byte; msgfmt -c takes what p writes unless
// p warned of a line break; and every re-save of the PO gives FR back.
TEST_P(PoShard, TemplateAndTranslationsComeBackThroughEveryTool) {
    run_cases(1, GetParam(), [](std::mt19937& rng, const test::TempDir& dir, int i) -> std::string {
        ResourceModel x = any_resource(rng);
        ResourceModel fr = translated(rng, x);
        std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin"), pot = dir.file("x.pot"),
                    po = dir.file("fr.po"), back = dir.file("back.bin"),
                    again = dir.file("again.po");
        test::write_file(xb, locale(x));
        test::write_file(frb, locale(fr));
        int n = entry_count(x);
        auto p = run({"p", xb, pot});
        if (summary(p) != entries_line(0, 0, n, 0)) return "p of the template printed " + p.output;
        auto c = run({"c", pot, xb, back});
        if (summary(c) != entries_line(0, 0, n)) return "c of the template printed " + c.output;
        if (test::read_file(back) != locale(x)) return "c of the template is not X\n" + printed(x);
        if (run({"p", xb, pot, again}).status != 0 ||
            test::read_file(again) != test::read_file(pot))
            return "p of X and its template wrote other bytes";

        p = run({"p", xb, frb, po});
        if (summary(p) != entries_line(n, 0, 0, 0)) return "p with FR printed " + p.output;
        if (auto fault = same_as_native({"p", xb, frb, po}); !fault.empty()) return fault;
        bool newline_warned = warned_count(p, "does not begin or end with a line break") > 0;
        if (newline_warned) { // each case names the line of its msgctxt
            std::vector<std::string> lines{""};
            std::istringstream text(test::read_file(po));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            for (const auto& w : warnings(p)) {
                size_t at = po.size() + 1;
                if (w.compare(0, po.size(), po) != 0 || w[po.size()] != ':' ||
                    !std::isdigit(static_cast<unsigned char>(w[at])))
                    continue;
                size_t line = static_cast<size_t>(std::atoi(w.c_str() + at));
                if (line >= lines.size() || !lines[line].starts_with("msgctxt \""))
                    return "p named line " + std::to_string(line) + ", no msgctxt: " + w;
            }
        }
        c = run({"c", po, xb, back});
        if (summary(c) != entries_line(n, 0, 0)) return "c printed " + c.output;
        if (auto fault = same_as_native({"c", po, xb, back}); !fault.empty()) return fault;
        if (warned_count(c, "is no entry of the source") + warned_count(c, "another source text"))
            return "c warned: " + c.output;
        if (test::read_file(back) != locale(fr))
            return "c (p X FR) X is not FR\n" + printed(fr) + "\ngot" +
                   printed(read_locale(test::read_file(back)));
        if (run({"p", xb, po, again}).status != 0 || test::read_file(again) != test::read_file(po))
            return "p of X and its own PO wrote other bytes";
        for (const auto& f : {pot, po}) {
            if (n > 0) // msgcat writes no file for a PO of only a header
                if (auto fault = msgcat_keeps(f, dir.file("msgcat.po")); !fault.empty())
                    return fault;
            auto m = run_here({"msgfmt", "-c", "-o", "/dev/null", f});
            bool want_ok = f == pot || !newline_warned;
            if ((m.status == 0) != want_ok)
                return "msgfmt -c exited " + std::to_string(m.status) + " on " + f +
                       (newline_warned ? " (p warned)" : " (p did not warn)");
        }
        // The tools on a third of the cases; they write no file for a PO of
        // only a header.
        if (i % 3 != 0 || n == 0) return "";
        for (const auto& r : resaves) {
            std::string out = dir.file("resaved.po");
            std::filesystem::remove(out);
            auto t = run_here(r.command(po, pot, out));
            if (t.status != 0 || !test::file_exists(out))
                return std::string(r.name) + " failed on the PO";
            c = run({"c", out, xb, back});
            if (summary(c) != entries_line(n, 0, 0))
                return std::string("c after ") + r.name + " printed " + c.output;
            if (test::read_file(back) != locale(fr))
                return std::string("c after ") + r.name + " is not FR";
        }
        return "";
    });
}

// What c printed after the banner, each line's file (and line number) cut
// off where it begins with path: the same lines whichever file c read.
std::string said_of(const test::RunResult& r, const std::string& path) {
    std::string out;
    std::istringstream lines(r.output.substr(std::min(r.output.size(), banner.size())));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(path + ":")) {
            size_t at = path.size() + 1;
            size_t digits = at;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
                ++digits;
            if (digits > at && digits < line.size() && line[digits] == ':') at = digits + 1;
            line = "<file>:" + line.substr(at);
        }
        out += line + "\n";
    }
    return out;
}

// "" when c TR X gives what c (p X TR) X gives, TR a locale file: the same
// bytes, the same summary and warnings (named after TR, without lines).
std::string same_as_through_po(const test::TempDir& dir, const std::string& xb,
                               const std::string& trb) {
    std::string po = dir.file("through.po"), two = dir.file("two.bin"), one = dir.file("one.bin");
    if (run({"p", xb, trb, po}).status != 0) return "p of TR failed";
    auto c2 = run({"c", po, xb, two});
    auto c1 = run({"c", trb, xb, one});
    if (c1.status != c2.status) return "c of TR exited otherwise: " + c1.output;
    if (!test::file_exists(one) || test::read_file(one) != test::read_file(two))
        return "c of TR built other bytes than c of its PO";
    if (said_of(c1, trb) != said_of(c2, po))
        return "c of TR said\n" + said_of(c1, trb) + "c of its PO said\n" + said_of(c2, po);
    return same_as_native({"c", trb, xb, one});
}

// Translations of x as a locale file for c: some entries gone, some added,
// texts that trip every check of c (a cut escape, other blanks, other
// placeholders), a group renamed.
ResourceModel locale_translations(std::mt19937& rng, const ResourceModel& x) {
    ResourceModel fr = translated(rng, x);
    each_entry(fr, [&](const test::GroupModel*, test::EntryModel& e) {
        switch (pick(rng, 0, 7)) {
        case 0:
            e.text += u"\\u00";
            break;
        case 1:
            e.text = u" " + e.text;
            break;
        case 2:
            e.text += u" %s {0}";
            break;
        default:
            break;
        }
    });
    if (!fr.entries.empty() && pick(rng, 0, 2) == 0) fr.entries.erase(fr.entries.begin());
    if (pick(rng, 0, 2) == 0) fr.entries.push_back({"only in fr", u"seul"});
    if (!fr.groups.empty() && pick(rng, 0, 3) == 0) fr.groups[0].name += "x";
    return fr;
}

// c takes a locale file as its translations exactly as it takes the PO that
// p writes of them.
TEST_P(PoShard, CTakesALocaleFileAsItTakesThePoOfIt) {
    run_cases(4, GetParam(), [](std::mt19937& rng, const test::TempDir& dir, int) -> std::string {
        ResourceModel x = any_resource(rng);
        std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin");
        test::write_file(xb, locale(x));
        test::write_file(frb, locale(locale_translations(rng, x)));
        return same_as_through_po(dir, xb, frb);
    });
}

// The game update: p NEW OLD.po keeps the translation of an unchanged
// entry, marks a changed one fuzzy with its previous msgid, leaves a new
// one untranslated or offers the translation of the same text, keeps the
// entries of removed keys obsolete; c builds NEW with what is translated;
// and c of the PO that was not updated warns of it.
TEST_P(PoShard, UpdateKeepsMarksAndMovesEveryTranslation) {
    run_cases(2, GetParam(), [](std::mt19937& rng, const test::TempDir& dir, int) -> std::string {
        ResourceModel x = any_resource(rng);
        ResourceModel fr = translated(rng, x);
        ResourceModel y = x;
        // Changed texts, removed entries, new entries (one now and then with
        // the text of another entry, which offers its translation).
        std::set<std::u16string> x_texts;
        each_entry(x,
                   [&](const test::GroupModel*, test::EntryModel& e) { x_texts.insert(e.text); });
        auto change = [&](std::vector<test::EntryModel>& list) {
            std::vector<test::EntryModel> out;
            for (auto& e : list) {
                int kind = pick(rng, 0, 9);
                if (kind == 0) continue;           // removed
                if (kind == 1) e.text += u" (v2)"; // changed
                out.push_back(e);
                if (kind == 2) out.push_back({"new " + e.name, u"new text"}); // new
                if (kind == 3 && !x_texts.empty()) {
                    auto it = x_texts.begin();
                    std::advance(it, pick(rng, 0, static_cast<int>(x_texts.size()) - 1));
                    out.push_back({"copy " + e.name, *it});
                }
            }
            list = out;
        };
        change(y.entries);
        for (auto& g : y.groups)
            change(g.entries);
        if (pick(rng, 0, 3) == 0) y.groups.push_back({"new group", {{"k", u"new text"}}});

        // What the update must do, by the tests' own keys.
        std::vector<Key> xk = keys_of(x), yk = keys_of(y);
        std::map<Key, std::pair<std::u16string, std::u16string>> old; // key -> source, translation
        {
            size_t n = 0;
            std::vector<std::u16string> fr_texts;
            each_entry(fr, [&](const test::GroupModel*, test::EntryModel& e) {
                fr_texts.push_back(e.text);
            });
            each_entry(x, [&](const test::GroupModel*, test::EntryModel& e) {
                old[xk[n]] = {e.text, fr_texts[n]};
                ++n;
            });
        }
        std::set<std::u16string> translated_sources; // the msgids an offer can come from
        for (const auto& [k, st] : old)
            translated_sources.insert(st.first);
        ResourceModel want = y;
        int same = 0, fuzzy = 0, untranslated = 0, changed = 0;
        {
            size_t n = 0;
            each_entry(want, [&](const test::GroupModel*, test::EntryModel& e) {
                auto it = old.find(yk[n++]);
                if (it != old.end() && it->second.first == e.text) {
                    e.text = it->second.second;
                    ++same;
                } else if (it != old.end()) {
                    ++fuzzy;
                    ++changed;
                } else if (!e.text.empty() && translated_sources.count(e.text)) {
                    ++fuzzy; // offered
                } else {
                    ++untranslated;
                }
            });
        }
        std::set<Key> y_keys(yk.begin(), yk.end());
        int gone = 0;
        for (const auto& k : xk)
            gone += !y_keys.count(k);

        std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin"), yb = dir.file("y.bin"),
                    po = dir.file("fr.po"), old_po = dir.file("old.po"),
                    back = dir.file("back.bin"), again = dir.file("again.po");
        test::write_file(xb, locale(x));
        test::write_file(frb, locale(fr));
        test::write_file(yb, locale(y));
        if (run({"p", xb, frb, po}).status != 0) return "p with FR failed";
        std::filesystem::copy_file(po, old_po);

        // c of the PO made for X, on Y: what changed is warned of.
        auto c = run({"c", po, yb, back});
        if (c.status != 0) return "c of the old PO failed: " + c.output;
        if (warned_count(c, "is no entry of the source") != gone)
            return "c did not warn of " + std::to_string(gone) + " keys: " + c.output;
        if (warned_count(c, "was translated from another source text") != changed)
            return "c did not warn of " + std::to_string(changed) + " changed texts: " + c.output;

        std::string native_update = native_result({"p", yb, po, dir.file("u.po")});
        auto p = run({"p", yb, po, po}); // in place, as the README says
        if (summary(p) != entries_line(same, fuzzy, untranslated, gone))
            return "p of the update printed " + p.output + "  want " +
                   entries_line(same, fuzzy, untranslated, gone) + printed(x) + printed(y);
        std::string updated = test::read_file(po);
        if (native_binary() && native_update != updated)
            return "the Windows executable wrote another update than the native one";
        auto count = [&](const std::string& piece) {
            int k = 0;
            for (size_t at = updated.find(piece); at != std::string::npos;
                 at = updated.find(piece, at + 1))
                ++k;
            return k;
        };
        if (count("\n#, fuzzy\n") != fuzzy || count("\n#| msgid ") != fuzzy)
            return "the PO does not mark " + std::to_string(fuzzy) +
                   " entries fuzzy with their previous msgid";
        if (count("\n#~ msgid ") != gone)
            return "the PO does not keep " + std::to_string(gone) + " obsolete entries";
        if (same + fuzzy + untranslated + gone > 0) // else only a header, which msgcat drops
            if (auto fault = msgcat_keeps(po, dir.file("msgcat.po")); !fault.empty()) return fault;
        c = run({"c", po, yb, back});
        if (summary(c) != entries_line(same, fuzzy, untranslated)) return "c printed " + c.output;
        if (warned_count(c, "is no entry of the source") + warned_count(c, "another source text"))
            return "c warned: " + c.output;
        if (test::read_file(back) != locale(want))
            return "c of the update is not Y with the kept translations" + printed(want) + "\ngot" +
                   printed(read_locale(test::read_file(back)));
        if (run({"p", yb, po, again}).status != 0 || test::read_file(again) != updated)
            return "p of Y and its updated PO wrote other bytes";
        // Back to X from the updated PO: the obsolete entries return, fuzzy
        // where the PO had moved on.
        if (run({"p", xb, po, again}).status != 0) return "p back to X failed";
        c = run({"c", again, xb, back});
        if (c.status != 0) return "c back on X failed";
        return "";
    });
}

// c warns of the blanks and line breaks of exactly the translations that
// pofilter's startwhitespace, endwhitespace and newlines checks flag, over
// texts made of the blanks Python knows and some it does not, each case by
// the line pofilter's PO gives it.
TEST_P(PoShard, BlanksOfCAreThoseOfPofilter) {
    ASSERT_TRUE(test::file_exists("/usr/bin/pofilter"))
        << "pofilter is missing: install the Debian package translate-toolkit";
    run_cases(3, GetParam(), [](std::mt19937& rng, const test::TempDir& dir, int i) -> std::string {
        if (i >= 8) return ""; // each case is one pofilter run over many entries
        const std::u16string blanks[] = {u" ",      u"\t",     u"\n",     u"\r\n",   u"\r",
                                         u"\u00A0", u"\u2000", u"\u2002", u"\u3000", u"\u001C",
                                         u"\u0085", u"\u200B", u"\u000B", u"\u2028", u"x"};
        auto blank_run = [&] {
            std::u16string s;
            for (int k = pick(rng, 0, 2); k > 0; --k)
                s += blanks[pick(rng, 0, 14)];
            return s;
        };
        auto text = [&] {
            std::u16string s =
                blank_run() + u"Men" + (pick(rng, 0, 3) == 0 ? u"\n" : u"") + u"u" + blank_run();
            return pick(rng, 0, 15) == 0 ? blank_run() : s;
        };
        ResourceModel x{"R", {}, {}}, fr{"R", {}, {}};
        for (int k = 0; k < 150; ++k) {
            std::u16string source = text(), translation = text();
            int kind = pick(rng, 0, 5);
            if (kind == 0) translation = source; // the same
            if (kind == 1) translation = u"\n" + source;
            x.entries.push_back({"k" + std::to_string(k), source});
            fr.entries.push_back({"k" + std::to_string(k), translation});
        }
        std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin"), po = dir.file("fr.po"),
                    back = dir.file("back.bin"), flagged = dir.file("flagged.po");
        test::write_file(xb, locale(x));
        test::write_file(frb, locale(fr));
        if (run({"p", xb, frb, po}).status != 0) return "p failed";
        auto c = run({"c", po, xb, back});
        if (c.status != 0) return "c failed: " + c.output;
        std::set<std::string> warned, filtered;
        for (const auto& w : warnings(c)) {
            if (w.find(" differs from its source in ") == std::string::npos) continue;
            size_t colon = w.find(':', po.size() + 1);
            int line = std::atoi(w.c_str() + po.size() + 1);
            size_t q = w.find('"', colon);
            std::string key = w.substr(q + 1, w.find('"', q + 1) - q - 1);
            warned.insert(key + " at line " + std::to_string(line));
        }
        auto f = run_here({"/usr/bin/pofilter", "--progress=none", "-t", "startwhitespace", "-t",
                           "endwhitespace", "-t", "newlines", po, flagged});
        if (f.status != 0) return "pofilter failed";
        // The lines of the keys in the PO, to name pofilter's the same way.
        std::map<std::string, int> line_of;
        {
            std::istringstream lines(test::read_file(po));
            int n = 0;
            for (std::string line; std::getline(lines, line);)
                if (++n, line.starts_with("msgctxt \""))
                    line_of[line.substr(9, line.size() - 10)] = n;
        }
        std::istringstream lines(test::file_exists(flagged) ? test::read_file(flagged) : "");
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("msgctxt \"")) {
                std::string key = line.substr(9, line.size() - 10);
                filtered.insert(key + " at line " + std::to_string(line_of[key]));
            }
        if (warned != filtered) {
            std::string fault;
            auto texts = [&](const std::string& k) {
                size_t n = static_cast<size_t>(std::atoi(k.c_str() + 1));
                return ::testing::PrintToString(x.entries[n].text) + " -> " +
                       ::testing::PrintToString(fr.entries[n].text);
            };
            for (const auto& k : warned)
                if (!filtered.count(k)) fault += "\n  c warned of " + k + ": " + texts(k);
            for (const auto& k : filtered)
                if (!warned.count(k)) fault += "\n  pofilter flagged " + k + ": " + texts(k);
            return fault;
        }
        if (warned.empty()) return "no case was flagged: the generator makes none";
        return "";
    });
}

// A text full of format directives, with opportunities beside and inside
// them (blanks and hyphens among their flags, blanks in Python's names)
// wherever a line may break: directives of C or of Python, in order or by
// number or name, among words, ideographs, escapes and line breaks; now and
// then an error, after which gettext keeps no directive whole.
std::u16string directive_text(std::mt19937& rng, bool python, bool objc) {
    static const std::vector<std::u16string> c_order{
        u"% d",  u"%- s",   u"%-ls",      u"%- 5.2f",         u"%- <PRId64>", u"%-%",
        u"%- m", u"%- .*f", u"%- *d",     u"%'- d",           u"%- hhd",      u"%-#x",
        u"%d",   u"%s",     u"%- 10.3Lf", u"%- <PRIxLEAST16>"};
    static const std::vector<std::u16string> c_numbered{
        u"%1$- s", u"%2$ d", u"%3$- *4$d", u"%1$- .*2$f", u"%- m", u"%-%", u"%9$-ls"};
    static const std::vector<std::u16string> py_order{u"% d",   u"%- r", u"%- s", u"%- 5.2f",
                                                      u"%- *d", u"%- %", u"%-ld", u"%- .*f",
                                                      u"%s",    u"%#- x"};
    static const std::vector<std::u16string> py_named{
        u"%(a b)s", u"%(x)- d", u"%(\u540D \u524D)s", u"%((p q))s", u"%(a\" b)s",
        u"%(a)- %", u"%- %",    u"%(a-b)-s",          u"%(a\nb c)s"};
    static const std::vector<std::u16string> words{u"a",   u"bb", u"ccc", u"dddd",
                                                   u"x-y", u"-",  u" ",   u"  "};
    static const std::vector<std::u16string> odd{
        u"\n", u"\u540D\u524D\u540D\u524D", u"\\", u"\"", u"\t", u"\u20AC"};
    bool by_name = pick(rng, 0, 1) == 0;
    std::vector<std::u16string> found =
        python ? (by_name ? py_named : py_order) : (by_name ? c_numbered : c_order);
    if (objc) found.push_back(u"%- @");
    auto any = [&](const std::vector<std::u16string>& v) {
        return v[static_cast<size_t>(pick(rng, 0, static_cast<int>(v.size()) - 1))];
    };
    std::u16string t;
    size_t length = static_cast<size_t>(pick(rng, 60, 220));
    while (t.size() < length) {
        int r = pick(rng, 0, 99);
        t += r < 35 ? any(found) : r < 40 ? any(odd) : any(words);
        if (pick(rng, 0, 9) < 3) t += u' ';
    }
    if (pick(rng, 0, 6) == 0) {
        t += any({u"%y ", u"% y ", u"%- ", by_name ? u"% d " : u"%(a)s ", u"%1$s "});
        for (int k = 0; k < 12; ++k)
            t += any(found) + u" ";
    }
    return t;
}

// With a translator's format flag on its entries, p lays a PO out as
// msgcat does, keeping format directives whole: the PO with its
// translations, then the update, with its previous and obsolete strings.
// msgcat writes possible-c-format as c-format, so that flag is compared as
// such.
TEST_P(PoShard, FormatDirectivesStayWholeAsMsgcatKeepsThem) {
    run_cases(4, GetParam(), [](std::mt19937& rng, const test::TempDir& dir, int i) -> std::string {
        if (i >= 16) return ""; // each case is a few dozen entries
        static const char* const flags[] = {"c-format",
                                            "objc-format",
                                            "python-format",
                                            "possible-c-format",
                                            "no-c-format",
                                            "python-brace-format",
                                            "fuzzy, c-format",
                                            "c-format, python-format",
                                            "no-c-format, python-format"};
        const int count = 40;
        std::vector<int> flag_of;
        ResourceModel x{"Fmt", {}, {}}, fr{"Fmt", {}, {}};
        for (int k = 0; k < count; ++k) {
            int f = pick(rng, 0, static_cast<int>(std::size(flags)) - 1);
            std::string flag = flags[f];
            bool python = flag.find("python") != std::string::npos &&
                          (flag.find("c-format") == std::string::npos || flag.starts_with("no-"));
            if (pick(rng, 0, 5) == 0) python = !python; // the other grammar: errors
            bool objc = flag.starts_with("objc");
            std::string name = "e" + std::to_string(k);
            if (pick(rng, 0, 7) == 0) // a key of directives: msgctxt wraps too
                while (name.size() < 90)
                    name += pick(rng, 0, 1) ? " %- d" : " k-y %- s";
            flag_of.push_back(f);
            x.entries.push_back({name, directive_text(rng, python, objc)});
            std::u16string translation = directive_text(rng, python, objc);
            if (!python && pick(rng, 0, 3) == 0)
                translation += u" %I d %- Id"; // a translation's flag
            fr.entries.push_back({name, translation});
        }
        std::string xb = dir.file("x.bin"), frb = dir.file("fr.bin"), yb = dir.file("y.bin"),
                    po = dir.file("fr.po"), old_po = dir.file("old.po"), out = dir.file("out.po"),
                    up = dir.file("up.po"), seen = dir.file("seen.po");
        test::write_file(xb, locale(x));
        test::write_file(frb, locale(fr));
        if (run({"p", xb, frb, po}).status != 0) return "p with FR failed";
        // The translator's flags, one before each entry's msgctxt.
        std::string text = test::read_file(po), flagged;
        size_t k = 0;
        for (size_t at = 0;;) {
            size_t next = text.find("\nmsgctxt \"", at);
            if (next == std::string::npos) break;
            flagged += text.substr(at, next + 1 - at) + "#, " + flags[flag_of[k++]] + "\n";
            at = next + 1;
            if (text.find("\nmsgctxt \"", at) == std::string::npos) flagged += text.substr(at);
        }
        if (k != flag_of.size()) return "the PO has " + std::to_string(k) + " entries";
        test::write_file(old_po, flagged);
        auto as_msgcat_writes = [&](const std::string& file) {
            std::string bytes = test::read_file(file);
            const std::string possible = "possible-c-format"; // no text holds it
            for (size_t at; (at = bytes.find(possible)) != std::string::npos;)
                bytes.erase(at, 9);
            test::write_file(seen, bytes);
            return msgcat_keeps(seen, dir.file("msgcat.po"));
        };
        if (run({"p", xb, old_po, out}).status != 0) return "p with the flagged PO failed";
        if (auto fault = as_msgcat_writes(out); !fault.empty()) return fault;
        // The update: changed texts keep their flags with a previous msgid,
        // gone keys stay obsolete with theirs.
        ResourceModel y{"Fmt", {}, {}};
        for (size_t e = 0; e < x.entries.size(); ++e) {
            if (e % 4 == 1) continue;
            y.entries.push_back(x.entries[e]);
            if (e % 3 == 0) y.entries.back().text += u" %- s v2 %- s";
        }
        test::write_file(yb, locale(y));
        if (run({"p", yb, out, up}).status != 0) return "p of the update failed";
        std::string updated = test::read_file(up);
        if (updated.find("\n#~ msgid") == std::string::npos ||
            updated.find("\n#| msgid") == std::string::npos)
            return "the update has no obsolete or no previous strings";
        return as_msgcat_writes(up);
    });
}

INSTANTIATE_TEST_SUITE_P(Shards, PoShard, ::testing::Range(0, shards));

// ---- Fixed cases ----

struct PoCli : MenuFixture {
    std::string po = dir.file("menu.po");
    // Writes po_text as the PO and runs c with it.
    test::RunResult c_with(const std::string& po_text) { return MenuFixture::c_with(po, po_text); }
};

const std::string po_header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
// The entries of the menu, every one translated.
const std::string menu_fr = "msgctxt \"title\"\n"
                            "msgid \"Main menu\"\n"
                            "msgstr \"Menu principal\"\n"
                            "\n"
                            "msgctxt \"buttons/ok\"\n"
                            "msgid \"OK\"\n"
                            "msgstr \"D'accord\"\n"
                            "\n"
                            "msgctxt \"buttons/cancel\"\n"
                            "msgid \"Cancel\"\n"
                            "msgstr \"Annuler\"\n";

TEST_F(PoCli, TemplateIsWrittenByteForByte) {
    ResourceModel odd{
        "Odd",
        {{"", std::u16string(u"a\0b\x04\xD800", 5)}, {"", u"x"}},
        {{"",
          {{"k", u"line 1\nline 2\n"},
           {"bell", u"\a\b\v\f"},
           {"wrap", u"A text wider than a line breaks after a blank, never inside \"\"\"\" " +
                        std::u16string(40, u'\\') +
                        u" and between ideographs: "
                        u"\u4E2D\u6587\u7684\u53E5\u5B50\u5728\u8868\u610F\u6587\u5B57"
                        u"\u4E4B\u95F4\u6362\u884C\uFF0C\u4E2D\u6587\u7684\u53E5\u5B50"
                        u"\u5728\u8868\u610F\u6587\u5B57\u4E4B\u95F4\u6362\u884C\u3002"}}},
         {"g/h#", {{"\t\"", u"\\u0041 \\u"}}}}};
    test::write_file(bin, locale(odd));
    auto p = run({"p", bin, po});
    EXPECT_EQ(p.output, banner + "Entries: 0 translated, 0 fuzzy, 6 untranslated, 0 obsolete\n");
    EXPECT_EQ(
        test::read_file(po),
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: Odd\\n\"\n"
        "\"PO-Revision-Date: \\n\"\n"
        "\"Last-Translator: \\n\"\n"
        "\"Language-Team: \\n\"\n"
        "\"Language: \\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"X-Kestrane-Escape: \\\\uXXXX is one UTF-16 unit; a msgstr of only \\\\u is the \"\n"
        "\"empty text\\n\"\n"
        "\n"
        "msgctxt \"#1\"\n"
        "msgid \"a\\\\u0000b\\\\u0004\\\\uD800\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"#2\"\n"
        "msgid \"x\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"/k\"\n"
        "msgid \"\"\n"
        "\"line 1\\n\"\n"
        "\"line 2\\n\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"/bell\"\n"
        "msgid \"\\\\u0007\\\\u0008\\\\u000B\\\\u000C\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"/wrap\"\n"
        "msgid \"\"\n"
        "\"A text wider than a line breaks after a blank, never inside \\\"\\\"\\\"\\\" " +
            std::string(8, '\\') + "\"\n\"" + std::string(72, '\\') +
            " and \"\n"
            "\"between ideographs: "
            "\u4E2D\u6587\u7684\u53E5\u5B50\u5728\u8868\u610F\u6587\u5B57\u4E4B\u95F4\u6362\u884C"
            "\uFF0C\u4E2D\u6587\u7684\u53E5\u5B50\u5728\u8868\u610F\u6587\u5B57\u4E4B\u95F4\u6362"
            "\"\n"
            "\"\u884C\u3002\"\n"
            "msgstr \"\"\n"
            "\n"
            "msgctxt \"g\\\\u002Fh\\\\u0023/\\\\u0009\\\"\"\n"
            "msgid \"\\\\u005Cu0041 \\\\u\"\n"
            "msgstr \"\"\n");
}

TEST_F(PoCli, TranslationsOnlyInTheTranslationsStayObsolete) {
    ResourceModel fr{"Menu",
                     {{"title", u""}, {"extra", u"Suppl\u00E9ment"}},
                     {{"buttons", {{"ok", u"D'accord"}}}}};
    std::string frb = dir.file("fr.bin");
    test::write_file(frb, locale(fr));
    auto p = run({"p", bin, frb, po});
    EXPECT_EQ(p.output, banner + "Entries: 2 translated, 0 fuzzy, 1 untranslated, 1 obsolete\n");
    std::string text = test::read_file(po);
    EXPECT_NE(text.find("msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"\\\\u\"\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(
        "\n\n#~ msgctxt \"extra\"\n#~ msgid \"\"\n#~ msgstr \"Suppl\xC3\xA9ment\"\n"))
        << text;
    auto c = run({"c", po, bin, out});
    EXPECT_EQ(c.output, banner + "Entries: 2 translated, 0 fuzzy, 1 untranslated\n");
    EXPECT_EQ(test::read_file(out),
              locale({"Menu",
                      {{"title", u""}},
                      {{"buttons", {{"ok", u"D'accord"}, {"cancel", u"Cancel"}}}}}));
}

// An update written byte for byte: the header with its language and plural
// forms, comments and flags stay; a changed text is fuzzy with its previous
// msgid; a new key is offered the translation of the same text; a gone key
// stays obsolete, comments and all.
TEST_F(PoCli, UpdateKeepsHeaderCommentsAndFlags) {
    test::write_file(po, "# French translation.\n"
                         "msgid \"\"\n"
                         "msgstr \"\"\n"
                         "\"Language: fr\\n\"\n"
                         "\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n"
                         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "\n"
                         "# checked\n"
                         "#, no-wrap\n"
                         "msgctxt \"title\"\n"
                         "msgid \"Main menu\"\n"
                         "msgstr \"Menu principal\"\n"
                         "\n"
                         "msgctxt \"buttons/ok\"\n"
                         "msgid \"OK\"\n"
                         "msgstr \"D'accord\"\n"
                         "\n"
                         "# keep me\n"
                         "msgctxt \"buttons/cancel\"\n"
                         "msgid \"Cancel\"\n"
                         "msgstr \"Annuler\"\n");
    std::string next_bin = next_locale(
        {"Menu", {{"title", u"Main menu"}}, {{"buttons", {{"ok", u"OK!"}, {"apply", u"Cancel"}}}}});
    auto p = run({"p", next_bin, po, po});
    EXPECT_EQ(p.output, banner + "Entries: 1 translated, 2 fuzzy, 0 untranslated, 1 obsolete\n");
    const std::string updated = "# French translation.\n"
                                "msgid \"\"\n"
                                "msgstr \"\"\n"
                                "\"Language: fr\\n\"\n"
                                "\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n"
                                "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                "\n"
                                "# checked\n"
                                "#, no-wrap\n"
                                "msgctxt \"title\"\n"
                                "msgid \"Main menu\"\n"
                                "msgstr \"Menu principal\"\n"
                                "\n"
                                "#, fuzzy\n"
                                "#| msgid \"OK\"\n"
                                "msgctxt \"buttons/ok\"\n"
                                "msgid \"OK!\"\n"
                                "msgstr \"D'accord\"\n"
                                "\n"
                                "#, fuzzy\n"
                                "#| msgctxt \"buttons/cancel\"\n"
                                "#| msgid \"Cancel\"\n"
                                "msgctxt \"buttons/apply\"\n"
                                "msgid \"Cancel\"\n"
                                "msgstr \"Annuler\"\n"
                                "\n"
                                "# keep me\n"
                                "#~ msgctxt \"buttons/cancel\"\n"
                                "#~ msgid \"Cancel\"\n"
                                "#~ msgstr \"Annuler\"\n";
    EXPECT_EQ(test::read_file(po), updated);
    // Again: the same bytes. Reviewed (fuzzy removed), the translation counts.
    EXPECT_EQ(run({"p", next_bin, po, po}).status, 0);
    EXPECT_EQ(test::read_file(po), updated);
    auto c = run({"c", po, next_bin, out});
    EXPECT_EQ(c.output, banner + "Entries: 1 translated, 2 fuzzy, 0 untranslated\n");
    std::string reviewed = updated;
    const std::string mark = "#, fuzzy\n#| msgid \"OK\"\n";
    reviewed.replace(reviewed.find(mark), mark.size(), "");
    test::write_file(po, reviewed);
    c = run({"c", po, next_bin, out});
    EXPECT_EQ(c.output, banner + "Entries: 2 translated, 1 fuzzy, 0 untranslated\n");
    EXPECT_EQ(test::read_file(out),
              locale({"Menu",
                      {{"title", u"Menu principal"}},
                      {{"buttons", {{"ok", u"D'accord"}, {"apply", u"Cancel"}}}}}));
}

// An update keeps every obsolete entry: an untranslated key that also
// stands obsolete with its translation takes it back, and obsolete entries
// that share a key are all written again; the header keeps its fuzzy mark.
TEST_F(PoCli, UpdateTakesObsoleteTwinsAndKeepsEveryObsoleteEntry) {
    const std::string head = "#, fuzzy\n"
                             "msgid \"\"\n"
                             "msgstr \"\"\n"
                             "\"Language: fr\\n\"\n"
                             "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    const std::string gone = "\n"
                             "#~ msgctxt \"gone\"\n"
                             "#~ msgid \"One\"\n"
                             "#~ msgstr \"Un\"\n"
                             "\n"
                             "#~ msgctxt \"gone\"\n"
                             "#~ msgid \"Two\"\n"
                             "#~ msgstr \"Deux\"\n";
    test::write_file(po, head +
                             "\n"
                             "msgctxt \"title\"\n"
                             "msgid \"Main menu\"\n"
                             "msgstr \"\"\n"
                             "\n"
                             "#~ msgctxt \"title\"\n"
                             "#~ msgid \"Main menu\"\n"
                             "#~ msgstr \"Menu principal\"\n" +
                             gone);
    auto p = run({"p", bin, po, po});
    EXPECT_EQ(p.output, banner + "Entries: 1 translated, 0 fuzzy, 2 untranslated, 2 obsolete\n");
    const std::string updated = head +
                                "\n"
                                "msgctxt \"title\"\n"
                                "msgid \"Main menu\"\n"
                                "msgstr \"Menu principal\"\n"
                                "\n"
                                "msgctxt \"buttons/ok\"\n"
                                "msgid \"OK\"\n"
                                "msgstr \"\"\n"
                                "\n"
                                "msgctxt \"buttons/cancel\"\n"
                                "msgid \"Cancel\"\n"
                                "msgstr \"\"\n" +
                                gone;
    EXPECT_EQ(test::read_file(po), updated);
    EXPECT_EQ(run({"p", bin, po, po}).status, 0);
    EXPECT_EQ(test::read_file(po), updated);
}

// A renamed group and an entry moved into it keep their translations, not
// fuzzy, each with its old key as a comment; a new name of the same text is
// only offered, fuzzy. Again, the same bytes.
TEST_F(PoCli, UpdateKeepsTheTranslationsOfRenamedAndMovedEntries) {
    test::write_file(po, po_header + "\n# checked\n" + menu_fr);
    std::string next_bin = next_locale(
        {"Menu", {}, {{"actions", {{"title", u"Main menu"}, {"ok", u"OK"}, {"no", u"Cancel"}}}}});
    auto p = run({"p", next_bin, po, po});
    EXPECT_EQ(p.output, banner + "Entries: 2 translated, 1 fuzzy, 0 untranslated, 1 obsolete\n");
    const std::string updated = po_header + "\n"
                                            "# checked\n"
                                            "# moved from title\n"
                                            "msgctxt \"actions/title\"\n"
                                            "msgid \"Main menu\"\n"
                                            "msgstr \"Menu principal\"\n"
                                            "\n"
                                            "# moved from buttons/ok\n"
                                            "msgctxt \"actions/ok\"\n"
                                            "msgid \"OK\"\n"
                                            "msgstr \"D'accord\"\n"
                                            "\n"
                                            "#, fuzzy\n"
                                            "#| msgctxt \"buttons/cancel\"\n"
                                            "#| msgid \"Cancel\"\n"
                                            "msgctxt \"actions/no\"\n"
                                            "msgid \"Cancel\"\n"
                                            "msgstr \"Annuler\"\n"
                                            "\n"
                                            "#~ msgctxt \"buttons/cancel\"\n"
                                            "#~ msgid \"Cancel\"\n"
                                            "#~ msgstr \"Annuler\"\n";
    EXPECT_EQ(test::read_file(po), updated);
    EXPECT_EQ(run({"p", next_bin, po, po}).status, 0);
    EXPECT_EQ(test::read_file(po), updated);
    auto c = run({"c", po, next_bin, out});
    EXPECT_EQ(c.output, banner + "Entries: 2 translated, 1 fuzzy, 0 untranslated\n");
    EXPECT_EQ(test::read_file(out),
              locale({"Menu",
                      {},
                      {{"actions",
                        {{"title", u"Menu principal"}, {"ok", u"D'accord"}, {"no", u"Cancel"}}}}}));
}

// What msgmerge --no-fuzzy-matching leaves of a changed text, a live
// untranslated key beside its obsolete translation, is fuzzy after p, with
// the text the translation was made for.
TEST_F(PoCli, UpdateAfterMsgmergeWithoutFuzzyMatchingKeepsTheTranslation) {
    test::write_file(po, "msgid \"\"\n"
                         "msgstr \"\"\n"
                         "\"Language: fr\\n\"\n"
                         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "\n" +
                             menu_fr);
    std::string next_bin =
        next_locale({"Menu", {{"title", u"Main menu!"}}, {{"buttons", {{"ok", u"OK"}}}}});
    std::string pot = dir.file("next.pot");
    ASSERT_EQ(run({"p", next_bin, pot}).status, 0);
    std::string merged = dir.file("merged.po");
    auto m = test::run_process({"msgmerge", "-q", "--no-fuzzy-matching", po, pot, "-o", merged});
    ASSERT_EQ(m.status, 0) << "msgmerge (Debian package gettext) failed: " << m.output;
    ASSERT_NE(test::read_file(merged).find("#~ msgid \"Main menu\""), std::string::npos);
    auto p = run({"p", next_bin, merged, merged});
    EXPECT_EQ(p.output, banner + "Entries: 1 translated, 1 fuzzy, 0 untranslated, 1 obsolete\n");
    const std::string updated = test::read_file(merged);
    EXPECT_NE(updated.find("\n\n#, fuzzy\n"
                           "#| msgid \"Main menu\"\n"
                           "msgctxt \"title\"\n"
                           "msgid \"Main menu!\"\n"
                           "msgstr \"Menu principal\"\n"),
              std::string::npos)
        << updated;
    EXPECT_EQ(updated.find("#~ msgid \"Main menu\""), std::string::npos) << updated;
    EXPECT_NE(updated.find("#~ msgctxt \"buttons/cancel\"\n"
                           "#~ msgid \"Cancel\"\n"
                           "#~ msgstr \"Annuler\"\n"),
              std::string::npos)
        << updated;
}

// Every warning of c names each case where it stands, "<po>:<line>:
// warning: ...", in file order, and a count line closes each kind.
TEST_F(PoCli, WarningsOfCNameEachCaseWhereItStands) {
    struct Case {
        const char* what;
        std::string entries; // after the header's 2 lines and a blank one
        std::string lines;   // after the banner; $ is the PO's path
    };
    const Case cases[] = {
        {"placeholders kept, reordered",
         "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Hauptmen\xC3\xBC\"\n",
         "Entries: 1 translated, 0 fuzzy, 2 untranslated\n"},
        {"keys the source does not have, one without msgctxt; obsolete ones are no case",
         "msgctxt \"gone\"\nmsgid \"x\"\nmsgstr \"y\"\n\nmsgid \"no key\"\nmsgstr \"z\"\n\n"
         "#~ msgctxt \"old\"\n#~ msgid \"x\"\n#~ msgstr \"y\"\n",
         "Entries: 0 translated, 0 fuzzy, 3 untranslated\n"
         "$:4: warning: the entry \"gone\" is no entry of the source\n"
         "$:8: warning: the entry without msgctxt is no entry of the source\n"
         "$: warning: 2 entries are no entries of the source: the PO was made for another "
         "version of it\n"},
        {"one entry without msgctxt", "msgid \"no key\"\nmsgstr \"z\"\n",
         "Entries: 0 translated, 0 fuzzy, 3 untranslated\n"
         "$:4: warning: the entry without msgctxt is no entry of the source\n"
         "$: warning: 1 entry is no entry of the source: the PO was made for another version of "
         "it\n"},
        {"a translation of another source text, and a fuzzy one",
         "msgctxt \"title\"\nmsgid \"Menu\"\nmsgstr \"Men\xC3\xBC\"\n\n#, fuzzy\nmsgctxt "
         "\"buttons/ok\"\nmsgid \"OK\"\nmsgstr \"Gut\"\n\nmsgctxt \"buttons/cancel\"\nmsgid "
         "\"Cancel\"\nmsgstr \"\"\n",
         "Entries: 0 translated, 1 fuzzy, 2 untranslated\n"
         "$:4: warning: the entry \"title\" was translated from another source text\n"
         "$: warning: 1 entry was translated from another source text: the source text stays; p "
         "with this source marks such entries fuzzy\n"},
        {"placeholders lost or added, in file order",
         "msgctxt \"buttons/cancel\"\nmsgid \"Cancel\"\nmsgstr \"{0}\"\n\n"
         "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"%s Men\xC3\xBC\"\n\n"
         "msgctxt \"buttons/ok\"\nmsgid \"OK\"\nmsgstr \"<b>OK\"\n",
         "Entries: 3 translated, 0 fuzzy, 0 untranslated\n"
         "$:4: warning: the translation of \"buttons/cancel\" loses or adds placeholders of its "
         "source\n"
         "$:8: warning: the translation of \"title\" loses or adds placeholders of its source\n"
         "$:12: warning: the translation of \"buttons/ok\" loses or adds placeholders of its "
         "source\n"
         "$: warning: 3 translations lose or add placeholders of their sources: check %s, {...} "
         "and <tags> in the translation\n"},
        // A \u that is no whole escape, where the source holds none: built as written.
        {"escapes cut short",
         "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Menu principal\\\\u00\"\n\n"
         "msgctxt \"buttons/ok\"\nmsgid \"OK\"\nmsgstr \"\\\\u\"\n\n"
         "msgctxt \"buttons/cancel\"\nmsgid \"Cancel\"\nmsgstr \"Annuler\\\\u\"\n",
         "Entries: 3 translated, 0 fuzzy, 0 untranslated\n"
         "$:4: warning: the translation of \"title\" holds \"\\u00\", which is no whole escape\n"
         "$:12: warning: the translation of \"buttons/cancel\" holds \"\\u\", which is no whole "
         "escape\n"
         "$: warning: 2 translations hold a \\u without four hex digits: it is built as written; "
         "an escape is \\u and four hex digits\n"},
        {"whole escapes, and a backslash written as its escape",
         "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Men\\\\u0000u\\\\u005Cu00\"\n",
         "Entries: 1 translated, 0 fuzzy, 2 untranslated\n"},
        {"leading and trailing blanks and line breaks",
         "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \" Menu principal\"\n\n"
         "msgctxt \"buttons/ok\"\nmsgid \"OK\"\nmsgstr \"OK\\n\"\n\n"
         "msgctxt \"buttons/cancel\"\nmsgid \"Cancel\"\nmsgstr \"\\tAnnu\\nler \"\n",
         "Entries: 3 translated, 0 fuzzy, 0 untranslated\n"
         "$:4: warning: the translation of \"title\" differs from its source in its leading "
         "blanks\n"
         "$:8: warning: the translation of \"buttons/ok\" differs from its source in its trailing "
         "blanks and its line breaks\n"
         "$:12: warning: the translation of \"buttons/cancel\" differs from its source in its "
         "leading and trailing blanks and its line breaks\n"
         "$: warning: 3 translations differ from their sources in leading or trailing blanks or "
         "line breaks: games lay text out with them\n"},
    };
    for (const auto& c : cases) {
        auto r = c_with(po_header + "\n" + c.entries);
        std::string want = c.lines;
        for (size_t at; (at = want.find('$')) != std::string::npos;)
            want.replace(at, 1, po);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, banner + want) << c.what;
        EXPECT_TRUE(test::file_exists(out)) << c.what;
    }
    // The cut escapes are text in the game's file, as written.
    c_with(po_header + "\nmsgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Menu\\\\u00\"\n");
    EXPECT_EQ(test::read_file(out), locale({"Menu", {{"title", u"Menu\\u00"}}, menu.groups}));
    // Placeholders of every kind, and a key cut as names are.
    ResourceModel src{"R",
                      {{"a", u"%s of %d"},
                       {"b", u"{0} {name}"},
                       {"c", u"<b>x</b> %1$s %%"},
                       {std::string(80, 'k'), u"%d"},
                       {"e", u"x\\u1"}},
                      {}};
    test::write_file(bin, locale(src));
    auto r = c_with(po_header +
                    "\nmsgctxt \"a\"\nmsgid \"%s of %d\"\nmsgstr \"%d von %s\"\n\n"
                    "msgctxt \"b\"\nmsgid \"{0} {name}\"\nmsgstr \"{name}\"\n\n"
                    "msgctxt \"c\"\nmsgid \"<b>x</b> %1$s %%\"\nmsgstr \"%1$s <b>x</b> %%\"\n\n"
                    "msgctxt \"" +
                    std::string(80, 'k') +
                    "\"\nmsgid \"%d\"\nmsgstr \"d\"\n\n"
                    // a cut escape the source holds too is no case
                    "msgctxt \"e\"\nmsgid \"x\\\\u1\"\nmsgstr \"y\\\\u1\"\n");
    EXPECT_EQ(r.output, banner + "Entries: 5 translated, 0 fuzzy, 0 untranslated\n" + po +
                            ":8: warning: the translation of \"b\" loses or adds placeholders of "
                            "its source\n" +
                            po + ":16: warning: the translation of \"" + std::string(63, 'k') +
                            "...\" loses or adds placeholders of its source\n" + po +
                            ": warning: 2 translations lose or add placeholders of their sources: "
                            "check %s, {...} and <tags> in the translation\n");
}

// The charset refusal names its fix, and the fix works.
TEST_F(PoCli, APoOfAnotherCharsetIsConvertedAsTheRefusalSays) {
    std::string latin1 =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
        "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Men\xFC\"\n";
    auto refused = c_with(latin1);
    EXPECT_EQ(refused.output, banner + po +
                                  ":1: the charset is \"ISO-8859-1\", not UTF-8: convert "
                                  "it with msgconv -t UTF-8\n");
    std::string converted = dir.file("utf8.po");
    ASSERT_EQ(run_here({"msgconv", "-t", "UTF-8", po, "-o", converted}).status, 0);
    auto c = run({"c", converted, bin, out});
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(read_locale(test::read_file(out)).entries[0].text, u"Men\u00FC");
}

// n entries of keys no source has, three lines each.
std::string many_entries(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "msgctxt \"n" + std::to_string(i) + "\"\nmsgid \"\"\nmsgstr \"\"\n";
    return out;
}

TEST_F(PoCli, NoPoIsRefusedWithItsLineAndNothingIsWritten) {
    struct Case {
        std::string po;
        std::string line; // after the path
    };
    const Case cases[] = {
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n",
         ":2: plural forms (msgid_plural, msgstr[n]) are no entry of a locale file\n"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
         ":1: the charset is \"ISO-8859-1\", not UTF-8: convert it with msgconv -t UTF-8\n"},
        {po_header + "\nmsgid \"caf\xE9\"\nmsgstr \"\"\n", ":4: not UTF-8\n"},
        {"msgid \"a\"\n", ":1: the file ends inside an entry, before its msgstr\n"},
        {std::string("vyn/b0-l\x25\0\0\0", 12),
         ": damaged locale file: reserved field at offset 12 needs 4 bytes, 0 are left\n"},
        {"msgctxt \"k\"\nmsgid \"a\"\nmsgstr \"\"\nmsgctxt \"k\"\nmsgid \"b\"\nmsgstr \"\"\n",
         ":4: the msgctxt of this entry is that of the entry at line 1\n"},
        // A key of the source that repeats, and the first repeat told whichever
        // of the two keys is the source's.
        {"msgctxt \"title\"\nmsgid \"a\"\nmsgstr \"\"\nmsgctxt \"title\"\nmsgid \"b\"\nmsgstr "
         "\"\"\n",
         ":4: the msgctxt of this entry is that of the entry at line 1\n"},
        {"msgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\nmsgctxt \"k\"\nmsgid \"\"\nmsgstr \"\"\n"
         "msgctxt \"k\"\nmsgid \"\"\nmsgstr \"\"\nmsgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\n",
         ":7: the msgctxt of this entry is that of the entry at line 4\n"},
        {"msgctxt \"k\"\nmsgid \"\"\nmsgstr \"\"\nmsgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\n"
         "msgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\nmsgctxt \"k\"\nmsgid \"\"\nmsgstr \"\"\n",
         ":7: the msgctxt of this entry is that of the entry at line 4\n"},
        // Far apart (c takes the entries on another thread, in batches), and a
        // fault of the file after the repeat: the fault is told, as the whole
        // file is read before a repeat is.
        {"msgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\n" + many_entries(3000) +
             "msgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\n",
         ":9004: the msgctxt of this entry is that of the entry at line 1\n"},
        {"msgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\n" + many_entries(3000) +
             "msgctxt \"title\"\nmsgid \"\"\nmsgstr \"\"\nbogus\n",
         ":9007: a line that is no keyword, string or comment\n"},
    };
    for (const auto& c : cases) {
        test::write_file(po, c.po);
        expect_refusal({"c", po, bin, out}, po + c.line, c.line);
        // p refuses the same PO as translations (unless it begins as a locale file).
        if (c.po.starts_with("vyn/b0-l")) continue;
        expect_refusal({"p", bin, po, out}, po + c.line, c.line);
    }
    EXPECT_EQ(test::temporaries(dir.path), std::vector<std::string>{});
}

// Every failure of p and c is one line that names the file it is about,
// and says so where the arguments look swapped.
TEST_F(PoCli, FailuresNameTheirFileAndOnlyTheFirstLetterCounts) {
    std::string missing = dir.file("missing"), junk = dir.file("junk.bin"),
                xlf = dir.file("fr.xlf"), xml = dir.file("menu.xml"), pot = dir.file("menu.pot"),
                csv = dir.file("fr.csv");
    test::write_file(junk, "not a locale file");
    test::write_file(csv, "key,source,target\r\n");
    test::write_file(po, "# French\n#, fuzzy\n" + po_header);
    test::write_file(xlf, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<xliff version=\"1.2\">\n");
    std::string damaged = dir.file("damaged.bin"), sound = dir.file("sound.bin");
    test::write_file(damaged, locale(menu).substr(0, 40));
    std::string other_type = locale(menu);
    other_type[8] = 38;
    test::write_file(sound, other_type);
    ASSERT_EQ(run({"f", bin, xml}).status, 0);
    const std::string p_takes = "p takes <source>.bin [<translations>] <result>.po\n",
                      c_takes = "c takes <translations> <source>.bin <result>.bin\n";
    struct Case {
        std::vector<std::string> args;
        std::string line; // after the banner
    };
    const Case cases[] = {
        {{"p", missing, pot}, missing + ": failed to open the source file\n"},
        {{"p", junk, pot}, junk + ": not a locale file\n"},
        {{"p", xml, pot}, xml + ": not a locale file\n"},
        {{"p", po, bin, pot}, po + ": not a locale file (it is a PO): " + p_takes},
        {{"p", xlf, bin, pot}, xlf + ": not a locale file (it is an XLIFF): " + p_takes},
        {{"p", sound, pot}, sound + ": a locale file, but not a text resource\n"},
        {{"p", bin, missing, out}, missing + ": failed to open the translations file\n"},
        {{"p", bin, damaged, out},
         damaged + ": damaged locale file: entry count at offset 28 needs 8 bytes, 4 are left\n"},
        {{"p", bin, dir.path + "/no/such/dir/x.po"},
         dir.path + "/no/such/dir/x.po: failed to create the PO file\n"},
        {{"c", po, missing, out}, missing + ": failed to open the source file\n"},
        {{"c", missing, bin, out}, missing + ": failed to open the translations file\n"},
        {{"c", po, junk, out}, junk + ": not a locale file\n"},
        {{"c", bin, po, out}, po + ": not a locale file (it is a PO): " + c_takes},
        {{"c", bin, xlf, out}, xlf + ": not a locale file (it is an XLIFF): " + c_takes},
        {{"c", bin, csv, out}, csv + ": not a locale file (it is a CSV): " + c_takes},
        {{"p", csv, bin, pot}, csv + ": not a locale file (it is a CSV): " + p_takes},
        {{"c", po, damaged, out},
         damaged + ": damaged locale file: entry count at offset 28 needs 8 bytes, 4 are left\n"},
        // A PO is read beside the source too: the source's refusal stands first.
        {{"c", junk, damaged, out},
         damaged + ": damaged locale file: entry count at offset 28 needs 8 bytes, 4 are left\n"},
        // An XLIFF or a CSV is read beside the source: the source's refusal
        // still stands first, though both are refused.
        {{"c", xlf, damaged, out},
         damaged + ": damaged locale file: entry count at offset 28 needs 8 bytes, 4 are left\n"},
        {{"c", csv, junk, out}, junk + ": not a locale file\n"},
        {{"c", xlf, sound, out}, sound + ": a locale file, but not a text resource\n"},
        {{"c", xlf, po, out}, po + ": not a locale file (it is a PO): " + c_takes},
        {{"c", po, bin, dir.path + "/no/such/dir/x.bin"},
         dir.path + "/no/such/dir/x.bin: failed to create the locale file\n"},
        // f and t keep their fixed lines.
        {{"f", po, out}, "Bad magic for locale file\n"},
        {{"f", missing, out}, "Failed to open source file\n"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.output, banner + c.line);
    }
    EXPECT_FALSE(test::file_exists(out));
    EXPECT_FALSE(test::file_exists(pot));
    // Only the first letter counts.
    auto r = run({"po", bin, pot});
    EXPECT_EQ(r.status, 0);
    r = run({"compile", po, bin, out});
    EXPECT_EQ(r.output, banner + "Entries: 0 translated, 0 fuzzy, 3 untranslated\n");
    EXPECT_EQ(test::read_file(out), locale(menu));
}

// An obsolete header entry (as some tools leave after a merge) is dropped
// with a warning: written back, msgcat would refuse the PO for a second
// header. The update reads back in gettext's tools.
TEST_F(PoCli, PDropsAnObsoleteHeaderWithAWarning) {
    test::write_file(po, po_header + "\n#~ msgid \"\"\n#~ msgstr \"Language: fr\\n\"\n\n"
                                     "msgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Menu\"\n");
    std::string updated = dir.file("updated.po");
    auto p = run({"p", bin, po, updated});
    EXPECT_EQ(p.output, banner + "Entries: 1 translated, 0 fuzzy, 2 untranslated, 0 obsolete\n" +
                            po +
                            ":4: warning: the obsolete header entry (#~ msgid \"\") is dropped: a "
                            "PO has one header\n");
    EXPECT_EQ(test::read_file(updated).find("#~ msgid \"\""), std::string::npos);
    EXPECT_EQ(run_here({"msgcat", "-o", "/dev/null", updated}).status, 0);
}

// What gettext reads otherwise than c used to: fuzzy among other flags is
// left out, as msgfmt leaves it out; a NUL and U+0004 in a string are
// refused with their line.
TEST_F(PoCli, CReadsFlagsAndEscapesAsGettextDoes) {
    auto c = c_with(po_header + "\n#, c-format fuzzy\nmsgctxt \"title\"\nmsgid \"Main menu\"\n"
                                "msgstr \"Menu\"\n");
    EXPECT_EQ(c.output, banner + "Entries: 0 translated, 1 fuzzy, 2 untranslated\n");
    EXPECT_EQ(test::read_file(out), locale(menu));
    c = c_with(po_header + "\nmsgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Me\\x00nu\"\n");
    EXPECT_EQ(c.output, banner + po +
                            ":6: a NUL byte, where gettext's tools end the string: write U+0000 as "
                            "\\\\u0000\n");
    EXPECT_EQ(c.status, 1);
    c = c_with(po_header + "\nmsgctxt \"title\"\nmsgid \"Main menu\"\nmsgstr \"Me\\4nu\"\n");
    EXPECT_EQ(c.output, banner + po +
                            ":6: U+0004 in the string, which gettext takes for the context "
                            "separator: write it as \\\\u0004\n");
}

// p without translations never writes a template over translations: over a
// PO that holds translated or fuzzy entries (obsolete ones too), over a PO
// it cannot read, or over a locale file, it refuses and the file stays. A
// template over a template, or over a file without translations, is fine.
TEST_F(PoCli, PWritesNoTemplateOverTranslations) {
    std::string pot = dir.file("menu.pot"), frb = dir.file("fr.bin");
    ResourceModel fr{"Menu", {{"title", u"Menu principal"}}, {{"buttons", {{"ok", u"OK"}}}}};
    test::write_file(frb, locale(fr));
    ASSERT_EQ(run({"p", bin, pot}).status, 0);
    const std::string entry = "msgctxt \"title\"\nmsgid \"Main menu\"\n";
    struct Case {
        const char* what;
        std::string file; // "" for the template p wrote
        std::string line; // after the banner and the path; "" when p writes the template
    };
    const Case cases[] = {
        {"a template", "", ""},
        {"a PO without translations", po_header + "\n" + entry + "msgstr \"\"\n", ""},
        {"a file of another kind", "notes\n", ""},
        {"a translated entry", po_header + "\n" + entry + "msgstr \"Menu\"\n",
         ": holds 1 translated or fuzzy entry, which a template would replace: update it with p " +
             bin + " $ $\n"},
        {"a fuzzy entry without translation, and an obsolete translation",
         po_header + "\n#, fuzzy\n" + entry + "msgstr \"\"\n\n#~ msgctxt \"gone\"\n#~ msgid " +
             "\"x\"\n#~ msgstr \"y\"\n",
         ": holds 2 translated or fuzzy entries, which a template would replace: update it with "
         "p " +
             bin + " $ $\n"},
        {"a PO it cannot read", po_header + "\n" + entry + "msgstr \"Menu\n",
         ":6: the string has no closing quote (p writes no template over a PO it cannot read)\n"},
        {"a locale file", locale(fr),
         ": a locale file, which a template would replace: p " + bin +
             " $ <result>.po writes the PO of its translations\n"},
    };
    const std::string template_bytes = test::read_file(pot);
    for (const auto& c : cases) {
        std::string result = dir.file("result.po");
        test::write_file(result, c.file.empty() ? template_bytes : c.file);
        auto r = run({"p", bin, result});
        std::string want = c.line;
        for (size_t at; (at = want.find('$')) != std::string::npos;)
            want.replace(at, 1, result);
        if (c.line.empty()) {
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_EQ(test::read_file(result), template_bytes) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.output, banner + result + want) << c.what;
        EXPECT_EQ(test::read_file(result), c.file.empty() ? template_bytes : c.file) << c.what;
        // The line's own command updates it.
        if (c.line.find("update it") != std::string::npos) {
            EXPECT_EQ(run({"p", bin, result, result}).status, 0) << c.what;
        }
    }
    // A spreadsheet of translations is kept the same way.
    std::string csv = dir.file("fr.csv");
    ASSERT_EQ(run({"p", bin, frb, csv}).status, 0);
    const std::string sheet = test::read_file(csv);
    auto r = run({"p", bin, csv});
    EXPECT_EQ(r.status, 1);
    std::string refusal = banner + csv;
    refusal += ": holds 2 translated or fuzzy entries, which a template would replace: update it "
               "with p ";
    for (const std::string& word : {bin, std::string(" "), csv, std::string(" "), csv})
        refusal += word;
    EXPECT_EQ(r.output, refusal + "\n");
    EXPECT_EQ(test::read_file(csv), sheet);
    EXPECT_EQ(test::temporaries(dir.path), std::vector<std::string>{});
}

// p names each translation msgfmt -c refuses by its line in the PO p wrote.
TEST_F(PoCli, PWarnsOfLineBreaksMsgfmtRefuses) {
    ResourceModel fr{"Menu",
                     {{"title", u"\nMen\u00FC"}},
                     {{"buttons", {{"ok", u"OK\n"}, {"cancel", u"Abbrechen"}}}}};
    std::string frb = dir.file("fr.bin");
    test::write_file(frb, locale(fr));
    auto p = run({"p", bin, frb, po});
    EXPECT_EQ(p.output, banner + "Entries: 3 translated, 0 fuzzy, 0 untranslated, 0 obsolete\n" +
                            po +
                            ":14: warning: the translation of \"title\" does not begin or end "
                            "with a line break where its source does\n" +
                            po +
                            ":20: warning: the translation of \"buttons/ok\" does not begin or "
                            "end with a line break where its source does\n" +
                            po +
                            ": warning: 2 translations do not begin or end with a line break "
                            "where their sources do: msgfmt -c refuses such entries, c takes "
                            "them as they are\n");
    std::vector<std::string> lines{""};
    std::istringstream text(test::read_file(po));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[14], "msgctxt \"title\"");
    EXPECT_EQ(lines[20], "msgctxt \"buttons/ok\"");
    EXPECT_NE(run_here({"msgfmt", "-c", "-o", "/dev/null", po}).status, 0);
    auto c = run({"c", po, bin, out});
    EXPECT_EQ(test::read_file(out), locale(fr));
}

// The samples: the template and the PO of a sample with itself as the
// translation give it back, also after msgcat and polib; msgfmt -c takes both,
// and msgcat re-saves both byte for byte, and the PO with c-format flags.
TEST(PoSamples, EverySampleComesBackThroughTheTools) {
    std::string samples = test::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    std::vector<std::filesystem::path> files = test::sample_files(samples);
    ASSERT_FALSE(files.empty());
    test::TempDir dir;
    for (const auto& path : files) {
        std::string bytes = test::read_file(path.string());
        std::string name = path.filename().string(), pot = dir.file("s.pot"), po = dir.file("s.po"),
                    back = dir.file("back.bin"), resaved = dir.file("resaved.po");
        ASSERT_EQ(run({"p", path.string(), pot}).status, 0) << name;
        ASSERT_EQ(run({"c", pot, path.string(), back}).status, 0) << name;
        EXPECT_TRUE(test::read_file(back) == bytes) << name;
        EXPECT_EQ(same_as_native({"p", path.string(), pot}), "") << name;
        auto p = run({"p", path.string(), path.string(), po});
        EXPECT_TRUE(warnings(p).empty()) << name << p.output;
        EXPECT_EQ(same_as_native({"p", path.string(), path.string(), po}), "") << name;
        for (const auto& f : {pot, po}) {
            EXPECT_EQ(run_here({"msgfmt", "-c", "-o", "/dev/null", f}).status, 0)
                << name << " " << f;
            EXPECT_EQ(msgcat_keeps(f, resaved), "") << name;
        }
        // With a translator's c-format on every entry, msgcat re-saves p's
        // PO too.
        std::string flagged = test::read_file(po), with_flags = dir.file("flagged.po");
        for (size_t at = 0; (at = flagged.find("\nmsgctxt \"", at)) != std::string::npos; at += 16)
            flagged.insert(at + 1, "#, c-format\n");
        test::write_file(with_flags, flagged);
        ASSERT_EQ(run({"p", path.string(), with_flags, with_flags}).status, 0) << name;
        EXPECT_EQ(msgcat_keeps(with_flags, resaved), "") << name;
        for (const auto& r : resaves) {
            std::filesystem::remove(resaved);
            ASSERT_EQ(run_here(r.command(po, pot, resaved)).status, 0) << name << " " << r.name;
            auto c = run({"c", resaved, path.string(), back});
            EXPECT_TRUE(warnings(c).empty()) << name << " " << r.name << c.output;
            EXPECT_TRUE(test::read_file(back) == bytes) << name << " " << r.name;
        }
    }
}

// c of a sample with another sample, and with its own texts changed, as
// its translations: what c of the PO of them gives.
TEST(PoSamples, CTakesASampleAsItTakesThePoOfIt) {
    std::string samples = test::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(samples))
        if (f.path().extension() == ".bin") files.push_back(f.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    test::TempDir dir;
    std::mt19937 rng(20261219);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(same_as_through_po(dir, files[i], files[(i + 1) % files.size()]), "") << files[i];
        std::string changed = dir.file("changed.bin");
        test::write_file(changed,
                         locale(locale_translations(rng, read_locale(test::read_file(files[i])))));
        EXPECT_EQ(same_as_through_po(dir, files[i], changed), "") << files[i];
    }
}

} // namespace
