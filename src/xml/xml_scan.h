// xml_scan.h - the scans of the XML writers that go over every byte of a
// value: sixteen bytes at a time where the processor has vectors (SSE2),
// else one at a time.
#ifndef KESTRANE_XML_XML_SCAN_H
#define KESTRANE_XML_XML_SCAN_H

// The first byte from p up to end that is no printable ASCII (0x20..0x7F)
// or is one of & < > "; end when none is. What it passes over no XML
// context escapes; what it stops at the caller looks at itself.
[[nodiscard]] const char* xml_skip_plain_ascii(const char* p, const char* end);

#endif
