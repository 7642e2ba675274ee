#include "xml/xml_escape.h"

#include "util/scan.h"
#include "util/utf.h"
#include "xml/xml_chars.h"

#include <array>

// The bytes a run of plain text stops at: those escaped, every control and
// every byte above 0x7F (looked at as part of its sequence).
template <XmlEscapeIn where>
constexpr std::array<bool, 256> escape_stops = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[static_cast<size_t>(c)] = true;
    for (int c = 0x80; c < 0x100; ++c)
        t[static_cast<size_t>(c)] = true;
    t['&'] = t['<'] = t['>'] = true;
    if (where == XmlEscapeIn::attribute) t['"'] = true;
    if (where == XmlEscapeIn::text) t['\t'] = t['\n'] = false;
    return t;
}();

static const char* reference_of(unsigned char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

int32_t xml_unholdable_at(const char* s, int64_t n, uint32_t* value, bool* raw) {
    auto* b = reinterpret_cast<const unsigned char*>(s);
    *raw = false;
    uint32_t v = 0;
    int32_t length = utf8_get(b, b + n, &v, true);
    if (length <= 0) {
        *value = b[0];
        *raw = true;
        return 1;
    }
    *value = v;
    return xml_is_char_code_point(v) ? 0 : length;
}

template <XmlEscapeIn where> static int64_t escape(ByteBuffer* out, const char* s, int64_t n) {
    constexpr const std::array<bool, 256>& stops = escape_stops<where>;
    auto* b = reinterpret_cast<const unsigned char*>(s);
    int64_t i = 0, run = 0;
    while (i < n) {
        // Most of a value is printable ASCII that no context escapes.
        i = bytes_find_xml_value_stop(s + i, s + n) - s;
        if (i == n) break;
        if (!stops[b[i]]) {
            ++i;
            continue;
        }
        if (b[i] >= 0x80) { // a sequence XML holds is plain; anything else ends the escape
            uint32_t v = 0;
            bool raw = false;
            if (xml_unholdable_at(s + i, n - i, &v, &raw) > 0) break;
            i += utf8_get(b + i, b + n, &v, true);
            continue;
        }
        const char* ref = reference_of(b[i]);
        if (!ref) break; // a control XML does not allow
        bbuf_append(out, s + run, i - run);
        bbuf_append_cstr(out, ref);
        run = ++i;
    }
    bbuf_append(out, s + run, i - run);
    return i;
}

int64_t xml_escape_append(ByteBuffer* out, const char* s, int64_t n, XmlEscapeIn where) {
    return where == XmlEscapeIn::text ? escape<XmlEscapeIn::text>(out, s, n)
                                      : escape<XmlEscapeIn::attribute>(out, s, n);
}
