#include "csv/csv_import.h"

#include "csv/csv_cells.h"
#include "csv/csv_rows.h"
#include "exchange/xchg_pipe.h"
#include "util/threads.h"
#include "util/xmem.h"

#include <cstdio>

namespace {

// Names the row at line: its key, and whether its source cell (the cell's
// bytes as read) holds what a spreadsheet makes of a cell it re-types.
void name_row(CsvImportReport* report, CsvUnits* scratch, int32_t line, XchgText key,
              CsvField f) {
    if (report->other_count == report->other_room) {
        report->other_room = report->other_room ? 2 * report->other_room : 16;
        report->others = static_cast<CsvOtherRow*>(xmem_realloc(
            report->others, static_cast<size_t>(report->other_room) * sizeof(CsvOtherRow)));
    }
    report->others[report->other_count++] = CsvOtherRow{line, key.length, report->keys->length};
    bbuf_append(report->keys, key.bytes, key.length);
    if (f.length <= 0) return;
    char16_t* units = csv_units_room(scratch, f.length);
    int32_t n = csv_cell_decode(f.bytes, f.length, units);
    if (csv_cell_retyped(units, n)) ++report->retyped;
}

// What the takes on a thread of their own tell: the rows named, and the
// first repeated key. Written on the taking thread, read once the pipe
// ended.
struct Told {
    CsvImportReport* report;
    CsvUnits units;
    int32_t repeated_line; // the row whose key was repeated, or 0
    int32_t first_line;    // the row that had it first
};

// extra is the row's source cell as read.
void told(void* context, const XchgEntry* e, XchgText extra, XchgTake take) {
    auto* t = static_cast<Told*>(context);
    if (take.kind == XCHG_TAKE_REPEATED) {
        t->repeated_line = e->line;
        t->first_line = take.line;
    } else if (take.other_source) {
        name_row(t->report, &t->units, e->line, e->key, CsvField{extra.bytes, extra.length});
    }
}

int fail_repeated(CsvError* error, int32_t line, int32_t first) {
    char reason[sizeof error->reason];
    std::snprintf(reason, sizeof reason, "the key of this row is that of the row at line %d",
                  first);
    return csv_fail(error, line, reason);
}

} // namespace

int csv_import(TextResource* source, const ResourceKeys* keys, ByteFile* file, CsvError* error,
               CsvImportReport* report) {
    CsvReader* reader = nullptr;
    int status = csv_reader_open_file(&reader, file, error);
    return csv_import_reader(source, keys, status == 0 ? reader : nullptr, error, report);
}

namespace {

// The import: into source with keys, or by start on the pipe's thread,
// which begins before the CSV in file is read.
struct Into {
    TextResource* source;
    const ResourceKeys* keys;
    XchgPipeStart start;
    void* context;
    ByteFile* file;
};

int import_rows(const Into& into, CsvReader* reader, CsvError* error, CsvImportReport* report) {
    *report = CsvImportReport{};
    bbuf_create(&report->keys);
    XchgImport* x = nullptr;
    Told t{report, {}, 0, 0};
    XchgPipe* pipe = nullptr;
    if (into.start) {
        xchg_pipe_begin_later(&pipe, into.start, into.context, told, &t);
        (void)csv_reader_open_file(&reader, into.file, error); // null on failure
    } else {
        xchg_import_begin(&x, into.source, into.keys);
    }
    CsvRows rows{};
    int status = csv_rows_open_reader(&rows, reader, error);
    if (!into.start && status == 0 && work_threads() > 1) xchg_pipe_begin(&pipe, x, told, &t);
    XchgEntry e{};
    int next = 0;
    while (status == 0 && (next = csv_rows_next(&rows, &e, error)) == 1) {
        if (e.obsolete) continue; // kept by p only, never built into the game
        if (pipe) {
            const CsvField& f = rows.row.fields[CSV_SOURCE];
            if (!xchg_pipe_put(pipe, &e, f.length > 0 ? XchgText{f.bytes, f.length} : xchg_none))
                break; // a key was repeated
            continue;
        }
        XchgTake taken = xchg_import_take(x, &e);
        if (taken.kind == XCHG_TAKE_REPEATED) {
            status = fail_repeated(error, e.line, taken.line);
        } else if (taken.other_source) {
            const CsvField& f = rows.row.fields[CSV_SOURCE];
            name_row(report, &rows.units, e.line, e.key, f);
        }
    }
    if (status == 0 && next < 0) status = 1;
    XchgImport* begun = xchg_pipe_end(&pipe);
    if (!x) x = begun;
    // A repeated key stands before any refusal of the reader's, which read on.
    if (t.repeated_line > 0) status = fail_repeated(error, t.repeated_line, t.first_line);
    csv_units_release(&t.units);
    csv_rows_close(&rows);
    xchg_import_end(&x, &report->core);
    return status;
}

} // namespace

int csv_import_reader(TextResource* source, const ResourceKeys* keys, CsvReader* reader,
                      CsvError* error, CsvImportReport* report) {
    return import_rows(Into{source, keys, nullptr, nullptr, nullptr}, reader, error, report);
}

int csv_import_later(XchgPipeStart start, void* context, ByteFile* file, CsvError* error,
                     CsvImportReport* report) {
    return import_rows(Into{nullptr, nullptr, start, context, file}, nullptr, error, report);
}

void csv_import_report_clear(CsvImportReport* report) {
    xchg_import_report_clear(&report->core);
    xmem_free(report->others);
    bbuf_destroy(&report->keys);
    *report = CsvImportReport{};
}
