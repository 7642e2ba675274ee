// csv_cells.h - the cells of a CSV file for spreadsheets: every field quoted
// (RFC 4180), texts exact to the unit through the PO's \uHHHH escape, and a
// protective form for the texts a spreadsheet would re-type on import.
//
// What a spreadsheet cannot keep is escaped: the controls U+0000-U+001F but
// tab and LF (CR too, which spreadsheets fold into LF), U+007F-U+009F,
// U+FFFE, U+FFFF and lone surrogates; plus everything po_text_encode
// escapes. A text that reads as a number, date, time, percentage, boolean,
// error value or formula is written as a formula that gives its own text:
// ="007", its '"' doubled inside, in pieces of at most 255 characters
// joined by & (a spreadsheet's limit on one string in a formula). A text
// whose formula would pass 8192 characters (the limit on a formula), or
// that begins =" (as the form itself, which a spreadsheet's re-save would
// leave for the reader to take off), has its first unit escaped instead:
// \u002D... and \u003D"... read as no formula and are kept as they are.
#ifndef KESTRANE_CSV_CSV_CELLS_H
#define KESTRANE_CSV_CSV_CELLS_H

#include "exchange/exchange.h"
#include "util/bytebuf.h"

#include <cstdint>

// 1 when a spreadsheet's default import could read the n units as anything
// but their text: a leading =, +, -, @ or tab; or, blanks at either end put
// aside, a short text with a digit, a boolean word or an error value (#...).
[[nodiscard]] bool csv_cell_retyped(const char16_t* units, int32_t n);

// Appends the field of n units to out: quoted, with the escapes and the
// protective form above. With translation set, the empty text is written \u
// (as in PO); otherwise it is the empty field "".
void csv_cell_write(const char16_t* units, int32_t n, bool translation, ByteBuffer* out);

// Decodes the field's content (its n bytes, quotes taken off and "" undone,
// valid UTF-8) into out, which has room for n units (always enough), and
// returns how many units it stands for. The protective form is taken off
// when the content is exactly that form and its text is one that
// csv_cell_retyped; then the escapes are decoded. Both "" and \u decode to
// no units: the caller tells the empty cell (untranslated) by n == 0.
int32_t csv_cell_decode(const char* bytes, int32_t n, char16_t* out);

// Room for the units of one text, reused from text to text.
struct CsvUnits {
    char16_t* units;
    int32_t room;
};
// Makes room for n units (n >= 0) and returns it.
char16_t* csv_units_room(CsvUnits* scratch, int32_t n);
void csv_units_release(CsvUnits* scratch);

// What one pass over the n bytes of a text tells the cell writers: which
// of these classes of bytes it holds. Sixteen bytes at a time where there
// are vectors, the last ones in a block that overlaps those before.
constexpr uint32_t CSV_BYTES_CONTROL = 1; // any control byte, 0x7F, or the lead byte C2 or EF:
                                          // what may begin a unit escaped above, or a line feed
constexpr uint32_t CSV_BYTES_BACKSLASH = 2;
constexpr uint32_t CSV_BYTES_QUOTE = 4;
constexpr uint32_t CSV_BYTES_DIGIT = 8; // '0'..'9'
constexpr uint32_t CSV_BYTES_EF = 16;   // the lead byte of the full-width forms
[[nodiscard]] uint32_t csv_bytes_classes(const char* bytes, int32_t n);
// 1 when a, b or c is among the n bytes, in the same blocks.
[[nodiscard]] bool csv_bytes_any(const char* bytes, int32_t n, char a, char b, char c);

// As csv_cell_write, of the exchange text of n bytes (exchange.h): a text
// that needs no escape of a spreadsheet's and no protective form is copied
// as it stands, quotes doubled. With translation set, the text of no bytes
// is no translation, the empty field. Returns the line feeds in the field.
int32_t csv_cell_write_exchange(const char* bytes, int32_t n, bool translation, CsvUnits* scratch,
                                ByteBuffer* out);

// The exchange text of a field's content (n bytes, as csv_cell_decode reads
// them): the content itself when it holds no backslash, zero byte, U+0004
// or protective form, which is most; else decoded and encoded again into
// text (whose length is set to 0 first). With translation set, the content
// \u is the empty translation. The result holds while text and the field do.
[[nodiscard]] XchgText csv_cell_exchange(const char* bytes, int32_t n, bool translation,
                                         CsvUnits* scratch, ByteBuffer* text);

// Keys (resource_keys.h) stand in their cells as they are, backslashes and
// all, since a key is its own escaped form: only the protective form is
// put on and taken off. A key whose form would pass a formula's length is
// written unprotected. Returns the line feeds in the field.
int32_t csv_key_write(const char* bytes, int32_t n, CsvUnits* scratch, ByteBuffer* out);
// The key a cell's content stands for: the content, or the text of its
// protective form (into key) when that protects it.
[[nodiscard]] XchgText csv_key_read(const char* bytes, int32_t n, CsvUnits* scratch,
                                    ByteBuffer* key);

#endif
