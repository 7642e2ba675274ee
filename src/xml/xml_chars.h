// xml_chars.h - the classes of UTF-16 units that the XML reader and writer
// test: one table of bit flags for the units U+0000..U+00FF, which names of
// a locale file are made of, and the rule for the units above.
#ifndef KESTRANE_XML_XML_CHARS_H
#define KESTRANE_XML_XML_CHARS_H

#include "util/utf.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint8_t XML_SPACE = 1;        // tab, LF, CR, space: XML's blanks, as inside tags
constexpr uint8_t XML_GAP = 2;          // those and NUL: what is passed over between constructs
constexpr uint8_t XML_NAME_START = 4;   // XML 1.0 NameStartChar
constexpr uint8_t XML_NAME_CHAR = 8;    // XML 1.0 NameChar
constexpr uint8_t XML_CHAR = 16;        // XML 1.0 Char
constexpr uint8_t XML_ESCAPE_TEXT = 32; // written as a reference in a text: & < > CR
constexpr uint8_t XML_ESCAPE_ATTR = 64; // in an attribute value: & < > " tab LF CR

constexpr std::array<uint8_t, 256> xml_char_classes = [] {
    std::array<uint8_t, 256> t{};
    auto set = [&t](int from, int to, uint8_t flags) {
        for (int c = from; c <= to; ++c)
            t[static_cast<size_t>(c)] |= flags;
    };
    constexpr uint8_t letter = XML_NAME_START | XML_NAME_CHAR;
    set(0x20, 0xFF, XML_CHAR);
    set('\t', '\t', XML_SPACE | XML_GAP | XML_CHAR | XML_ESCAPE_ATTR);
    set('\n', '\n', XML_SPACE | XML_GAP | XML_CHAR | XML_ESCAPE_ATTR);
    set('\r', '\r', XML_SPACE | XML_GAP | XML_CHAR | XML_ESCAPE_TEXT | XML_ESCAPE_ATTR);
    set(' ', ' ', XML_SPACE | XML_GAP);
    set(0, 0, XML_GAP); // documents have always been read with NUL between elements
    set('a', 'z', letter);
    set('A', 'Z', letter);
    set('_', '_', letter);
    set(':', ':', letter);
    set(0xC0, 0xD6, letter);
    set(0xD8, 0xF6, letter);
    set(0xF8, 0xFF, letter);
    set('0', '9', XML_NAME_CHAR);
    set('-', '.', XML_NAME_CHAR);
    set(0xB7, 0xB7, XML_NAME_CHAR);
    set('&', '&', XML_ESCAPE_TEXT | XML_ESCAPE_ATTR);
    set('<', '<', XML_ESCAPE_TEXT | XML_ESCAPE_ATTR);
    set('>', '>', XML_ESCAPE_TEXT | XML_ESCAPE_ATTR);
    set('"', '"', XML_ESCAPE_ATTR);
    return t;
}();

// The flags of a unit below U+0100; none above.
constexpr uint8_t xml_class(uint32_t unit) {
    return unit < 256 ? xml_char_classes[unit] : 0;
}

constexpr bool xml_is_space(int32_t unit) {
    return unit >= 0 && (xml_class(static_cast<uint32_t>(unit)) & XML_SPACE);
}

constexpr bool xml_is_gap(int32_t unit) {
    return unit >= 0 && (xml_class(static_cast<uint32_t>(unit)) & XML_GAP);
}

// A unit the reader takes in a name after its first unit: an XML NameChar
// below U+0080, and every unit from there on, which XML tools have checked.
constexpr bool xml_is_name_unit(int32_t unit) {
    return unit >= 0x80 ||
           (unit >= 0 && (xml_char_classes[static_cast<size_t>(unit)] & XML_NAME_CHAR));
}

// A unit XML 1.0 allows on its own: a surrogate is allowed only as half of a
// pair, which the caller tells.
constexpr bool xml_is_char_unit(uint32_t unit) {
    return unit < 256 ? (xml_char_classes[unit] & XML_CHAR) != 0
                      : !utf16_is_surrogate(unit) && unit < 0xFFFE;
}

// XML 1.0 (fifth edition) NameStartChar and NameChar of a code point: what
// the pull reader checks in element and attribute names, beyond the table.
constexpr bool xml_is_name_start_code_point(uint32_t c) {
    if (c < 0x80) return (xml_char_classes[c] & XML_NAME_START) != 0;
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}
constexpr bool xml_is_name_code_point(uint32_t c) {
    if (c < 0x80) return (xml_char_classes[c] & XML_NAME_CHAR) != 0;
    return xml_is_name_start_code_point(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}
// XML 1.0 Char of a code point: tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD
// and U+10000..U+10FFFF.
constexpr bool xml_is_char_code_point(uint32_t c) {
    return c < 0x80
               ? (xml_char_classes[c] & XML_CHAR) != 0
               : (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF));
}

#endif
