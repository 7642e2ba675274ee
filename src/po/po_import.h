// po_import.h - the translations of a PO put into the resource of the
// source locale file (command c): each entry, as soon as the reader has it,
// goes to the exchange core, which takes the translations it may.
#ifndef KESTRANE_PO_PO_IMPORT_H
#define KESTRANE_PO_PO_IMPORT_H

#include "exchange/exchange.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "exchange/xchg_pipe.h"
#include "po/po_reader.h"

// Reads the PO in file and replaces the texts of source's translated
// entries, each as soon as its PO entry is read: the file's strings are
// never held all at once. keys are source's. Returns 0, or 1 when the file
// is no PO (*error says why, and source, partly translated, is to be
// dropped). *report is filled either way; its keys are the caller's
// (xchg_import_report_clear).
[[nodiscard]] int po_import(TextResource* source, const ResourceKeys* keys, ByteFile* file,
                            PoError* error, XchgImportReport* report);

// The same on two threads: this one reads the PO while the other begins
// the import with start (reading the source beside the PO, say), takes the
// entries and finds a repeated key, which is refused as the reader alone
// refuses it. Without an import (start gives none) the entries are passed
// over; *report is filled either way.
[[nodiscard]] int po_import_later(XchgPipeStart start, void* start_context, ByteFile* file,
                                  PoError* error, XchgImportReport* report);

#endif
