#include "app/po_convert.h"

#include "app/convert.h"
#include "app/formats.h"
#include "app/message.h"
#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "po/po_export.h"
#include "po/po_import.h"
#include "po/po_reader.h"
#include "util/sink.h"
#include "xliff/xliff_import.h"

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
    XchgCatalog* units = nullptr; // an earlier XLIFF or CSV
    ByteFile* input = nullptr;
    ByteFile* out = nullptr;
    ~Held() {
        bfile_destroy(&out);
        bfile_destroy(&input);
        po_catalog_destroy(&catalog);
        xchg_catalog_destroy(&units);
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
        sink_printf("Translations file is too large\n");
        return 1;
    default:
        sink_printf("Failed to open translations file\n");
        return 1;
    }
}

// Prints <file>:<line>: <reason> of a file that is no PO.
int print_po_error(const char* path, const PoError& error) {
    message_print_path(path);
    sink_printf(":%d: %s\n", error.line, error.reason);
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
    sink_printf(":%d: %s\n", error.line, error.reason);
    return 1;
}

// Prints <file>:<line>:<column>: <reason> of a file that is no XLIFF c or
// p can read.
int print_xml_error(const char* path, const XmlError& error) {
    message_print_path(path);
    sink_printf(":%d:%d: %s\n", error.line, error.column, error.reason);
    return 1;
}

void copy_language(const char* from, int32_t n, char* to) {
    if (n < 0 || n >= 40) n = 0;
    std::memcpy(to, from, static_cast<size_t>(n));
    to[n] = 0;
}

// The language of a PO header's "Language:" field, as a language tag: fr_FR
// is fr-FR, and what follows '@' or '.' is left out.
void po_language(const PoCatalog* catalog, char* out) {
    if (catalog->header < 0) return;
    const PoEntry& h = catalog->entries[catalog->header];
    if (h.msgstr.length <= 0) return;
    const char* s = po_bytes(catalog, h.msgstr);
    const char* end = s + h.msgstr.length;
    for (const char* line = s; line < end;) {
        const char* lf =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = lf ? lf : end;
        if (stop - line > 10 && std::memcmp(line, "Language: ", 10) == 0) {
            char tag[40];
            int32_t n = 0;
            for (const char* p = line + 10;
                 p < stop && *p != '@' && *p != '.' && *p != ' ' && n < 39; ++p)
                tag[n++] = *p == '_' ? '-' : *p;
            if (xliff_language_ok(tag, n)) copy_language(tag, n, out);
            return;
        }
        line = stop + 1;
    }
}

// Reads the translations of p, a locale file, a PO, an XLIFF or a CSV, told
// apart by the first bytes; their languages go to *languages.
int read_translations(Held* held, const char* path, ResultLanguages* languages) {
    if (open_translations(held, path) != 0) return 1;
    switch (format_of_content(held->input)) {
    case TranslationsKind::locale:
        held->translations = bin_read_resource(held->input);
        return held->translations ? 0 : 1;
    case TranslationsKind::xliff: {
        XliffInfo info{};
        XmlError error{};
        held->units = xliff_read_catalog(held->input, &info, &error);
        if (!held->units) return print_xml_error(path, error);
        copy_language(info.source_language, static_cast<int32_t>(std::strlen(info.source_language)),
                      languages->source);
        copy_language(info.target_language, static_cast<int32_t>(std::strlen(info.target_language)),
                      languages->target);
        return 0;
    }
    case TranslationsKind::csv: {
        xchg_catalog_create(&held->units);
        CsvError error{};
        return csv_read_earlier(held->input, held->units, &error) == 0
                   ? 0
                   : print_csv_error(path, error);
    }
    default:
        if (read_po(held, path) != 0) return 1;
        po_language(held->catalog, languages->target);
        return 0;
    }
}

int open_result(Held* held, const char* path, const char* failure) {
    if (held->input) (void)bfile_close(held->input); // some systems cannot replace an open file
    bfile_create(&held->out);
    if (bfile_open_write(held->out, path) == BFILE_OK) return 0;
    sink_printf("%s\n", failure);
    return 1;
}

void print_key(const NarrowString* key) {
    if (!key) {
        sink_printf("without msgctxt");
        return;
    }
    sink_printf("\"");
    // A key from a PO may hold a zero byte: what stands before it is shown.
    message_print_path(key->length > 0 ? key->chars : "");
    sink_printf("\"");
}

void print_finding(const XchgFinding& f, const char* what, const char* one, const char* many,
                   const char* why) {
    if (f.count == 0) return;
    sink_printf("Warning: the entry at line %d, key ", f.line);
    print_key(f.key);
    sink_printf(", %s", what);
    message_print_more(f.count, one, many);
    sink_printf(": %s\n", why);
}

// The finding of a CSV's row, as print_finding says it of a PO's entry.
void print_row_finding(const XchgFinding& f, const char* what, const char* one, const char* many,
                       const char* why) {
    if (f.count == 0) return;
    sink_printf("Warning: the row at line %d, key ", f.line);
    print_key(f.key);
    sink_printf(", %s", what);
    message_print_more(f.count, one, many);
    sink_printf(": %s\n", why);
}

