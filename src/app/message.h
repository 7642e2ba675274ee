// message.h - what the converter's one-line messages quote: paths from the
// command line and names from a file, with their control characters escaped,
// so that a name holding a line feed cannot make a message two lines.
#ifndef KESTRANE_APP_MESSAGE_H
#define KESTRANE_APP_MESSAGE_H

#include "util/strings.h"

#include <cstdint>

// Prints path where messages go (util/sink.h), each control character
// (U+0000..U+001F, U+007F and, in UTF-8, U+0080..U+009F) written as \xHH per
// byte. Every other byte, invalid UTF-8 included, is printed as it is.
void message_print_path(const char* path);

// Prints the bytes of a name (the resource name of a locale file, say) in
// double quotes: printable ASCII as it is, '"' and '\' and every other byte as
// \xHH, since a name's bytes are no text of any one encoding. A long name is
// cut, with "..." after the cut, once 63 characters of it are printed (an
// \xHH may take them to 66).
void message_print_name(const NarrowString* name);

// Prints n bytes of UTF-8 text (a key, a piece of a translation) in double
// quotes, as a path is printed; a long one is cut, with "..." after the
// cut, once 63 characters of it are printed.
void message_print_quoted(const char* bytes, int64_t n);

// Prints " (and 1 more <one>)" or " (and N more <many>)" after the first of
// count findings of one kind; nothing for fewer than two.
void message_print_more(int64_t count, const char* one, const char* many);

#endif
