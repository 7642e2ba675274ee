// The round-trip guarantee through the real binary: thousands of generated
// locale files go through `f` and back through `t`. A file whose resource
// name can name the root element comes back byte for byte, and its document
// is well-formed XML whenever that name is an XML name; any other either
// comes back or fails with one line, leaving no result. The documents that
// earlier versions wrote, with raw control characters, still read. Files
// outside the canonical form come back canonical, and the real samples come
// back whole.
//
// Each run draws a fresh seed unless KESTRANE_ROUNDTRIP_SEED gives one;
// KESTRANE_ROUNDTRIP_CASE runs only that case index, and
// KESTRANE_ROUNDTRIP_COUNT sets the number of cases of each property. A
// failure names the seed and case that replay it.
#include "locbin/locale_bin.h"
#include "support/process.h"
#include "support/root_name.h"
#include "support/support.h"
#include "xml/xml_reader.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

using test::le32;
using test::ResourceModel;

namespace {

const std::string banner = "Kestrane *.bin converter\n"
                           "Written by the kestrane_loc developers; free to use and share.\n"
                           "\n";

// The property tests are split into shards, each its own test, so that the
// test runner spreads the process spawning over several cores.
constexpr int shards = 4;
constexpr int default_count = 1500;

// ---- Generated resources ----

struct Gen {
    std::mt19937 rng;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool one_in(int n) { return pick(1, n) == 1; }
    template <typename T, size_t N> const T& among(const T (&items)[N]) {
        return items[static_cast<size_t>(pick(0, static_cast<int>(N) - 1))];
    }
    char byte(int lo, int hi) { return static_cast<char>(pick(lo, hi)); }
};

// Group and entry names: any bytes, the ones that need a reference or that
// look like one often.
std::string any_name(Gen& g) {
    static const char tricky[] = {'\0', '"', '<', '>', '&', '\t', '\r', '\n', ' ',
                                  '\'', '=', ';', '#', '/', '?',  '!',  ']'};
    static const char* const pieces[] = {"&amp;", "&#10;", "&#x41;", "&lt", "&quot;", "\r\n"};
    std::string s;
    for (int n = g.one_in(6) ? 0 : g.pick(1, 14); n > 0; --n) {
        int kind = g.pick(0, 11);
        if (kind <= 4)
            s.push_back(g.byte('a', 'z'));
        else if (kind <= 7)
            s.push_back(g.among(tricky));
        else if (kind <= 9)
            s.push_back(g.byte(0x80, 0xFF));
        else if (kind == 10)
            s += g.among(pieces);
        else
            s.push_back(g.byte(0, 255));
    }
    return s;
}

// Texts: any UTF-16 units, with the ones that need care in XML, blanks at
// either end, zero units and surrogates, paired and lone, mixed in.
std::u16string any_text(Gen& g) {
    // clang-format off
    static const std::u16string pieces[] = {
        u"<", u"&", u"]]>", u"]]", u"]", u">", u"\"", u"'",   // markup characters
        u"\r\n", u"\r", u"\n", u" ", u"\t",                   // line ends and blanks
        u"&amp;", u"&#10;", u"&lt;",                           // references, kept as text
        u"</trans>", u"<trans name=\"k\">", u"<group>", u"</group>", u"<!--", u"<![CDATA[",
        u"\uFEFF", u"\uFFFE", u"\uFFFF", u"\xD83D\xDE00",     // odd units, a pair
    };
    // clang-format on
    static const std::u16string blanks[] = {u" ",    u"  ", u"\t",
                                            u"\r\n", u"\n", std::u16string(1, 0)};
    std::u16string s;
    int n = g.one_in(6) ? 0 : g.pick(1, 30);
    if (g.one_in(80)) n = g.pick(2000, 20000); // now and then a long text
    while (static_cast<int>(s.size()) < n) {
        int kind = g.pick(0, 13);
        if (kind <= 4)
            s.push_back(static_cast<char16_t>(g.pick('a', 'z')));
        else if (kind == 5)
            s.push_back(static_cast<char16_t>(g.pick(0x400, 0x44F)));
        else if (kind == 6)
            s.push_back(static_cast<char16_t>(g.pick(0x4E00, 0x9FFF)));
        else if (kind <= 9)
            s += g.among(pieces);
        else if (kind == 10)
            s.push_back(static_cast<char16_t>(g.pick(0xD800, 0xDFFF))); // lone surrogate
        else if (kind == 11)
            s.push_back(static_cast<char16_t>(g.pick(0, 0x1F))); // zero and controls
        else
            s.push_back(static_cast<char16_t>(g.pick(0, 0xFFFF)));
    }
    if (g.one_in(4)) s = g.among(blanks) + s;
    if (g.one_in(4)) s += g.among(blanks);
    return s;
}

std::vector<test::EntryModel> any_entries(Gen& g) {
    std::vector<test::EntryModel> entries(static_cast<size_t>(g.one_in(4) ? 0 : g.pick(1, 8)));
    for (auto& e : entries)
        e = {any_name(g), any_text(g)};
    return entries;
}

ResourceModel any_resource(Gen& g, std::string name) {
    ResourceModel model{std::move(name), {}, {}};
    if (!g.one_in(3)) model.entries = any_entries(g);
    int groups = g.one_in(25) ? g.pick(50, 300) : g.pick(0, 6);
    for (int i = 0; i < groups; ++i)
        model.groups.push_back({any_name(g), any_entries(g)});
    return model;
}

// A resource name drawn with the bytes that matter to the root tag often:
// those that open other markup, end a name, or need a reference elsewhere.
std::string any_root_name(Gen& g) {
    static const char tricky[] = {'/', '?', '!',  ' ', '\t', '\r', '\n', '>', '<',
                                  '&', '"', '\'', '=', '-',  ':',  '.',  '\0'};
    std::string s;
    for (int n = g.one_in(8) ? g.pick(0, 2) : g.pick(1, 14); n > 0; --n) {
        int kind = g.pick(0, 5);
        if (kind <= 2)
            s.push_back(g.byte('a', 'z'));
        else if (kind == 3)
            s.push_back(g.among(tricky));
        else
            s.push_back(g.byte(1, 255));
    }
    return s;
}

// A resource name that can name the root element, by the tests' own rule.
std::string fitting_root_name(Gen& g) {
    for (;;)
        if (std::string s = any_root_name(g); test::root_name_reads_back(s)) return s;
}

// A resource name that cannot name the root element, with no zero byte
// (that one is normalised, below). Some are shaped to read as other markup.
std::string unfitting_root_name(Gen& g) {
    static const char* const shaped[] = {
        "ab c=\"v\"",
        "ab>",
        "ab>\r\n<group name=\"q\"",
        "ab>\r\n</ab",
        "ab x",
        "ab c=\"v\"/",
        "?xml version=\"1.0\"",
        "!-- c --",
        "/ab",
        "ab\r\n<group>\r\n</group>\r\n</ab>\r\n<ab",
        "Menu>\r\n<group>\r\n<trans name=\"k\">v</trans>\r\n</group",
        "?><\t?a\"&\r\n/", // its end tag holds "?>", which could end an instruction
        "?x?",
        "?x?><!--"};
    if (g.one_in(4)) return g.among(shaped);
    for (;;) {
        std::string s = any_root_name(g);
        if (s.find('\0') == std::string::npos && !test::root_name_reads_back(s)) return s;
    }
}

// ---- Running the binary ----

// The resource of a locale file, as the locale reader makes it.
ResourceModel read_locale_file(const std::string& bytes) {
    ByteFile* file = test::memory_reader(bytes);
    test::ResourceGuard resource(bin_read_resource(file));
    bfile_destroy(&file);
    return resource.get() ? test::describe(resource.get()) : ResourceModel{"(unreadable)", {}, {}};
}

struct Config {
    unsigned long long seed;
    int count;
    int only_case; // -1: every case
};

const Config& config() {
    static const Config c = [] {
        const char* seed = std::getenv("KESTRANE_ROUNDTRIP_SEED");
        const char* count = std::getenv("KESTRANE_ROUNDTRIP_COUNT");
        const char* only = std::getenv("KESTRANE_ROUNDTRIP_CASE");
        Config made{};
        made.seed = seed ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
        made.count = count ? std::atoi(count) : default_count;
        made.only_case = only ? std::atoi(only) : -1;
        return made;
    }();
    return c;
}

// Each case draws from its own generator, so one case replays alone.
Gen case_generator(int property, int index) {
    auto seed = config().seed;
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                      static_cast<uint32_t>(property), static_cast<uint32_t>(index)};
    return Gen{std::mt19937(seq)};
}

