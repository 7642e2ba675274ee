// c of a large XLIFF reads the rest of its body in pieces on several
// threads, each piece begun where a unit's start tag seems to stand: what it
// builds, refuses and warns of is what one thread builds, refuses and warns
// of. The documents are set with what makes such a guess wrong: the start
// tag of a unit in comments, instructions, CDATA sections and elements of
// other namespaces, units that declare namespaces, groups, prefixes, and
// faults and repeated keys at places throughout.
#include "xliff/xliff_import.h"

#include "support/import_report.h"
#include "support/memory_file.h"
#include "support/support.h"
#include "util/threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int units = 40000; // about 6 MiB of XLIFF: many pieces

test::ResourceModel source_model() {
    test::ResourceModel m{"menu", {{"title", u"Main menu"}}, {}};
    m.groups.push_back({"b", {}});
    for (int i = 0; i < units; ++i)
        m.groups.back().entries.push_back({std::to_string(i), u"Press %d times"});
    return m;
}

// A document of the units, each written by unit(i) (the prefix p of the
// XLIFF elements, "" or "x:"), in a body or a 2.0 file.
std::string document(bool v20, const std::string& p, const std::function<std::string(int)>& unit) {
    std::string ns =
        v20 ? "urn:oasis:names:tc:xliff:document:2.0" : "urn:oasis:names:tc:xliff:document:1.2";
    std::string xmlns = p.empty() ? "xmlns" : "xmlns:" + p.substr(0, p.size() - 1);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p + "xliff " + xmlns + "=\"" + ns +
        "\" version=\"" + (v20 ? "2.0\" srcLang=\"en\" trgLang=\"fr\"" : "1.2\"") + ">\n<" + p +
        "file " +
        (v20 ? "id=\"f\"" : "original=\"menu\" source-language=\"en\" datatype=\"plaintext\"") +
        ">\n";
    if (!v20) out += "<" + p + "body>\n";
    for (int i = 0; i < units; ++i)
        out += unit(i);
    if (!v20) out += "</" + p + "body>\n";
    return out + "</" + p + "file>\n</" + p + "xliff>\n";
}

// A unit, its translation lost a placeholder in every seventh, stale in
// every thirteenth; inner goes inside it.
std::string unit12(const std::string& p, int i, const std::string& inner = "") {
    std::string source = i % 13 == 0 ? "Other" : "Press %d times";
    std::string target = i % 7 == 0 ? "Appuyez" : "Appuyez %d fois";
    return "<" + p + "trans-unit id=\"b/" + std::to_string(i) + "\" xml:space=\"preserve\"><" + p +
           "source>" + source + "</" + p + "source><" + p + "target state=\"translated\">" +
           target + "</" + p + "target>" + inner + "</" + p + "trans-unit>\n";
}

std::string unit20(const std::string& p, int i) {
    std::string target = i % 7 == 0 ? "Appuyez" : "Appuyez %d fois";
    return "<" + p + "unit id=\"u" + std::to_string(i) + "\" name=\"b/" + std::to_string(i) +
           "\"><" + p + "segment state=\"translated\"><" + p + "source>Press %d times</" + p +
           "source><" + p + "target>" + target + "</" + p + "target></" + p + "segment></" + p +
           "unit>\n";
}

// What stands before or in a unit to look like a unit's start tag: one
// kind or another at every unit.
std::string decoy(int i) {
    switch (i % 6) {
    case 0:
        return "<!-- <trans-unit id=\"b/0\"> -->\n";
    case 1:
        return "<?note <trans-unit id=\"b/0\"/> ?>\n";
    default:
        return "";
    }
}

std::string inner_decoy(int i) {
    switch (i % 6) {
    case 2:
        return "<o:x xmlns:o=\"urn:other\" xmlns=\"urn:other\"><trans-unit id=\"b/0\"/></o:x>";
    case 3:
        return "<note from=\"a\"><![CDATA[ <trans-unit id=\"b/0\"> ]]></note>";
    case 4:
        return "<alt-trans xmlns:k=\"urn:k\" k:a=\"1\"><target><trans-unit id=\"b/0\"/></target>"
               "</alt-trans>";
    default:
        return "";
    }
}

struct Outcome {
    int status;
    int32_t line, column;
    std::string reason;
    std::vector<int32_t> counts;
    std::vector<std::string> cases; // kind, line, key, what of each
    test::ResourceModel built;
    bool operator==(const Outcome&) const = default;
};

