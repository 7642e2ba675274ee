#include "xml/xml_writer.h"
// Placeholder until the writer lands.
ByteFile* xml_create_stream(const char*) { ByteFile* f = nullptr; bfile_create(&f); return f; }
void xml_write_resource(ByteFile*, const TextResource*) {}
void xml_write_entry(ByteFile*, const TransEntry*) {}
