// xml_escape.h - UTF-8 texts and attribute values escaped for an XML 1.0
// document, for the writers of exchange formats. What XML cannot hold at
// all (most controls, U+FFFE, U+FFFF, a lone surrogate, a byte of no UTF-8
// sequence) is left to the caller, which writes it as its format says.
#ifndef KESTRANE_XML_XML_ESCAPE_H
#define KESTRANE_XML_XML_ESCAPE_H

#include "util/bytebuf.h"

#include <cstdint>

enum class XmlEscapeIn : uint8_t {
    text,      // & < > become &amp; &lt; &gt;, CR &#13;
    attribute, // a value in double quotes: also " &quot;, tab &#9;, LF &#10;
};

// Appends the n bytes at s, escaped, up to the first character XML cannot
// hold; returns the bytes taken: n when there is none, else the offset of
// that character, which xml_unholdable_at then describes.
int64_t xml_escape_append(ByteBuffer* out, const char* s, int64_t n, XmlEscapeIn where);

// The character XML cannot hold at s (n > 0 bytes left): returns its bytes
// and its code point in *value, with *raw false; or 1 for a byte that
// begins no UTF-8 sequence, with *value the byte and *raw true. A lone
// surrogate in its three-byte form counts as a character. Returns 0 when
// the character at s is one XML holds.
int32_t xml_unholdable_at(const char* s, int64_t n, uint32_t* value, bool* raw);

#endif
