// xml_failure.h - why and where a document was refused, and what it was
// read with a warning for: the error and report records, the wording of
// names and units in messages, and the reasons for each way the scanner can
// stop.
#ifndef KESTRANE_XML_XML_FAILURE_H
#define KESTRANE_XML_XML_FAILURE_H

#include "util/strings.h"
#include "xml/xml_scanner.h"

#include <cstdint>

// Why and where a document was refused. Lines end at LF; columns count
// UTF-16 units; both start at 1, after the byte-order mark. offset is the
// number of units before the fault.
struct XmlError {
    int32_t line;
    int32_t column;
    int32_t offset;
    char reason[160];
};

// What a document that was read holds that t warns of.
enum XmlWarningKind : int32_t {
    XML_WARN_UNKNOWN_REFERENCE = 0, // "&name;" that is none of the five references
    XML_WARN_NO_SEMICOLON = 1,      // '&' followed by a name or '#' and no ';'
    XML_WARN_COMMENT_IN_TEXT = 2,   // a comment inside a text, kept as text
    XML_WARN_LATIN1_UTF8 = 3,       // UTF-8 sequences in a document declared Latin-1
    XML_WARN_KINDS = 4,
};

// Of one kind: how many, and the first one's place (as XmlError counts) and
// what stands there, as a message shows it.
struct XmlWarning {
    int64_t count;
    int32_t line;
    int32_t column;
    char what[72]; // as long as an XmlNameText
};

struct XmlReadReport {
    XmlWarning warnings[XML_WARN_KINDS];
    char declared[48]; // XML_WARN_LATIN1_UTF8: the encoding the declaration names
};

// What the builder knows when it explains a stop of the scanner.
struct XmlPlace {
    const WideSpan* text;      // everything being read
    const XmlScanner* scanner; // stopped at SCAN_END
    WideSpan root;             // the root element's name once read
    bool root_read;            // the root start tag has been read
    bool in_group;             // a group element is open
    bool in_trans;             // a trans element is open
};

// A name as it may stand in a message: printable ASCII and letters from
// U+00A0 on as they are (UTF-8), other units as \uXXXX, long names cut.
struct XmlNameText {
    char chars[72];
};
XmlNameText xml_name_text(const WideSpan* span);

// A unit as a message shows it: 'x' for printable ASCII, U+XXXX otherwise.
struct XmlUnitText {
    char chars[16];
};
XmlUnitText xml_unit_text(uint32_t unit);

// The line and column of at in text, counted as XmlError counts them.
void xml_line_column(const WideSpan* text, const char16_t* at, int32_t* line, int32_t* column);

// Records the failure at at, a place in text (or its end).
[[gnu::format(printf, 4, 5)]] void xml_fail_at(XmlError* error, const WideSpan* text,
                                               const char16_t* at, const char* format, ...);

// Records why the scanner stopped at SCAN_END: the source ended, or the unit
// under the cursor did not fit the state the last step started from.
void xml_fail_scan(XmlError* error, const XmlPlace* place);

#endif
