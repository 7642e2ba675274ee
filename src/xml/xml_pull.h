// xml_pull.h - a general, non-validating XML 1.0 reader with namespaces,
// pulled one event at a time: start tag, end tag, text. It reads UTF-8 (with
// or without a byte-order mark) and UTF-16 with a mark, transcoded to UTF-8
// once; everything the caller sees is UTF-8. A DOCTYPE without an internal
// subset is passed over and never fetched; one with an internal subset is
// refused, so no entity is ever declared or expanded.
#ifndef KESTRANE_XML_XML_PULL_H
#define KESTRANE_XML_XML_PULL_H

#include "util/bfile.h"
#include "xml/xml_failure.h"

#include <cstdint>

// A view of length UTF-8 bytes. It owns nothing; chars may be null when
// length is 0. Not terminated.
struct XmlPullSpan {
    const char* chars;
    int32_t length;
};

// What xml_pull_next read.
enum XmlPullKind : int32_t {
    XML_PULL_START = 0, // a start tag, or an empty-element tag (empty set)
    XML_PULL_END = 1,   // an end tag, or the end of an empty element
    XML_PULL_TEXT = 2,  // character data inside the root element
    XML_PULL_DONE = 3,  // the document ended well-formed; final
    XML_PULL_ERROR = 4, // refused; xml_pull_error says why and where; final
};
static_assert(XML_PULL_ERROR == 4);

// An element or attribute name, split at its colon and resolved.
struct XmlPullName {
    XmlPullSpan ns;     // the namespace URI; length 0 for none
    XmlPullSpan prefix; // before the colon; length 0 without one
    XmlPullSpan local;  // after the colon, or the whole name
    XmlPullSpan qname;  // as written
};

struct XmlPullAttr {
    XmlPullName name;  // an unprefixed attribute has no namespace
    XmlPullSpan value; // references decoded, tab, LF and CR made spaces
    int32_t offset;    // of its name in the text, for messages
};

// One event. Every view in it (names, attributes, values, text) is valid
// until the next xml_pull_next or xml_pull_fail on the same reader, or its
// destruction, whichever comes first: copy what must stay.
struct XmlPullEvent {
    XmlPullKind kind;
    // Where the event begins in the text (the '<' of a tag, the first byte
    // of a text), as a byte offset into the UTF-8 text after the mark; give
    // it to xml_pull_locate or xml_pull_fail.
    int32_t offset;
    int32_t depth;            // START and END: 1 for the root element
    XmlPullName name;         // START and END
    const XmlPullAttr* attrs; // START: in document order, xmlns declarations left out
    int32_t attr_count;
    // TEXT: the characters between two tags, exact: references decoded,
    // CDATA sections' contents in place, comments and instructions left
    // out, CR LF and a lone CR made LF (a reference &#13; stays CR). Never
    // empty; blanks between elements are text too.
    XmlPullSpan text;
    bool empty; // START: written <x/>; its END is the next event
    bool cdata; // TEXT: some of it came from a CDATA section
};

struct XmlPull; // the reader: opaque, owned by the caller

// Reads the rest of the open file whole into the reader (UTF-16 is
// transcoded a piece at a time, into at most 1.5 times its bytes) and reads
// its XML declaration. Null when the bytes cannot be a document read here:
// *error then says why and where. Prints nothing.
[[nodiscard]] XmlPull* xml_pull_open(ByteFile* file, XmlError* error);
// The same of size bytes in memory, which are copied.
[[nodiscard]] XmlPull* xml_pull_open_bytes(const char* bytes, int32_t size, XmlError* error);
// Releases the reader and everything its events point to; *owner becomes
// null. No-op on null.
void xml_pull_destroy(XmlPull** owner);

// Reads the next event into *event and returns its kind. After DONE or
// ERROR every call gives the same. Linear in the document overall.
XmlPullKind xml_pull_next(XmlPull* reader, XmlPullEvent* event);
// Why and where the document was refused (meaningful after ERROR): line and
// column from 1, lines ending at LF, CR LF or CR, columns counting
// characters; offset is the byte offset into the UTF-8 text.
const XmlError* xml_pull_error(const XmlPull* reader);
// Records a refusal of the caller's own (a misplaced element, say) at an
// offset an event gave, worded by format; the reader then gives ERROR.
[[gnu::format(printf, 3, 4)]] void xml_pull_fail(XmlPull* reader, int32_t offset,
                                                 const char* format, ...);
// The line and column of an offset, counted as XmlError counts them. Cheap
// for offsets that grow from call to call; any offset is answered.
void xml_pull_locate(XmlPull* reader, int32_t offset, int32_t* line, int32_t* column);

// A part of a large document read on another thread. A fork reads the
// text of reader (which must outlive it and stay still meanwhile) from
// offset on, with the elements and namespaces that are open in reader
// between two events (not after an empty element's START). It is right
// only where the text before offset leaves them open as they are: the
// caller checks that the reader would reach offset so.
[[nodiscard]] XmlPull* xml_pull_fork(const XmlPull* reader, int32_t offset);
// The whole text as the reader reads it: UTF-8, after the mark.
[[nodiscard]] XmlPullSpan xml_pull_text(const XmlPull* reader);
// Where the next event begins, or the text before it, with nothing pending.
[[nodiscard]] int32_t xml_pull_at(const XmlPull* reader);
// Goes on from offset with the elements and namespaces open as they are,
// which a fork found to be so there.
void xml_pull_seek(XmlPull* reader, int32_t offset);

// True when the name is local in namespace ns (null or "" for none).
bool xml_pull_name_is(const XmlPullName* name, const char* ns, const char* local);
// The attribute of a START called local in namespace ns (null or "" for
// none), or null.
const XmlPullAttr* xml_pull_attr(const XmlPullEvent* event, const char* ns, const char* local);

// The namespace of the xml: prefix, for xml:space and xml:lang.
constexpr const char* XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";

#endif
