// po_writer.h - writes PO entries, streamed to the byte file, laid out as
// gettext 0.21's tools write them: strings are split into lines after each
// line break and wrapped at 79 columns (po_wrap.h); backslash, double quote
// and the controls with a letter escape (\a \b \t \n \v \f \r) are
// written as escapes, and every other byte as it stands.
#ifndef KESTRANE_PO_PO_WRITER_H
#define KESTRANE_PO_PO_WRITER_H

#include "po/po_format.h"
#include "po/po_reader.h"
#include "util/bfile.h"
#include "util/bytebuf.h"

#include <cstdint>

// Some bytes, or none (length -1), which differs from the empty string.
struct PoBytes {
    const char* bytes;
    int64_t length;
};

constexpr PoBytes po_none{nullptr, -1};

// One entry to write. Its comments are notes of a catalog read earlier.
struct PoOutEntry {
    const PoCatalog* notes_of; // null: no comments
    int32_t note_begin;
    int32_t note_count;
    bool fuzzy; // written first among the flags, which are otherwise the notes' own
    bool obsolete;
    PoBytes previous_key;
    PoBytes previous_msgid;
    PoBytes key;
    PoBytes msgid;
    PoBytes msgstr;
};

// Entries are formatted into the writer's buffer, which goes to the file
// whenever it holds more than a few hundred KiB: a write of the file for
// each piece of an entry took a fifth of p's time.
// The lines are counted as the buffer goes to the file, so that the line
// of an entry is known without a pass of its own.
struct PoWriter {
    ByteFile* file;
    ByteBuffer* text;
    ByteBuffer* escaped;  // a line of a string being wrapped, escaped
    ByteBuffer* marks;    // its opportunities and widths, a byte each
    ByteBuffer* cuts;     // where its lines begin (int64_t each)
    ByteBuffer* spans;    // the format directives of the string (po_format_directives)
    int64_t span_next;    //   the first that may reach into the line being wrapped
    PoFormatKind format;  // the grammar of the entry's directives, by its flags
    int64_t flushed;      // the bytes that went to the file before the buffer's
    int64_t counted;      // the bytes whose line breaks are counted, from the file's start
    int64_t lines;        //   and those line breaks
    int64_t keyword_at;   // where the last entry's first keyword begins
    int32_t keyword_line; //   and its line, from 1; 0 while not yet counted
};

// A writer without a file (file null) keeps all it writes in its buffer,
// for po_writer_join; po_writer_end drops what it still holds.
void po_writer_begin(PoWriter* writer, ByteFile* file);
// Writes what the writer block (without a file) holds after what writer
// wrote, counts its lines, and empties block for more. Returns the lines
// that stood before block's first byte: a line block told is that many
// lines further in writer's file.
[[nodiscard]] int32_t po_writer_join(PoWriter* writer, PoWriter* block);
// Writes what the buffer still holds to the file and releases the buffer.
void po_writer_end(PoWriter* writer);

// Writes the entry: its comments, flags and previous strings, msgctxt
// (unless none), msgid and msgstr, each line prefixed "#~ " when obsolete.
// Every entry but the first of a file (first set) has an empty line
// before it.
void po_write_entry(PoWriter* writer, const PoOutEntry* entry, bool first);
// The line of the last entry written: where its msgctxt (or its msgid)
// stands, from 1, as the reader tells an entry's line.
[[nodiscard]] int32_t po_writer_line(PoWriter* writer);

#endif
