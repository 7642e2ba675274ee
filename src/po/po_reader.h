// po_reader.h - reads a PO file as gettext's tools read it: lines wrapped
// at any width, LF, CR LF or CR line ends, a UTF-8 byte-order mark, every
// kind of comment, obsolete (#~) entries and previous (#|) strings, the
// escapes of gettext. Strings are decoded as the lines are read (po_lines.h),
// each in one pass, one after the other into one buffer: a catalog takes
// less memory than its file.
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
    bool flags; // a "#," line: the flags, separated by blanks and commas
};

enum PoEntryBits : uint8_t {
    PO_FUZZY = 1,    // "fuzzy" among the flags
    PO_OBSOLETE = 2, // written #~
};

// What few entries have: comments, kept as notes [note_begin, note_begin +
// note_count) of the catalog in file order, and previous strings.
struct PoMore {
    PoString previous_key; // #| msgctxt
    PoString previous_msgid;
    int32_t note_begin;
    int32_t note_count;
};

// One entry of the file, small: a catalog of a million entries holds them all.
struct PoEntry {
    PoString key; // msgctxt
    PoString msgid;
    PoString msgstr;
    int32_t line; // where its first keyword stands, from 1
    int32_t more; // its PoMore in the catalog, or -1 for none
    uint8_t bits;
};

struct PoCatalog {
    char* buffer; // the decoded strings and comments, one after the other
    int32_t size;
    PoEntry* entries; // in file order, the header among them
    int32_t entry_count;
    PoMore* mores;
    int32_t more_count;
    PoNote* notes;
    int32_t note_count;
    int32_t header;          // the entry without msgctxt whose msgid is empty, or -1
    KeyIndex* keys;          // the entries with a msgctxt, by the hash of their key
    int32_t obsolete_header; // the line of the first obsolete header entry (#~ msgid ""
                             // without msgctxt), which is dropped: a PO has one header; or 0
};

// Why a file is no PO this program reads, and where.
struct PoError {
    int32_t line;
    char reason[160];
};

// Reads the rest of the open file. Null when it is no PO: a syntax error,
// plural forms, a second header or a second entry with one key, a NUL or
// U+0004 in a string, a charset other than UTF-8 (or ASCII, with no byte
// above 0x7F), or bytes that are not UTF-8; *error then says why and where.
// A line that cannot begin any line of a PO is refused at its start,
// however long. Prints nothing.
[[nodiscard]] PoCatalog* po_read(ByteFile* file, PoError* error);
// The same of bytes in memory.
[[nodiscard]] PoCatalog* po_read_bytes(const char* bytes, int32_t size, PoError* error);
void po_catalog_destroy(PoCatalog** owner);

// What take says of an entry's key.
enum class PoKeyTake : uint8_t {
    keep,     // the reader is to keep it, to check that no other entry has it
    tracked,  // the sink keeps track of it, and this entry is the first with it
    repeated, // the sink saw it before: *earlier is the line of that entry
};

// What takes the entries of a file one by one as they are read. The entry's
// strings are the catalog's until take returns.
struct PoSink {
    PoKeyTake (*take)(void* context, const PoCatalog* catalog, const PoEntry& entry,
                      int32_t* earlier);
    void* context;
};
// As po_read, but every entry except the header goes to the sink as soon as
// it is whole, before the file is known to be a PO. The catalog then keeps
// the header and of the other entries only the keys and lines the sink
// leaves to it, so that a file takes little more memory than its window.
// A key that repeats is refused at the first entry that repeats one,
// whichever of the two keeps track of it.
[[nodiscard]] PoCatalog* po_read_each(ByteFile* file, const PoSink* sink, PoError* error);

// The entry whose msgctxt is the n bytes of key: the one that is not
// obsolete, or with obsolete set and no such entry, the first obsolete one;
// -1 when there is none.
[[nodiscard]] int32_t po_find(const PoCatalog* catalog, const char* key, int64_t n,
                              bool obsolete = false);

// The comments and previous strings of an entry (none: lengths -1 and 0).
inline PoMore po_more(const PoCatalog* catalog, const PoEntry& entry) {
    return entry.more < 0 ? PoMore{{0, -1}, {0, -1}, 0, 0} : catalog->mores[entry.more];
}

// As po_find, looked for first in entry guess (when it is one): a PO whose
// entries stand in the source's order is matched with no hash look-up.
[[nodiscard]] int32_t po_find_near(const PoCatalog* catalog, int32_t guess, const char* key,
                                   int64_t n, bool obsolete = false);

// The bytes of a string (never null when the length is 0 or more).
inline const char* po_bytes(const PoCatalog* catalog, PoString s) {
    return catalog->buffer + s.offset;
}

#endif
