// root_name.h - which resource names come back when written as the root
// element's name: the tests' own statement of the rule, kept apart from the
// converter's so that each checks the other. Header-only, for the fuzz
// targets too.
#ifndef KESTRANE_TESTS_ROOT_NAME_H
#define KESTRANE_TESTS_ROOT_NAME_H

#include <string_view>

namespace test {

// The writer puts "<" name ">" and "</" name ">". The reader takes any first
// unit but the '/', '?' and '!' that open end tags, instructions and
// comments; a blank or '>' after it ends the name, and so does a last '/'
// (it reads as "/>"). The locale file keeps a name up to its first zero byte.
inline bool root_name_reads_back(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name[0] == '/' || name[0] == '?' || name[0] == '!') return false;
    if (name.substr(1).find_first_of(" \t\r\n>") != std::string_view::npos) return false;
    return name.size() == 1 || name.back() != '/';
}

// An XML 1.0 Name, each byte read as the code point of its value, as the
// document holds it: a letter, '_' or ':' first, then also digits, '-', '.'
// and U+00B7; of U+00C0..U+00FF all but U+00D7 and U+00F7.
inline bool root_name_is_xml_name(std::string_view name) {
    auto start = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
               (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    };
    auto more = [&](unsigned char c) {
        return start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
    };
    if (name.empty() || !start(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name.substr(1))
        if (!more(static_cast<unsigned char>(c))) return false;
    return true;
}

// What XML tools read as the root element's name: an XML 1.0 Name without
// a colon, since tools that read namespaces refuse a prefix that nothing
// declares.
inline bool root_name_is_tools_name(std::string_view name) {
    return root_name_is_xml_name(name) && name.find(':') == std::string_view::npos;
}

// Whether XML 1.0 allows a byte of a name, read as U+0000..U+00FF: every C0
// control but tab, LF and CR is refused.
inline bool xml_allows_byte(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
}

// Whether XML 1.0 allows every unit of a text: no C0 control but tab, LF and
// CR, no U+FFFE or U+FFFF, and surrogates only in pairs.
inline bool xml_allows_text(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u >= 0xFFFE) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false; // a low one without its high one
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

} // namespace test

#endif
