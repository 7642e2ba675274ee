// The escaping of UTF-8 texts and attribute values: what each context
// escapes, where it stops for what XML cannot hold, and that what it writes
// reads back through the pull reader exactly.
#include "xml/xml_escape.h"

#include "support/xml_events.h"
#include "util/utf.h"
#include "xml/xml_pull.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Escaped {
    std::string out;
    int64_t taken;
};

Escaped escape(const std::string& s, XmlEscapeIn where) {
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    int64_t taken = xml_escape_append(b, s.data(), static_cast<int64_t>(s.size()), where);
    Escaped e{std::string(b->bytes ? b->bytes : "", static_cast<size_t>(b->length)), taken};
    bbuf_destroy(&b);
    return e;
}

TEST(XmlEscape, EachContextEscapesWhatItMust) {
    const std::string all = "a&b<c>d\"e'f\tg\nh\ri \xC3\xA9\xF0\x9F\x98\x80]]>";
    EXPECT_EQ(escape(all, XmlEscapeIn::text).out,
              "a&amp;b&lt;c&gt;d\"e'f\tg\nh&#13;i \xC3\xA9\xF0\x9F\x98\x80]]&gt;");
    EXPECT_EQ(escape(all, XmlEscapeIn::attribute).out,
              "a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i \xC3\xA9\xF0\x9F\x98\x80]]&gt;");
    EXPECT_EQ(escape(all, XmlEscapeIn::text).taken, static_cast<int64_t>(all.size()));
    EXPECT_EQ(escape("", XmlEscapeIn::text).out, "");
}

TEST(XmlEscape, StopsBeforeWhatXmlCannotHold) {
    struct Case {
        std::string text;
        int64_t taken;
        int32_t length;
        uint32_t value;
        bool raw;
    };
    const Case cases[] = {
        {"ab\x07z", 2, 1, 0x07, false},
        {"\x01", 0, 1, 0x01, false},
        {"x\xEF\xBF\xBEy", 1, 3, 0xFFFE, false},
        {"x\xEF\xBF\xBF", 1, 3, 0xFFFF, false},
        {"x\xED\xA0\x80", 1, 3, 0xD800, false}, // a lone surrogate as the texts may hold it
        {"x\xFFy", 1, 1, 0xFF, true},
        {"x\xC3", 1, 1, 0xC3, true}, // a sequence cut short
    };
    for (const Case& c : cases) {
        for (XmlEscapeIn where : {XmlEscapeIn::text, XmlEscapeIn::attribute}) {
            Escaped e = escape(c.text, where);
            EXPECT_EQ(e.taken, c.taken) << c.text;
            EXPECT_EQ(e.out, c.text.substr(0, static_cast<size_t>(c.taken)));
        }
        uint32_t value = 0;
        bool raw = false;
        const std::string rest = c.text.substr(static_cast<size_t>(c.taken));
        EXPECT_EQ(xml_unholdable_at(rest.data(), static_cast<int64_t>(rest.size()), &value, &raw),
                  c.length);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(raw, c.raw);
    }
    uint32_t value = 0;
    bool raw = true;
    EXPECT_EQ(xml_unholdable_at("\xC3\xA9", 2, &value, &raw), 0); // XML holds it
}

// Every character XML holds, in a text and in a value, comes back as it was.
TEST(XmlEscape, WhatItWritesReadsBackExactly) {
    std::string text;
    for (uint32_t c : {0x09u, 0x0Au, 0x0Du, 0x20u, 0x22u, 0x26u, 0x27u, 0x3Cu, 0x3Eu, 0x5Du, 0x7Fu,
                       0x85u, 0xA0u, 0x2028u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        char bytes[4];
        text.append(bytes, static_cast<size_t>(utf8_put(bytes, c)));
        text += "]]>\r\n";
    }
    std::string doc = "<a v=\"" + escape(text, XmlEscapeIn::attribute).out + "\">" +
                      escape(text, XmlEscapeIn::text).out + "</a>";
    XmlError error{};
    XmlPull* r = xml_pull_open_bytes(doc.data(), static_cast<int32_t>(doc.size()), &error);
    ASSERT_NE(r, nullptr) << error.reason;
    XmlPullEvent e{};
    ASSERT_EQ(xml_pull_next(r, &e), XML_PULL_START);
    ASSERT_EQ(e.attr_count, 1);
    EXPECT_EQ(test::span_text(e.attrs[0].value), text);
    ASSERT_EQ(xml_pull_next(r, &e), XML_PULL_TEXT) << xml_pull_error(r)->reason;
    EXPECT_EQ(test::span_text(e.text), text);
    xml_pull_destroy(&r);
}

} // namespace
