#include "xml/xml_reader.h"

#include "util/xmem.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// What one call of xml_build_resource knows while it reads.
struct XmlBuild {
    XmlScanner* scanner;
    const WideSpan* text;
    XmlError* error;
    TextResource* resource;
    WideSpan root;       // the root element's name, raw
    bool root_read;      // the root start tag has been read
    bool in_declaration; // still inside the XML declaration
    bool in_group;       // a group element is open
    bool in_trans;       // a trans element is open
    TransGroup* group;   // receives the entries; null: the loose list
};

static const char16_t group_units[] = u"group";
static const char16_t trans_units[] = u"trans";
static const WideSpan group_name = {group_units, group_units + 5};
static const WideSpan trans_name = {trans_units, trans_units + 5};

// ---- messages --------------------------------------------------------------

// Appends the UTF-8 form of a unit below 0x10000 that is not a surrogate.
static size_t put_utf8(char* out, uint32_t u) {
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// A name as it may stand in a message: printable ASCII and letters from
// U+00A0 on as they are (UTF-8), other units as \uXXXX, long names cut.
struct NameText {
    char chars[72];
};

static NameText name_text(const WideSpan* span) {
    NameText t{};
    size_t n = 0;
    int32_t length = span_length(span);
    for (int32_t i = 0; i < length; ++i) {
        if (n + 10 > sizeof t.chars) {
            std::memcpy(t.chars + n, "...", 4);
            return t;
        }
        uint32_t u = span->begin[i];
        if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && (u < 0xD800 || u > 0xDFFF)))
            n += put_utf8(t.chars + n, u);
        else
            n += static_cast<size_t>(std::snprintf(t.chars + n, 7, "\\u%04X", u));
    }
    t.chars[n] = 0;
    return t;
}

// A unit as a message shows it: 'x' for printable ASCII, U+XXXX otherwise.
struct UnitText {
    char chars[16];
};

static UnitText unit_text(uint32_t u) {
    UnitText t{};
    if (u == u'\'')
        std::snprintf(t.chars, sizeof t.chars, "\"'\"");
    else if (u >= 0x20 && u < 0x7F)
        std::snprintf(t.chars, sizeof t.chars, "'%c'", static_cast<char>(u));
    else
        std::snprintf(t.chars, sizeof t.chars, "U+%04X", u);
    return t;
}

// Records the failure at position at: the line and column are worked out
// here, counting LF from the start of the text.
[[gnu::format(printf, 3, 4)]] static void fail_at(XmlBuild* b, const char16_t* at,
                                                  const char* format, ...) {
    int32_t line = 1;
    const char16_t* line_start = b->text->begin;
    for (const char16_t* p = b->text->begin; p < at; ++p) {
        if (*p == u'\n') {
            ++line;
            line_start = p + 1;
        }
    }
    b->error->line = line;
    b->error->column = static_cast<int32_t>(at - line_start) + 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(b->error->reason, sizeof b->error->reason, format, args);
    va_end(args);
}

// The end tag the reader waits for at this point.
static const char* expected_close(const XmlBuild* b, char* room, size_t size) {
    if (b->in_trans) return "</trans>";
    if (b->in_group) return "</group>";
    std::snprintf(room, size, "</%s>", name_text(&b->root).chars);
    return room;
}

static bool inside_tag(ScanState state) {
    switch (state) {
    case SCAN_PI_OPEN:
    case SCAN_TAG_OPEN:
    case SCAN_CLOSE_OPEN:
    case SCAN_ATTR_START:
    case SCAN_VALUE_START:
    case SCAN_PI_NAME:
    case SCAN_TAG_NAME:
    case SCAN_CLOSE_NAME:
    case SCAN_ATTR_NAME:
    case SCAN_VALUE:
    case SCAN_ATTR_EQ:
    case SCAN_VALUE_DONE:
        return true;
    default:
        return false;
    }
}

