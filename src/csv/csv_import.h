// csv_import.h - the translations of a CSV put into the resource of the
// source locale file (command c): each row, as soon as the reader has it,
// goes to the exchange core, which takes the translations it may. The key
// is authoritative, and the source cell is checked: every row whose source
// cell is not its key's text is named, since that is what a spreadsheet's
// re-typing or a slip into the source column leaves.
#ifndef KESTRANE_CSV_CSV_IMPORT_H
#define KESTRANE_CSV_CSV_IMPORT_H

#include "csv/csv_reader.h"
#include "exchange/exchange.h"
#include "exchange/xchg_pipe.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "util/bytebuf.h"

// A row whose source cell is another text than its key's.
struct CsvOtherRow {
    int32_t line;
    int32_t key_length; // its key at [key_at, key_at + key_length) of the report's keys
    int64_t key_at;
};

struct CsvImportReport {
    XchgImportReport core;
    CsvOtherRow* others; // in file order
    int32_t other_count;
    int32_t other_room;
    ByteBuffer* keys;
    // Of those rows, how many hold in their source cell what a spreadsheet
    // makes of a cell it re-types: a number, a date, a boolean, a formula's
    // value (a text that csv_cell_retyped).
    int32_t retyped;
};

// Reads the CSV in file and replaces the texts of source's translated
// entries, each as soon as its row is read. keys are source's. Returns 0,
// or 1 when the file is no CSV this program reads (*error says why and
// where, and source, partly translated, is to be dropped): the reader's
// refusals, a header without a source or target column, a state cell of
// another word, a row without a key that is not obsolete, a key of the
// source in two rows. *report is filled either way; it is the caller's
// (csv_import_report_clear).
[[nodiscard]] int csv_import(TextResource* source, const ResourceKeys* keys, ByteFile* file,
                             CsvError* error, CsvImportReport* report);
// The same of a reader already open (csv_reader_open_file), which it
// releases; null when it could not be opened, with *error saying why.
[[nodiscard]] int csv_import_reader(TextResource* source, const ResourceKeys* keys,
                                    CsvReader* reader, CsvError* error, CsvImportReport* report);
// The same of the rest of file on two threads, the import begun by start
// (with context) on the thread that takes while this one reads the CSV:
// start may read the source. When start gives no import, nothing is taken.
[[nodiscard]] int csv_import_later(XchgPipeStart start, void* context, ByteFile* file,
                                   CsvError* error, CsvImportReport* report);
void csv_import_report_clear(CsvImportReport* report);

#endif
