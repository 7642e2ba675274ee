#include "xml/xml_reader.h"

#include "util/utf.h"
#include "util/xmem.h"
#include "xml/xml_chars.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

// How the bytes of a document stand for UTF-16 units.
enum class XmlEncoding { utf16le, utf16be, utf8, latin1 };

#ifdef KESTRANE_SMALL_READS
// The fuzz build reads in pieces of a few bytes, so that short inputs cross
// the head and the chunks at every place.
constexpr int32_t head_capacity = 32;
constexpr int32_t chunk_size = 64;
#else
// The first bytes of the file, read before anything else.
constexpr int32_t head_capacity = 4096;
// The bytes read at a time when an 8-bit document is transcoded.
constexpr int32_t chunk_size = 1 << 16;
#endif
static_assert(head_capacity >= 4 && head_capacity % 2 == 0, "whole UTF-16 units, a UTF-32 one");

struct XmlHead {
    unsigned char bytes[head_capacity];
    // The bytes after the mark as units, so that they are looked at as the
    // text is: a unit per UTF-16 pair (a half unit at the end left out), or
    // one per byte of an 8-bit document, which is its text as Latin-1 and,
    // up to its first byte above 0x7F, as UTF-8 too.
    char16_t units[head_capacity];
    int32_t size;       // bytes held
    int32_t unit_count; // units made of them
    int32_t mark;       // bytes of the byte-order mark
    XmlEncoding encoding;
    bool decided; // 8-bit: the mark or the declaration has decided the encoding
};

// Records a failure at a place in the units looked at so far.
static void fail_in(XmlError* error, const char16_t* units, int32_t n, const char16_t* at,
                    const char* reason) {
    WideSpan text{units, units + n};
    xml_fail_at(error, &text, at, "%s", reason);
}

static bool starts_with(const char16_t* p, const char16_t* end, const char* literal) {
    for (; *literal; ++p, ++literal)
        if (p == end || *p != static_cast<unsigned char>(*literal)) return false;
    return true;
}

static bool same_name(const char16_t* p, int32_t n, const char* name) {
    if (static_cast<size_t>(n) != std::strlen(name)) return false;
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<unsigned char>(name[i])) return false;
    }
    return true;
}

// ---- the encoding of an 8-bit document ---------------------------------------

// Finds how much of an 8-bit document decides its encoding: up to the "?>"
// of an XML declaration at its start (after blanks at most), or as far as
// shows that there is none. Resumes where it stopped as more units arrive,
// so a declaration of any length is looked at once.
struct XmlDeclSearch {
    int32_t at;   // units looked at
    bool inside;  // "<?xml" and a blank were found
    bool decided; // the units up to at decide
};

static void search_declaration(XmlDeclSearch* s, const char16_t* u, int32_t n, bool final) {
    if (!s->inside) {
        while (s->at < n && xml_is_gap(u[s->at]))
            ++s->at;
        static const char16_t open[] = u"<?xml";
        int32_t have = std::min(n - s->at, 6);
        for (int32_t i = 0; i < have; ++i) {
            char16_t c = u[s->at + i];
            bool fits = i < 5 ? c == open[i] : xml_is_space(c);
            if (!fits) {
                s->decided = true; // no declaration
                return;
            }
        }
        if (have < 6) {
            s->decided = final;
            return;
        }
        s->inside = true;
        s->at += 6;
    }
    for (; s->at + 1 < n; ++s->at) {
        if (u[s->at] == u'?' && u[s->at + 1] == u'>') {
            s->at += 2;
            s->decided = true;
            return;
        }
    }
    if (final) {
        s->at = n;
        s->decided = true;
    }
}

