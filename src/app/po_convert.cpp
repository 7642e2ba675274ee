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
#include "util/threads.h"
#include "xliff/xliff_export.h"
#include "xliff/xliff_import.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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

// From this size a PO is read beside the source (below it the hand-over
// costs about what it saves: the one-text files of the benchmark, 6.6 MB,
// took a tenth longer beside it; 1 million entries, 185 MB, a seventh less).
constexpr int32_t po_beside_at = 32 << 20;

// How each command takes its arguments, for the messages that find them
// swapped.
constexpr const char* p_takes = "p takes <source>.bin [<translations>] <result>.po";
constexpr const char* c_takes = "c takes <translations> <source>.bin <result>.bin";

// Prints "<path>: " , with which every message of p and c begins.
void print_about(const char* path) {
    message_print_path(path);
    sink_printf(": ");
}

// Prints why the locale file at path cannot be read; takes says how the
// command takes its arguments, for a file that belongs in another place.
int print_bin_error(const char* path, ByteFile* file, const BinError& error, const char* takes) {
    print_about(path);
    switch (error.kind) {
    case BIN_BAD_MAGIC:
        switch (format_of_content(file)) {
        case ContentKind::po:
            sink_printf("not a locale file (it is a PO): %s\n", takes);
            break;
        case ContentKind::xliff:
            sink_printf("not a locale file (it is an XLIFF): %s\n", takes);
            break;
        case ContentKind::csv:
            sink_printf("not a locale file (it is a CSV): %s\n", takes);
            break;
        default:
            sink_printf("not a locale file\n");
            break;
        }
        break;
    case BIN_NOT_TEXT:
        sink_printf("a locale file, but not a text resource\n");
        break;
    default: { // "Damaged locale file: ..."
        const char* detail = error.detail;
        const char* lead = "Damaged locale file: ";
        if (std::strncmp(detail, lead, std::strlen(lead)) == 0) detail += std::strlen(lead);
        sink_printf("damaged locale file: %s\n", detail);
        break;
    }
    }
    return 1;
}

// Reads the open locale file at path.
TextResource* read_locale(ByteFile* file, const char* path, const char* takes) {
    BinError error{};
    TextResource* resource = bin_read_resource(file, nullptr, &error);
    if (!resource) print_bin_error(path, file, error, takes);
    return resource;
}

// Opens the translations; says why not.
int open_translations(Held* held, const char* path) {
    bfile_create(&held->input);
    switch (bfile_open_read(held->input, path)) {
    case BFILE_OK:
        return 0;
    case BFILE_TOO_LARGE:
        print_about(path);
        sink_printf("the translations file is too large\n");
        return 1;
    default:
        print_about(path);
        sink_printf("failed to open the translations file\n");
        return 1;
    }
}

