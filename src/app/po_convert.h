// po_convert.h - the two commands of the exchange formats (PO and CSV),
// each one whole run: p writes the PO or CSV of a locale file (a template,
// or with translations from a locale file or an earlier PO or CSV), c
// builds the translated locale file from a PO or CSV and the source locale
// file. Translations are told by their content. Every input is read whole
// before the result is opened; a result is put in place only once it was
// written whole.
#ifndef KESTRANE_APP_PO_CONVERT_H
#define KESTRANE_APP_PO_CONVERT_H

#include "util/bfile.h"

#include <cstdint>

// The formats p writes.
enum ExchangeFormat : int32_t {
    EXCHANGE_PO = 0,
    EXCHANGE_CSV = 1,
};

// Command p: source is the open locale file; translations_path names a
// locale file, a PO or a CSV (told apart by the locale file's magic and a
// CSV's header row), or is null for a template. Returns 0 when the result
// is in place, 1 after printing the one line that says why not.
[[nodiscard]] int convert_bin_to_po(ByteFile* source, const char* translations_path,
                                    const char* result_path, ExchangeFormat format);
// Command c: source is the open locale file, po_path the translations, a
// PO or a CSV.
[[nodiscard]] int convert_po_to_bin(ByteFile* source, const char* po_path, const char* result_path);

#endif
