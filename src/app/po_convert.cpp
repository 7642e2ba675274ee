#include "app/po_convert.h"

#include "app/convert.h"
#include "app/message.h"
#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "csv/csv_reader.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "po/po_export.h"
#include "po/po_import.h"
#include "po/po_reader.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// From this many rows whose source cell looks re-typed, c says how to
// import a sheet as text.
constexpr int32_t csv_retyped_rows = 3;

// What a run holds, released in one place whichever way it ends; an
// unclosed result is abandoned.
struct Held {
    TextResource* source = nullptr;
    TextResource* translations = nullptr;
    ResourceKeys* keys = nullptr;
    PoCatalog* catalog = nullptr;
    XchgCatalog* csv = nullptr; // an earlier CSV
    ByteFile* input = nullptr;
    ByteFile* out = nullptr;
    ~Held() {
        bfile_destroy(&out);
        bfile_destroy(&input);
        xchg_catalog_destroy(&csv);
        po_catalog_destroy(&catalog);
        res_keys_destroy(&keys);
        res_destroy(&translations);
        res_destroy(&source);
    }
};

// Opens the translations; says why not.
int open_translations(Held* held, const char* path) {
    bfile_create(&held->input);
    switch (bfile_open_read(held->input, path)) {
    case BFILE_OK:
        return 0;
    case BFILE_TOO_LARGE:
        std::printf("Translations file is too large\n");
        return 1;
    default:
        std::printf("Failed to open translations file\n");
        return 1;
    }
}

// Prints <file>:<line>: <reason> of a file that is no PO.
int print_po_error(const char* path, const PoError& error) {
    message_print_path(path);
    std::printf(":%d: %s\n", error.line, error.reason);
    return 1;
}

// Reads the open file as a PO.
int read_po(Held* held, const char* path) {
    PoError error{};
    held->catalog = po_read(held->input, &error);
    return held->catalog ? 0 : print_po_error(path, error);
}

// Prints <file>:<line>: <reason> of a file that is no CSV this tool reads.
int print_csv_error(const char* path, const CsvError& error) {
    message_print_path(path);
    std::printf(":%d: %s\n", error.line, error.reason);
    return 1;
}

// 1 when the open file begins as a CSV does (its header row), which no PO
// does; the file is left at its start.
bool is_csv(ByteFile* file) {
    char head[1024];
    int32_t n = bfile_remaining(file);
    if (n > static_cast<int32_t>(sizeof head)) n = sizeof head;
    bfile_read(file, head, n);
    bfile_seek(file, 0);
    return csv_sniff(head, n);
}

// Reads the translations of p, a locale file, a PO or a CSV, told apart by
// the first bytes.
int read_translations(Held* held, const char* path) {
    if (open_translations(held, path) != 0) return 1;
    char magic[sizeof LOCALE_MAGIC] = {};
    bool locale = bfile_remaining(held->input) >= static_cast<int32_t>(sizeof magic);
    if (locale) {
        bfile_read(held->input, magic, sizeof magic);
        locale = std::memcmp(magic, LOCALE_MAGIC, sizeof magic) == 0;
        bfile_seek(held->input, 0);
    }
    if (!locale && is_csv(held->input)) {
        xchg_catalog_create(&held->csv);
        CsvError error{};
        if (csv_read_earlier(held->input, held->csv, &error) == 0) return 0;
        return print_csv_error(path, error);
    }
    if (!locale) return read_po(held, path);
    held->translations = bin_read_resource(held->input);
    return held->translations ? 0 : 1;
}

int open_result(Held* held, const char* path, const char* failure) {
    if (held->input) (void)bfile_close(held->input); // some systems cannot replace an open file
    bfile_create(&held->out);
    if (bfile_open_write(held->out, path) == BFILE_OK) return 0;
    std::printf("%s\n", failure);
    return 1;
}

void print_key(const NarrowString* key) {
    if (!key) {
        std::printf("without msgctxt");
        return;
    }
    std::printf("\"");
    // A key from a PO may hold a zero byte: what stands before it is shown.
    message_print_path(key->length > 0 ? key->chars : "");
    std::printf("\"");
}

void print_finding(const XchgFinding& f, const char* what, const char* one, const char* many,
                   const char* why) {
    if (f.count == 0) return;
    std::printf("Warning: the entry at line %d, key ", f.line);
    print_key(f.key);
    std::printf(", %s", what);
    message_print_more(f.count, one, many);
    std::printf(": %s\n", why);
}

} // namespace

