// xml_reader.h - reads an XML document file back into a resource. The first
// bytes decide the encoding (UTF-16LE, UTF-16BE, UTF-8, or Latin-1 and
// US-ASCII when the declaration names them); the document is transcoded to
// UTF-16 once and built by xml_build_resource.
#ifndef KESTRANE_XML_XML_READER_H
#define KESTRANE_XML_XML_READER_H

#include "model/resource.h"
#include "util/bfile.h"
#include "xml/xml_builder.h"
#include "xml/xml_failure.h"

// Reads the open file. Its first bytes are looked at before the rest is
// read: a file that cannot be a document is refused without reading it
// whole. On success the caller owns the resource and *error is cleared; on
// failure the result is null and *error says why and where, with line and
// column in the transcoded text. report, when given, is cleared and then
// gathers what t warns of. Prints nothing.
[[nodiscard]] TextResource* xml_load_resource(ByteFile* file, XmlError* error,
                                              XmlReadReport* report = nullptr);

#endif
