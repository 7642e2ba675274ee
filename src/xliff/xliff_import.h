// xliff_import.h - XLIFF 1.2 and 2.0 read for the exchange core: for c,
// each unit's translation goes into the source locale file as soon as it is
// read; for p's update, the units are copied into the core's catalog. One
// reader serves both versions and what CAT tools write back (README,
// "Translating in CAT tools"):
// - a unit's texts are its source's and target's, segments (<mrk
//   mtype="seg">, several 2.0 segments and ignorables) joined, our inline
//   elements (1.2 <ph ctype="x-kestrane-unit">, 2.0 <cp>) the units they
//   stand for; any other inline element is refused, since c would lose it;
// - <alt-trans>, <seg-source>, headers, skeletons and elements of other
//   namespaces are passed over;
// - a target is used when its state (1.2; 2.0: the segments') says it is
//   done, or when it has none and is not approved="no": an empty target only
//   with such a state or approved="yes"; a target not used is fuzzy;
// - units inside a group translate="no" are obsolete.
#ifndef KESTRANE_XLIFF_XLIFF_IMPORT_H
#define KESTRANE_XLIFF_XLIFF_IMPORT_H

#include "exchange/exchange.h"
#include "exchange/xchg_pipe.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "util/bfile.h"
#include "xliff/xliff_export.h"
#include "xml/xml_failure.h"
#include "xml/xml_pull.h"

#include <cstdint>

// What a document says of itself: its version and languages ("" for none).
struct XliffInfo {
    XliffVersion version;
    char source_language[40];
    char target_language[40];
};

// Reads the XLIFF in file (from its start) and replaces the texts of
// source's translated entries. keys are source's. Returns 0, or 1 when the
// file is no XLIFF or holds what c cannot take (*error says why and where,
// and source, partly translated, is to be dropped). *report is filled
// either way; its keys are the caller's (xchg_import_report_clear).
[[nodiscard]] int xliff_import(TextResource* source, const ResourceKeys* keys, ByteFile* file,
                               XliffInfo* info, XmlError* error, XchgImportReport* report);
// The same of a document already opened (xml_pull_open), which it
// releases; null when it could not be opened, with *error saying why.
[[nodiscard]] int xliff_import_pull(TextResource* source, const ResourceKeys* keys, XmlPull* pull,
                                    XliffInfo* info, XmlError* error, XchgImportReport* report);
// The same of file on two threads, the import begun by start (with
// context) on the thread that takes while this one reads the document:
// start may read the source. When start gives no import, nothing is taken
// and *report stays as it was.
[[nodiscard]] int xliff_import_later(XchgPipeStart start, void* context, ByteFile* file,
                                     XliffInfo* info, XmlError* error, XchgImportReport* report);

// Reads the XLIFF in file into a new catalog of the core (finished), for
// p's update; null when it is no XLIFF (*error says why and where).
[[nodiscard]] XchgCatalog* xliff_read_catalog(ByteFile* file, XliffInfo* info, XmlError* error);

// True when the document in the n bytes begins (after a byte-order mark
// and blanks) with '<': an XML document, which p and c read as XLIFF.
[[nodiscard]] bool xliff_looks_like_xml(const unsigned char* bytes, int32_t n);

#endif
