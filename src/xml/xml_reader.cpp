#include "xml/xml_reader.h"

#include "util/utf.h"
#include "util/xmem.h"
#include "xml/xml_chars.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// How the bytes of a document stand for UTF-16 units.
enum class XmlEncoding { utf16le, utf16be, utf8, latin1 };

// The first bytes of the file, read before anything else.
constexpr int32_t head_capacity = 4096;
// The bytes read at a time when a document is transcoded.
constexpr int32_t chunk_size = 1 << 16;

struct XmlHead {
    unsigned char bytes[head_capacity];
    int32_t size; // bytes held
    int32_t mark; // bytes of the byte-order mark
    XmlEncoding encoding;
};

[[gnu::format(printf, 4, 5)]] static void fail_at_line(XmlError* e, int32_t line, int32_t column,
                                                       const char* format, ...) {
    e->line = line;
    e->column = column;
    va_list args;
    va_start(args, format);
    std::vsnprintf(e->reason, sizeof e->reason, format, args);
    va_end(args);
}

static bool same_name(const unsigned char* p, int32_t n, const char* name) {
    if (static_cast<size_t>(n) != std::strlen(name)) return false;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(name[i])) return false;
    }
    return true;
}

// The value of encoding= in an XML declaration at the start of the bytes;
// false when there is none (or no declaration that can be read here).
static bool declared_encoding(const unsigned char* p, const unsigned char* end,
                              const unsigned char** value, int32_t* length) {
    auto skip = [&] {
        while (p < end && xml_is_space(*p))
            ++p;
    };
    skip();
    if (end - p < 6 || std::memcmp(p, "<?xml", 5) != 0 || !xml_is_space(p[5])) return false;
    p += 5;
    for (;;) {
        skip();
        const unsigned char* name = p;
        while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
            ++p;
        int32_t name_length = static_cast<int32_t>(p - name);
        skip();
        if (name_length == 0 || p == end || *p != '=') return false;
        ++p;
        skip();
        if (p == end || (*p != '"' && *p != '\'')) return false;
        unsigned char quote = *p++;
        const unsigned char* begin = p;
        while (p < end && *p != quote)
            ++p;
        if (p == end) return false;
        if (same_name(name, name_length, "encoding")) {
            *value = begin;
            *length = static_cast<int32_t>(p - begin);
            return true;
        }
        ++p;
    }
}

// Decides how an 8-bit document without a mark is read: UTF-8 unless its
// declaration names Latin-1 or US-ASCII. An encoding declared that is not
// read here is refused.
static bool choose_8bit(XmlHead* h, XmlError* error) {
    const unsigned char* value = nullptr;
    int32_t n = 0;
    h->encoding = XmlEncoding::utf8;
    if (!declared_encoding(h->bytes, h->bytes + h->size, &value, &n)) return true;
    static const char* const unicode[] = {"utf-8", "utf8",     "utf-16",
                                          "utf16", "utf-16le", "utf-16be"};
    static const char* const latin[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",
                                        "latin-1",    "us-ascii",  "ascii"};
    for (const char* name : unicode)
        if (same_name(value, n, name)) return true;
    for (const char* name : latin) {
        if (same_name(value, n, name)) {
            h->encoding = XmlEncoding::latin1;
            return true;
        }
    }
    // Where the value stands: the declaration is ASCII up to it.
    int32_t line = 1, column = 1;
    for (const unsigned char* p = h->bytes; p < value; ++p) {
        ++column;
        if (*p == '\n') {
            ++line;
            column = 1;
        }
    }
    char shown[48];
    int32_t k = 0;
    for (int32_t i = 0; i < n && k < 40; ++i)
        shown[k++] = value[i] >= 0x20 && value[i] < 0x7F ? static_cast<char>(value[i]) : '?';
    shown[k] = 0;
    fail_at_line(error, line, column,
                 "encoding \"%s%s\" is not read here; save the document as UTF-8 or UTF-16", shown,
                 k < n ? "..." : "");
    return false;
}

