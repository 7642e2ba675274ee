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

} // namespace test

#endif
