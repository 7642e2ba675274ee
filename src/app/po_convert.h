// po_convert.h - the two PO commands, each one whole run: p writes the PO
// of a locale file (a template, or with translations from a locale file or
// an earlier PO), c builds the translated locale file from a PO and the
// source locale file. Every input is read whole before the result is
// opened; a result is put in place only once it was written whole.
#ifndef KESTRANE_APP_PO_CONVERT_H
#define KESTRANE_APP_PO_CONVERT_H

#include "util/bfile.h"

// Command p: source is the open locale file; translations_path names a
// locale file or a PO (told apart by the locale file's magic), or is null
// for a template. Returns 0 when the result is in place, 1 after printing
// the one line that says why not.
[[nodiscard]] int convert_bin_to_po(ByteFile* source, const char* translations_path,
                                    const char* result_path);
// Command c: source is the open locale file, po_path the translations.
[[nodiscard]] int convert_po_to_bin(ByteFile* source, const char* po_path, const char* result_path);

#endif
