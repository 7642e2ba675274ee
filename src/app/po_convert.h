// po_convert.h - the two PO commands, each one whole run: p writes the PO
// of a locale file (a template, or with translations from a locale file or
// an earlier PO), c builds the translated locale file from a PO and the
// source locale file. Every input is read whole before the result is
// opened; a result is put in place only once it was written whole.
#ifndef KESTRANE_APP_PO_CONVERT_H
#define KESTRANE_APP_PO_CONVERT_H

#include "app/formats.h"
#include "util/bfile.h"

// What the command line chose for p: the result's format (else its
// extension chooses) and languages (else the translations', else defaults).
struct ExportChoice {
    bool format_given;
    ResultFormat format;
    const char* source_language; // null: not given
    const char* target_language;
};

// Reads one option of p (--format=, --source-language=,
// --target-language=) into *choice: 1 when arg is one, 0 when it is no
// option of p's (the caller says so), -1 after printing the line that says
// its value is wrong.
[[nodiscard]] int export_choice_read(const char* arg, ExportChoice* choice);

// Command p: source is the open locale file at source_path;
// translations_path names a locale file, a PO, an XLIFF or a CSV (told apart by
// their content), or is null for a template, which never replaces an
// existing result's translations. Returns 0 when the result is in place, 1
// after printing the one line that says why not, which names the file it
// is about.
[[nodiscard]] int convert_bin_to_po(ByteFile* source, const char* source_path,
                                    const char* translations_path, const char* result_path,
                                    const ExportChoice* choice);
// Command c: source is the open locale file at source_path, po_path the
// translations, a PO, an XLIFF or a CSV (told apart by their content).
[[nodiscard]] int convert_po_to_bin(ByteFile* source, const char* source_path, const char* po_path,
                                    const char* result_path);

#endif