// Of c of a CSV: every row whose source cell is not its key's text, one
// line each; one more when several of them look re-typed; then the core's
// findings.
void print_csv_report(const CsvImportReport& report) {
    const XchgImportReport& core = report.core;
    sink_printf("Entries: %d translated, %d fuzzy, %d untranslated\n", core.translated, core.fuzzy,
                core.untranslated);
    for (int32_t i = 0; i < report.other_count; ++i) {
        const CsvOtherRow& row = report.others[i];
        std::string key(report.keys->bytes + row.key_at, static_cast<size_t>(row.key_length));
        sink_printf("Warning: the row at line %d, key \"", row.line);
        message_print_path(key.c_str());
        sink_printf(
            "\", has a source cell that is not the source's text: its target is not used\n");
    }
    if (report.retyped >= csv_retyped_rows)
        sink_printf(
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

// c of a CSV: its rows into the source, then the result.
int csv_to_bin(Held* held, const char* csv_path, const char* result_path) {
    CsvImportReport report{};
    CsvError error{};
    int status = csv_import(held->source, held->keys, held->input, &error, &report);
    if (status != 0) print_csv_error(csv_path, error);
    if (status == 0) status = open_result(held, result_path, "Failed to create locale file");
    if (status == 0) {
        bin_write_resource(held->out, held->source);
        status = convert_finish_result(held->out);
    }
    if (status == 0) print_csv_report(report);
    csv_import_report_clear(&report);
    return status;
}

} // namespace

int convert_bin_to_po(ByteFile* source, const char* translations_path, const char* result_path,
                      const ExportChoice* choice) {
    Held held;
    held.source = bin_read_resource(source);
    if (!held.source) return 1;
    (void)bfile_close(source); // read whole; the result may replace it
    ResultLanguages languages{};
    if (translations_path && read_translations(&held, translations_path, &languages) != 0) return 1;
    if (choice->source_language)
        copy_language(choice->source_language,
                      static_cast<int32_t>(std::strlen(choice->source_language)), languages.source);
    if (choice->target_language)
        copy_language(choice->target_language,
                      static_cast<int32_t>(std::strlen(choice->target_language)), languages.target);
    const FormatRow* row =
        format_row(choice->format_given ? choice->format : format_of_path(result_path));
    if (open_result(&held, result_path, row->create_failure) != 0) return 1;
    PoEarlier earlier{};
    const XchgEarlier* view = held.units ? &held.units->view : nullptr;
    if (held.catalog) {
        po_earlier_init(&earlier, held.catalog);
        view = &earlier.view;
    }
    XchgExportReport report{};
    row->write(held.out, held.source, held.translations, view, &languages, &report);
    int status = convert_finish_result(held.out);
    if (status == 0) {
        sink_printf("Entries: %d translated, %d fuzzy, %d untranslated, %d obsolete\n",
                    report.translated, report.fuzzy, report.untranslated, report.obsolete);
        if (report.newline.count > 0) {
            sink_printf("Warning: the translation of ");
            print_key(report.newline.key);
            sink_printf(" does not begin or end with a line break where its source does");
            message_print_more(report.newline.count, "translation", "translations");
            sink_printf(": msgfmt -c refuses such entries, c takes them as they are\n");
        }
        if (held.catalog && held.catalog->obsolete_header > 0)
            std::printf("Warning: the obsolete header entry (#~ msgid \"\") at line %d of the "
                        "translations is dropped: a PO has one header\n",
                        held.catalog->obsolete_header);
    }
    xchg_export_report_clear(&report);
    return status;
}

int convert_po_to_bin(ByteFile* source, const char* po_path, const char* result_path) {
    Held held;
    held.source = bin_read_resource(source);
    if (!held.source) return 1;
    (void)bfile_close(source);
    res_keys_create(&held.keys, held.source);
    if (open_translations(&held, po_path) != 0) return 1;
    TranslationsKind kind = format_of_content(held.input);
    if (kind == TranslationsKind::csv) return csv_to_bin(&held, po_path, result_path);
    XchgImportReport report{};
    int status = 0;
    if (kind == TranslationsKind::xliff) {
        XliffInfo info{};
        XmlError error{};
        status = xliff_import(held.source, held.keys, held.input, &info, &error, &report);
        if (status != 0) print_xml_error(po_path, error);
    } else {
        PoError error{};
        status = po_import(held.source, held.keys, held.input, &error, &report);
        if (status != 0) print_po_error(po_path, error);
    }
    if (status == 0) status = open_result(&held, result_path, "Failed to create locale file");
    if (status == 0) {
        bin_write_resource(held.out, held.source);
        status = convert_finish_result(held.out);
    }
    if (status == 0) {
        sink_printf("Entries: %d translated, %d fuzzy, %d untranslated\n", report.translated,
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
