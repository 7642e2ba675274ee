// xml_scanner.h - the character-level reader of XML documents: a machine of
// 20 numbered states that moves over UTF-16 units one at a time, and four
// walkers that each pass over one construct and record where its pieces lie.
// The scanner copies and decodes nothing: every result points into the
// caller's buffer, which must outlive the scanner and every recorded span.
#ifndef KESTRANE_XML_XML_SCANNER_H
#define KESTRANE_XML_XML_SCANNER_H

#include "util/strings.h"

#include <cstdint>

// The numbers are fixed. The comment says where the cursor stands when a
// step reports the state.
enum ScanState : int32_t {
    SCAN_START = 0,       // no step taken; cursor on the first unit
    SCAN_END = 1,         // end of source or a unit that does not fit; final
    SCAN_PI_OPEN = 2,     // "<?" read; cursor on the target's first unit
    SCAN_TAG_OPEN = 3,    // "<" of an opening tag read; cursor on the name's first unit
    SCAN_CLOSE_OPEN = 4,  // "</" read; cursor on the name's first unit
    SCAN_ATTR_START = 5,  // space after a name read; cursor on the attribute's first unit
    SCAN_VALUE_START = 6, // opening '"' read; cursor on the value's first unit
    SCAN_TEXT_START = 7,  // a text begins; cursor on its first non-blank unit
    SCAN_PI_NAME = 8,     // inside an instruction's target; cursor on the unit examined
    SCAN_TAG_NAME = 9,    // inside an opening tag's name; likewise
    SCAN_CLOSE_NAME = 10, // inside a closing tag's name; likewise
    SCAN_ATTR_NAME = 11,  // inside an attribute name; likewise
    SCAN_VALUE = 12,      // inside a value; likewise
    SCAN_TEXT = 13,       // inside a text; cursor on the unit examined, not "<"
    SCAN_PI_DONE = 14,    // "?>" read; cursor after ">"
    SCAN_TAG_DONE = 15,   // ">" of an opening tag read; cursor after it
    SCAN_CLOSE_DONE = 16, // ">" of a closing tag read; cursor after it
    SCAN_ATTR_EQ = 17,    // "=" read; cursor after it
    SCAN_VALUE_DONE = 18, // closing '"' reached; cursor on it
    SCAN_TEXT_DONE = 19,  // "<" that ends a text reached; cursor on it
};

struct XmlScanner {
    WideSpan* source;       // owned record; the units belong to the caller
    const char16_t* cursor; // only moves forward, never past source->end
    ScanState state;        // reached by the last step
    // Just past the ">" of the last opening tag read (set whenever a step
    // gives SCAN_TAG_DONE), or null: where the text of an element begins.
    const char16_t* tag_end;
    // The state that the step giving SCAN_END started from. With the cursor
    // before the end of source, the unit under it did not fit that state;
    // at the end, the source ended there. Meaningless before SCAN_END.
    ScanState failed_in;
};

// New scanner at SCAN_START with its own empty source span, stored at
// *owner. The caller then copies its text's bounds into source (span_copy)
// and sets cursor to source->begin.
void scanner_create(XmlScanner** owner);
// Releases the scanner and its span record, never the units; *owner
// becomes null. No-op on null.
void scanner_destroy(XmlScanner** owner);

// Moves the cursor over blanks (NUL, tab, LF, CR, space), never past the end.
void scan_skip_space(XmlScanner* scanner);
// 0 for a name character (a-z, A-Z, 0-9, '_', '.'), 1 for any other unit.
int is_non_name_char(char16_t unit);

// Performs one transition; stores the new state and returns it.
ScanState scan_step(XmlScanner* scanner);

// The walkers. Each passes over one construct and returns the state one
// step past it, which tells what comes next; the caller hands the scanner in
// that state to the matching walker, which then starts without a step.
// A walker writes only the spans it is given (null: nothing recorded there).

// Steps until "?>" has been read (SCAN_PI_DONE), or until a ">" ends the
// construct as an opening tag would (SCAN_TAG_DONE: an instruction closed
// without "?"), or SCAN_END. Records nothing and takes no further step.
ScanState scan_prolog(XmlScanner* scanner);
// Reads an opening tag: its name and, when its attribute has a quoted value,
// that value (a tag without one leaves value untouched). Returns
// SCAN_TAG_OPEN, SCAN_CLOSE_OPEN, SCAN_TEXT_START or SCAN_END, or
// SCAN_PI_DONE when the tag ended with "?>", with no step taken after it.
ScanState scan_open_tag(XmlScanner* scanner, WideSpan* name, WideSpan* value);
// Reads a closing tag and records its name (an empty span at the name's
// first unit when the tag is cut short).
ScanState scan_close_tag(XmlScanner* scanner, WideSpan* name);
// Reads a text up to the "<" that last ended a text before the first
// closing tag (opening tags inside are passed through), and that closing
// tag's name. text must be given.
ScanState scan_text(XmlScanner* scanner, WideSpan* text, WideSpan* close_name);

#endif
