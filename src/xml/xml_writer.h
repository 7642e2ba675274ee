// xml_writer.h - writes a resource as the UTF-16LE XML document that
// translators edit, streamed fragment by fragment, never assembled in memory.
// Group and entry names and texts are escaped so that they read back exactly
// and the document is well-formed XML 1.0 whenever the resource name is an
// XML name; the resource name, the root element's name, goes out as it is.
#ifndef KESTRANE_XML_XML_WRITER_H
#define KESTRANE_XML_XML_WRITER_H

#include "model/resource.h"
#include "util/bfile.h"
#include "util/strings.h"

#include <cstdint>

// What the written document cannot give back or XML tools cannot read, and
// how large it is.
struct XmlWriteReport {
    bool root_fits;         // t reads the root start tag back as the same resource name
    bool root_is_xml_name;  // an XML 1.0 Name without a colon (bytes as U+0000..U+00FF)
    int64_t document_bytes; // the whole document: mark, declaration and what
                            // xml_write_resource wrote; 0 without a handle
};

// Opens path for the document and writes the byte-order mark and the
// declaration. Never null; the caller destroys it. When the path cannot be
// opened, "Failed to create xml stream" has been printed and the file has
// no handle.
[[nodiscard]] ByteFile* xml_create_stream(const char* path);
// Writes the byte-order mark and the declaration, as xml_create_stream does
// for a new file.
void xml_write_start(ByteFile* file);
// Writes everything after the declaration. Nothing without a handle. Write
// failures are recorded in the file (write_failed, bfile_close's status).
// report may be null; it is filled while the document is written, at no
// real cost.
//
// In texts, & and < become &amp; and &lt;, > after "]]" &gt;, CR &#13;, and
// each unit XML 1.0 does not allow (C0 controls but tab, LF and CR, U+FFFE,
// U+FFFF, a surrogate that is not half of a pair) the empty element
// <char code="XXXX"/>, four upper-case hex digits. In group and entry names
// & < > " tab LF CR become references; a name holding a byte XML does not
// allow has U+FFFD for each such byte, followed by the attribute name-hex
// with every byte of the name as two upper-case hex digits.
void xml_write_resource(ByteFile* file, const TextResource* resource,
                        XmlWriteReport* report = nullptr);

// 1 when a resource name written as the root element's name reads back as
// the same name (and is stored back unchanged: no zero byte, since the
// locale writer cuts the name there).
[[nodiscard]] bool xml_root_name_fits(const NarrowString* name);
// 1 when the name is an XML 1.0 Name without a colon, each byte read as the
// code point of its value: a prefix that no document declares makes XML
// tools that read namespaces refuse it.
[[nodiscard]] bool xml_root_name_is_xml_name(const NarrowString* name);

#endif
