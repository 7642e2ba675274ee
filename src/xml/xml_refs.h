// xml_refs.h - the references of XML texts and attribute values: the five
// named ones and character references. Everything else is taken as written.
#ifndef KESTRANE_XML_XML_REFS_H
#define KESTRANE_XML_XML_REFS_H

#include "util/strings.h"

#include <cstdint>

// The units the reference at p (an '&') takes, with its value in *value; 0
// when p begins no reference, an unknown one, or one to U+0000, a surrogate
// or a value above U+10FFFF.
int32_t xml_reference_length(const char16_t* p, const char16_t* end, uint32_t* value);
// The value of the unit or reference at p (before end); returns the units
// it takes.
int32_t xml_decode_one(const char16_t* p, const char16_t* end, uint32_t* value);
// Decodes the references of a string in place (decoding never makes it
// longer) and sets its new length. A value above U+FFFF becomes a surrogate
// pair.
void xml_decode_text(WideString* text);

#endif
