// csv_rows.h - the rows of a CSV of translations as the exchange core's
// entries: one reading for c (csv_import) and for the earlier CSV of an
// update (csv_export), which differ only in what they do with an entry.
#ifndef KESTRANE_CSV_CSV_ROWS_H
#define KESTRANE_CSV_CSV_ROWS_H

#include "csv/csv_cells.h"
#include "csv/csv_reader.h"
#include "exchange/exchange.h"
#include "util/bfile.h"
#include "util/bytebuf.h"

#include <cstdint>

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

// The reader, the row last read and room for its texts, reused row to row.
struct CsvRows {
    CsvReader* reader;
    CsvRow row;
    ByteBuffer* key; // the texts that needed decoding
    ByteBuffer* source;
    ByteBuffer* target;
    CsvUnits units;
};

// Reads the rest of file, a CSV: 0, or 1 with *error saying why (the
// reader's refusals, a header without a source or target column). *rows is
// to be closed either way.
[[nodiscard]] int csv_rows_open(CsvRows* rows, ByteFile* file, CsvError* error);
// The same of a reader already open (csv_reader_open_file), which *rows
// takes over; null when it could not be opened, with *error saying why.
[[nodiscard]] int csv_rows_open_reader(CsvRows* rows, CsvReader* reader, CsvError* error);
// The next row as an entry: its key, source, translation, state, obsolete
// mark and line (no previous texts, no notes). 1 and *e set, its texts
// valid until the next call; 0 at the end; -1 with *error set for the
// reader's refusals, a state cell of another word or a row without a key
// that is not obsolete.
[[nodiscard]] int csv_rows_next(CsvRows* rows, XchgEntry* e, CsvError* error);
void csv_rows_close(CsvRows* rows);

#endif