// The value of encoding= in the declaration that begins the units (after
// blanks at most); false when there is none, or no declaration that can be
// read.
static bool declared_encoding(const char16_t* p, const char16_t* end, const char16_t** value,
                              int32_t* length) {
    while (p < end && xml_is_gap(*p))
        ++p;
    if (!starts_with(p, end, "<?xml") || end - p < 6 || !xml_is_space(p[5])) return false;
    p += 5;
    auto skip = [&] {
        while (p < end && xml_is_space(*p))
            ++p;
    };
    for (;;) {
        skip();
        const char16_t* name = p;
        while (p < end && ((*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z')))
            ++p;
        auto name_length = static_cast<int32_t>(p - name);
        skip();
        if (name_length == 0 || p == end || *p != u'=') return false;
        ++p;
        skip();
        if (p == end || (*p != u'"' && *p != u'\'')) return false;
        char16_t quote = *p++;
        const char16_t* begin = p;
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

// The names of the encodings read as one unit per byte, compared without
// regard to case: ISO-8859-1 and US-ASCII with their registered aliases, and
// the spellings editors and libraries also write (iso8859-1, iso-latin-1,
// latin-1, ascii).
static const char* const latin1_names[] = {
    // ISO-8859-1
    "iso-8859-1", "iso_8859-1:1987", "iso-ir-100", "iso_8859-1", "latin1", "l1", "ibm819", "cp819",
    "csisolatin1", "iso8859-1", "iso-latin-1", "latin-1",
    // US-ASCII
    "us-ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us",
    "us", "ibm367", "cp367", "csascii", "ascii"};

// Decides how an 8-bit document without a mark is read from the units that
// decide (search_declaration): UTF-8 unless its declaration names Latin-1 or
// US-ASCII. An encoding declared that is not read here is refused, where its
// name stands.
static bool choose_8bit(const char16_t* units, int32_t n, XmlEncoding* encoding,
                        XmlReadReport* report, XmlError* error) {
    const char16_t* value = nullptr;
    int32_t length = 0;
    *encoding = XmlEncoding::utf8;
    if (!declared_encoding(units, units + n, &value, &length)) return true;
    static const char* const unicode[] = {"utf-8", "utf8",     "utf-16",
                                          "utf16", "utf-16le", "utf-16be"};
    for (const char* name : unicode)
        if (same_name(value, length, name)) return true;
    for (const char* name : latin1_names) {
        if (same_name(value, length, name)) {
            *encoding = XmlEncoding::latin1;
            if (report) { // as written, ASCII since it matched
                size_t keep = std::min(static_cast<size_t>(length), sizeof report->declared - 1);
                for (size_t i = 0; i < keep; ++i)
                    report->declared[i] = static_cast<char>(value[i]);
                report->declared[keep] = 0;
            }
            return true;
        }
    }
    char shown[48];
    int32_t k = 0;
    for (int32_t i = 0; i < length && k < 40; ++i)
        shown[k++] = value[i] >= 0x20 && value[i] < 0x7F ? static_cast<char>(value[i]) : '?';
    shown[k] = 0;
    char reason[sizeof error->reason];
    std::snprintf(reason, sizeof reason,
                  "encoding \"%s%s\" is not read here; save the document as UTF-8 or UTF-16", shown,
                  k < length ? "..." : "");
    fail_in(error, units, n, value, reason);
    return false;
}

// UTF-32 without a mark: '<' as a 32-bit unit, after blank ones at most.
// Neither UTF-16 nor UTF-8 could read it: '<' is followed by a zero unit.
static bool looks_like_utf32(const unsigned char* b, int32_t n) {
    bool little = n >= 4 && b[0] != 0;
    for (int32_t i = 0; i + 4 <= n; i += 4) {
        const unsigned char* g = b + i;
        bool zeros = little ? (g[1] | g[2] | g[3]) == 0 : (g[0] | g[1] | g[2]) == 0;
        unsigned char u = little ? g[0] : g[3];
        if (!zeros) return false;
        if (u == '<') return true;
        if (!xml_is_space(u)) return false;
    }
    return false;
}

// Reads the byte-order mark or the layout of the first bytes.
static bool choose_encoding(XmlHead* h, XmlError* error) {
    const unsigned char* b = h->bytes;
    int32_t n = h->size;
    h->mark = 0;
    h->decided = true;
    if ((n >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                    (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))) ||
        looks_like_utf32(b, n)) {
        std::snprintf(error->reason, sizeof error->reason,
                      "file is UTF-32, which is not read here; save the document as UTF-8 or "
                      "UTF-16");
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
        h->encoding = XmlEncoding::utf8; // until the declaration says otherwise
        h->decided = false;
    }
    return true;
}

static bool is_wide(XmlEncoding e) {
    return e == XmlEncoding::utf16le || e == XmlEncoding::utf16be;
}

// The head's bytes after the mark as units (XmlHead::units).
static void widen_head(XmlHead* h) {
    const unsigned char* b = h->bytes + h->mark;
    int32_t n = h->size - h->mark;
    if (!is_wide(h->encoding)) {
        for (int32_t i = 0; i < n; ++i)
            h->units[i] = b[i];
        h->unit_count = n;
        return;
    }
    bool big = h->encoding == XmlEncoding::utf16be;
    h->unit_count = n / 2;
    for (int32_t i = 0; i < h->unit_count; ++i)
        h->units[i] = static_cast<char16_t>(big ? b[2 * i] << 8 | b[2 * i + 1]
                                                : b[2 * i + 1] << 8 | b[2 * i]);
}

// A document begins, after its mark and any blanks, with '<': the first
// bytes tell a file that is none at once. A head of blanks only is left to
// the full reading.
static bool looks_like_a_document(const XmlHead* h, int32_t file_size, XmlError* error) {
    const char16_t* units = h->units;
    int32_t n = h->unit_count;
    for (const char16_t* p = units; p < units + n; ++p) {
        if (*p == u'<') return true;
        if (xml_is_gap(*p)) continue;
        char reason[sizeof error->reason];
        if (is_wide(h->encoding) || *p < 0x80)
            std::snprintf(reason, sizeof reason, "expected '<' to begin the document, found %s",
                          xml_unit_text(*p).chars);
        else
            std::snprintf(reason, sizeof reason,
                          "expected '<' to begin the document, found byte 0x%02X",
                          static_cast<unsigned>(*p));
        fail_in(error, units, n, p, reason);
        return false;
    }
    if (h->size < file_size) return true;
    const char* reason = n == 0 ? "document is empty" : "document ends before the root element";
    if (is_wide(h->encoding) && (h->size - h->mark) % 2 != 0)
        reason = "document ends with half a UTF-16 unit"; // after blanks at most
    fail_in(error, units, n, units + n, reason);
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

// Counts the valid UTF-8 sequences of two bytes or more in a text read as
// Latin-1 (one unit per byte), as a document re-encoded as UTF-8 that kept
// its old declaration holds them; the first one's place and bytes are kept.
static void find_utf8_in_latin1(const WideSpan* text, XmlReadReport* report) {
    XmlWarning* w = &report->warnings[XML_WARN_LATIN1_UTF8];
    for (const char16_t* p = text->begin; p < text->end; ++p) {
        if (*p < 0xC2 || *p > 0xF4) continue; // no first byte of such a sequence
        unsigned char bytes[4];
        int32_t k = 0;
        for (; k < 4 && p + k < text->end; ++k)
            bytes[k] = static_cast<unsigned char>(p[k]);
        uint32_t code_point = 0;
        int32_t length = utf8_get(bytes, bytes + k, &code_point);
        if (length < 2) continue;
        if (w->count++ == 0) {
            xml_line_column(text, p, &w->line, &w->column);
            size_t used = 0;
            for (int32_t i = 0; i < length; ++i)
                used += static_cast<size_t>(std::snprintf(w->what + used, sizeof w->what - used,
                                                          "%s%02X", i ? " " : "", bytes[i]));
        }
        p += length - 1;
    }
}

// Transcodes an 8-bit document into units, reading the file a chunk at a
// time after the head. Until the encoding is decided, each byte becomes the
// unit of its value, which both readings agree on up to the first byte above
// 0x7F; once UTF-8 is chosen, the units from that byte on are narrowed back
// and decoded in place (the text never gets longer). False after recording
// a refused encoding or a malformed sequence.
static bool transcode_8bit(ByteFile* file, XmlHead* h, XmlDeclSearch* search, char16_t* units,
                           char16_t** units_end, XmlReadReport* report, XmlError* error) {
    auto* chunk = static_cast<unsigned char*>(xmem_alloc(chunk_size + 4));
    int32_t left = file->size - h->size; // bytes of the file not read yet
    int32_t widened = h->unit_count;     // units made one per byte
    std::memcpy(units, h->units, static_cast<size_t>(widened) * sizeof(char16_t));
    bool ok = true;
    if (!h->decided) {
        while (!search->decided) {
            int32_t n = std::min(left, chunk_size);
            bfile_read(file, chunk, n);
            left -= n;
            for (int32_t i = 0; i < n; ++i)
                units[widened + i] = chunk[i];
            widened += n;
            search_declaration(search, units, widened, left == 0);
        }
        ok = choose_8bit(units, search->at, &h->encoding, report, error);
    }
    int32_t next = widened; // the next unit to narrow back and decode again
    if (h->encoding == XmlEncoding::utf8) {
        next = 0;
        while (next < widened && units[next] < 0x80)
            ++next;
    }
    char16_t* out = units + next;
    int32_t consumed_before = h->mark + next; // file offset of chunk[0]
    int32_t held = 0;
    while (ok) {
        bool final = next == widened && left == 0;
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
        int32_t n = 0;
        if (next < widened) { // bytes already widened: every unit written so far lies before them
            n = std::min(widened - next, chunk_size);
            for (int32_t i = 0; i < n; ++i)
                chunk[carry + i] = static_cast<unsigned char>(units[next + i]);
            next += n;
        } else {
            n = std::min(left, chunk_size);
            bfile_read(file, chunk + carry, n);
            left -= n;
        }
        held = carry + n;
    }
    xmem_free(chunk);
    *units_end = out;
    if (ok && report && h->encoding == XmlEncoding::latin1) {
        WideSpan text{units, out};
        find_utf8_in_latin1(&text, report);
    }
    return ok;
}

TextResource* xml_load_resource(ByteFile* file, XmlError* error, XmlReadReport* report) {
    *error = XmlError{.line = 1, .column = 1, .offset = 0, .reason = {}};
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
    if (!choose_encoding(&head, error)) return nullptr;
    widen_head(&head);
    if (!looks_like_a_document(&head, size, error)) return nullptr;
    // A declaration that ends in the head is judged before the document is read.
    XmlDeclSearch search{};
    if (!head.decided) {
        search_declaration(&search, head.units, head.unit_count, head.size == size);
        if (search.decided) {
            if (!choose_8bit(head.units, search.at, &head.encoding, report, error)) return nullptr;
            head.decided = true;
        }
    }

    char16_t* buffer = nullptr;
    WideSpan text{};
    bool half_unit = false;
    bool ok = true;
    if (is_wide(head.encoding)) {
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
        ok = transcode_8bit(file, &head, &search, buffer, &end, report, error);
        text = {buffer, end};
    }
    TextResource* resource = nullptr;
    if (file->read_short) {
        *error = XmlError{.line = 1, .column = 1, .offset = 0, .reason = {}};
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