// The scanner stopped at SCAN_END: the source ended, or the unit under the
// cursor did not fit the state the last step started from.
static void fail_scan(XmlBuild* b) {
    const XmlScanner* s = b->scanner;
    const char16_t* at = s->cursor;
    char close[96];
    if (at >= s->source->end) {
        if (b->in_declaration)
            fail_at(b, at, "document ends inside the XML declaration");
        else if (inside_tag(s->failed_in))
            fail_at(b, at, "document ends inside a tag");
        else if (!b->root_read)
            fail_at(b, at, "document ends before the root element");
        else
            fail_at(b, at, "document ends before %s", expected_close(b, close, sizeof close));
        return;
    }
    UnitText found = unit_text(*at);
    switch (s->failed_in) {
    case SCAN_PI_DONE:
    case SCAN_CLOSE_DONE:
    case SCAN_TEXT_DONE: // text where only blanks and markup may stand
        if (!b->root_read)
            fail_at(b, at, "text before the root element");
        else if (b->in_trans)
            fail_at(b, at, "expected '<' after '?>', found %s", found.chars);
        else
            fail_at(b, at, "text outside <trans>");
        return;
    case SCAN_PI_OPEN:
    case SCAN_TAG_OPEN:
    case SCAN_CLOSE_OPEN:
        if (s->failed_in == SCAN_TAG_OPEN && at[-1] == u'!') {
            fail_at(b, at - 2, "comments, CDATA sections and DOCTYPE are not read here");
            return;
        }
        fail_at(b, at, "second unit of a name must be a letter, digit, '_' or '.', found %s",
                found.chars);
        return;
    case SCAN_PI_NAME: // '?' not followed by '>'
        fail_at(b, at, "expected '>' after '?', found %s", found.chars);
        return;
    case SCAN_ATTR_START: // its unit, the attribute name's first, was not tested
        if (is_non_name_char(at[-1])) {
            fail_at(b, at - 1, "expected an attribute name, found %s", unit_text(at[-1]).chars);
            return;
        }
        [[fallthrough]];
    case SCAN_ATTR_NAME:
        fail_at(b, at, "expected '=' after attribute name, found %s", found.chars);
        return;
    case SCAN_ATTR_EQ:
        fail_at(b, at, "expected '\"' after '=', found %s", found.chars);
        return;
    case SCAN_VALUE_START:
    case SCAN_VALUE: // the one unit a value refuses
        fail_at(b, at, "'>' inside attribute value: close the value with '\"' or write &gt;");
        return;
    case SCAN_VALUE_DONE:
        if (at[-1] == u'?')
            fail_at(b, at, "expected '>' after '?', found %s", found.chars);
        else if (b->in_declaration)
            fail_at(b, at, "expected '?>' after attribute value, found %s", found.chars);
        else
            fail_at(b, at, "expected '>' after attribute value, found %s", found.chars);
        return;
    default:
        fail_at(b, at, "unexpected %s", found.chars);
        return;
    }
}

// ---- copying into the model ------------------------------------------------