int convert_bin_to_po(ByteFile* source, const char* translations_path, const char* result_path,
                      ExchangeFormat format) {
    Held held;
    held.source = bin_read_resource(source);
    if (!held.source) return 1;
    (void)bfile_close(source); // read whole; the result may replace it
    if (translations_path && read_translations(&held, translations_path) != 0) return 1;
    bool csv = format == EXCHANGE_CSV;
    if (open_result(&held, result_path,
                    csv ? "Failed to create CSV file" : "Failed to create PO file") != 0)
        return 1;
    PoEarlier earlier{};
    const XchgEarlier* view = nullptr;
    if (held.catalog) {
        po_earlier_init(&earlier, held.catalog);
        view = &earlier.view;
    } else if (held.csv) {
        view = &held.csv->view;
    }
    XchgExportReport report{};
    if (csv)
        csv_export(held.out, held.source, held.translations, view, &report);
    else
        po_export(held.out, held.source, held.translations, view, &report);
    int status = convert_finish_result(held.out);
    if (status == 0) {
        std::printf("Entries: %d translated, %d fuzzy, %d untranslated, %d obsolete\n",
                    report.translated, report.fuzzy, report.untranslated, report.obsolete);
        if (report.newline.count > 0) {
            std::printf("Warning: the translation of ");
            print_key(report.newline.key);
            std::printf(" does not begin or end with a line break where its source does");
            message_print_more(report.newline.count, "translation", "translations");
            std::printf(": msgfmt -c refuses such entries, c takes them as they are\n");
        }
    }
    xchg_export_report_clear(&report);
    return status;
}

namespace {

// The finding of a CSV's row, as print_finding says it of a PO's entry.
void print_row_finding(const XchgFinding& f, const char* what, const char* one, const char* many,
                       const char* why) {
    if (f.count == 0) return;
    std::printf("Warning: the row at line %d, key ", f.line);
    print_key(f.key);
    std::printf(", %s", what);
    message_print_more(f.count, one, many);
    std::printf(": %s\n", why);
}

// Of c of a CSV: every row whose source cell is not its key's text, one line
// each; one more when several of them look re-typed; then the core's findings.
void print_csv_report(const CsvImportReport& report) {
    const XchgImportReport& core = report.core;
    std::printf("Entries: %d translated, %d fuzzy, %d untranslated\n", core.translated, core.fuzzy,
                core.untranslated);
    for (int32_t i = 0; i < report.other_count; ++i) {
        const CsvOtherRow& row = report.others[i];
        std::string key(report.keys->bytes + row.key_at, static_cast<size_t>(row.key_length));
        std::printf("Warning: the row at line %d, key \"", row.line);
        message_print_path(key.c_str());
        std::printf(
            "\", has a source cell that is not the source's text: its target is not used\n");
    }
    if (report.retyped >= csv_retyped_rows)
        std::printf(
            "Warning: %d of these rows hold a number, date or formula value in their source "
            "cell: the sheet was likely imported with type guessing, which re-types such "
            "cells; import the CSV with every column as text\n",
            report.retyped);
    print_row_finding(core.unknown, "is no entry of the source", "such row", "such rows",
                      "the CSV was made for another version of it");
    print_row_finding(core.placeholders, "loses or adds placeholders of its source",
                      "such translation", "such translations",
                      "check %s, {...} and <tags> in the translation");
}

} // namespace

int convert_po_to_bin(ByteFile* source, const char* po_path, const char* result_path) {
    Held held;
    held.source = bin_read_resource(source);
    if (!held.source) return 1;
    (void)bfile_close(source);
    res_keys_create(&held.keys, held.source);
    if (open_translations(&held, po_path) != 0) return 1;
    if (is_csv(held.input)) {
        CsvImportReport report{};
        CsvError error{};
        int status = csv_import(held.source, held.keys, held.input, &error, &report);
        if (status != 0) print_csv_error(po_path, error);
        if (status == 0) status = open_result(&held, result_path, "Failed to create locale file");
        if (status == 0) {
            bin_write_resource(held.out, held.source);
            status = convert_finish_result(held.out);
        }
        if (status == 0) print_csv_report(report);
        csv_import_report_clear(&report);
        return status;
    }
    XchgImportReport report{};
    PoError error{};
    int status = po_import(held.source, held.keys, held.input, &error, &report);
    if (status != 0) print_po_error(po_path, error);
    if (status == 0) status = open_result(&held, result_path, "Failed to create locale file");
    if (status == 0) {
        bin_write_resource(held.out, held.source);
        status = convert_finish_result(held.out);
    }
    if (status == 0) {
        std::printf("Entries: %d translated, %d fuzzy, %d untranslated\n", report.translated,
                    report.fuzzy, report.untranslated);
        print_finding(report.unknown, "is no entry of the source", "such entry", "such entries",
                      "the PO was made for another version of it");
        print_finding(report.stale, "was translated from another source text", "such translation",
                      "such translations",
                      "the source text stays; p with this source marks such entries fuzzy");
        print_finding(report.placeholders, "loses or adds placeholders of its source",
                      "such translation", "such translations",
                      "check %s, {...} and <tags> in the translation");
    }
    xchg_import_report_clear(&report);
    return status;
}
