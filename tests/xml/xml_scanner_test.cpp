// The scanner step by step and walker by walker: state sequences, where the
// cursor stops, and the spans each walker records.
#include "support/root_name.h"
#include "xml/xml_chars.h"
#include "xml/xml_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char* state_name(ScanState s) {
    static const char* names[] = {
        "START",      "END",         "PI_OPEN",      "TAG_OPEN",   "CLOSE_OPEN",
        "ATTR_START", "VALUE_START", "TEXT_START",   "PI_NAME",    "TAG_NAME",
        "CLOSE_NAME", "ATTR_NAME",   "VALUE",        "TEXT",       "PI_DONE",
        "TAG_DONE",   "CLOSE_DONE",  "ATTR_EQ",      "VALUE_DONE", "TEXT_DONE",
        "BANG",       "COMMENT",     "COMMENT_DONE", "PI_BODY",    "EMPTY_DONE"};
    return s >= 0 && s < 25 ? names[s] : "?";
}

std::string ascii(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        if (u >= 0x20 && u < 0x7F) {
            out.push_back(static_cast<char>(u));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(u));
            out += hex;
        }
    }
    return out;
}

// A scanner over a copy of the input, set up as the builder sets it up.
struct Scan {
    std::u16string units;
    XmlScanner* s = nullptr;
    explicit Scan(std::u16string input) : units(std::move(input)) {
        scanner_create(&s);
        WideSpan text{units.data(), units.data() + units.size()};
        span_copy(&text, s->source);
        s->cursor = s->source->begin;
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;
    ~Scan() { scanner_destroy(&s); }
    long offset(const char16_t* p) const { return p ? p - units.data() : -1; }
    long cursor() const { return offset(s->cursor); }
};

// Spans start out over this marker, so "(old)" shows a span left untouched.
const char16_t old_units[] = u"(old)";

struct Span {
    WideSpan span{old_units, old_units + 5};
    std::string show() const {
        if (span.begin == old_units) return "(old)";
        return ascii(std::u16string(span.begin, span.end));
    }
};

TEST(XmlScannerTest, ClassesAgreeWithXmlForEveryByte) {
    // The tests' own statement of XML 1.0's rules, for U+0000..U+00FF.
    for (int u = 0; u < 256; ++u) {
        std::string one(1, static_cast<char>(u));
        bool space = u == '\t' || u == '\n' || u == '\r' || u == ' ';
        EXPECT_EQ(xml_is_space(u), space) << u;
        EXPECT_EQ(xml_is_gap(u), space || u == 0) << u;
        EXPECT_EQ((xml_class(static_cast<uint32_t>(u)) & XML_NAME_START) != 0,
                  test::root_name_is_xml_name(one))
            << u;
        EXPECT_EQ((xml_class(static_cast<uint32_t>(u)) & XML_NAME_CHAR) != 0,
                  test::root_name_is_xml_name("a" + one))
            << u;
        EXPECT_EQ(xml_is_char_unit(static_cast<uint32_t>(u)), test::xml_allows_byte(one[0])) << u;
        // In names the reader takes every unit from U+0080 on.
        EXPECT_EQ(xml_is_name_unit(u), u >= 0x80 || test::root_name_is_xml_name("a" + one)) << u;
    }
    for (char16_t u : std::u16string(u"\u0100\uD7FF\uE000\uFFFD"))
        EXPECT_TRUE(xml_is_char_unit(u) && xml_is_name_unit(u)) << int(u);
    for (uint32_t u : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFFFEu, 0xFFFFu})
        EXPECT_FALSE(xml_is_char_unit(u)) << u;
    EXPECT_FALSE(xml_is_space(-1) || xml_is_gap(-1) || xml_is_name_unit(-1)); // the end of source
}

struct StepCase {
    const char16_t* input;
    const char* states; // every step's result, runs of one state shown once
    long end_cursor;    // where the cursor stands at SCAN_END
    ScanState failed_in;
};