std::string replay(int index) {
    std::ostringstream s;
    s << "replay with KESTRANE_ROUNDTRIP_SEED=" << config().seed
      << " KESTRANE_ROUNDTRIP_CASE=" << index;
    return s.str();
}

// The build's own converter, or the one that KESTRANE_BINARY names (run
// through KESTRANE_RUNNER, as wine64 runs the Windows build).
test::RunResult run(const std::string& command, const std::string& from, const std::string& to) {
    static const test::Converter converter = test::converter_under_test(KESTRANE_BINARY);
    return test::run_converter(converter, {command, from, to});
}

struct RoundTrip {
    test::RunResult f, t;
    std::string xml; // the document f wrote
    bool back_exists = false;
    std::string back;
};

// f from the file to xml, t from xml to back, in dir; the files are removed
// afterwards so that a shard's folder stays small.
RoundTrip there_and_back(const test::TempDir& dir, const std::string& stem,
                         const std::string& bytes) {
    std::string bin = dir.file(stem + ".bin"), xml = dir.file(stem + ".xml"),
                back = dir.file(stem + ".back.bin");
    test::write_file(bin, bytes);
    RoundTrip r;
    r.f = run("f", bin, xml);
    if (test::file_exists(xml)) r.xml = test::read_file(xml);
    r.t = run("t", xml, back);
    r.back_exists = test::file_exists(back);
    if (r.back_exists) r.back = test::read_file(back);
    std::error_code ignored;
    for (const auto& path : {bin, xml, back})
        std::filesystem::remove(path, ignored);
    return r;
}

