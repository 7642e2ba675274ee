// po_import.h - the translations of a PO put into the resource of the
// source locale file (command c). An entry takes its PO entry's msgstr when
// that entry is translated, not fuzzy, and its msgid is still the entry's
// text; every other entry keeps the source text, as msgfmt keeps the
// source text of what it does not compile.
#ifndef KESTRANE_PO_PO_IMPORT_H
#define KESTRANE_PO_PO_IMPORT_H

#include "model/resource.h"
#include "model/resource_keys.h"
#include "po/po_reader.h"

#include <cstdint>

// One kind of finding: how many, and the first one's line and key (null
// for an entry without msgctxt).
struct PoFinding {
    int32_t count;
    int32_t line;
    NarrowString* key;
};

struct PoImportReport {
    int32_t translated;
    int32_t fuzzy;
    int32_t untranslated;   // with the entries whose msgid is another text
    PoFinding unknown;      // entries whose key the source does not have
    PoFinding stale;        // translations made for another text than the source's
    PoFinding placeholders; // translations that lose or add placeholders of their source
};

// Replaces the texts of source's translated entries; keys are source's
// (made before the PO is read, so that their making and the catalog do not
// take memory at once). *report is filled; its keys are the caller's
// (po_import_report_clear).
void po_import(TextResource* source, const ResourceKeys* keys, const PoCatalog* catalog,
               PoImportReport* report);
void po_import_report_clear(PoImportReport* report);

#endif
