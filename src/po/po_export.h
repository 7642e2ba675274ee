// po_export.h - the PO as an exchange format: the PO of a locale file
// (command p) written from the exchange core's entries, each keyed by its
// resource key (msgctxt), its text as msgid; and an earlier PO shown to the
// core for an update. The core decides what each entry holds.
#ifndef KESTRANE_PO_PO_EXPORT_H
#define KESTRANE_PO_PO_EXPORT_H

#include "exchange/exchange.h"
#include "model/resource.h"
#include "po/po_reader.h"
#include "util/bfile.h"

// The exchange core's view of a PO read whole (po_read). It points into
// the catalog, which must outlive it.
struct PoEarlier {
    const PoCatalog* catalog;
    XchgEarlier view;
};
void po_earlier_init(PoEarlier* earlier, const PoCatalog* catalog);

// Writes the whole PO of source to out. translations (a locale file) or
// earlier (an earlier file of any exchange format) may be given, not both.
// language (null or "" for none) is the header's Language: value, in a new
// header and in place of an earlier header's. *report is filled; its key is
// the caller's (xchg_export_report_clear).
void po_export(ByteFile* out, const TextResource* source, const TextResource* translations,
               const XchgEarlier* earlier, XchgExportReport* report,
               const char* language = nullptr);

#endif
