// po_text.h - the texts of a PO file: UTF-8, with one escape of our own for
// the units that PO cannot hold. \uHHHH (four hex digits) stands for one
// UTF-16 unit; it is written for U+0000, U+0004, lone surrogates and the
// controls that gettext writes as \a \b \v \f (U+0007, U+0008, U+000B,
// U+000C), which other PO tools do not read back, and for a backslash that
// would otherwise begin such an escape (\u005C). A
// translation that is the empty text is written \u alone, since an empty
// msgstr means "untranslated"; a text that is "\u" itself is written \u005Cu.
#ifndef KESTRANE_PO_PO_TEXT_H
#define KESTRANE_PO_PO_TEXT_H

#include "util/bytebuf.h"

#include <cstdint>

// Appends the PO text of n units to out. With translation set, the empty
// text is written \u (see above); otherwise it is written as nothing.
void po_text_encode(const char16_t* units, int32_t n, bool translation, ByteBuffer* out);
// The units that the PO text of n bytes (valid UTF-8) stands for.
[[nodiscard]] int32_t po_text_length(const char* bytes, int32_t n);
// Writes those units to out, which has room for po_text_length of them (n
// units are always enough), and returns how many they are.
int32_t po_text_decode(const char* bytes, int32_t n, char16_t* out);
// 1 when the PO text of n bytes stands for exactly the m units.
[[nodiscard]] bool po_text_equals(const char* bytes, int32_t n, const char16_t* units, int32_t m);

#endif
