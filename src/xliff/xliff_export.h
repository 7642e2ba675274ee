// xliff_export.h - XLIFF 1.2 and 2.0 as exchange formats: the XLIFF of a
// locale file (command p) written from the exchange core's entries, one
// unit per entry. The core decides what each entry holds; this unit only
// says it the way XLIFF tools read it (README, "Translating in CAT tools"):
// - 1.2: the trans-unit id is the key; 2.0: the unit id is the key encoded
//   as an NMTOKEN (xliff_unit_id), the key itself the unit's name;
// - every unit is xml:space="preserve", CR is written &#13;, and a unit XML
//   cannot hold is an inline element: 2.0's <cp hex="XXXX"/>, in 1.2
//   <ph id="N" ctype="x-kestrane-unit">U+XXXX</ph>;
// - notes hold no inline elements: there \uXXXX stands for such a unit (and
//   \u005C for a backslash before u), as a note of the file says;
// - obsolete entries stand in a second file, in a group translate="no".
#ifndef KESTRANE_XLIFF_XLIFF_EXPORT_H
#define KESTRANE_XLIFF_XLIFF_EXPORT_H

#include "exchange/exchange.h"
#include "model/resource.h"
#include "util/bfile.h"
#include "util/bytebuf.h"

#include <cstdint>

enum class XliffVersion : uint8_t { v12, v20 };

// What the file says besides its entries. Languages are language tags
// (xliff_language_ok); target may be null: then 1.2 names none, and 2.0
// names "und" where the file has targets, as 2.0 requires.
struct XliffOptions {
    XliffVersion version;
    const char* source_language;
    const char* target_language;
};

// Writes the whole XLIFF of source to out. translations (a locale file) or
// earlier (an earlier file of any exchange format) may be given, not both.
// *report is filled; its key is the caller's (xchg_export_report_clear).
void xliff_export(ByteFile* out, const TextResource* source, const TextResource* translations,
                  const XchgEarlier* earlier, const XliffOptions* options,
                  XchgExportReport* report);

// Appends the 2.0 unit id of a key of n bytes: letters, digits, '.' and '-'
// as they are, every other byte _HH (upper-case hex), so that distinct keys
// have distinct ids; the empty key (no key of a locale file) is "_".
void xliff_unit_id(const char* key, int32_t n, ByteBuffer* out);

// True when the n bytes are a language tag as XLIFF takes one (xs:language:
// letters, then parts of letters and digits after '-', 1 to 8 each).
[[nodiscard]] bool xliff_language_ok(const char* tag, int32_t n);

#endif
