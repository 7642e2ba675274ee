#include "xml/xml_refs.h"

#include "util/utf.h"
#include "xml/xml_chars.h"

#include <algorithm>

// Counts the '&' at p, which begins no reference, when a reader would have
// taken it for the start of one: a name or '#' follows it.
static void note_kept(const char16_t* p, const char16_t* end, XmlRefFindings* found) {
    const char16_t* q = p + 1;
    if (q < end && *q == u'#') {
        ++q;
    } else if (q == end || !xml_is_name_unit(*q) || (*q >= u'0' && *q <= u'9') || *q == u'-' ||
               *q == u'.') {
        return; // "& ", "&&", "&;", "&1": a plain ampersand
    }
    while (q < end && xml_is_name_unit(*q))
        ++q;
    XmlRefKind kind = XML_REF_UNTERMINATED;
    if (q < end && *q == u';') {
        kind = XML_REF_UNKNOWN;
        ++q;
    }
    if (found->count[kind]++ == 0) {
        found->first[kind] = p;
        found->first_end[kind] = q;
    }
}

int32_t xml_decode_one(const char16_t* p, const char16_t* end, uint32_t* value,
                       XmlRefFindings* found) {
    if (*p == u'&') {
        int32_t used = xml_reference_length(p, end, value);
        if (used > 0) return used;
        if (found) note_kept(p, end, found);
    }
    *value = *p; // not a reference: taken as written
    return 1;
}

int32_t xml_decode_units(const char16_t* begin, const char16_t* end, char16_t* out,
                         XmlRefFindings* found) {
    char16_t* start = out;
    for (const char16_t* in = begin; in < end;) {
        const char16_t* amp = std::find(in, end, u'&');               // a run without references
        out = out == in ? out + (amp - in) : std::copy(in, amp, out); // in place: nothing moves
        if (amp == end) break;
        uint32_t value = 0;
        in = amp + xml_decode_one(amp, end, &value, found);
        out += utf16_put(out, value);
    }
    return static_cast<int32_t>(out - start);
}
