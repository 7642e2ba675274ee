// csv_export.h - the CSV as an exchange format, for spreadsheets: p's result
// written from the exchange core's entries, one row each under the header
// key, source, target, state, previous, comment (UTF-8 with a byte-order
// mark, every field quoted, CR LF); and an earlier CSV read into the core's
// own catalog for an update. The core decides what each row holds.
#ifndef KESTRANE_CSV_CSV_EXPORT_H
#define KESTRANE_CSV_CSV_EXPORT_H

#include "csv/csv_reader.h"
#include "csv/csv_rows.h"
#include "exchange/exchange.h"
#include "model/resource.h"
#include "util/bfile.h"

// Writes the whole CSV of source to out. translations (a locale file) or
// earlier (an earlier file of any exchange format) may be given, not both.
// *report is filled; its key is the caller's (xchg_export_report_clear).
void csv_export(ByteFile* out, const TextResource* source, const TextResource* translations,
                const XchgEarlier* earlier, XchgExportReport* report);

// Reads the rest of file, a CSV, into catalog (new and empty) as the
// earlier file of an update, and finishes it. Returns 0, or 1 with *error
// saying why and where: the reader's refusals, a header without a source
// or target column, a state cell of another word, a row without a key that
// is not obsolete, a key of a row that is not obsolete repeated.
[[nodiscard]] int csv_read_earlier(ByteFile* file, XchgCatalog* catalog, CsvError* error);

#endif
