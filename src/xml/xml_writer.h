// xml_writer.h - writes a resource as the UTF-16LE XML document that
// translators edit, streamed fragment by fragment, never assembled in memory.
// Group and entry names and texts are escaped so that they read back exactly;
// the resource name, the root element's name, goes out as it is.
#ifndef KESTRANE_XML_XML_WRITER_H
#define KESTRANE_XML_XML_WRITER_H

#include "model/resource.h"
#include "util/bfile.h"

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
void xml_write_resource(ByteFile* file, const TextResource* resource);
// Writes one trans element.
void xml_write_entry(ByteFile* file, const TransEntry* entry);

#endif
