// po_reader.h - reads a PO file as editors and gettext's tools write it:
// lines wrapped at any width, LF or CR LF, a UTF-8 byte-order mark, every
// kind of comment, obsolete (#~) entries and previous (#|) strings. Strings
// are decoded in place, inside the one buffer that holds the file, so a
// catalog takes little more memory than the file.
#ifndef KESTRANE_PO_PO_READER_H
#define KESTRANE_PO_PO_READER_H

#include "model/resource_keys.h"
#include "util/bfile.h"

#include <cstdint>

// A decoded string: length bytes at offset in the catalog's buffer. A
// string that is not there (no msgctxt, no previous msgid) has length -1.
struct PoString {
    int32_t offset;
    int32_t length;
};

// A comment line kept for writing back: its bytes after the '#'.
struct PoNote {
    PoString text;
    bool flags; // a "#," line: the flags, separated by commas
};

enum PoEntryBits : uint8_t {
    PO_FUZZY = 1,    // "fuzzy" among the flags
    PO_OBSOLETE = 2, // written #~
};

// One entry of the file. Its comments are notes [note_begin, note_begin +
// note_count) of the catalog, in file order.
struct PoEntry {
    PoString key; // msgctxt
    PoString msgid;
    PoString msgstr;
    PoString previous_key; // #| msgctxt
    PoString previous_msgid;
    int32_t line; // where its first keyword stands, from 1
    int32_t note_begin;
    int32_t note_count;
    uint8_t bits;
};

struct PoCatalog {
    char* buffer; // the file, its strings decoded in place
    int32_t size;
    PoEntry* entries; // in file order, the header among them
    int32_t entry_count;
    PoNote* notes;
    int32_t note_count;
    int32_t header; // the entry without msgctxt whose msgid is empty, or -1
    KeyIndex* keys; // the entries with a msgctxt, by the hash of their key
};

// Why a file is no PO this program reads, and where.
struct PoError {
    int32_t line;
    char reason[160];
};

// Reads the rest of the open file. Null when it is no PO: a syntax error,
// plural forms, a second header or a second entry with one key, a charset
// other than UTF-8, or bytes that are not UTF-8; *error then says why and
// where. Prints nothing.
[[nodiscard]] PoCatalog* po_read(ByteFile* file, PoError* error);
// The same of bytes in memory (copied).
[[nodiscard]] PoCatalog* po_read_bytes(const char* bytes, int32_t size, PoError* error);
void po_catalog_destroy(PoCatalog** owner);

// The entry whose msgctxt is the n bytes of key: the one that is not
// obsolete, or with obsolete set and no such entry, the first obsolete one;
// -1 when there is none.
[[nodiscard]] int32_t po_find(const PoCatalog* catalog, const char* key, int64_t n,
                              bool obsolete = false);

// The bytes of a string (never null when the length is 0 or more).
inline const char* po_bytes(const PoCatalog* catalog, PoString s) {
    return catalog->buffer + s.offset;
}

#endif
