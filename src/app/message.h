// message.h - what the converter's one-line messages quote of the command
// line. A path is printed with its control characters escaped, so that a
// name holding a line feed cannot make a message two lines.
#ifndef KESTRANE_APP_MESSAGE_H
#define KESTRANE_APP_MESSAGE_H

// Prints path on standard output, each control character (U+0000..U+001F,
// U+007F and, in UTF-8, U+0080..U+009F) written as \xHH per byte. Every other
// byte, invalid UTF-8 included, is printed as it is.
void message_print_path(const char* path);

#endif
