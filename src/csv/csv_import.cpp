#include "csv/csv_import.h"

#include "csv/csv_cells.h"
#include "csv/csv_export.h"
#include "util/xmem.h"

#include <cstdio>

namespace {

int fail(CsvError* error, int32_t line, const char* reason) {
    error->line = line;
    std::snprintf(error->reason, sizeof error->reason, "%s", reason);
    return 1;
}

// The texts of one row as exchange texts, with room reused from row to row.
struct RowTexts {
    ByteBuffer* key;
    ByteBuffer* source;
    ByteBuffer* target;
    CsvUnits units;
};

XchgText cell(RowTexts* t, const CsvField& f, bool translation, ByteBuffer* into) {
    return f.length <= 0 ? xchg_empty
                         : csv_cell_exchange(f.bytes, f.length, translation, &t->units, into);
}

// Names the row: its line, its key, and whether its source cell holds what
// a spreadsheet makes of a cell it re-types.
void name_row(CsvImportReport* report, RowTexts* t, const CsvRow& row, XchgText key) {
    if (report->other_count == report->other_room) {
        report->other_room = report->other_room ? 2 * report->other_room : 16;
        report->others = static_cast<CsvOtherRow*>(xmem_realloc(
            report->others, static_cast<size_t>(report->other_room) * sizeof(CsvOtherRow)));
    }
    report->others[report->other_count++] = CsvOtherRow{row.line, key.length, report->keys->length};
    bbuf_append(report->keys, key.bytes, key.length);
    const CsvField& f = row.fields[CSV_SOURCE];
    if (f.length <= 0) return;
    char16_t* units = csv_units_room(&t->units, f.length);
    int32_t n = csv_cell_decode(f.bytes, f.length, units);
    if (csv_cell_retyped(units, n)) ++report->retyped;
}

} // namespace

int csv_import(TextResource* source, const ResourceKeys* keys, ByteFile* file, CsvError* error,
               CsvImportReport* report) {
    *report = CsvImportReport{};
    bbuf_create(&report->keys);
    XchgImport* x = nullptr;
    xchg_import_begin(&x, source, keys);
    CsvReader* r = nullptr;
    int status = csv_reader_open_file(&r, file, error);
    if (status == 0 && r->columns[CSV_SOURCE] < 0)
        status = fail(error, 1, "the header row has no source column");
    if (status == 0 && r->columns[CSV_TARGET] < 0)
        status = fail(error, 1, "the header row has no target column");
    RowTexts t{};
    bbuf_create(&t.key);
    bbuf_create(&t.source);
    bbuf_create(&t.target);
    CsvRow row{};
    int next = 0;
    while (status == 0 && (next = csv_reader_next(r, &row, error)) == 1) {
        const CsvField* f = row.fields;
        CsvState state = f[CSV_STATE].length < 0
                             ? CSV_STATE_LIVE
                             : csv_state_of(f[CSV_STATE].bytes, f[CSV_STATE].length);
        if (state == CSV_STATE_UNKNOWN) {
            status = fail(error, row.line,
                          "the state is none of translated, fuzzy, untranslated, obsolete");
            break;
        }
        bool obsolete = state == CSV_STATE_OBSOLETE || state == CSV_STATE_OBSOLETE_FUZZY;
        if (obsolete) continue; // kept by p only, never built into the game
        if (f[CSV_KEY].length <= 0) {
            status = fail(error, row.line, "the row has no key");
            break;
        }
        XchgText target = cell(&t, f[CSV_TARGET], true, t.target);
        XchgEntry e{.key = csv_key_read(f[CSV_KEY].bytes, f[CSV_KEY].length, &t.units, t.key),
                    .source = cell(&t, f[CSV_SOURCE], false, t.source),
                    .translation = target,
                    .previous_key = xchg_none,
                    .previous_source = xchg_none,
                    .notes_of = nullptr,
                    .note_begin = 0,
                    .note_count = 0,
                    .line = row.line,
                    .state = state == CSV_STATE_FUZZY ? XCHG_FUZZY
                             : target.length > 0      ? XCHG_TRANSLATED
                                                      : XCHG_UNTRANSLATED,
                    .obsolete = false};
        XchgTake taken = xchg_import_take(x, &e);
        if (taken.kind == XCHG_TAKE_REPEATED) {
            char reason[sizeof error->reason];
            std::snprintf(reason, sizeof reason,
                          "the key of this row is that of the row at line %d", taken.line);
            status = fail(error, row.line, reason);
        } else if (taken.other_source) {
            name_row(report, &t, row, e.key);
        }
    }
    if (status == 0 && next < 0) status = 1;
    csv_units_release(&t.units);
    bbuf_destroy(&t.target);
    bbuf_destroy(&t.source);
    bbuf_destroy(&t.key);
    csv_reader_destroy(&r);
    xchg_import_end(&x, &report->core);
    return status;
}

void csv_import_report_clear(CsvImportReport* report) {
    xchg_import_report_clear(&report->core);
    xmem_free(report->others);
    bbuf_destroy(&report->keys);
    *report = CsvImportReport{};
}