// c of the document on threads threads (several: as c of one file does).
Outcome run(const std::string& xliff, int32_t threads) {
    work_threads_set(threads);
    test::ResourceGuard source(test::build(source_model()));
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, source.get());
    ByteFile* file = test::memory_reader(xliff);
    XmlError error{};
    XchgImportReport report{};
    XliffInfo info{};
    std::pair<TextResource*, ResourceKeys*> context{source.get(), keys};
    int status = threads > 1 ? xliff_import_later(test::import_begin_on, &context, file, &info,
                                                  &error, &report)
                             : xliff_import(source.get(), keys, file, &info, &error, &report);
    work_threads_set(1);
    Outcome o{status, error.line, error.column, status ? error.reason : "", {}, {}, {}};
    if (status == 0) {
        o.counts = {report.translated, report.fuzzy, report.untranslated};
        o.built = test::describe(source.get());
        o.cases = test::import_cases(report);
    }
    xchg_import_report_clear(&report);
    bfile_destroy(&file);
    res_keys_destroy(&keys);
    return o;
}

// The document with what stands at the first place of each mark at or
// after the share k / 8 of it replaced.
std::string changed_at(std::string doc, int k, const std::string& mark, const std::string& with) {
    size_t at = doc.find(mark, doc.size() * static_cast<size_t>(k) / 8);
    if (at == std::string::npos) return doc;
    return doc.replace(at, mark.size(), with);
}

TEST(XliffImportPieces, BuildsRefusesAndWarnsAsOneThread) {
    auto plain = [](int i) { return unit12("", i); };
    auto decoys = [](int i) { return decoy(i) + unit12("", i, inner_decoy(i)); };
    auto grouped = [](int i) {
        std::string u = unit12("", i);
        if (i % 5000 == 2500) return "<group translate=\"no\">\n" + u + "</group>\n";
        if (i % 5000 == 3500) return "<group id=\"g\">" + u + "</group>\n";
        return u;
    };
    const std::string sound = document(false, "", plain);
    const std::string tricky = document(false, "", decoys);
    std::vector<std::string> docs = {
        sound,
        tricky,
        document(false, "", grouped),
        document(false, "x:", [](int i) { return unit12("x:", i); }),
        document(true, "", [](int i) { return unit20("", i); }),
        document(true, "x:", [](int i) { return unit20("x:", i); }),
        document(false, "",
                 [](int i) {
                     return i % 3 ? unit12("", i)
                                  : "<trans-unit id=\"b/" + std::to_string(i) + "\"/>\n";
                 }),
    };
    // Faults and a repeated key at places throughout, each after pieces
    // begin: two kinds at each of seven places.
    const std::string faults[][3] = {
        {"</target>", "</targe>", sound},
        {"fois</target>", "&bogus;</target>", tricky},
        {"<trans-unit id=", "<trans-unit di=", sound},
        {"fois</target>", "<g id=\"1\"/></target>", tricky},
        {"</trans-unit>", "</trans-unit><body/>", tricky},
        {"\"b/", "\"b/1\" x=\"", sound}, // a repeated key
    };
    for (int k = 1; k < 8; ++k)
        for (int f : {k % 6, (k + 3) % 6})
            docs.push_back(changed_at(faults[f][2], k, faults[f][0], faults[f][1]));
    docs.push_back(sound.substr(0, sound.size() * 5 / 8)); // cut short
    int refused = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(i);
        Outcome one = run(docs[i], 1), pieces = run(docs[i], 4);
        refused += one.status != 0;
        EXPECT_EQ(pieces.status, one.status);
        EXPECT_EQ(pieces.line, one.line);
        EXPECT_EQ(pieces.column, one.column);
        EXPECT_EQ(pieces.reason, one.reason);
        EXPECT_EQ(pieces.counts, one.counts);
        EXPECT_EQ(pieces.cases, one.cases);
        EXPECT_TRUE(pieces.built == one.built);
    }
    // The table's cases are the ones it is for: warnings found throughout,
    // and the changed documents refused (all but those given <body/>).
    Outcome o = run(tricky, 4);
    EXPECT_EQ(o.status, 0);
    EXPECT_GT(o.cases.size(), 8000u);
    EXPECT_GT(o.counts[0], units / 2);
    EXPECT_GE(refused, 12);
}

} // namespace
