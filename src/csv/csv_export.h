// csv_export.h - the CSV as an exchange format, for spreadsheets: p's result
// written from the exchange core's entries, one row each under the header
// key, source, target, state, previous, comment (UTF-8 with a byte-order
// mark, every field quoted, CR LF); and an earlier CSV read into the core's
// own catalog for an update. The core decides what each row holds.
#ifndef KESTRANE_CSV_CSV_EXPORT_H
#define KESTRANE_CSV_CSV_EXPORT_H

#include "csv/csv_reader.h"
#include "exchange/exchange.h"
#include "model/resource.h"
#include "util/bfile.h"

// The words of the state column. A row is translated when its target is
// not empty, unless its state says fuzzy or obsolete: a translator who
// fills a target in a sheet and leaves "untranslated" beside it has
// translated it. "obsolete fuzzy" keeps the mark of an obsolete entry.
enum CsvState : int32_t {
    CSV_STATE_LIVE = 0,     // translated, untranslated or an empty cell
    CSV_STATE_FUZZY = 1,    // fuzzy
    CSV_STATE_OBSOLETE = 2, // obsolete
    CSV_STATE_OBSOLETE_FUZZY = 3,
    CSV_STATE_UNKNOWN = -1,
};
// The state the n bytes of a state cell name (ASCII case and blanks at the
// ends do not count).
[[nodiscard]] CsvState csv_state_of(const char* bytes, int32_t n);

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
