// po_format.h - the format directives (%s, %-10ls, %1$s, %(name)s) of the
// strings of a PO entry that a format flag marks: gettext's tools never break
// a line inside one, so the layout may not either (po_wrap_keep).
#ifndef KESTRANE_PO_PO_FORMAT_H
#define KESTRANE_PO_PO_FORMAT_H

#include "util/bytebuf.h"

#include <cstdint>

// The directive grammars that the layout follows. The other flags
// (python-brace-format, which gettext 0.21 keeps no directive of whole, and
// the languages it follows but we do not: perl, php, awk, ruby, tcl,
// java-printf) leave the layout as it is without a flag.
enum class PoFormatKind : int32_t {
    none = 0,
    c = 1,      // c-format: printf's, with ISO C 99's <PRId64> and the like
    objc = 2,   // objc-format: C's and %@
    python = 3, // python-format: %(name)s and printf's
};

// What an entry's flags tell of its format, read flag by flag in the
// order they stand: for each language the last of X-format,
// possible-X-format (both: it is one), no-X-format and
// impossible-X-format (not one) holds.
struct PoFormatFlags {
    int8_t said[3]; // c, objc, python: 0 unsaid, 1 a format, -1 not one
};

// Reads the flag of n bytes (one word of a "#," line) into *flags.
void po_format_flag(PoFormatFlags* flags, const char* flag, int64_t n);

// The grammar that lays out the entry's strings: the first of c, objc and
// python that is a format, as gettext takes the first such language of its
// list, where these three come first.
[[nodiscard]] PoFormatKind po_format_kind(const PoFormatFlags* flags);

// Appends to spans, for each directive of the n bytes of text up to the
// first that is no directive of the grammar (gettext stops there), where it
// begins and ends (two int64_t, end excluded), in order. translated: the
// text is a translation (msgstr), where C's flag I is allowed.
void po_format_directives(PoFormatKind kind, bool translated, const char* text, int64_t n,
                          ByteBuffer* spans);

#endif
