// scan.h - the scans that go over every byte of a PO file or every unit of
// a text: sixteen bytes at a time where the processor has vectors (SSE2),
// else one at a time.
#ifndef KESTRANE_UTIL_SCAN_H
#define KESTRANE_UTIL_SCAN_H

#include <cstdint>

// Whether the n bytes at s are valid UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF.
[[nodiscard]] bool utf8_valid(const char* s, int64_t n);
// Splits the n bytes at s into at most pieces pieces of about one size,
// each begun at a byte that is no continuation byte of UTF-8, for checks
// of a text in pieces at once: begin[0] = 0 .. begin[count] = n, with room
// for pieces + 1. Returns count, from 1.
int32_t utf8_pieces(const char* s, int64_t n, int32_t pieces, int64_t* begin);

// What utf8_scan says of bytes: a zero byte among them (whatever else
// holds), or else all ASCII, valid UTF-8 with a byte of 0x80 or more, or not
// UTF-8. In the same pass it tells in *marked whether the byte mark (not 0)
// is among them, when it finds no zero.
enum class Utf8Scan : uint8_t { ascii, wide, invalid, zero };
[[nodiscard]] Utf8Scan utf8_scan(const char* s, int64_t n, char mark, bool* marked);

// The first LF or CR from p up to end, or end when there is none.
[[nodiscard]] const char* bytes_find_line_end(const char* p, const char* end);

// The first unit from p up to end that is a, b or c; end when none is.
[[nodiscard]] const char16_t* units_find(const char16_t* p, const char16_t* end, char16_t a,
                                         char16_t b, char16_t c);

// Copies the bytes from p to out up to the first one that a PO string
// writes as an escape (a backslash, a double quote, or a control that C
// writes as a letter escape: \a \b \t \n \v \f \r) or to end; returns where it stopped. out has
// room for end - p bytes and 16 more, and what lies past the bytes copied may be overwritten.
[[nodiscard]] const char* bytes_copy_plain(const char* p, const char* end, char* out);

// Copies as bytes the units from p that a PO text holds as they are, in one
// byte each (ASCII but U+0000, U+0004, U+0007, U+0008, U+000B, U+000C and
// the backslash), up to the first
// other unit or end; returns where it stopped. out has room for end - p
// bytes and 8 more, and what lies past the bytes copied may be overwritten.
[[nodiscard]] const char16_t* units_copy_plain(const char16_t* p, const char16_t* end, char* out);
// The same, eight units at a time and only in whole blocks: stops at the
// first other unit or where fewer than eight units are left (at p without
// vectors), so that a caller that takes units one by one anyway pays no
// call for the last few. out has room for end - p bytes.
[[nodiscard]] const char16_t* units_copy_plain_blocks(const char16_t* p, const char16_t* end,
                                                      char* out);
// Writes as UTF-8 the units from p of U+0800..U+FFFF but the surrogates
// (three bytes each: CJK, kana, Hangul, most signs), eight at a time and
// only in whole blocks: stops at the first other unit or where fewer than
// eight units are left (at p without vectors), and returns where it
// stopped. out has room for three bytes per unit and 4 more; what lies
// past the bytes of the units taken may be overwritten.
[[nodiscard]] const char16_t* units_put_three_byte(const char16_t* p, const char16_t* end,
                                                   char* out);

// Widens to units at out the bytes from p that a PO text holds as one unit
// each (ASCII; a backslash too, unless "u" follows it), sixteen at a time
// and only in whole blocks of such bytes: returns where the first block
// with another byte, or the last bytes short of a block, begin. Writes no
// unit past those of the bytes taken.
[[nodiscard]] const char* bytes_widen_plain(const char* p, const char* end, char16_t* out);
// The same bytes compared with the units at units, up to units_end: where
// the first block begins that holds another byte or differs from its units.
[[nodiscard]] const char* bytes_match_plain(const char* p, const char* end, const char16_t* units,
                                            const char16_t* units_end);

// What a PO string's decoder takes a block at a time. Both read as many as
// 16 bytes past end, which the caller has (a PO line's window keeps them).
// Copies the bytes from p to out up to the first backslash or double quote
// or to end; returns where it stopped. out has room for end - p bytes and
// 16 more, and what lies past the bytes copied may be overwritten.
[[nodiscard]] const char* bytes_copy_unquoted(const char* p, const char* end, char* out);
// The same, up to a line end (LF or CR) too: for bytes whose line's end
// is not known yet.
[[nodiscard]] const char* bytes_copy_unquoted_in_line(const char* p, const char* end, char* out);
// The run of escapes from p, each a backslash and letter, up to end (a run
// of escaped backslashes or tabs is thousands long): writes value to out
// once for each escape, and returns where the run ends. out has room for
// (end - p) / 2 bytes and 8 more; what lies past the bytes of the run may be
// overwritten.
[[nodiscard]] const char* bytes_unescape_run(const char* p, const char* end, char letter,
                                             char value, char* out);

// Copies the bytes from p to out up to the first one that a key does not
// hold as it is (one outside printable ASCII, a backslash, a slash or a
// number sign) or to end; returns where it stopped. out has room for end - p
// bytes and 16 more, and what lies past the bytes copied may be overwritten.
[[nodiscard]] const char* bytes_copy_key_plain(const char* p, const char* end, char* out);

// The first byte from p up to end that is a, b or c; end when none is.
[[nodiscard]] const char* bytes_find(const char* p, const char* end, char a, char b, char c);

// The first byte from p up to end that is lo..hi (unsigned) or other; end
// when none is.
[[nodiscard]] const char* bytes_find_range(const char* p, const char* end, unsigned char lo,
                                           unsigned char hi, unsigned char other);

// The first byte from p up to end that may begin a unit a spreadsheet
// cannot keep (csv_cells.h): a control byte but tab and LF, 0x7F, or the
// lead bytes C2 and EF of U+0080-U+009F and of U+FFFE, U+FFFF; end when
// none is.
[[nodiscard]] const char* bytes_find_csv_special(const char* p, const char* end);

// Copies the bytes from p to out up to the first one that XML text writes
// as a reference or that may begin a character XML cannot hold (a control,
// '&', '<', '>', or 0xEF, which begins U+FFFE and U+FFFF) or to end;
// returns where it stopped. out has room for end - p bytes and 16 more, and
// what lies past the bytes copied may be overwritten.
[[nodiscard]] const char* bytes_copy_xml_plain(const char* p, const char* end, char* out);
// The first byte from p up to end that is no printable ASCII (0x20..0x7F)
// or is one of & < > "; end when none is. What it passes over no XML
// context escapes, and an attribute value holds as it is.
[[nodiscard]] const char* bytes_find_xml_value_stop(const char* p, const char* end);

// How many of the n bytes at p are the byte c.
[[nodiscard]] int64_t bytes_count(const char* p, int64_t n, char c);
// How many of the n bytes at p are a (*count_a) and b (*count_b), in one
// pass: for short texts, where one call costs more than the bytes.
void bytes_count_two(const char* p, int64_t n, char a, char b, int64_t* count_a, int64_t* count_b);

#endif