// Where two byte strings first differ, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        ++i;
    std::ostringstream s;
    s << "expected " << want.size() << " bytes, got " << got.size() << "; first difference at "
      << i;
    return s.str();
}

std::string described(const ResourceModel& model, const std::string& bytes) {
    if (bytes.size() > 4096) return "(a file of " + std::to_string(bytes.size()) + " bytes)";
    return ::testing::PrintToString(model);
}

// Runs the property's cases that fall to this shard; check returns "" for
// a case that holds, else what went wrong. Stops after a few failures.
template <typename Make, typename Check>
void run_cases(int property, int shard, Make make, Check check) {
    ::testing::Test::RecordProperty("seed", std::to_string(config().seed));
    test::TempDir dir;
    int failures = 0;
    for (int i = shard; i < config().count && failures < 3; i += shards) {
        if (config().only_case >= 0 && i != config().only_case) continue;
        Gen g = case_generator(property, i);
        ResourceModel model = make(g);
        std::string bytes = test::bin::locale_file(model);
        RoundTrip r = there_and_back(dir, std::to_string(i), bytes);
        std::string fault = check(model, bytes, r);
        if (fault.empty()) continue;
        ++failures;
        ADD_FAILURE() << "case " << i << ": " << fault << "\n  f printed: " << r.f.output
                      << "  t printed: " << r.t.output << "  " << replay(i) << "\n"
                      << described(model, bytes);
    }
    // Nothing is left behind: no temporary beside a result that failed.
    for (const auto& left : std::filesystem::directory_iterator(dir.path))
        ADD_FAILURE() << "left behind: " << left.path().filename();
}

std::string converted_cleanly(const test::RunResult& run, const char* command) {
    if (run.status == 0 && run.output == banner) return "";
    return std::string(command) + " exited with " + std::to_string(run.status);
}

// The kinds of warning f must print for the canonical file of a model, a
// letter each: 'r' the root name cannot stand, 'n' it stands but is no XML
// name. Names and texts give none, whatever they hold.
std::string expected_warnings(const ResourceModel& model) {
    if (!test::root_name_reads_back(model.name)) return "r";
    if (!test::root_name_is_tools_name(model.name)) return "n";
    return "";
}

