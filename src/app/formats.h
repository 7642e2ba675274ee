// formats.h - the exchange formats in one table: the name --format= gives
// each, the result extensions that choose it, and its writer; and how p and
// c tell the files they are given by their content. A format more is
// a row here, its writer and its reader.
#ifndef KESTRANE_APP_FORMATS_H
#define KESTRANE_APP_FORMATS_H

#include "exchange/exchange.h"
#include "model/resource.h"
#include "util/bfile.h"

#include <cstdint>

enum class ResultFormat : uint8_t { po, xliff, xliff2, csv };

// What p writes besides its entries: the languages ("" for none known), as
// language tags (fr-FR); and the target as a PO header's Language: names it
// (fr_FR), "" for a PO to keep an earlier PO's or to leave it empty.
struct ResultLanguages {
    char source[40];
    char target[40];
    char po_target[40];
};

// One result format: --format=name, the extensions (with the dot, any
// case) that choose it, the line p prints when the result cannot be
// created, and the writer.
struct FormatRow {
    const char* name;
    ResultFormat format;
    const char* extensions[2];
    const char* create_failure;
    void (*write)(ByteFile* out, const TextResource* source, const TextResource* translations,
                  const XchgEarlier* earlier, const ResultLanguages* languages,
                  XchgExportReport* report);
};

// The row of a format.
[[nodiscard]] const FormatRow* format_row(ResultFormat format);
// The format --format=name names; false for none.
[[nodiscard]] bool format_named(const char* name, ResultFormat* format);
// The format a result path's extension chooses: PO for any other.
[[nodiscard]] ResultFormat format_of_path(const char* path);

// What a file is, told by its first KiB, the one sniffer of p and c: a
// locale file by its magic, a CSV by its header row, XLIFF by the XML it
// begins with and an xliff element in it (xml: XML without one), a PO by
// comment lines and then a keyword. Reading takes xml as XLIFF and other as
// PO, whose readers then say what is wrong; messages that find an argument
// in another's place name only what a file really looks like.
enum class ContentKind : uint8_t { locale, po, xliff, csv, xml, other };
// Looks at the open file's first bytes and rewinds it.
[[nodiscard]] ContentKind format_of_content(ByteFile* file);

#endif
