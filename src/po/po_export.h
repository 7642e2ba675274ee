// po_export.h - the PO of a locale file (command p): one entry per entry of
// the source, in file order, keyed by its resource key (msgctxt), its text
// as msgid. The translations come from nowhere (a template), from the same
// resource in another language, or from an earlier PO of it (an update,
// which keeps what translators did and marks what the source changed).
#ifndef KESTRANE_PO_PO_EXPORT_H
#define KESTRANE_PO_PO_EXPORT_H

#include "model/resource.h"
#include "po/po_reader.h"
#include "util/bfile.h"

#include <cstdint>

// What p wrote, and the first of its kind of what msgfmt -c refuses.
struct PoExportReport {
    int32_t translated;
    int32_t fuzzy;
    int32_t untranslated;
    int32_t obsolete;
    int32_t newline_count;     // translations that do not begin or end with a line
    NarrowString* newline_key; //   break where their source does; the first's key
};

// Writes the whole PO of source to out. translations (a locale file) or
// earlier (a PO) may be given, not both. *report is filled; its key is the
// caller's (po_export_report_clear).
void po_export(ByteFile* out, const TextResource* source, const TextResource* translations,
               const PoCatalog* earlier, PoExportReport* report);
void po_export_report_clear(PoExportReport* report);

// The header of a new PO: the resource name, the encoding and the escape.
// Appended to out.
void po_new_header(const TextResource* source, ByteBuffer* out);

#endif