TEST(XmlScannerTest, StepTable) {
    const StepCase cases[] = {
        {u"", "END", 0, SCAN_START},
        {u" \t\r\n", "END", 4, SCAN_START},
        // Instructions: any content after the target, "?>" ends them.
        {u"<?xml version=\"1.0\"?>\r\n", "PI_OPEN PI_NAME PI_BODY PI_DONE END", 23, SCAN_PI_DONE},
        {u"<?xml version='1.0' encoding = \"x>y\" ?>", "PI_OPEN PI_NAME PI_BODY PI_DONE END", 39,
         SCAN_PI_DONE},
        {u"<?xml?>", "PI_OPEN PI_NAME PI_DONE END", 7, SCAN_PI_DONE},
        {u"<?x?>", "PI_OPEN PI_DONE END", 5, SCAN_PI_DONE},  // a one-unit target
        {u"<?xm?x", "PI_OPEN PI_NAME END", 5, SCAN_PI_NAME}, // '?' without '>'
        {u"<?pi a?b", "PI_OPEN PI_NAME PI_BODY END", 8, SCAN_PI_BODY},
        // A target is a name: "<?><" and "<?a<" open no instruction.
        {u"<?><?x?>", "PI_OPEN END", 2, SCAN_PI_OPEN},
        {u"<? x?>", "PI_OPEN END", 2, SCAN_PI_OPEN},
        {u"<?a<b ?>", "PI_OPEN END", 3, SCAN_PI_OPEN},
        {u"<?x-y:z.1 ?>", "PI_OPEN PI_NAME PI_BODY PI_DONE END", 12, SCAN_PI_DONE},
        // Comments: anything up to the first "-->".
        {u"<!-- a - -- b --->x", "BANG COMMENT COMMENT_DONE TEXT_START END", 19, SCAN_TEXT_START},
        {u"<!---->", "BANG COMMENT COMMENT_DONE END", 7, SCAN_COMMENT_DONE},
        {u"<!-- a --", "BANG COMMENT END", 9, SCAN_COMMENT},
        {u"<!DOCTYPE a>", "BANG END", 2, SCAN_BANG},
        {u"<![CDATA[x]]>", "BANG END", 2, SCAN_BANG},
        {u"<!-", "BANG END", 2, SCAN_BANG},
        // Start tags: a name runs to a blank, '>' or "/>"; blanks before the end.
        {u"<ab>t</ab>",
         "TAG_OPEN TAG_NAME TAG_DONE TEXT_START TEXT_DONE CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 10,
         SCAN_CLOSE_DONE},
        {u"<ab>  text </ab>\r\n",
         "TAG_OPEN TAG_NAME TAG_DONE TEXT_START TEXT TEXT_DONE CLOSE_OPEN CLOSE_NAME CLOSE_DONE "
         "END",
         18, SCAN_CLOSE_DONE},
        {u"<ab> \r\n </ab>", "TAG_OPEN TAG_NAME TAG_DONE CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 13,
         SCAN_CLOSE_DONE},
        {u"<a>", "TAG_OPEN TAG_DONE END", 3, SCAN_TAG_DONE}, // a one-unit name
        {u"<-x>", "TAG_OPEN TAG_NAME TAG_DONE END", 4, SCAN_TAG_DONE},
        {u"<a/>", "TAG_OPEN EMPTY_DONE END", 4, SCAN_EMPTY_DONE},
        {u"<a/b/>", "TAG_OPEN TAG_NAME EMPTY_DONE END", 6, SCAN_EMPTY_DONE}, // '/' in a name
        {u"<ab \t\r\n/>", "TAG_OPEN TAG_NAME EMPTY_DONE END", 9, SCAN_EMPTY_DONE},
        {u"<ab\n>", "TAG_OPEN TAG_NAME TAG_DONE END", 5, SCAN_TAG_DONE},
        {u"<ab", "TAG_OPEN TAG_NAME END", 3, SCAN_TAG_NAME},
        {u"<ab ", "TAG_OPEN TAG_NAME END", 4, SCAN_TAG_NAME},
        // Attributes: blanks around '=', either quote, '>' inside, several.
        {u"<ab c=\"\">", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE TAG_DONE END",
         9, SCAN_TAG_DONE},
        {u"<ab c=\">\">",
         "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE TAG_DONE END", 10,
         SCAN_TAG_DONE},
        {u"<ab c='x\"y'>",
         "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE VALUE_DONE TAG_DONE END", 12,
         SCAN_TAG_DONE},
        {u"<ab cd = \"x\" e:f-g='' />",
         "TAG_OPEN TAG_NAME ATTR_START ATTR_NAME ATTR_EQ VALUE_START VALUE_DONE ATTR_START "
         "ATTR_NAME ATTR_EQ VALUE_START VALUE_DONE EMPTY_DONE END",
         24, SCAN_EMPTY_DONE},
        {u"<ab c=\"x>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE END", 9,
         SCAN_VALUE},
        {u"<ab c=>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ TAG_DONE END", 7, SCAN_TAG_DONE},
        {u"<ab c=x>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ END", 6, SCAN_ATTR_EQ},
        {u"<ab c d=\"x\">", "TAG_OPEN TAG_NAME ATTR_START END", 6, SCAN_ATTR_START},
        {u"<ab c\u00E9=\"x\">",
         "TAG_OPEN TAG_NAME ATTR_START ATTR_NAME ATTR_EQ VALUE_START VALUE_DONE TAG_DONE END", 11,
         SCAN_TAG_DONE},
        {u"<ab c=\"x\"d=\"y\">", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE END",
         9, SCAN_VALUE_DONE},
        {u"<ab c=\"x\"?>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE END", 9,
         SCAN_VALUE_DONE},
        {u"<ab c=\"x\" /x>",
         "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE ATTR_START ATTR_NAME END", 12,
         SCAN_ATTR_NAME}, // '/' not before '>' is an attribute's untested first unit
        // After a start tag or "/>": markup of every kind, or a text.
        {u"<ab><?x", "TAG_OPEN TAG_NAME TAG_DONE PI_OPEN END", 7, SCAN_PI_OPEN},
        {u"<ab><!-- c -->x", "TAG_OPEN TAG_NAME TAG_DONE BANG COMMENT COMMENT_DONE TEXT_START END",
         15, SCAN_TEXT_START},
        {u"<a/>x", "TAG_OPEN EMPTY_DONE TEXT_START END", 5, SCAN_TEXT_START},
        // End tags: blanks before '>' only.
        {u"</ab>", "CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 5, SCAN_CLOSE_DONE},
        {u"</ab>x", "CLOSE_OPEN CLOSE_NAME CLOSE_DONE TEXT_START END", 6, SCAN_TEXT_START},
        {u"</a \r\n>", "CLOSE_OPEN CLOSE_DONE END", 7, SCAN_CLOSE_DONE},
        {u"</ab c>", "CLOSE_OPEN CLOSE_NAME END", 5, SCAN_CLOSE_NAME},
        {u"</ab", "CLOSE_OPEN CLOSE_NAME END", 4, SCAN_CLOSE_NAME},
        {u"</", "CLOSE_OPEN END", 2, SCAN_CLOSE_OPEN},
        {u"<", "END", 1, SCAN_START},
        {u"<ab>xy", "TAG_OPEN TAG_NAME TAG_DONE TEXT_START TEXT END", 6, SCAN_TEXT},
        {u"x", "END", 0, SCAN_START},
    };
    for (const StepCase& c : cases) {
        Scan scan(c.input);
        std::string seen;
        ScanState last = SCAN_START;
        for (int i = 0; i < 200 && last != SCAN_END; ++i) {
            ScanState st = scan_step(scan.s);
            EXPECT_EQ(st, scan.s->state);
            if (st != last) seen += std::string(seen.empty() ? "" : " ") + state_name(st);
            last = st;
        }
        SCOPED_TRACE(ascii(c.input));
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(scan.cursor(), c.end_cursor);
        EXPECT_EQ(scan.s->failed_in, c.failed_in) << state_name(scan.s->failed_in);
        // SCAN_END is final, and the cursor no longer moves.
        EXPECT_EQ(scan_step(scan.s), SCAN_END);
        EXPECT_EQ(scan.cursor(), c.end_cursor);
        EXPECT_EQ(scan.s->failed_in, c.failed_in);
    }
}

TEST(XmlScannerTest, TagEndIsJustPastTheLastOpeningTag) {
    Scan scan(u"<ab c=\"x\"> <cd>t</cd>");
    EXPECT_EQ(scan.s->tag_end, nullptr);
    while (scan_step(scan.s) != SCAN_TAG_DONE) {
    }
    EXPECT_EQ(scan.offset(scan.s->tag_end), 10);
    while (scan_step(scan.s) != SCAN_TAG_DONE) {
    }
    EXPECT_EQ(scan.offset(scan.s->tag_end), 15);
    while (scan_step(scan.s) != SCAN_END) {
    }
    EXPECT_EQ(scan.offset(scan.s->tag_end), 15);
}

enum class Walk { skip, open, close, text };

struct WalkCall {
    Walk walk;
    const char* expect; // result, cursor and the spans the walker was given
};

struct WalkCase {
    const char16_t* input;
    std::vector<WalkCall> calls; // in order, on one scanner
};

std::string run(Scan& scan, Walk walk) {
    Span a, b;
    ScanState st = SCAN_END;
    std::string spans;
    switch (walk) {
    case Walk::skip:
        st = scan_skip(scan.s);
        break;
    case Walk::open: {
        Span hex;
        st = scan_open_tag(scan.s, &a.span, &b.span, &hex.span);
        spans = " name=" + a.show() + " value=" + b.show();
        if (hex.show() != "(old)") spans += " hex=" + hex.show();
        break;
    }
    case Walk::close:
        st = scan_close_tag(scan.s, &a.span);
        spans = " name=" + a.show();
        break;
    case Walk::text:
        st = scan_text(scan.s, &a.span);
        spans = " text=" + a.show();
        break;
    }
    EXPECT_EQ(st, scan.s->state);
    return std::string(state_name(st)) + " @" + std::to_string(scan.cursor()) + spans;
}

TEST(XmlScannerTest, Walkers) {
    using W = Walk;
    const WalkCase cases[] = {
        {u"", {{W::skip, "END @0"}}},
        {u"  \r\n", {{W::skip, "END @4"}}},
        {u"<?xml version=\"1.0\"?>\r\n<a", {{W::skip, "TAG_OPEN @24"}}},
        {u"<!-- c -->x", {{W::skip, "TEXT_START @10"}}},
        {u"<!-- c", {{W::skip, "END @6"}}},
        {u"<ab>text</ab>", {{W::skip, "TAG_OPEN @1"}}}, // no instruction or comment here
        // A walker takes the step that finds its construct.
        {u"<?xml?>\r\n<Menu>\r\n</Menu>",
         {{W::skip, "TAG_OPEN @10"},
          {W::open, "CLOSE_OPEN @19 name=Menu value=(old)"},
          {W::close, "END @24 name=Menu"}}},
        {u"<?xml?><Menu>", {{W::open, "PI_OPEN @2 name=(old) value=(old)"}}},
        {u"<group>\r\n<trans name=\"", {{W::open, "TAG_OPEN @10 name=group value=(old)"}}},
        {u"<trans name=\"a b\">text", {{W::open, "TEXT_START @18 name=trans value=a b"}}},
        {u"<ab c='-:\"'>\r\n</ab>", {{W::open, "CLOSE_OPEN @16 name=ab value=-:\""}}},
        {u"<ab c=\"\"></ab>", {{W::open, "CLOSE_OPEN @11 name=ab value="}}},
        {u"<ab c=></ab>", {{W::open, "CLOSE_OPEN @9 name=ab value=(old)"}}},
        {u"<a>", {{W::open, "END @3 name=a value=(old)"}}},
        {u"<ab/>", {{W::open, "END @5 name=ab value=(old)"}}},
        {u"<a/b />\n<c", {{W::open, "TAG_OPEN @9 name=a/b value=(old)"}}},
        // The value of the attribute called name, else that of the first.
        {u"<ab c=\"x\" d=\"y\">", {{W::open, "END @16 name=ab value=x"}}},
        {u"<ab id=\"1\" name=\"n\" name=\"m\">", {{W::open, "END @29 name=ab value=n"}}},
        {u"<ab names=\"1\" nam=\"2\">", {{W::open, "END @22 name=ab value=1"}}},
        {u"<ab c=\"x\"?>", {{W::open, "END @9 name=ab value=x"}}},
        {u"</ab >", {{W::close, "END @6 name=ab"}}},
        {u"</Menu>", {{W::close, "END @7 name=Menu"}}},
        {u"</Me", {{W::close, "END @4 name="}}},
        {u"</Me x>", {{W::close, "END @5 name="}}},
        // The value of name-hex, wherever it stands.
        {u"<t name-hex=\"61\" name=\"a\"/>", {{W::open, "END @27 name=t value=a hex=61"}}},
        {u"<t name=\"a\" name-hex=''>", {{W::open, "END @24 name=t value=a hex="}}},
        {u"<t name=\"a\" name-he=\"61\">", {{W::open, "END @25 name=t value=a"}}},
        // A text runs to the next '<'.
        {u"<xx y=\"1\">  hi  </xx>\r\n",
         {{W::open, "TEXT_START @12 name=xx value=1"},
          {W::text, "CLOSE_OPEN @18 text=hi  "},
          {W::close, "END @23 name=xx"}}},
        // An element without text: the text walker takes its one step and records nothing.
        {u"<ab> \r\n </ab>",
         {{W::open, "CLOSE_OPEN @10 name=ab value=(old)"}, {W::text, "CLOSE_NAME @11 text=(old)"}}},
        // Markup inside a text is the caller's to read; after an end tag a
        // text may go on.
        {u"<t1>a<b1>c<!-- </t1> --><?p ?></b1>d</t1>",
         {{W::open, "TEXT_START @4 name=t1 value=(old)"},
          {W::text, "TAG_OPEN @6 text=a"},
          {W::open, "TEXT_START @9 name=b1 value=(old)"},
          {W::text, "BANG @12 text=c"},
          {W::skip, "PI_OPEN @26"},
          {W::skip, "CLOSE_OPEN @32"},
          {W::close, "TEXT_START @35 name=b1"},
          {W::text, "CLOSE_OPEN @38 text=d"},
          {W::close, "END @41 name=t1"}}},
        {u"<t1>x</t1>\r\n</g1>\r\n",
         {{W::open, "TEXT_START @4 name=t1 value=(old)"},
          {W::text, "CLOSE_OPEN @7 text=x"},
          {W::close, "CLOSE_OPEN @14 name=t1"},
          {W::close, "END @19 name=g1"}}},
        {u"<ab>xyz", {{W::open, "TEXT_START @4 name=ab value=(old)"}, {W::text, "END @7 text="}}},
        {u"<ab>x</a",
         {{W::open, "TEXT_START @4 name=ab value=(old)"},
          {W::text, "CLOSE_OPEN @7 text=x"},
          {W::close, "END @8 name="}}},
        // After SCAN_END every walker returns at once and records nothing.
        {u"</ab> <",
         {{W::close, "END @7 name=ab"},
          {W::open, "END @7 name=(old) value=(old)"},
          {W::text, "END @7 text=(old)"},
          {W::skip, "END @7"}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(ascii(c.input));
        Scan scan(c.input);
        for (const WalkCall& call : c.calls)
            EXPECT_EQ(run(scan, call.walk), call.expect);
    }
}

} // namespace

namespace {

// A scanner's visible condition after a step.
struct Seen {
    ScanState state;
    long cursor;
    ScanState failed_in;
    long tag_end;
    bool tag_empty;
    char16_t quote;
    bool operator==(const Seen&) const = default;
};

Seen seen_now(const Scan& scan) {
    const XmlScanner* s = scan.s;
    return {s->state, scan.cursor(), s->failed_in, scan.offset(s->tag_end), s->tag_empty, s->quote};
}

// Every step that changes the state, up to SCAN_END; with runs, scan_run
// is called before each step.
std::vector<Seen> changes(const std::u16string& doc, bool runs) {
    Scan scan(doc);
    std::vector<Seen> out;
    while (scan.s->state != SCAN_END) {
        ScanState before = scan.s->state;
        if (runs) scan_run(scan.s);
        if (scan_step(scan.s) != before) out.push_back(seen_now(scan));
    }
    return out;
}

// Documents made of the pieces of every construct the scanner knows, cut
// and joined at random, so that each state meets each kind of unit.
std::u16string random_markup(std::mt19937& rng) {
    static const std::u16string pieces[] = {u"<",
                                            u"</",
                                            u"<?",
                                            u"<!",
                                            u"<!--",
                                            u"-->",
                                            u"--",
                                            u"-",
                                            u"?>",
                                            u"?",
                                            u">",
                                            u"/>",
                                            u"/",
                                            u"=",
                                            u"\"",
                                            u"'",
                                            u" ",
                                            u"\t",
                                            u"\r\n",
                                            u"\n",
                                            u"a",
                                            u"bc",
                                            u"d-e",
                                            u"f:g",
                                            u"name",
                                            u"x",
                                            u"&amp;",
                                            u"\u00E9",
                                            u"\U0001F600",
                                            u"\xD800",
                                            std::u16string(1, 0),
                                            u"<group name=\"g\">",
                                            u"<trans name='t'>",
                                            u"</trans>",
                                            u"text",
                                            u"<?xml version=\"1.0\"?>",
                                            u"<!-- c -->",
                                            u"<a/>",
                                            u"<b c = \"d\" />",
                                            u"]]>"};
    std::u16string doc;
    int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i)
        doc += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
    return doc;
}

} // namespace

// scan_run knows again where each run of unchanging steps ends; it must
// agree with scan_step exactly, or the walkers would see other states and
// spans than single steps give.
TEST(XmlScannerTest, RunsTakeTheSameStepsAsSingleSteps) {
    std::mt19937 rng(13);
    for (int round = 0; round < 20000; ++round) {
        std::u16string doc = random_markup(rng);
        ASSERT_EQ(changes(doc, true), changes(doc, false)) << ascii(doc);
    }
}