// Reads the byte-order mark or the layout of the first bytes.
static bool choose_encoding(XmlHead* h, XmlError* error) {
    const unsigned char* b = h->bytes;
    int32_t n = h->size;
    h->mark = 0;
    if (n >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                   (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))) {
        fail_at_line(error, 1, 1,
                     "file is UTF-32, which is not read here; save the document "
                     "as UTF-8 or UTF-16");
        return false;
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        h->mark = 2;
        h->encoding = XmlEncoding::utf16le;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        h->mark = 2;
        h->encoding = XmlEncoding::utf16be;
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        h->mark = 3;
        h->encoding = XmlEncoding::utf8;
    } else if (n >= 2 && b[0] != 0 && b[1] == 0) {
        h->encoding = XmlEncoding::utf16le; // '<' or a blank, then its high byte 0
    } else if (n >= 2 && b[0] == 0 && b[1] != 0) {
        h->encoding = XmlEncoding::utf16be;
    } else {
        return choose_8bit(h, error);
    }
    return true;
}

// A document begins, after its mark and any blanks, with '<': the first
// bytes tell a file that is none at once. A head of blanks only is left to
// the full reading.
static bool looks_like_a_document(const XmlHead* h, int32_t file_size, XmlError* error) {
    bool wide = h->encoding == XmlEncoding::utf16le || h->encoding == XmlEncoding::utf16be;
    int32_t step = wide ? 2 : 1;
    int32_t line = 1, column = 1;
    int32_t i = h->mark;
    for (; i + step <= h->size; i += step) {
        uint32_t u = h->bytes[i];
        if (h->encoding == XmlEncoding::utf16le) u |= uint32_t{h->bytes[i + 1]} << 8;
        if (h->encoding == XmlEncoding::utf16be) u = u << 8 | h->bytes[i + 1];
        if (u == '<') return true;
        if (!xml_is_gap(static_cast<int32_t>(u))) {
            if (wide || u < 0x80)
                fail_at_line(error, line, column, "expected '<' to begin the document, found %s",
                             xml_unit_text(u).chars);
            else
                fail_at_line(error, line, column,
                             "expected '<' to begin the document, found byte 0x%02X", u);
            return false;
        }
        ++column;
        if (u == '\n') {
            ++line;
            column = 1;
        }
    }
    if (h->size < file_size) return true;
    if (i < h->size) { // a half unit, after blanks at most
        fail_at_line(error, line, column, "document ends with half a UTF-16 unit");
        return false;
    }
    fail_at_line(error, line, column,
                 i == h->mark ? "document is empty" : "document ends before the root element");
    return false;
}

// ---- transcoding -----------------------------------------------------------

// Decodes UTF-8 bytes into units, stopping before a sequence that the
// bytes before end cannot complete unless final. Returns the bytes used;
// *bad is set at a malformed sequence (an overlong form, a surrogate, a
// value above U+10FFFF, a stray or missing continuation byte), whose first
// byte is then at the returned offset.
static int32_t decode_utf8(const unsigned char* in, int32_t n, char16_t** out_cursor, bool final,
                           bool* bad) {
    const unsigned char* p = in;
    const unsigned char* end = in + n;
    char16_t* out = *out_cursor;
    *bad = false;
    while (p < end) {
        uint32_t b = *p;
        if (b < 0x80) { // a run of ASCII, eight bytes at a time while they last
            while (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080u) break;
                for (int k = 0; k < 8; ++k)
                    out[k] = p[k];
                out += 8;
                p += 8;
            }
            while (p < end && *p < 0x80)
                *out++ = *p++;
            continue;
        }
        uint32_t v = 0;
        int32_t length = utf8_get(p, end, &v);
        if (length <= 0) {
            *bad = length == 0 || final; // a cut sequence: the next read completes it
            break;
        }
        out += utf16_put(out, v);
        p += length;
    }
    *out_cursor = out;
    return static_cast<int32_t>(p - in);
}

