// xml_builder.h - builds a resource from the UTF-16 text of a document: the
// root element, group and trans elements, with comments, processing
// instructions and blanks between them passed over. Names and texts are
// taken exactly as they stand, with only their references decoded.
#ifndef KESTRANE_XML_XML_BUILDER_H
#define KESTRANE_XML_XML_BUILDER_H

#include "model/resource.h"
#include "util/strings.h"
#include "xml/xml_failure.h"

// Builds a resource from the units after the byte-order mark; the buffer
// must stay alive during the call, and nothing of it is kept. On success the
// caller owns the resource and *error is cleared; on failure the result is
// null and *error says why and where. report, when given, gathers what t
// warns of (the caller clears it). Prints nothing.
[[nodiscard]] TextResource* xml_build_resource(const WideSpan* text, XmlError* error,
                                               XmlReadReport* report = nullptr);

#endif
