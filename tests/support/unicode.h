// unicode.h - code points to and from the forms that libxml2 and the
// converter hold text in, for the tests and fuzz targets that compare them.
// Header-only.
#ifndef KESTRANE_TESTS_UNICODE_H
#define KESTRANE_TESTS_UNICODE_H

#include <cstddef>
#include <string>

namespace test {

// The code points of a 0-terminated UTF-8 string such as libxml2 hands
// out; a sequence cut by the terminator ends as U+FFFD.
inline std::u32string code_points_of_utf8(const unsigned char* s) {
    std::u32string out;
    for (size_t i = 0; s && s[i];) {
        unsigned char b = s[i];
        int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t cp = more == 0 ? b : b & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            if (!s[i + static_cast<size_t>(k)]) return out + U'\uFFFD';
            cp = cp << 6 | (s[i + static_cast<size_t>(k)] & 0x3Fu);
        }
        out.push_back(cp);
        i += static_cast<size_t>(more) + 1;
    }
    return out;
}

// UTF-16 units of code points: a pair for each above U+FFFF.
inline std::u16string utf16_of(const std::u32string& code_points) {
    std::u16string out;
    for (char32_t cp : code_points) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

} // namespace test

#endif
