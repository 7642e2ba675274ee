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

// Reads the PO in file and replaces the texts of source's translated
// entries, each as soon as its PO entry is read: the file's strings are
// never held all at once. keys are source's. Returns 0, or 1 when the file
// is no PO (*error says why, and source, partly translated, is to be
// dropped). *report is filled either way; its keys are the caller's
// (po_import_report_clear).
[[nodiscard]] int po_import(TextResource* source, const ResourceKeys* keys, ByteFile* file,
                            PoError* error, PoImportReport* report);
void po_import_report_clear(PoImportReport* report);

#endif
