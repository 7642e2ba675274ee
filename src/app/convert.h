// convert.h - the two conversions, each one whole run from an open source to
// a result path. The source is read completely before the result is opened,
// and a result is put in place only once it was written whole.
#ifndef KESTRANE_APP_CONVERT_H
#define KESTRANE_APP_CONVERT_H

#include "util/bfile.h"

// Locale file to XML (command f). Returns 0 when the result is in place,
// 1 after printing the one line that says why not.
[[nodiscard]] int convert_bin_to_xml(ByteFile* source, const char* result_path);
// XML to locale file (command t); results as above. source_path names the
// document in the reader's error line.
[[nodiscard]] int convert_xml_to_bin(ByteFile* source, const char* source_path,
                                     const char* result_path);

// Closes a written result, putting it in place; 1 after printing "Failed to
// write result file" when that failed.
[[nodiscard]] int convert_finish_result(ByteFile* out);

#endif