// Whether libxml2 reads the document as well-formed XML.
bool well_formed(const std::string& document) {
    xmlDocPtr doc =
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "f.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

// The document of a model as earlier versions wrote it, the tests' own
// writing: units and bytes that XML cannot hold stood raw in texts and names.
std::string raw_document(const ResourceModel& model) {
    auto name = [](const std::string& bytes) {
        std::u16string out;
        for (char c : bytes) {
            switch (c) {
            case '&':
                out += u"&amp;";
                break;
            case '<':
                out += u"&lt;";
                break;
            case '>':
                out += u"&gt;";
                break;
            case '"':
                out += u"&quot;";
                break;
            case '\t':
                out += u"&#9;";
                break;
            case '\n':
                out += u"&#10;";
                break;
            case '\r':
                out += u"&#13;";
                break;
            default:
                out.push_back(static_cast<unsigned char>(c));
            }
        }
        return out;
    };
    auto text = [](const std::u16string& units) {
        std::u16string out;
        for (size_t i = 0; i < units.size(); ++i) {
            char16_t u = units[i];
            if (u == u'&')
                out += u"&amp;";
            else if (u == u'<')
                out += u"&lt;";
            else if (u == u'\r')
                out += u"&#13;";
            else if (u == u'>' && i >= 2 && units[i - 1] == u']' && units[i - 2] == u']')
                out += u"&gt;";
            else
                out.push_back(u);
        }
        return out;
    };
    std::u16string root;
    for (char c : model.name)
        root.push_back(static_cast<unsigned char>(c));
    std::u16string d = u"\uFEFF<?xml version=\"1.0\"?>\r\n<" + root + u">\r\n";
    auto entries = [&](const std::vector<test::EntryModel>& list) {
        for (const auto& e : list)
            d += u"<trans name=\"" + name(e.name) + u"\">" + text(e.text) + u"</trans>\r\n";
    };
    if (!model.entries.empty()) {
        d += u"<group>\r\n";
        entries(model.entries);
        d += u"</group>\r\n";
    }
    for (const auto& g : model.groups) {
        d += u"<group name=\"" + name(g.name) + u"\">\r\n";
        entries(g.entries);
        d += u"</group>\r\n";
    }
    d += u"</" + root + u">\r\n";
    return test::utf16le(d);
}

// What the converter's reader and locale writer make of a document, or
// "(refused) ..." with the reason.
std::string locale_file_of(const std::string& document) {
    ByteFile* in = test::memory_reader(document);
    XmlError error{};
    test::ResourceGuard resource(xml_load_resource(in, &error));
    bfile_destroy(&in);
    if (!resource.get()) return std::string("(refused) ") + error.reason;
    test::MemoryWriter out;
    bin_write_resource(out.file, resource.get());
    return out.bytes();
}

// What f did, "" when it converted and printed exactly the warnings the
// model calls for.
std::string f_fault(const ResourceModel& model, const test::RunResult& f) {
    if (f.status != 0) return "f exited with " + std::to_string(f.status);
    if (!f.output.starts_with(banner)) return "f did not print the banner first";
    std::string kinds;
    std::istringstream lines(f.output.substr(banner.size()));
    for (std::string line; std::getline(lines, line);) {
        auto has = [&](const char* piece) { return line.find(piece) != std::string::npos; };
        if (line.starts_with("Warning: resource name ") && has(" cannot stand as the root "))
            kinds += 'r';
        else if (line.starts_with("Warning: resource name ") && has(" is no XML name"))
            kinds += 'n';
        else
            kinds += '?';
    }
    std::string want = expected_warnings(model);
    if (kinds == want) return "";
    return "f printed the warnings \"" + kinds + "\", not \"" + want + "\"";
}

class RoundTripShard : public ::testing::TestWithParam<int> {};

TEST_P(RoundTripShard, FittingRootNameComesBackByteForByte) {
    run_cases(
        1, GetParam(), [](Gen& g) { return any_resource(g, fitting_root_name(g)); },
        [](const ResourceModel& model, const std::string& bytes,
           const RoundTrip& r) -> std::string {
            for (auto fault : {f_fault(model, r.f), converted_cleanly(r.t, "t")})
                if (!fault.empty()) return fault;
            if (r.back != bytes) return first_difference(bytes, r.back);
            if (test::root_name_is_tools_name(model.name) && !well_formed(r.xml))
                return "the document is no well-formed XML";
            if (std::string earlier = locale_file_of(raw_document(model)); earlier != bytes)
                return "the document an earlier version wrote does not come back: " +
                       (earlier.starts_with("(refused)") ? earlier
                                                         : first_difference(bytes, earlier));
            return "";
        });
}

// f warns that the name cannot stand. t then refuses the document with one
// line and writes nothing, or reads it under another name: every entry and
// group comes back, and only the resource name differs.
TEST_P(RoundTripShard, UnfittingRootNameIsWarnedOfAndComesBackOrFailsWithOneLine) {
    run_cases(
        2, GetParam(), [](Gen& g) { return any_resource(g, unfitting_root_name(g)); },
        [](const ResourceModel& model, const std::string&, const RoundTrip& r) -> std::string {
            if (auto fault = f_fault(model, r.f); !fault.empty()) return fault;
            if (r.t.status == 0) {
                if (r.t.output != banner) return "t succeeded but printed more than the banner";
                ResourceModel back = read_locale_file(r.back);
                back.name = model.name;
                return back == model ? "" : "t wrote other entries or groups";
            }
            if (r.t.status != 1) return "t exited with " + std::to_string(r.t.status);
            if (r.back_exists) return "t failed but left a result";
            std::string_view out = r.t.output;
            if (!out.starts_with(banner)) return "t did not print the banner first";
            std::string_view line = out.substr(banner.size());
            if (line.size() < 2 || line.find('\n') != line.size() - 1)
                return "t failed without exactly one line";
            return "";
        });
}

INSTANTIATE_TEST_SUITE_P(Shards, RoundTripShard, ::testing::Range(0, shards));

// ---- Files outside the canonical form ----

// These are normalised by design: the model keeps no reserved fields, a
// list or string with a negative count is empty, the game reads a resource
// name only up to its first zero byte, and nothing after the last group
// belongs to the resource. Such a file comes back in the canonical form.
TEST(RoundTrip, NonCanonicalFilesComeBackInCanonicalForm) {
    using test::bin::entry;
    using test::bin::group;
    using test::bin::header;
    using test::bin::lists;
    using test::bin::resource_name;
    const std::string ab = resource_name("Ab");
    const std::string k = entry("k", u"v");
    struct Case {
        const char* what;
        std::string file, canonical;
        std::string warnings; // what f prints after the banner
    };
    const Case cases[] = {
        {"negative loose entry count", header() + ab + lists(1, -1, 1) + group("g", 0, 0),
         header() + ab + lists(1, 0, 1) + group("g", 0, 0),
         "Warning: entry count at offset 26 is -1, read as none\n"},
        {"negative group count", header() + ab + lists(1, 1, -2) + k,
         header() + ab + lists(1, 1, 0) + k,
         "Warning: group count at offset 30 is -2, read as none\n"},
        {"negative entry count of a group", header() + ab + lists(1, 0, 1) + group("g", -3, 0),
         header() + ab + lists(1, 0, 1) + group("g", 0, 0),
         "Warning: group entry count at offset 39 is -3, read as none\n"},
        {"negative name and text lengths",
         header() + ab + lists(1, 1, 1) + le32(-1) + le32(-5) + le32(-2) + le32(0) + le32(0),
         header() + ab + lists(1, 1, 1) + entry("", u"") + group("", 0, 0),
         "Warning: entry name length at offset 34 is -1, read as none (and 2 more negative "
         "counts or lengths)\n"},
        {"reserved fields 0, 7 and -1", header(0) + ab + lists(7, 0, 1) + group("g", 1, -1) + k,
         header() + ab + lists(1, 0, 1) + group("g", 1, 0) + k,
         "Warning: reserved field at offset 12 is 0, comes back as 1 (and 2 more reserved "
         "fields)\n"},
        {"zero bytes in the resource name",
         header() + resource_name(std::string("Ab\0c\0", 5)) + lists(1, 1, 0) + k,
         header() + ab + lists(1, 1, 0) + k,
         "Warning: resource name \"Ab\\x00c\\x00\" cannot stand as the root element's name: t "
         "will refuse the document or read another name\n"},
        {"bytes after the last group",
         header() + ab + lists(1, 1, 1) + k + group("g", 0, 0) + std::string("\xFF\x00tail", 6),
         header() + ab + lists(1, 1, 1) + k + group("g", 0, 0),
         "Warning: 6 bytes after the last group, from offset 58, are not kept\n"},
        {"all of them at once",
         header(-1) + resource_name(std::string("Ab\0", 3)) + lists(0, -4, 2) + group("g", -1, 9) +
             group("h", 1, 2) + le32(-6) + le32(-6) + "\x01",
         header() + ab + lists(1, 0, 2) + group("g", 0, 0) + group("h", 1, 0) + entry("", u""),
         "Warning: entry count at offset 27 is -4, read as none (and 3 more negative counts or "
         "lengths)\n"
         "Warning: reserved field at offset 12 is -1, comes back as 1 (and 3 more reserved "
         "fields)\n"
         "Warning: 1 byte after the last group, at offset 69, is not kept\n"
         "Warning: resource name \"Ab\\x00\" cannot stand as the root element's name: t will "
         "refuse the document or read another name\n"},
    };
    test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_NE(c.file, c.canonical) << c.what; // the case does show a normalisation
        RoundTrip r = there_and_back(dir, std::to_string(n++), c.file);
        EXPECT_EQ(r.f.status, 0) << c.what;
        EXPECT_EQ(r.f.output, banner + c.warnings) << c.what;
        EXPECT_EQ(converted_cleanly(r.t, "t"), "") << c.what << "\n" << r.t.output;
        EXPECT_EQ(r.back, c.canonical) << c.what << ": " << first_difference(c.canonical, r.back);
    }
}