// Transcodes the 8-bit document into units, reading the file a chunk at a
// time after the head; false after recording a malformed sequence.
static bool transcode_8bit(ByteFile* file, const XmlHead* h, char16_t* units, char16_t** units_end,
                           XmlError* error) {
    auto* chunk = static_cast<unsigned char*>(xmem_alloc(chunk_size + 4));
    int32_t left = file->size - h->size; // bytes of the file not read yet
    int32_t held = h->size - h->mark;
    std::memcpy(chunk, h->bytes + h->mark, static_cast<size_t>(held));
    int32_t consumed_before = h->mark; // file offset of chunk[0]
    char16_t* out = units;
    bool ok = true;
    for (;;) {
        bool final = left == 0;
        int32_t used = 0;
        bool bad = false;
        if (h->encoding == XmlEncoding::latin1) {
            for (int32_t i = 0; i < held; ++i)
                *out++ = chunk[i];
            used = held;
        } else {
            used = decode_utf8(chunk, held, &out, final, &bad);
        }
        if (bad) {
            WideSpan text{units, out};
            xml_fail_at(error, &text, out, "malformed UTF-8: byte 0x%02X at file offset %d",
                        chunk[used], consumed_before + used);
            ok = false;
            break;
        }
        if (final) break;
        int32_t carry = held - used; // the start of a sequence cut by the chunk
        std::memmove(chunk, chunk + used, static_cast<size_t>(carry));
        consumed_before += used;
        int32_t n = std::min(left, chunk_size);
        bfile_read(file, chunk + carry, n);
        left -= n;
        held = carry + n;
    }
    xmem_free(chunk);
    *units_end = out;
    return ok;
}

TextResource* xml_load_resource(ByteFile* file, XmlError* error, XmlReadReport* report) {
    *error = XmlError{1, 1, 0, {}};
    if (report) *report = XmlReadReport{};
    int32_t size = file->size;
    if (size <= 0) {
        std::snprintf(error->reason, sizeof error->reason, "file is empty");
        return nullptr;
    }
    XmlHead head{};
    head.size = std::min(size, head_capacity);
    bfile_seek(file, 0);
    file->read_short = false;
    bfile_read(file, head.bytes, head.size);
    if (file->read_short) {
        std::snprintf(error->reason, sizeof error->reason, "file could not be read whole");
        return nullptr;
    }
    if (!choose_encoding(&head, error) || !looks_like_a_document(&head, size, error))
        return nullptr;

    char16_t* buffer = nullptr;
    WideSpan text{};
    bool half_unit = false;
    bool ok = true;
    if (head.encoding == XmlEncoding::utf16le || head.encoding == XmlEncoding::utf16be) {
        // One read into one buffer of whole units; an odd last byte is no
        // part of the text.
        auto units = static_cast<size_t>(size / 2 + size % 2);
        buffer = static_cast<char16_t*>(xmem_alloc(units * sizeof(char16_t)));
        buffer[units - 1] = 0;
        std::memcpy(buffer, head.bytes, static_cast<size_t>(head.size));
        if (size > head.size)
            bfile_read(file, reinterpret_cast<char*>(buffer) + head.size, size - head.size);
        bool swap =
            (head.encoding == XmlEncoding::utf16be) == (std::endian::native == std::endian::little);
        if (swap) {
            for (size_t i = 0; i < units; ++i)
                buffer[i] = static_cast<char16_t>(buffer[i] << 8 | buffer[i] >> 8);
        }
        text = {buffer + head.mark / 2, buffer + size / 2};
        half_unit = size % 2 != 0;
    } else {
        // Every byte gives one unit at most (four give two).
        auto units = static_cast<size_t>(size - head.mark) + 1;
        buffer = static_cast<char16_t*>(xmem_alloc(units * sizeof(char16_t)));
        char16_t* end = buffer;
        ok = transcode_8bit(file, &head, buffer, &end, error);
        text = {buffer, end};
    }
    TextResource* resource = nullptr;
    if (file->read_short) {
        *error = XmlError{1, 1, 0, {}};
        std::snprintf(error->reason, sizeof error->reason, "file could not be read whole");
    } else if (ok) {
        resource = xml_build_resource(&text, error, report);
        if (!resource && half_unit && error->offset == span_length(&text))
            std::snprintf(error->reason, sizeof error->reason,
                          "document ends with half a UTF-16 unit");
    }
    xmem_free(buffer);
    return resource;
}
