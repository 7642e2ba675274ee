// csv_reader.h - reads a CSV file as spreadsheets write it: UTF-8 with or
// without a byte-order mark, or UTF-16 with one; ',', ';' or tab between
// fields, told by the header row; LF, CR LF or CR line ends; RFC 4180
// quoting, line breaks inside quoted fields. The header names the columns
// in any case and order; columns it does not know are passed over. Rows are
// pulled one by one, their fields viewed in place where they need no copy.
#ifndef KESTRANE_CSV_CSV_READER_H
#define KESTRANE_CSV_CSV_READER_H

#include "util/bfile.h"
#include "util/bytebuf.h"

#include <cstdint>

// The columns the reader knows, by the header's names for them (ASCII case
// and blanks at the ends do not count).
enum CsvColumn : int32_t {
    CSV_KEY = 0,      // "key"
    CSV_SOURCE = 1,   // "source"
    CSV_TARGET = 2,   // "target"
    CSV_STATE = 3,    // "state"
    CSV_PREVIOUS = 4, // "previous" or "previous source"
    CSV_COMMENT = 5,  // "comment" or "comments"
    CSV_COLUMNS = 6,
};

// One field's content: UTF-8, quotes taken off, "" undone and line breaks in
// it LF. It owns nothing and holds until the next csv_reader_next. length
// is -1 when the row has no such cell or the header no such column.
struct CsvField {
    const char* bytes;
    int32_t length;
};

struct CsvRow {
    int32_t line; // where the row begins, from 1
    CsvField fields[CSV_COLUMNS];
};

// Why a file is no CSV this program reads, and where.
struct CsvError {
    int32_t line;
    char reason[160];
};
// Sets *error to the reason (cut to fit) at line, and returns 1.
int csv_fail(CsvError* error, int32_t line, const char* reason);

struct CsvReader {
    char* owned;      // the text as UTF-8 when it was converted or read, else null
    const char* text; // from the first header byte on (after any mark)
    int64_t size;
    int64_t pos;
    int32_t line; // of text[pos]
    char separator;
    int32_t columns[CSV_COLUMNS]; // each column's place in the header, -1 for none
    int32_t* kinds;               // the column of each header place, or -1
    int32_t header_count;
    ByteBuffer* scratch; // fields that needed a copy, this row
};

// Reads the header of the size bytes (which must outlive the reader): 0 and
// *owner set, or 1 with *error saying why: bytes that are not UTF-8 or
// UTF-16, a header without a key column, a quoted field with no end.
// Prints nothing.
[[nodiscard]] int csv_reader_open(CsvReader** owner, const char* bytes, int64_t size,
                                  CsvError* error);
// The same of the rest of an open file, which the reader reads whole.
[[nodiscard]] int csv_reader_open_file(CsvReader** owner, ByteFile* file, CsvError* error);
void csv_reader_destroy(CsvReader** owner);

// 1 when the first bytes of a file (n of them, any number) begin a CSV this
// reader reads: a header row (after a mark of UTF-8 or UTF-16) one of
// whose fields is "key", "source" or "target", quoted or not, in any case.
// A PO never has one.
[[nodiscard]] bool csv_sniff(const char* bytes, int64_t n);

// The next row that has a non-empty field: 1 and *row set, 0 at the end of
// the file, -1 with *error set for a quoted field with no end.
[[nodiscard]] int csv_reader_next(CsvReader* reader, CsvRow* row, CsvError* error);

#endif
