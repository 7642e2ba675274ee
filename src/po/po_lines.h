// po_lines.h - the lines of a PO file, read through a window: each line
// without its end (LF, CR LF or a CR alone), with its number. It knows
// nothing of the grammar, which po_reader.cpp parses from the lines it hands
// out, as a lexer reads from its buffered input.
#ifndef KESTRANE_PO_PO_LINES_H
#define KESTRANE_PO_PO_LINES_H

#include "util/bfile.h"

#include <cstdint>

// The window over a file or over bytes in memory. Owns its window only.
struct PoLines {
    ByteFile* file;    // where the lines come from: the file, or else
    const char* bytes; //   bytes in memory
    int64_t left;      // bytes not yet read from either
    char* window;      // read and not yet handed out: [next, used)
    int64_t window_size;
    int64_t next;
    int64_t used;
    int32_t number;  // of the line last handed out, from 1
    int32_t refills; // how often the window was refilled: its bytes moved
    bool grow;       // a part was handed out: the window grows first
};

// What po_lines_next hands out.
enum class PoLineKind : uint8_t {
    whole, // a line, without its end
    part,  // the start of a line longer than the window, which is to grow:
           // the same line comes again, longer, at the next call
    end,   // no more lines
};

// A line's bytes, which stay valid until the next call. A part is all of
// the window, so the line it begins ends past it: bytes of the line go on.
// 16 bytes after end may be read (the next line's, or zeros after the
// window's), so that a scan takes its last bytes in a whole block.
struct PoLine {
    char* begin;
    char* end;
};

// Opens the window on size bytes of file, or else of bytes; a small input
// fits the window whole.
void po_lines_open(PoLines* lines, ByteFile* file, const char* bytes, int64_t size);
// The next line, or the part of one, in *line.
[[nodiscard]] PoLineKind po_lines_next(PoLines* lines, PoLine* line);
void po_lines_close(PoLines* lines);

// The first byte of the next line when it is in the window, else 0 (the
// window keeps zeros after its bytes): a look ahead with no call.
inline char po_lines_peek(const PoLines* lines) {
    return lines->window[lines->next];
}
// Where the next line begins (its bytes go on to the window's end, after
// which 16 bytes may be read).
inline const char* po_lines_rest(const PoLines* lines) {
    return lines->window + lines->next;
}
// Hands out the next line as po_lines_next would, when the caller found its
// end: at, the first LF or CR after its start, before limit (at most the
// window's end). False, and nothing handed out, for a CR at the window's
// end, which may be the first half of CR LF.
[[nodiscard]] bool po_lines_take(PoLines* lines, const char* at, const char* limit);
// The next line when it begins with a double quote and ends before limit
// (at most the window's end), whole: handed out as po_lines_next hands out
// a whole line (true), or else left to it (false). A reader takes the lines
// of a long string so, in the bytes it has checked at once.
[[nodiscard]] bool po_lines_next_quoted(PoLines* lines, const char* limit, PoLine* line);

#endif