// Each warning of a root name that cannot stand or that XML tools refuse,
// through the real binary: the exact lines f prints after the banner for a
// canonical file, and what t then gives back. Units and bytes XML cannot hold
// give no warning: the document holds them as elements and hex.
TEST(RoundTrip, WarningsOfTheDocument) {
    struct Case {
        const char* what;
        ResourceModel model;
        std::string warnings;
        bool comes_back;
        std::u16string shows = u""; // what the document holds, for units XML cannot hold
    };
    const Case cases[] = {
        {"nothing to warn of",
         {"Menu", {{"k", u"a\tb\r\nc"}}, {{"g", {{"\xE9", u"\xD83D\xDE00"}}}}},
         "",
         true},
        {"a root name with a space",
         {"Main menu", {}, {{"g", {}}}},
         "Warning: resource name \"Main menu\" cannot stand as the root element's name: t will "
         "refuse the document or read another name\n",
         false},
        {"a root name that is no XML name",
         {"1st", {}, {{"g", {}}}},
         "Warning: resource name \"1st\" is no XML name: t reads the document back, XML tools "
         "refuse it\n",
         true},
        {"a control character in a text",
         {"Menu",
          {{"k", u"a\x01"
                 "b"}},
          {}},
         "",
         true,
         u"<trans name=\"k\">a<char code=\"0001\"/>b</trans>"},
        {"a control byte in a group name",
         {"Menu", {}, {{"\x1F", {{"k", u"v"}}}}},
         "",
         true,
         u"<group name=\"\uFFFD\" name-hex=\"1F\">"},
        {"a lone surrogate and U+FFFE in a text",
         {"Menu", {{"k", u"\xD800x\xFFFE"}}, {}},
         "",
         true,
         u">"
         u"<char code=\"D800\"/>x<char code=\"FFFE\"/><"},
    };
    test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        std::string bytes = test::bin::locale_file(c.model);
        RoundTrip r = there_and_back(dir, std::to_string(n++), bytes);
        EXPECT_EQ(r.f.status, 0) << c.what;
        EXPECT_EQ(r.f.output, banner + c.warnings) << c.what;
        EXPECT_EQ(f_fault(c.model, r.f), "") << c.what; // the tests' own rule agrees
        EXPECT_NE(r.xml.find(test::utf16le(c.shows)), std::string::npos) << c.what;
        if (c.comes_back) {
            EXPECT_EQ(converted_cleanly(r.t, "t"), "") << c.what << "\n" << r.t.output;
            EXPECT_TRUE(r.back == bytes) << c.what << ": " << first_difference(bytes, r.back);
        }
    }
}

