#include "app/po_convert.h"

#include "app/convert.h"
#include "app/message.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "po/po_export.h"
#include "po/po_import.h"
#include "po/po_reader.h"
#include "util/sink.h"

#include <cstdio>
#include <cstring>

namespace {

// What a run holds, released in one place whichever way it ends; an
// unclosed result is abandoned.
struct Held {
    TextResource* source = nullptr;
    TextResource* translations = nullptr;
    ResourceKeys* keys = nullptr;
    PoCatalog* catalog = nullptr;
    ByteFile* input = nullptr;
    ByteFile* out = nullptr;
    ~Held() {
        bfile_destroy(&out);
        bfile_destroy(&input);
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

// Reads the translations of p, a locale file or a PO, told apart by the
// first bytes.
int read_translations(Held* held, const char* path) {
    if (open_translations(held, path) != 0) return 1;
    char magic[sizeof LOCALE_MAGIC] = {};
    bool locale = bfile_remaining(held->input) >= static_cast<int32_t>(sizeof magic);
    if (locale) {
        bfile_read(held->input, magic, sizeof magic);
        locale = std::memcmp(magic, LOCALE_MAGIC, sizeof magic) == 0;
        bfile_seek(held->input, 0);
    }
    if (!locale) return read_po(held, path);
    held->translations = bin_read_resource(held->input);
    return held->translations ? 0 : 1;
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

} // namespace

int convert_bin_to_po(ByteFile* source, const char* translations_path, const char* result_path) {
    Held held;
    held.source = bin_read_resource(source);
    if (!held.source) return 1;
    (void)bfile_close(source); // read whole; the result may replace it
    if (translations_path && read_translations(&held, translations_path) != 0) return 1;
    if (open_result(&held, result_path, "Failed to create PO file") != 0) return 1;
    PoEarlier earlier{};
    if (held.catalog) po_earlier_init(&earlier, held.catalog);
    XchgExportReport report{};
    po_export(held.out, held.source, held.translations, held.catalog ? &earlier.view : nullptr,
              &report);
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
