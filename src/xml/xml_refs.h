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
// or a value above U+10FFFF.
int32_t xml_reference_length(const char16_t* p, const char16_t* end, uint32_t* value);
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
