#include "csv/csv_import.h"

#include "csv/csv_cells.h"
#include "csv/csv_rows.h"
#include "util/xmem.h"

#include <cstdio>

namespace {

// Names the row: its line, its key, and whether its source cell holds what
// a spreadsheet makes of a cell it re-types.
void name_row(CsvImportReport* report, CsvRows* rows, XchgText key) {
    if (report->other_count == report->other_room) {
        report->other_room = report->other_room ? 2 * report->other_room : 16;
        report->others = static_cast<CsvOtherRow*>(xmem_realloc(
            report->others, static_cast<size_t>(report->other_room) * sizeof(CsvOtherRow)));
    }
    report->others[report->other_count++] =
        CsvOtherRow{rows->row.line, key.length, report->keys->length};
    bbuf_append(report->keys, key.bytes, key.length);
    const CsvField& f = rows->row.fields[CSV_SOURCE];
    if (f.length <= 0) return;
    char16_t* units = csv_units_room(&rows->units, f.length);
    int32_t n = csv_cell_decode(f.bytes, f.length, units);
    if (csv_cell_retyped(units, n)) ++report->retyped;
}

} // namespace

int csv_import(TextResource* source, const ResourceKeys* keys, ByteFile* file, CsvError* error,
               CsvImportReport* report) {
    CsvReader* reader = nullptr;
    int status = csv_reader_open_file(&reader, file, error);
    return csv_import_reader(source, keys, status == 0 ? reader : nullptr, error, report);
}

int csv_import_reader(TextResource* source, const ResourceKeys* keys, CsvReader* reader,
                      CsvError* error, CsvImportReport* report) {
    *report = CsvImportReport{};
    bbuf_create(&report->keys);
    XchgImport* x = nullptr;
    xchg_import_begin(&x, source, keys);
    CsvRows rows{};
    int status = csv_rows_open_reader(&rows, reader, error);
    XchgEntry e{};
    int next = 0;
    while (status == 0 && (next = csv_rows_next(&rows, &e, error)) == 1) {
        if (e.obsolete) continue; // kept by p only, never built into the game
        XchgTake taken = xchg_import_take(x, &e);
        if (taken.kind == XCHG_TAKE_REPEATED) {
            char reason[sizeof error->reason];
            std::snprintf(reason, sizeof reason,
                          "the key of this row is that of the row at line %d", taken.line);
            status = csv_fail(error, e.line, reason);
        } else if (taken.other_source) {
            name_row(report, &rows, e.key);
        }
    }
    if (status == 0 && next < 0) status = 1;
    csv_rows_close(&rows);
    xchg_import_end(&x, &report->core);
    return status;
}

void csv_import_report_clear(CsvImportReport* report) {
    xchg_import_report_clear(&report->core);
    xmem_free(report->others);
    bbuf_destroy(&report->keys);
    *report = CsvImportReport{};
}
