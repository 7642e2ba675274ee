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

// Reads one resource from the file's position in one forward pass. On
// success the caller owns it (res_destroy). Otherwise one line has been
// printed ("Bad magic for locale file", "This BIN file is not a text
// resource", or "Damaged locale file: <field> at offset <o> needs <n> bytes,
// <m> are left") and the result is null. Every count is checked against the
// bytes left before anything is allocated for it.
[[nodiscard]] TextResource* bin_read_resource(ByteFile* file);
// Writes the whole resource; counts are written as held, and the resource
// name ends at its first zero byte.
void bin_write_resource(ByteFile* file, const TextResource* resource);

// The steps of the two, in the order they run.
// 0 when the next 8 bytes are the magic, 1 after printing the mismatch.
[[nodiscard]] int bin_check_magic(ByteFile* file);
// Swaps bits 7/6, 5/4, 3/2 and 1/0 of each byte in place; its own inverse.
void swap_bit_pairs(NarrowString* text);
// 0 when the lists were read whole, 1 after printing why not.
[[nodiscard]] int bin_read_lists(ByteFile* file, TextResource* resource);
// New record, or null after printing why the file is damaged.
[[nodiscard]] TransGroup* bin_read_group(ByteFile* file);
[[nodiscard]] TransEntry* bin_read_entry(ByteFile* file);
void bin_write_header(ByteFile* file);
void bin_write_name(ByteFile* file, const TextResource* resource);
void bin_write_lists(ByteFile* file, const TextResource* resource);
void bin_write_group(ByteFile* file, const TransGroup* group);
void bin_write_entry(ByteFile* file, const TransEntry* entry);

#endif