// Length of the reference that starts at p (an '&'), or 0 when p begins
// none; its value goes to *value.
static int32_t reference_length(const char16_t* p, const char16_t* end, uint32_t* value) {
    struct Named {
        const char16_t* text;
        int32_t length;
        char16_t unit;
    };
    static const Named named[] = {
        {u"&lt;", 4, u'<'},   {u"&gt;", 4, u'>'},    {u"&amp;", 5, u'&'},
        {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''},
    };
    auto left = end - p;
    if (left < 4) return 0; // the shortest is four units: "&lt;", "&#9;"
    if (p[1] != u'#') {
        for (const Named& n : named) {
            if (left >= n.length && std::equal(n.text, n.text + n.length, p)) {
                *value = n.unit;
                return n.length;
            }
        }
        return 0;
    }
    const char16_t* q = p + 2;
    bool hex = q < end && *q == u'x';
    if (hex) ++q;
    const char16_t* digits = q;
    uint32_t v = 0;
    for (; q < end && *q != u';'; ++q) {
        uint32_t d;
        if (*q >= u'0' && *q <= u'9')
            d = static_cast<uint32_t>(*q - u'0');
        else if (hex && *q >= u'a' && *q <= u'f')
            d = static_cast<uint32_t>(*q - u'a' + 10);
        else if (hex && *q >= u'A' && *q <= u'F')
            d = static_cast<uint32_t>(*q - u'A' + 10);
        else
            return 0;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return 0; // also stops long digit runs from overflowing
    }
    if (q == end || q == digits || v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *value = v;
    return static_cast<int32_t>(q + 1 - p);
}

// The value of the unit or reference at p; returns the units it takes.
static int32_t decode_one(const char16_t* p, const char16_t* end, uint32_t* value) {
    if (*p == u'&') {
        int32_t used = reference_length(p, end, value);
        if (used > 0) return used;
    }
    *value = *p; // not a reference: taken as written
    return 1;
}

// Decodes the references of a copied text in place; decoding never makes a
// text longer. A value above U+FFFF becomes a surrogate pair.
static void decode_text(WideString* s) {
    char16_t* p = s->chars;
    const char16_t* end = p + s->length;
    const char16_t* in = std::find(p, p + s->length, u'&');
    char16_t* out = p + (in - p);
    while (in < end) {
        uint32_t value = 0;
        in += decode_one(in, end, &value);
        if (value > 0xFFFF) {
            value -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (value >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(value);
        }
    }
    *out = 0;
    s->length = static_cast<int32_t>(out - p);
}

// The code point to name in a message about a unit above 0xFF at p: a
// surrogate pair as written counts as one.
static uint32_t code_point_at(const char16_t* p, const char16_t* end, uint32_t value) {
    if (value >= 0xD800 && value <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        return 0x10000 + ((value - 0xD800) << 10) + (p[1] - 0xDC00u);
    return value;
}

static void fail_wide_name(XmlBuild* b, const char16_t* at, const char16_t* end, uint32_t value) {
    fail_at(b, at, "name holds U+%04X, which a locale file cannot store",
            code_point_at(at, end, value));
}

// The name of a group or entry from its attribute value (no value: an
// empty name), decoded straight into bytes; null after recording the
// failure when a value does not fit in a byte.
static NarrowString* copy_name(XmlBuild* b, const WideSpan* raw) {
    int32_t n = span_length(raw);
    NarrowString* name = nstr_new(n); // room for the raw length, enough
    int32_t length = 0;
    for (const char16_t* p = raw->begin; p < raw->end;) {
        if (*p < 0x100 && *p != u'&') { // the common case: a byte as it stands
            name->chars[length++] = static_cast<char>(*p++);
            continue;
        }
        uint32_t value = 0;
        int32_t used = decode_one(p, raw->end, &value);
        if (value > 0xFF) {
            fail_wide_name(b, p, raw->end, value);
            nstr_destroy(&name);
            return nullptr;
        }
        name->chars[length++] = static_cast<char>(value);
        p += used;
    }
    if (n > 0) name->chars[length] = 0;
    name->length = length;
    return name;
}

// ---- the builder -----------------------------------------------------------

static TextResource* build_fail(XmlBuild* b) {
    res_destroy(&b->resource);
    return nullptr;
}

// The '<' of the markup the scanner has just opened.
static const char16_t* markup_begin(const XmlScanner* s) {
    return s->state == SCAN_TAG_OPEN ? s->cursor - 1 : s->cursor - 2;
}

// An opening tag that is complete: not cut short by SCAN_END inside it.
static bool tag_complete(const XmlScanner* s, ScanState result) {
    return result != SCAN_END || s->failed_in == SCAN_TAG_DONE;
}

// A closing tag read by a walker that is complete: its name has an end.
static bool close_complete(const WideSpan* name) {
    return name->begin != nullptr && name->end != name->begin;
}

// Reads the root start tag; false after recording the failure.
static bool read_root(XmlBuild* b, ScanState* state) {
    XmlScanner* s = b->scanner;
    *state = scan_open_tag(s, &b->root, nullptr);
    if (!b->root.begin) { // no start tag where the root should be
        if (*state == SCAN_PI_OPEN) {
            fail_at(b, s->cursor - 2, "second processing instruction before the root element");
        } else if (*state == SCAN_CLOSE_OPEN) {
            const char16_t* at = s->cursor - 2;
            WideSpan name{};
            *state = scan_close_tag(s, &name);
            if (!close_complete(&name)) {
                fail_scan(b);
                return false;
            }
            fail_at(b, at, "</%s> closes nothing open", name_text(&name).chars);
        } else {
            fail_scan(b);
        }
        return false;
    }
    if (!tag_complete(s, *state)) {
        fail_scan(b);
        return false;
    }
    if (*state == SCAN_PI_DONE) {
        fail_at(b, s->cursor - 2, "start tag <%s> ends with '?>'", name_text(&b->root).chars);
        return false;
    }
    for (const char16_t* p = b->root.begin; p < b->root.end; ++p) {
        if (*p > 0xFF) {
            fail_wide_name(b, p, b->root.end, *p);
            return false;
        }
    }
    WideString* wide = wstr_from_span(&b->root); // the root name is taken raw
    b->resource->name = nstr_from_wide(wide);
    wstr_destroy(&wide);
    b->root_read = true;
    return true;
}

// Reads one trans element whose start tag has just been read; false after
// recording the failure.
static bool read_entry(XmlBuild* b, const WideSpan* value, ScanState* state) {
    XmlScanner* s = b->scanner;
    const char16_t* text_begin = s->tag_end; // inner tags of the text move tag_end on
    NarrowString* name = copy_name(b, value);
    if (!name) return false;
    b->in_trans = true;
    WideSpan close{};
    if (*state == SCAN_TAG_OPEN) {
        const char16_t* at = s->cursor - 1;
        WideSpan inner{};
        scan_open_tag(s, &inner, nullptr);
        if (inner.end != inner.begin)
            fail_at(b, at, "expected text or </trans>, found <%s>", name_text(&inner).chars);
        else
            fail_at(b, at, "expected text or </trans>, found a start tag");
        nstr_destroy(&name);
        return false;
    }
    if (*state == SCAN_CLOSE_OPEN) {
        *state = scan_close_tag(s, &close);
    } else if (*state == SCAN_TEXT_START) {
        WideSpan ignored{};
        *state = scan_text(s, &ignored, &close);
    }
    if (!close_complete(&close)) {
        fail_scan(b);
        nstr_destroy(&name);
        return false;
    }
    const char16_t* close_lt = close.begin - 2;
    if (!span_equals(&close, &trans_name)) {
        fail_at(b, close_lt, "expected </trans>, found </%s>", name_text(&close).chars);
        nstr_destroy(&name);
        return false;
    }
    // The text is every unit between the start tag's '>' and the end tag's
    // '<', blanks and any markup inside included.
    WideSpan raw{text_begin, close_lt};
    TransEntry* entry = nullptr;
    entry_create(&entry);
    entry->name = name;
    entry->text = wstr_from_span(&raw);
    decode_text(entry->text);
    if (b->group)
        group_add_entry(b->group, entry);
    else
        res_add_entry(b->resource, entry);
    b->in_trans = false;
    return true;
}

// Reads a start tag inside the root; false after recording the failure.
static bool read_start_tag(XmlBuild* b, ScanState* state) {
    XmlScanner* s = b->scanner;
    const char16_t* at = s->cursor - 1;
    WideSpan name{};
    WideSpan value{}; // stays null when the tag has no quoted value
    *state = scan_open_tag(s, &name, &value);
    if (!tag_complete(s, *state)) {
        fail_scan(b);
        return false;
    }
    if (*state == SCAN_PI_DONE) {
        fail_at(b, s->cursor - 2, "start tag <%s> ends with '?>'", name_text(&name).chars);
        return false;
    }
    if (span_equals(&name, &trans_name)) return read_entry(b, &value, state);
    if (!span_equals(&name, &group_name)) {
        fail_at(b, at, "element <%s> is not group or trans", name_text(&name).chars);
        return false;
    }
    if (b->in_group) {
        fail_at(b, at, "<group> inside <group>");
        return false;
    }
    b->in_group = true;
    b->group = nullptr;
    if (!value.begin) return true; // no attribute: its entries are loose ones
    NarrowString* group_label = copy_name(b, &value);
    if (!group_label) return false;
    TransGroup* group = nullptr;
    group_create(&group);
    group->name = group_label;
    res_add_group(b->resource, group); // at once, so an empty group is kept
    b->group = group;
    return true;
}

// Reads an end tag inside the root; sets *root_closed at the root's own.
static bool read_end_tag(XmlBuild* b, ScanState* state, bool* root_closed) {
    XmlScanner* s = b->scanner;
    const char16_t* at = s->cursor - 2;
    WideSpan name{};
    *state = scan_close_tag(s, &name);
    if (!close_complete(&name)) {
        fail_scan(b);
        return false;
    }
    if (b->in_group && span_equals(&name, &group_name)) {
        b->in_group = false;
        b->group = nullptr;
        return true;
    }
    if (span_equals(&name, &b->root)) {
        if (b->in_group) {
            fail_at(b, at, "expected </group>, found </%s>", name_text(&name).chars);
            return false;
        }
        *root_closed = true;
        return true;
    }
    fail_at(b, at, "</%s> closes nothing open", name_text(&name).chars);
    return false;
}

// After the root's end tag only blanks may follow.
static bool read_tail(XmlBuild* b, ScanState state) {
    const XmlScanner* s = b->scanner;
    const char16_t* at = nullptr;
    if (state == SCAN_TAG_OPEN || state == SCAN_CLOSE_OPEN || state == SCAN_PI_OPEN)
        at = markup_begin(s);
    else if (state != SCAN_END)
        at = s->cursor;
    else if (s->cursor < s->source->end)
        at = s->cursor; // text
    else if (s->cursor[-1] == u'<')
        at = s->cursor - 1; // a '<' as the last unit; blanks never end in one
    if (!at) return true;
    char close[96];
    std::snprintf(close, sizeof close, "</%s>", name_text(&b->root).chars);
    fail_at(b, at, "content after %s", close);
    return false;
}

TextResource* xml_build_resource(const WideSpan* text, XmlError* error) {
    *error = XmlError{};
    XmlBuild b{};
    b.text = text;
    b.error = error;
    res_create(&b.resource);
    scanner_create(&b.scanner);
    span_copy(text, b.scanner->source);
    b.scanner->cursor = b.scanner->source->begin;
    XmlScanner* s = b.scanner;

    bool done = false;
    b.in_declaration = true;
    ScanState state = scan_step(s);
    if (state != SCAN_PI_OPEN) {
        const char16_t* at = state == SCAN_END ? s->cursor : markup_begin(s);
        if (text->begin == text->end)
            fail_at(&b, at, "document is empty");
        else
            fail_at(&b, at, "document does not begin with an XML declaration");
    } else if ((state = scan_prolog(s)) == SCAN_END) {
        fail_scan(&b);
    } else if (state == SCAN_TAG_DONE) {
        fail_at(&b, s->cursor - 1, "XML declaration ends with '>', not '?>'");
    } else {
        b.in_declaration = false;
        if (read_root(&b, &state)) {
            bool root_closed = false;
            bool ok = true;
            while (ok && !root_closed) {
                switch (state) {
                case SCAN_TAG_OPEN:
                    ok = read_start_tag(&b, &state);
                    break;
                case SCAN_CLOSE_OPEN:
                    ok = read_end_tag(&b, &state, &root_closed);
                    break;
                case SCAN_TEXT_START:
                    fail_at(&b, s->cursor, "text outside <trans>");
                    ok = false;
                    break;
                case SCAN_PI_OPEN:
                    fail_at(&b, s->cursor - 2, "processing instruction inside <%s>",
                            name_text(&b.root).chars);
                    ok = false;
                    break;
                default: // SCAN_END: the source ended or a unit did not fit
                    fail_scan(&b);
                    ok = false;
                    break;
                }
            }
            done = ok && read_tail(&b, state);
        }
    }
    scanner_destroy(&b.scanner);
    return done ? b.resource : build_fail(&b);
}

// ---- the loader ------------------------------------------------------------

// What a file without the byte-order mark looks like, for the message.
static const char* bom_complaint(const unsigned char* bytes, int32_t size) {
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return "file begins with a UTF-8 byte-order mark; expected UTF-16LE (FF FE)";
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return "file begins with a UTF-16 big-endian byte-order mark; expected little-endian "
               "(FF FE)";
    if (size >= 2 && bytes[0] != 0 && bytes[1] == 0)
        return "file is UTF-16LE text without its byte-order mark FF FE";
    int32_t look = std::min<int32_t>(size, 256);
    bool text = size >= 2;
    for (int32_t i = 0; i < look && text; ++i)
        text = bytes[i] >= 0x20 || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r';
    if (text) return "file looks like 8-bit text; expected UTF-16LE with byte-order mark FF FE";
    return "file does not begin with the UTF-16LE byte-order mark FF FE";
}

TextResource* xml_load_resource(ByteFile* file, XmlError* error) {
    *error = XmlError{1, 1, {}};
    int32_t size = file->size;
    if (size <= 0) {
        std::snprintf(error->reason, sizeof error->reason, "file is empty");
        return nullptr;
    }
    // One read into one buffer of whole units; an odd last byte is no part
    // of the text.
    auto units = static_cast<size_t>(size / 2 + size % 2);
    auto* buffer = static_cast<char16_t*>(xmem_alloc(units * sizeof(char16_t)));
    buffer[units - 1] = 0;
    bfile_seek(file, 0);
    file->read_short = false;
    bfile_read(file, buffer, size);
    auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    TextResource* resource = nullptr;
    if (file->read_short) {
        std::snprintf(error->reason, sizeof error->reason, "file could not be read whole");
    } else if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
        std::snprintf(error->reason, sizeof error->reason, "%s", bom_complaint(bytes, size));
    } else {
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t i = 0; i < units; ++i)
                buffer[i] = static_cast<char16_t>(buffer[i] << 8 | buffer[i] >> 8);
        }
        WideSpan text{buffer + 1, buffer + size / 2};
        resource = xml_build_resource(&text, error);
    }
    xmem_free(buffer);
    return resource;
}
