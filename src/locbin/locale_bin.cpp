#include "locbin/locale_bin.h"
// Placeholder until the reader and writer land.
TextResource* bin_read_resource(ByteFile*) { return nullptr; }
void bin_write_resource(ByteFile*, const TextResource*) {}
