// xml_reader.h - reads an XML document back into a resource. Only the
// shape the writer produces (and hand edits of it) is accepted; anything
// else is refused with the line and column of the first fault.
#ifndef KESTRANE_XML_XML_READER_H
#define KESTRANE_XML_XML_READER_H

#include "model/resource.h"
#include "util/bfile.h"
#include "util/strings.h"

#include <cstdint>

// Why and where a document was refused. Lines end at LF; columns count
// UTF-16 units; both start at 1, after the byte-order mark.
struct XmlError {
    int32_t line;
    int32_t column;
    char reason[160];
};

// Reads the whole open file with one read; it must begin with the
// byte-order mark FF FE. On success the caller owns the resource and *error
// is cleared; on failure the result is null and *error says why and where.
// Prints nothing.
[[nodiscard]] TextResource* xml_load_resource(ByteFile* file, XmlError* error);
// Builds a resource from the units after the byte-order mark; the buffer
// must stay alive during the call, and nothing of it is kept.
[[nodiscard]] TextResource* xml_build_resource(const WideSpan* text, XmlError* error);

#endif
