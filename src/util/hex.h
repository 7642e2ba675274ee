// hex.h - the value of a hex digit, for every reader of hex in the tree:
// PO escapes, XML character references and name-hex, the char element.
#ifndef KESTRANE_UTIL_HEX_H
#define KESTRANE_UTIL_HEX_H

#include <cstdint>

// 0 to 15 for '0'..'9', 'a'..'f' and 'A'..'F' (a byte or a UTF-16 unit);
// -1 for any other value.
constexpr int32_t hex_digit(uint32_t unit) {
    if (unit >= '0' && unit <= '9') return static_cast<int32_t>(unit - '0');
    if (unit >= 'a' && unit <= 'f') return static_cast<int32_t>(unit - 'a' + 10);
    if (unit >= 'A' && unit <= 'F') return static_cast<int32_t>(unit - 'A' + 10);
    return -1;
}

// The same of a byte, whatever the signedness of char.
constexpr int32_t hex_digit(char c) {
    return hex_digit(static_cast<uint32_t>(static_cast<unsigned char>(c)));
}

#endif
