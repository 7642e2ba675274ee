// The scanner step by step and walker by walker: state sequences, where the
// cursor stops, and the spans each walker records.
#include "xml/xml_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* state_name(ScanState s) {
    static const char* names[] = {"START",      "END",        "PI_OPEN",     "TAG_OPEN",
                                  "CLOSE_OPEN", "ATTR_START", "VALUE_START", "TEXT_START",
                                  "PI_NAME",    "TAG_NAME",   "CLOSE_NAME",  "ATTR_NAME",
                                  "VALUE",      "TEXT",       "PI_DONE",     "TAG_DONE",
                                  "CLOSE_DONE", "ATTR_EQ",    "VALUE_DONE",  "TEXT_DONE"};
    return s >= 0 && s < 20 ? names[s] : "?";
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

TEST(XmlScannerTest, ClassesAndBlanks) {
    int name_units = 0;
    for (int u = 0; u <= 0xFFFF; ++u)
        name_units += is_non_name_char(static_cast<char16_t>(u)) == 0;
    EXPECT_EQ(name_units, 64);
    for (char16_t u : std::u16string(u"azAZ09_."))
        EXPECT_EQ(is_non_name_char(u), 0) << int(u);
    for (char16_t u : std::u16string(u"-: \t<>\"=/\u00E9\u0100\uFF21"))
        EXPECT_EQ(is_non_name_char(u), 1) << int(u);

    // Blanks are NUL, tab, LF, CR and space; the unit at the end is never looked at.
    Scan scan(std::u16string(u"\0\t\n\r x", 6));
    scan_skip_space(scan.s);
    EXPECT_EQ(scan.cursor(), 5);
    Scan cut(u"   ");
    cut.s->source->end = cut.units.data() + 2;
    scan_skip_space(cut.s);
    EXPECT_EQ(cut.cursor(), 2);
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
        {u"<?xml version=\"1.0\"?>\r\n",
         "PI_OPEN PI_NAME ATTR_START ATTR_NAME ATTR_EQ VALUE_START VALUE VALUE_DONE PI_DONE END",
         23, SCAN_PI_DONE},
        {u"<?xml?>", "PI_OPEN PI_NAME PI_DONE END", 7, SCAN_PI_DONE},
        {u"<?x?>", "PI_OPEN END", 3, SCAN_PI_OPEN},          // a one-unit target
        {u"<?xm?x", "PI_OPEN PI_NAME END", 5, SCAN_PI_NAME}, // '?' without '>'
        {u"<ab>t</ab>",                                      // a one-unit text
         "TAG_OPEN TAG_NAME TAG_DONE TEXT_START TEXT_DONE CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 10,
         SCAN_CLOSE_DONE},
        {u"<ab>  text </ab>\r\n",
         "TAG_OPEN TAG_NAME TAG_DONE TEXT_START TEXT TEXT_DONE CLOSE_OPEN CLOSE_NAME CLOSE_DONE "
         "END",
         18, SCAN_CLOSE_DONE},
        {u"<ab> \r\n </ab>", "TAG_OPEN TAG_NAME TAG_DONE CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 13,
         SCAN_CLOSE_DONE},
        {u"<a>", "TAG_OPEN END", 2, SCAN_TAG_OPEN}, // names have two units at least
        {u"<-x>", "TAG_OPEN TAG_NAME TAG_DONE END", 4, SCAN_TAG_DONE}, // the first is not tested
        {u"<ab c=\"\">",                                               // an empty value
         "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE TAG_DONE END", 9,
         SCAN_TAG_DONE},
        {u"<ab c=\">\">", // a value's first unit is not tested
         "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE TAG_DONE END", 10,
         SCAN_TAG_DONE},
        {u"<ab c=\"x>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START END", 8,
         SCAN_VALUE_START},
        {u"<ab c=\"xy>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE END", 9,
         SCAN_VALUE},
        {u"<ab c=>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ TAG_DONE END", 7, SCAN_TAG_DONE},
        {u"<ab c='x'>", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ END", 6, SCAN_ATTR_EQ},
        {u"<ab c =\"x\">", "TAG_OPEN TAG_NAME ATTR_START END", 5, SCAN_ATTR_START},
        {u"<ab cd= \"x\">", "TAG_OPEN TAG_NAME ATTR_START ATTR_NAME ATTR_EQ END", 7, SCAN_ATTR_EQ},
        {u"<ab c=\"x\" d=\"y\">", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE END",
         9, SCAN_VALUE_DONE},
        {u"<ab c=\"x\"?x", "TAG_OPEN TAG_NAME ATTR_START ATTR_EQ VALUE_START VALUE_DONE END", 10,
         SCAN_VALUE_DONE},
        {u"<ab><?x", "TAG_OPEN TAG_NAME TAG_DONE TAG_OPEN TAG_NAME END", 7, SCAN_TAG_NAME},
        {u"<ab><!-- c -->", "TAG_OPEN TAG_NAME TAG_DONE TAG_OPEN END", 6, SCAN_TAG_OPEN},
        {u"</ab>", "CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 5, SCAN_CLOSE_DONE},
        {u"</ab>x", "CLOSE_OPEN CLOSE_NAME CLOSE_DONE END", 5, SCAN_CLOSE_DONE},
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

enum class Walk { prolog, open, close, text };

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
    case Walk::prolog:
        st = scan_prolog(scan.s);
        break;
    case Walk::open:
        st = scan_open_tag(scan.s, &a.span, &b.span);
        spans = " name=" + a.show() + " value=" + b.show();
        break;
    case Walk::close:
        st = scan_close_tag(scan.s, &a.span);
        spans = " name=" + a.show();
        break;
    case Walk::text:
        st = scan_text(scan.s, &a.span, &b.span);
        spans = " text=" + a.show() + " close=" + b.show();
        break;
    }
    EXPECT_EQ(st, scan.s->state);
    return std::string(state_name(st)) + " @" + std::to_string(scan.cursor()) + spans;
}

TEST(XmlScannerTest, Walkers) {
    using W = Walk;
    const WalkCase cases[] = {
        {u"", {{W::prolog, "END @0"}}},
        {u"  \r\n", {{W::prolog, "END @4"}}},
        {u"<?xml version=\"1.0\"?>\r\n<a", {{W::prolog, "PI_DONE @21"}}},
        {u"<ab>text</ab>", {{W::prolog, "TAG_DONE @4"}}}, // '>' where "?>" belongs
        {u"<ab", {{W::prolog, "END @3"}}},
        // The first walker after the prolog takes the step that finds its tag.
        {u"<?xml?>\r\n<Menu>\r\n</Menu>",
         {{W::prolog, "PI_DONE @7"},
          {W::open, "CLOSE_OPEN @19 name=Menu value=(old)"},
          {W::close, "END @24 name=Menu"}}},
        {u"<group>\r\n<trans name=\"", {{W::open, "TAG_OPEN @10 name=group value=(old)"}}},
        {u"<trans name=\"a b\">text", {{W::open, "TEXT_START @18 name=trans value=a b"}}},
        {u"<ab c=\"-:\">\r\n</ab>", {{W::open, "CLOSE_OPEN @15 name=ab value=-:"}}},
        {u"<ab c=\"\"></ab>", {{W::open, "CLOSE_OPEN @11 name=ab value="}}},
        {u"<ab c=></ab>", {{W::open, "CLOSE_OPEN @9 name=ab value=(old)"}}},
        {u"<a>", {{W::open, "END @2 name= value=(old)"}}},
        {u"<ab/>", {{W::open, "END @5 name=ab/ value=(old)"}}},
        {u"<ab c=\"x\" d=\"y\">", {{W::open, "END @9 name=ab value=x"}}},
        {u"<ab c=\"x\"?>", {{W::open, "PI_DONE @11 name=ab value=x"}}}, // no step after "?>"
        {u"</ab >", {{W::close, "END @6 name=ab "}}},
        {u"</Menu>", {{W::close, "END @7 name=Menu"}}},
        {u"</Me", {{W::close, "END @4 name="}}},
        {u"<xx y=\"1\">  hi  </xx>\r\n",
         {{W::open, "TEXT_START @12 name=xx value=1"}, {W::text, "END @23 text=hi   close=xx"}}},
        // An element without text: the text walker takes its one step and records nothing.
        {u"<ab> \r\n </ab>",
         {{W::open, "CLOSE_OPEN @10 name=ab value=(old)"},
          {W::text, "CLOSE_NAME @11 text=(old) close=(old)"}}},
        // Opening tags inside a text are passed through; the first closing tag ends it.
        {u"<t1>a<b1>c</b1></t1>",
         {{W::open, "TEXT_START @4 name=t1 value=(old)"},
          {W::text, "CLOSE_OPEN @17 text=a<b1>c close=b1"},
          {W::close, "END @20 name=t1"}}},
        {u"<t1>x</t1>\r\n</g1>\r\n",
         {{W::open, "TEXT_START @4 name=t1 value=(old)"},
          {W::text, "CLOSE_OPEN @14 text=x close=t1"},
          {W::close, "END @19 name=g1"}}},
        {u"<ab>xyz",
         {{W::open, "TEXT_START @4 name=ab value=(old)"}, {W::text, "END @7 text= close=(old)"}}},
        {u"<ab>x</a",
         {{W::open, "TEXT_START @4 name=ab value=(old)"}, {W::text, "END @8 text=x close="}}},
        {u"<ab><!-- c -->", // "<!" opens a tag whose name fails at once
         {{W::open, "TAG_OPEN @5 name=ab value=(old)"}, {W::open, "END @6 name= value=(old)"}}},
        // After SCAN_END every walker returns at once and records nothing.
        {u"</ab>x",
         {{W::close, "END @5 name=ab"},
          {W::open, "END @5 name=(old) value=(old)"},
          {W::text, "END @5 text=(old) close=(old)"},
          {W::prolog, "END @5"}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(ascii(c.input));
        Scan scan(c.input);
        for (const WalkCall& call : c.calls)
            EXPECT_EQ(run(scan, call.walk), call.expect);
    }
}

} // namespace
