#include "xml/xml_refs.h"

#include "util/utf.h"

#include <algorithm>

int32_t xml_reference_length(const char16_t* p, const char16_t* end, uint32_t* value) {
    struct Named {
        const char16_t* text;
        int32_t length;
        char16_t unit;
    };
    static const Named named[] = {
        {u"&lt;", 4, u'<'},   {u"&gt;", 4, u'>'},    {u"&amp;", 5, u'&'},
        {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''},
    };
    auto left = end - p;
    if (left < 4) return 0; // the shortest is four units: "&lt;", "&#9;"
    if (p[1] != u'#') {
        for (const Named& n : named) {
            if (left >= n.length && std::equal(n.text, n.text + n.length, p)) {
                *value = n.unit;
                return n.length;
            }
        }
        return 0;
    }
    const char16_t* q = p + 2;
    bool hex = q < end && *q == u'x';
    if (hex) ++q;
    const char16_t* digits = q;
    uint32_t v = 0;
    for (; q < end && *q != u';'; ++q) {
        uint32_t d;
        if (*q >= u'0' && *q <= u'9')
            d = static_cast<uint32_t>(*q - u'0');
        else if (hex && *q >= u'a' && *q <= u'f')
            d = static_cast<uint32_t>(*q - u'a' + 10);
        else if (hex && *q >= u'A' && *q <= u'F')
            d = static_cast<uint32_t>(*q - u'A' + 10);
        else
            return 0;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return 0; // also stops long digit runs from overflowing
    }
    if (q == end || q == digits || v == 0 || utf16_is_surrogate(v)) return 0;
    *value = v;
    return static_cast<int32_t>(q + 1 - p);
}

int32_t xml_decode_one(const char16_t* p, const char16_t* end, uint32_t* value) {
    if (*p == u'&') {
        int32_t used = xml_reference_length(p, end, value);
        if (used > 0) return used;
    }
    *value = *p; // not a reference: taken as written
    return 1;
}

void xml_decode_text(WideString* s) {
    if (s->length <= 0) return;
    char16_t* p = s->chars;
    const char16_t* end = p + s->length;
    const char16_t* in = std::find(p, p + s->length, u'&');
    char16_t* out = p + (in - p);
    while (in < end) {
        uint32_t value = 0;
        in += xml_decode_one(in, end, &value);
        out += utf16_put(out, value);
    }
    *out = 0;
    s->length = static_cast<int32_t>(out - p);
}
