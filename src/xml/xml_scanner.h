// xml_scanner.h - the character-level reader of XML documents: a machine of
// 25 numbered states that moves over UTF-16 units, and the walkers that each
// pass over one construct and record where its pieces lie. The scanner
// copies and decodes nothing: every result points into the caller's buffer,
// which must outlive the scanner and every recorded span.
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
    SCAN_TAG_OPEN = 3,    // "<" of a start tag read; cursor on the name's first unit
    SCAN_CLOSE_OPEN = 4,  // "</" read; cursor on the name's first unit
    SCAN_ATTR_START = 5,  // blanks after a name or value read; cursor on an attribute's first unit
    SCAN_VALUE_START = 6, // opening quote read (kept in quote); cursor on the value's first unit
    SCAN_TEXT_START = 7,  // a text begins; cursor on its first non-blank unit
    SCAN_PI_NAME = 8,     // inside an instruction's target; cursor on the unit examined
    SCAN_TAG_NAME = 9,    // inside a start tag's name; likewise
    SCAN_CLOSE_NAME = 10, // inside an end tag's name; likewise
    SCAN_ATTR_NAME = 11,  // inside an attribute name; likewise
    SCAN_VALUE = 12,      // inside a value; likewise
    SCAN_TEXT = 13,       // inside a text; cursor on the unit examined, not "<"
    SCAN_PI_DONE = 14,    // "?>" read; cursor after ">"
    SCAN_TAG_DONE = 15,   // ">" of a start tag read; cursor after it
    SCAN_CLOSE_DONE = 16, // ">" of an end tag read; cursor after it
    SCAN_ATTR_EQ = 17,    // "=" read; cursor after it
    SCAN_VALUE_DONE = 18, // closing quote reached; cursor on it
    SCAN_TEXT_DONE = 19,  // "<" that ends a text reached; cursor on it
    SCAN_BANG = 20,       // "<!" read; cursor on the unit after "!"
    SCAN_COMMENT = 21,    // inside a comment; cursor on the next unit to examine
    SCAN_COMMENT_DONE = 22, // "-->" read; cursor after it
    SCAN_PI_BODY = 23, // inside an instruction after its target; cursor on the next unit to examine
    SCAN_EMPTY_DONE = 24, // "/>" of an empty-element tag read; cursor after it
};

// Why a step gave SCAN_END, decided by the step that found it.
enum class ScanFault : uint8_t {
    none,                 // no step has failed
    ended,                // the source ended between constructs or inside a text
    ended_in_tag,         // the source ended inside a start or end tag
    ended_in_instruction, // ... inside a processing instruction
    ended_in_comment,     // ... inside a comment
    text_outside,         // not '<' where only blanks and markup may stand
    instruction_end,      // '?' in an instruction's target not followed by '>'
    instruction_target,   // an instruction's target that is no name
    end_tag_end,          // an end tag's name and blanks not followed by '>'
    attribute_eq,         // an attribute's name not followed by '='
    attribute_value,      // '=' followed by neither a quote nor '>'
    value_end,            // a value followed by neither blanks nor the tag's end
    bang,                 // "<!" that opens no comment
};

// A slot of the scanner's table of attribute names: the start tag it was
// filled for (a serial number) and the name's place in the list.
struct ScanAttrSlot {
    uint32_t tag;
    int32_t index;
};

struct XmlScanner {
    WideSpan* source;       // owned record; the units belong to the caller
    const char16_t* cursor; // only moves forward, never past source->end
    ScanState state;        // reached by the last step
    // Just past the ">" or "/>" of the last start tag read (set whenever a
    // step gives SCAN_TAG_DONE or SCAN_EMPTY_DONE), or null: where the text
    // of an element begins.
    const char16_t* tag_end;
    // The last start tag read ended with "/>": the element has no content.
    bool tag_empty;
    // The quote, '"' or '\'', that opened the value being read.
    char16_t quote;
    // The state that the step giving SCAN_END started from. With the cursor
    // before the end of source, the unit under it did not fit that state;
    // at the end, the source ended there. Meaningless before SCAN_END.
    ScanState failed_in;
    // What that step found; the cursor is on the unit that did not fit, or
    // at the end of source.
    ScanFault fault;
    // Of the last start tag read (by scan_open_tag): how many attributes
    // with a value it has, the name of the first, and the name of the first
    // that repeats an earlier one's (a null span when none does: XML allows
    // each name once in a tag).
    int32_t attribute_count;
    WideSpan first_attribute;
    WideSpan repeated_attribute;
    // Owned: that tag's attribute names, and a hash table of them (slots
    // filled for another tag count as empty), so that a tag of any number
    // of attributes is checked in linear time.
    WideSpan* names;
    int32_t name_capacity;
    ScanAttrSlot* slots;
    int32_t slot_capacity; // 0 or a power of two
    uint32_t tag_serial;
};

// New scanner at SCAN_START with its own empty source span, stored at
// *owner. The caller then copies its text's bounds into source (span_copy)
// and sets cursor to source->begin.
void scanner_create(XmlScanner** owner);
// Releases the scanner and its span record, never the units; *owner
// becomes null. No-op on null.
void scanner_destroy(XmlScanner** owner);

// Performs one transition; stores the new state and returns it. A step
// examines at most three units beyond a run of blanks.
ScanState scan_step(XmlScanner* scanner);
// For tests: takes at once every step that would leave the state as it is
// (the rest of a name, value, text, comment or instruction), up to the unit
// where the next step changes the state. Such steps only move the cursor, so
// a walker that does this before each step, as every walker does, sees the
// states and spans that single steps give. Nothing happens in any other
// state.
void scan_run(XmlScanner* scanner);

// The walkers. Each passes over one construct and returns the state one
// step past it, which tells what comes next; the caller hands the scanner in
// that state to the matching walker, which then starts without a step.
// A walker writes only the spans it is given (null: nothing recorded there).

// Passes over a processing instruction (from SCAN_PI_OPEN) or a comment
// (from SCAN_BANG), recording nothing; from any other state it first takes
// one step, and returns the state reached when that opens neither.
ScanState scan_skip(XmlScanner* scanner);
// Reads a start tag: its name and, when one of its attributes has a quoted
// value, the value of the attribute called "name", else that of the first
// attribute (a tag without one leaves value untouched), and in hex the value
// of the attribute called "name-hex" (untouched without one); sets the
// scanner's attribute_count, first_attribute and repeated_attribute. Returns
// SCAN_TAG_OPEN, SCAN_CLOSE_OPEN, SCAN_PI_OPEN, SCAN_BANG, SCAN_TEXT_START
// or SCAN_END; tag_empty tells whether the tag ended with "/>".
ScanState scan_open_tag(XmlScanner* scanner, WideSpan* name, WideSpan* value,
                        WideSpan* hex = nullptr);
// Reads an end tag and records its name (an empty span at the name's first
// unit when the tag is cut short).
ScanState scan_close_tag(XmlScanner* scanner, WideSpan* name);
// Reads a text up to the next "<" and records it (a text is never empty: it
// begins with a unit other than "<"). Returns the state one step past that
// "<": SCAN_TAG_OPEN, SCAN_CLOSE_OPEN, SCAN_PI_OPEN or SCAN_BANG, or
// SCAN_END when the source ends first.
ScanState scan_text(XmlScanner* scanner, WideSpan* text);

#endif
