#include "xml/xml_reader.h"
// Placeholder until the reader lands.
TextResource* xml_load_resource(ByteFile*, XmlError*) { return nullptr; }
TextResource* xml_build_resource(const WideSpan*, XmlError*) { return nullptr; }
