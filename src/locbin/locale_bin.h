// locale_bin.h - the locale BIN format: reader and writer of the game's
// locale files (magic, type code, bit-pair scrambled resource name, counted
// lists of 8-bit names and UTF-16LE texts).
#ifndef KESTRANE_LOCBIN_LOCALE_BIN_H
#define KESTRANE_LOCBIN_LOCALE_BIN_H

#include "model/resource.h"
#include "util/bfile.h"

#include <cstdint>

// The 8 bytes every locale file begins with; no terminator in the file.
constexpr char LOCALE_MAGIC[8] = {'v', 'y', 'n', '/', 'b', '0', '-', 'l'};
constexpr int32_t TEXT_RESOURCE_TYPE = 37;

// What a file held that the reader accepts, as the game does, but that the
// writer will not give back: the conversion warns of it. Of each kind the
// first is kept, with how many there were.
struct BinFindings {
    int32_t negative_count;     // counts and lengths below 0, read as none
    const char* negative_field; // the first: its field, offset and value
    int32_t negative_offset;
    int32_t negative_value;
    int32_t reserved_count;     // reserved fields not as the writer writes them
    const char* reserved_field; // the first: its field, offset and value,
    int32_t reserved_offset;
    int32_t reserved_value;
    int32_t reserved_written; // and what the writer puts there instead
    int32_t trailing_bytes;   // bytes after the last group, never read
    int32_t trailing_offset;  // where they begin
};

// Why a file is no locale file the reader takes.
enum BinErrorKind : uint8_t {
    BIN_NO_ERROR = 0,
    BIN_BAD_MAGIC = 1, // it does not begin with LOCALE_MAGIC
    BIN_NOT_TEXT = 2,  // a locale file of another type
    BIN_DAMAGED = 3,   // a field runs past the end
};
struct BinError {
    BinErrorKind kind;
    char detail[160]; // the line the reader prints without an error record
};

// Reads one resource from the file's position in one forward pass. On
// success the caller owns it (res_destroy) and *findings (when not null)
// says what will not come back. Otherwise the result is null, and one line
// has been printed ("Bad magic for locale file", "This BIN file is not a
// text resource", or "Damaged locale file: <field> at offset <o> needs <n>
// bytes, <m> are left"), or with error given, nothing: *error holds the
// kind and that line. Every count is checked against the bytes left before
// anything is allocated for it.
[[nodiscard]] TextResource* bin_read_resource(ByteFile* file, BinFindings* findings = nullptr,
                                              BinError* error = nullptr);
// Writes the whole resource; counts are written as held, and the resource
// name ends at its first zero byte.
void bin_write_resource(ByteFile* file, const TextResource* resource);

// Swaps bits 7/6, 5/4, 3/2 and 1/0 of each byte in place; its own inverse.
// The resource name is stored so.
void swap_bit_pairs(NarrowString* text);

#endif
