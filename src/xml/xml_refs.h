// xml_refs.h - the references of XML texts and attribute values: the five
// named ones and character references. Everything else is taken as written,
// and what a reader would have taken for a reference is counted.
#ifndef KESTRANE_XML_XML_REFS_H
#define KESTRANE_XML_XML_REFS_H

#include <cstdint>

// The '&'s that a decoding kept as written although they look like the
// start of a reference, by kind: how many, and the first one's units.
enum XmlRefKind : int32_t {
    XML_REF_UNKNOWN = 0,      // "&...;" that is none: an unknown name, or "&#...;" of no character
    XML_REF_UNTERMINATED = 1, // '&' followed by a name or '#', and no ';' after it
    XML_REF_KINDS = 2,
};
struct XmlRefFindings {
    int64_t count[XML_REF_KINDS];
    const char16_t* first[XML_REF_KINDS]; // where the first begins, at its '&'
    const char16_t* first_end[XML_REF_KINDS];
};

// The units the reference at p (an '&') takes, with its value in *value; 0
// when p begins no reference, an unknown one, or one to U+0000, a surrogate
// or a value above U+10FFFF. Units are UTF-16 units or UTF-8 bytes: the
// document reader and the pull reader read references alike.
template <class Unit>
int32_t xml_reference_length_of(const Unit* p, const Unit* end, uint32_t* value) {
    struct Named {
        const char* text;
        int32_t length;
        char unit;
    };
    static constexpr Named named[] = {
        {"&lt;", 4, '<'},   {"&gt;", 4, '>'},    {"&amp;", 5, '&'},
        {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
    };
    auto left = end - p;
    if (left < 4) return 0; // the shortest is four units: "&lt;", "&#9;"
    if (p[1] != '#') {
        for (const Named& n : named) {
            if (left < n.length) continue;
            int32_t i = 1;
            while (i < n.length &&
                   static_cast<uint32_t>(p[i]) == static_cast<unsigned char>(n.text[i]))
                ++i;
            if (i == n.length) {
                *value = static_cast<uint32_t>(n.unit);
                return n.length;
            }
        }
        return 0;
    }
    const Unit* q = p + 2;
    bool hex = q < end && *q == 'x';
    if (hex) ++q;
    const Unit* digits = q;
    uint32_t v = 0;
    for (; q < end && *q != ';'; ++q) {
        uint32_t d;
        if (*q >= '0' && *q <= '9')
            d = static_cast<uint32_t>(*q - '0');
        else if (hex && *q >= 'a' && *q <= 'f')
            d = static_cast<uint32_t>(*q - 'a' + 10);
        else if (hex && *q >= 'A' && *q <= 'F')
            d = static_cast<uint32_t>(*q - 'A' + 10);
        else
            return 0;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return 0; // also stops long digit runs from overflowing
    }
    if (q == end || q == digits || v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *value = v;
    return static_cast<int32_t>(q + 1 - p);
}
inline int32_t xml_reference_length(const char16_t* p, const char16_t* end, uint32_t* value) {
    return xml_reference_length_of(p, end, value);
}
// The value of the unit or reference at p (before end); returns the units
// it takes. An '&' kept as written is counted in found, when given.
int32_t xml_decode_one(const char16_t* p, const char16_t* end, uint32_t* value,
                       XmlRefFindings* found = nullptr);
// Decodes the references among the units from begin to end into out, which
// has room for as many units (decoding never makes a text longer), and
// returns the units written; a value above U+FFFF becomes a surrogate pair.
// Each '&' kept as written is counted in found, when given.
int32_t xml_decode_units(const char16_t* begin, const char16_t* end, char16_t* out,
                         XmlRefFindings* found = nullptr);

#endif