// Prints <file>:<line>: <reason> of a file that is no PO, and then more.
int print_po_error(const char* path, const PoError& error, const char* more = "") {
    message_print_path(path);
    sink_printf(":%d: %s%s\n", error.line, error.reason, more);
    return 1;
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

// The language tag as a PO header's Language: field writes it: fr-FR is
// fr_FR.
void po_language_of_tag(const char* tag, char* out) {
    int32_t i = 0;
    for (; tag[i] && i < 39; ++i)
        out[i] = tag[i] == '-' ? '_' : tag[i];
    out[i] = 0;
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

// What p read of its translations, or why it could not. They are read on
// a thread of their own while the source is read, and said after the
// source's messages, so that the messages stand as when one is read after
// the other.
struct TranslationsRead {
    int opened; // bfile_open_read's status
    ContentKind kind;
    BinError bin;
    XliffInfo info;
    XmlError xml;
    CsvError csv;
    PoError po;
    int status; // 0: read
};

// Reads the translations of p, a locale file, a PO, an XLIFF or a CSV, told
// apart by the first bytes, into held, and prints nothing: *r says why not.
void read_translations(Held* held, const char* path, TranslationsRead* r) {
    bfile_create(&held->input);
    r->opened = bfile_open_read(held->input, path);
    r->status = 1;
    if (r->opened != BFILE_OK) return;
    r->kind = format_of_content(held->input);
    switch (r->kind) {
    case ContentKind::locale:
        held->translations = bin_read_resource(held->input, nullptr, &r->bin);
        r->status = held->translations ? 0 : 1;
        return;
    case ContentKind::xliff:
    case ContentKind::xml:
        held->units = xliff_read_catalog(held->input, &r->info, &r->xml);
        r->status = held->units ? 0 : 1;
        return;
    case ContentKind::csv:
        xchg_catalog_create(&held->units);
        r->status = csv_read_earlier(held->input, held->units, &r->csv);
        return;
    default:
        held->catalog = po_read(held->input, &r->po);
        r->status = held->catalog ? 0 : 1;
        return;
    }
}

// Says why the translations at path could not be read (1), or takes their
// languages into *languages (0).
int say_translations(Held* held, const char* path, const TranslationsRead& r,
                     ResultLanguages* languages) {
    if (r.opened != BFILE_OK) {
        print_about(path);
        sink_printf(r.opened == BFILE_TOO_LARGE ? "the translations file is too large\n"
                                                : "failed to open the translations file\n");
        return 1;
    }
    switch (r.kind) {
    case ContentKind::locale:
        return r.status == 0 ? 0 : print_bin_error(path, held->input, r.bin, p_takes);
    case ContentKind::xliff:
    case ContentKind::xml:
        if (r.status != 0) return print_xml_error(path, r.xml);
        copy_language(r.info.source_language,
                      static_cast<int32_t>(std::strlen(r.info.source_language)), languages->source);
        copy_language(r.info.target_language,
                      static_cast<int32_t>(std::strlen(r.info.target_language)), languages->target);
        return 0;
    case ContentKind::csv:
        return r.status == 0 ? 0 : print_csv_error(path, r.csv);
    default:
        if (r.status != 0) return print_po_error(path, r.po);
        po_language(held->catalog, languages->target);
        return 0;
    }
}

// How many translated or fuzzy entries the file at path holds, which a
// template written over it would lose: 0 when there is no such file (or
// none that can be read). Each exchange format shows its reader's entries
// to the core, which counts them; a locale file counts as all
// translations. -1 after printing why p refuses to tell.
int32_t translations_in_result(const char* path) {
    ByteFile* file = nullptr;
    bfile_create(&file);
    int32_t n = 0;
    if (bfile_open_read(file, path) == BFILE_OK) {
        switch (format_of_content(file)) {
        case ContentKind::locale:
            n = INT32_MAX;
            break;
        case ContentKind::po: {
            PoError error{};
            PoCatalog* catalog = po_read(file, &error);
            if (!catalog) {
                (void)print_po_error(path, error,
                                     " (p writes no template over a PO it cannot read)");
                n = -1;
                break;
            }
            PoEarlier earlier{};
            po_earlier_init(&earlier, catalog);
            n = xchg_count_translations(&earlier.view);
            po_catalog_destroy(&catalog);
            break;
        }
        case ContentKind::xliff: {
            XliffInfo info{};
            XmlError error{};
            XchgCatalog* units = xliff_read_catalog(file, &info, &error);
            if (!units) {
                (void)print_xml_error(path, error);
                n = -1;
                break;
            }
            n = xchg_count_translations(&units->view);
            xchg_catalog_destroy(&units);
            break;
        }
        case ContentKind::csv: { // a CSV shows its rows as PO and XLIFF do
            XchgCatalog* rows = nullptr;
            xchg_catalog_create(&rows);
            CsvError error{};
            if (csv_read_earlier(file, rows, &error) == 0) {
                n = xchg_count_translations(&rows->view);
            } else {
                (void)print_csv_error(path, error);
                n = -1;
            }
            xchg_catalog_destroy(&rows);
            break;
        }
        default: // any other file holds none
            break;
        }
    }
    bfile_destroy(&file);
    return n;
}

// p without translations refuses to replace the translations of an
// existing result with a template.
int check_template_result(const char* source_path, const char* result_path) {
    int32_t n = translations_in_result(result_path);
    if (n == 0) return 0;
    if (n < 0) return 1;
    print_about(result_path);
    if (n == INT32_MAX) {
        sink_printf("a locale file, which a template would replace: p ");
        message_print_path(source_path);
        sink_printf(" ");
        message_print_path(result_path);
        sink_printf(" <result>.po writes the PO of its translations\n");
        return 1;
    }
    sink_printf(
        "holds %d translated or fuzzy %s, which a template would replace: update it with p ", n,
        n == 1 ? "entry" : "entries");
    message_print_path(source_path);
    sink_printf(" ");
    message_print_path(result_path);
    sink_printf(" ");
    message_print_path(result_path);
    sink_printf("\n");
    return 1;
}

// what: "PO file", "XLIFF file", "locale file".
int open_result(Held* held, const char* path, const char* what) {
    if (held->input) (void)bfile_close(held->input); // some systems cannot replace an open file
    bfile_create(&held->out);
    if (bfile_open_write(held->out, path) == BFILE_OK) return 0;
    print_about(path);
    sink_printf("failed to create the %s\n", what);
    return 1;
}

int finish_result(ByteFile* out, const char* path) {
    if (bfile_close(out) == 0) return 0;
    print_about(path);
    sink_printf("failed to write the result file\n");
    return 1;
}

// One kind of warning: each case "<file>:<line>: warning: <lead> <key>
// <what>" (what may quote a piece of the entry's text: "<what>"<after>), then
// "<file>: warning: <count line>: <why>", the count line for one case or
// for N. Keys and pieces are cut, as the messages cut names.
struct WarningKind {
    const XchgFinding* finding;
    const char* lead;
    const char* what;
    const char* after; // after the quoted piece, for a kind that quotes one
    const char* one;
    const char* many; // %d: how many
    const char* why;
    bool blanks; // each case says which blanks differ (XchgBlanks)
};

// "its leading blanks", "its leading and trailing blanks and its line breaks"...
void print_blanks(uint8_t detail) {
    bool leading = detail & XCHG_BLANKS_LEADING, trailing = detail & XCHG_BLANKS_TRAILING;
    if (leading || trailing)
        sink_printf(" in its %s%s blanks", leading && trailing ? "leading and trailing" : "",
                    leading && trailing ? ""
                    : leading           ? "leading"
                                        : "trailing");
    if (detail & XCHG_BLANKS_BREAKS)
        sink_printf("%s its line breaks", leading || trailing ? " and" : " in");
}

void print_warnings(const char* path, const WarningKind& kind) {
    const XchgFinding& f = *kind.finding;
    if (f.count == 0) return;
    for (int32_t i = 0; i < f.count; ++i) {
        message_print_path(path);
        if (f.cases[i].line > 0) sink_printf(":%d", f.cases[i].line);
        sink_printf(": warning: %s ", kind.lead);
        XchgText key = xchg_case_key(&f, i);
        if (key.length < 0)
            sink_printf("without msgctxt");
        else
            message_print_quoted(key.bytes, key.length);
        sink_printf(" %s", kind.what);
        if (kind.after) {
            XchgText what = xchg_case_what(&f, i);
            message_print_quoted(what.bytes, what.length);
            sink_printf("%s", kind.after);
        }
        if (kind.blanks) print_blanks(f.cases[i].detail);
        sink_printf("\n");
    }
    message_print_path(path);
    sink_printf(": warning: ");
    sink_printf(f.count == 1 ? kind.one : kind.many, f.count);
    sink_printf(": %s\n", kind.why);
}

// What c read its translations from, for the warnings that name it (an
// XLIFF's are a PO's).
enum class ImportFrom : uint8_t { po, csv, locale };

// The warnings of c, one table for every format: of each kind its cases,
// then its count line. A CSV names a row, and says nothing of stale rows:
// its own line for each row whose source cell is another text says more.
// A locale file's entries have no lines.
void print_import_warnings(const char* path, const XchgImportReport& report, ImportFrom from) {
    bool csv = from == ImportFrom::csv;
    const WarningKind kinds[] = {
        {&report.unknown, csv ? "the row" : "the entry", "is no entry of the source", nullptr,
         csv ? "1 row is no entry of the source" : "1 entry is no entry of the source",
         csv ? "%d rows are no entries of the source" : "%d entries are no entries of the source",
         csv ? "the CSV was made for another version of it"
             : "the PO was made for another version of it",
         false},
        {&report.stale, "the entry", "was translated from another source text", nullptr,
         "1 entry was translated from another source text",
         "%d entries were translated from another source text",
         "the source text stays; p with this source marks such entries fuzzy", false},
        {&report.placeholders, "the translation of", "loses or adds placeholders of its source",
         nullptr, "1 translation loses or adds placeholders of its source",
         "%d translations lose or add placeholders of their sources",
         "check %s, {...} and <tags> in the translation", false},
        {&report.cut_escapes, "the translation of", "holds ", ", which is no whole escape",
         "1 translation holds a \\u without four hex digits",
         "%d translations hold a \\u without four hex digits",
         "it is built as written; an escape is \\u and four hex digits", false},
        {&report.blanks, "the translation of", "differs from its source", nullptr,
         "1 translation differs from its source in leading or trailing blanks or line breaks",
         "%d translations differ from their sources in leading or trailing blanks or line "
         "breaks",
         "games lay text out with them", true},
    };
    for (const WarningKind& kind : kinds)
        if (!csv || kind.finding != &report.stale) print_warnings(path, kind);
}

// The "Entries:" line of c and the warnings of what it took from path.
void print_import_report(const char* path, const XchgImportReport& report, ImportFrom from) {
    sink_printf("Entries: %d translated, %d fuzzy, %d untranslated\n", report.translated,
                report.fuzzy, report.untranslated);
    print_import_warnings(path, report, from);
}

// c's result: the source, with what it took, as the locale file at path.
int write_built(Held* held, const char* path) {
    if (open_result(held, path, "locale file") != 0) return 1;
    bin_write_resource(held->out, held->source);
    return finish_result(held->out, path);
}

// Of c of a CSV: every row whose source cell is not its key's text, one
// line each; one more when several of them look re-typed; then the core's
// findings, as of a PO's entries.
void print_csv_report(const char* path, const CsvImportReport& report) {
    const XchgImportReport& core = report.core;
    sink_printf("Entries: %d translated, %d fuzzy, %d untranslated\n", core.translated, core.fuzzy,
                core.untranslated);
    for (int32_t i = 0; i < report.other_count; ++i) {
        const CsvOtherRow& row = report.others[i];
        message_print_path(path);
        sink_printf(":%d: warning: the row ", row.line);
        message_print_quoted(report.keys->bytes + row.key_at, row.key_length);
        sink_printf(" has a source cell that is not the source's text: its target is not used\n");
    }
    if (report.retyped >= csv_retyped_rows) {
        message_print_path(path);
        sink_printf(": warning: %d of these rows hold a number, date or formula value in their "
                    "source cell: the sheet was likely imported with type guessing, which re-types "
                    "such cells; import the CSV with every column as text\n",
                    report.retyped);
    }
    print_import_warnings(path, core, ImportFrom::csv);
}

// c of a CSV: its rows into the source, then the result.
int csv_to_bin(Held* held, const char* csv_path, const char* result_path) {
    CsvImportReport report{};
    CsvError error{};
    int status = csv_import(held->source, held->keys, held->input, &error, &report);
    if (status != 0) print_csv_error(csv_path, error);
    if (status == 0) status = write_built(held, result_path);
    if (status == 0) print_csv_report(csv_path, report);
    csv_import_report_clear(&report);
    return status;
}

// c of a locale file of translations pairs them by key as p does: the
// core's export of p's result goes entry by entry to its import, as c would
// read them back from p's PO, so the result is that of p and then c.
void locale_pair_header(void*, const XchgEntry*) {} // c reads no header

void locale_pair_entry(void* context, const XchgEntry* e) {
    XchgEntry read = *e; // what c reads of the entry p writes
    read.previous_key = read.previous_source = xchg_none;
    read.notes_of = nullptr;
    read.note_begin = read.note_count = 0;
    if (read.translation.length < 0) read.translation = xchg_empty;
    read.state = e->state == XCHG_FUZZY        ? XCHG_FUZZY
                 : read.translation.length > 0 ? XCHG_TRANSLATED
                                               : XCHG_UNTRANSLATED;
    (void)xchg_import_take(static_cast<XchgImport*>(context), &read); // keys are unique
}

int32_t locale_pair_line(void*) {
    return 0;
}

// source_file is the open source locale file, read once more: the export
// reads that copy while the import writes into held->source.
int locale_to_bin(Held* held, ByteFile* source_file, const char* translations_path,
                  const char* result_path) {
    held->translations = read_locale(held->input, translations_path, c_takes);
    if (!held->translations) return 1;
    bfile_seek(source_file, 0);
    TextResource* source = bin_read_resource(source_file); // read as before
    (void)bfile_close(source_file);
    if (!source) return 1;
    XchgImport* import = nullptr;
    xchg_import_begin(&import, held->source, held->keys);
    XchgWriter writer{import,  locale_pair_header, locale_pair_entry, locale_pair_line,
                      nullptr, nullptr,            nullptr};
    XchgExportReport exported{};
    xchg_export(source, held->translations, nullptr, &writer, &exported);
    xchg_export_report_clear(&exported);
    res_destroy(&source);
    XchgImportReport report{};
    xchg_import_end(&import, &report);
    int status = write_built(held, result_path);
    if (status == 0) print_import_report(translations_path, report, ImportFrom::locale);
    xchg_import_report_clear(&report);
    return status;
}

} // namespace

int export_choice_read(const char* arg, ExportChoice* choice) {
    const char* value = std::strchr(arg, '=');
    value = value ? value + 1 : "";
    if (std::strncmp(arg, "--format=", 9) == 0) {
        if (!format_named(value, &choice->format)) return 0;
        choice->format_given = true;
        return 1;
    }
    if (std::strncmp(arg, "--source-language=", 18) != 0 &&
        std::strncmp(arg, "--target-language=", 18) != 0)
        return 0;
    if (!xliff_language_ok(value, static_cast<int32_t>(std::strlen(value))) ||
        std::strlen(value) >= 40) {
        std::printf("Not a language tag: %s\n", value);
        return -1;
    }
    (arg[2] == 's' ? choice->source_language : choice->target_language) = value;
    return 1;
}

int convert_bin_to_po(ByteFile* source, const char* source_path, const char* translations_path,
                      const char* result_path, const ExportChoice* choice) {
    Held held;
    TranslationsRead read{};
    std::thread reader;
    if (translations_path && work_threads() > 1)
        reader = std::thread(read_translations, &held, translations_path, &read);
    held.source = read_locale(source, source_path, p_takes);
    if (reader.joinable())
        reader.join();
    else if (translations_path && held.source)
        read_translations(&held, translations_path, &read);
    if (!held.source) return 1;
    (void)bfile_close(source); // read whole; the result may replace it
    ResultLanguages languages{};
    if (translations_path && say_translations(&held, translations_path, read, &languages) != 0)
        return 1;
    if (!translations_path && check_template_result(source_path, result_path) != 0) return 1;
    if (choice->source_language)
        copy_language(choice->source_language,
                      static_cast<int32_t>(std::strlen(choice->source_language)), languages.source);
    if (choice->target_language)
        copy_language(choice->target_language,
                      static_cast<int32_t>(std::strlen(choice->target_language)), languages.target);
    // A PO's header keeps its Language: unless the option sets it; a new
    // header takes the XLIFF's target language.
    if (choice->target_language || !held.catalog)
        po_language_of_tag(languages.target, languages.po_target);
    const FormatRow* row =
        format_row(choice->format_given ? choice->format : format_of_path(result_path));
    if (open_result(&held, result_path,
                    row->format == ResultFormat::po    ? "PO file"
                    : row->format == ResultFormat::csv ? "CSV file"
                                                       : "XLIFF file") != 0)
        return 1;
    PoEarlier earlier{};
    const XchgEarlier* view = held.units ? &held.units->view : nullptr;
    if (held.catalog) {
        po_earlier_init(&earlier, held.catalog);
        view = &earlier.view;
    }
    XchgExportReport report{};
    row->write(held.out, held.source, held.translations, view, &languages, &report);
    int status = finish_result(held.out, result_path);
    if (status == 0) {
        sink_printf("Entries: %d translated, %d fuzzy, %d untranslated, %d obsolete\n",
                    report.translated, report.fuzzy, report.untranslated, report.obsolete);
        print_warnings(result_path,
                       {&report.newline, "the translation of",
                        "does not begin or end with a line break where its source does", nullptr,
                        "1 translation does not begin or end with a line break where its source "
                        "does",
                        "%d translations do not begin or end with a line break where their "
                        "sources do",
                        "msgfmt -c refuses such entries, c takes them as they are", false});
        if (held.catalog && held.catalog->obsolete_header > 0) { // one case at most
            message_print_path(translations_path);
            sink_printf(":%d: warning: the obsolete header entry (#~ msgid \"\") is dropped: a PO "
                        "has one header\n",
                        held.catalog->obsolete_header);
        }
    }
    xchg_export_report_clear(&report);
    return status;
}

namespace {

// The source locale file of c read, its keys built and the import begun,
// on the thread that takes the translations; nothing is printed there.
struct SourceRead {
    ByteFile* file;
    TextResource* resource;
    ResourceKeys* keys;
    BinError error;
};

XchgImport* source_start(void* context) {
    auto* s = static_cast<SourceRead*>(context);
    s->resource = bin_read_resource(s->file, nullptr, &s->error);
    if (!s->resource) return nullptr;
    res_keys_create(&s->keys, s->resource);
    XchgImport* import = nullptr;
    xchg_import_begin(&import, s->resource, s->keys);
    return import;
}

// c of the PO, XLIFF or CSV open in held->input on two threads: this one
// reads it while the other reads the source and then takes the entries. The source's refusal comes
// first, as when one thread reads the source before the translations.
int import_beside(Held* held, ByteFile* source, const char* source_path, const char* path,
                  const char* result_path, ContentKind kind) {
    SourceRead read{source, nullptr, nullptr, {}};
    int status = 0;
    if (kind == ContentKind::csv) {
        CsvImportReport report{};
        CsvError error{};
        status = csv_import_later(source_start, &read, held->input, &error, &report);
        held->source = read.resource;
        held->keys = read.keys;
        if (!held->source) status = print_bin_error(source_path, source, read.error, c_takes);
        else if (status != 0) print_csv_error(path, error);
        (void)bfile_close(source); // read whole; the result may replace it
        if (status == 0) status = write_built(held, result_path);
        if (status == 0) print_csv_report(path, report);
        csv_import_report_clear(&report);
        return status;
    }
    XchgImportReport report{};
    XliffInfo info{};
    XmlError error{};
    PoError po_error{};
    status = kind == ContentKind::xliff || kind == ContentKind::xml
                 ? xliff_import_later(source_start, &read, held->input, &info, &error, &report)
                 : po_import_later(source_start, &read, held->input, &po_error, &report);
    held->source = read.resource;
    held->keys = read.keys;
    if (!held->source)
        status = print_bin_error(source_path, source, read.error, c_takes);
    else if (status != 0 && (kind == ContentKind::xliff || kind == ContentKind::xml))
        print_xml_error(path, error);
    else if (status != 0)
        print_po_error(path, po_error);
    (void)bfile_close(source);
    if (status == 0) status = write_built(held, result_path);
    if (status == 0) print_import_report(path, report, ImportFrom::po);
    xchg_import_report_clear(&report);
    return status;
}

} // namespace

int convert_po_to_bin(ByteFile* source, const char* source_path, const char* po_path,
                      const char* result_path) {
    Held held;
    if (work_threads() > 1) {
        // Opened and told first, without a word: an XLIFF, a CSV or a large
        // PO is read beside the source; a locale file, a smaller PO (whose
        // reading hides too little to pay for the hand-over) or a file that
        // does not open, as by one thread.
        bfile_create(&held.input);
        if (bfile_open_read(held.input, po_path) == BFILE_OK) {
            ContentKind kind = format_of_content(held.input);
            bool xliff_or_csv =
                kind == ContentKind::xliff || kind == ContentKind::xml || kind == ContentKind::csv;
            if (xliff_or_csv || (kind != ContentKind::locale && held.input->size >= po_beside_at))
                return import_beside(&held, source, source_path, po_path, result_path, kind);
        }
        bfile_destroy(&held.input);
    }
    held.source = read_locale(source, source_path, c_takes);
    if (!held.source) return 1;
    res_keys_create(&held.keys, held.source);
    if (open_translations(&held, po_path) != 0) return 1;
    ContentKind kind = format_of_content(held.input);
    if (kind == ContentKind::locale) return locale_to_bin(&held, source, po_path, result_path);
    (void)bfile_close(source); // read whole; the result may replace it
    if (kind == ContentKind::csv) return csv_to_bin(&held, po_path, result_path);
    XchgImportReport report{};
    int status = 0;
    if (kind == ContentKind::xliff || kind == ContentKind::xml) {
        XliffInfo info{};
        XmlError error{};
        status = xliff_import(held.source, held.keys, held.input, &info, &error, &report);
        if (status != 0) print_xml_error(po_path, error);
    } else {
        PoError error{};
        status = po_import(held.source, held.keys, held.input, &error, &report);
        if (status != 0) print_po_error(po_path, error);
    }
    if (status == 0) status = write_built(&held, result_path);
    if (status == 0) print_import_report(po_path, report, ImportFrom::po);
    xchg_import_report_clear(&report);
    return status;
}