// ---- The real-world samples ----

// Every sample comes back, without a warning, and its document is well-formed
// XML: also those whose texts and names hold U+0000 or other controls.
TEST(RoundTrip, SampleFilesComeBackByteForByte) {
    std::string samples = test::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "the samples folder is not beside the checkout";
    std::vector<std::filesystem::path> files = test::sample_files(samples);
    ASSERT_FALSE(files.empty()) << "no locale files in " << samples;
    test::TempDir dir;
    int controls = 0;
    for (const auto& path : files) {
        std::string bytes = test::read_file(path.string());
        ResourceModel model = read_locale_file(bytes);
        RoundTrip r = there_and_back(dir, path.stem().string(), bytes);
        EXPECT_EQ(f_fault(model, r.f) + converted_cleanly(r.t, "t"), "")
            << path.filename() << "\n"
            << r.f.output << r.t.output;
        EXPECT_TRUE(r.back == bytes) << path.filename() << ": " << first_difference(bytes, r.back);
        EXPECT_EQ(r.f.output, banner) << path.filename();
        EXPECT_TRUE(well_formed(r.xml)) << path.filename();
        controls += r.xml.find(test::utf16le(u"<char code=\"")) != std::string::npos;
    }
    if (files.size() == 5) {
        EXPECT_EQ(controls, 3) << "the known samples: three hold control characters in texts";
    }
}

} // namespace
