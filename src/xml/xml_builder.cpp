#include "xml/xml_builder.h"

#include "util/utf.h"
#include "xml/xml_refs.h"
#include "xml/xml_scanner.h"

#include <cstdio>

// What one call of xml_build_resource knows while it reads.
struct XmlBuild {
    XmlScanner* scanner;
    const WideSpan* text;
    XmlError* error;
    TextResource* resource;
    XmlReadReport* report; // what t warns of, or null
    XmlPlace place;        // what a failure's reason needs
    TransGroup* group;     // receives the entries; null: the loose list
};

static const char16_t group_units[] = u"group";
static const char16_t trans_units[] = u"trans";
static const WideSpan group_name = {group_units, group_units + 5};
static const WideSpan trans_name = {trans_units, trans_units + 5};

static void fail_at(XmlBuild* b, const char16_t* at, const char* reason) {
    xml_fail_at(b->error, b->text, at, "%s", reason);
}

static void fail_scan(XmlBuild* b) {
    xml_fail_scan(b->error, &b->place);
}

// ---- copying into the model ------------------------------------------------

// A unit above 0xFF at at (a surrogate pair as written counts as one), or the
// value of a reference there.
static void fail_wide_name(XmlBuild* b, const char16_t* at, const char16_t* end, uint32_t value) {
    if (*at != u'&') utf16_get(at, end, &value);
    xml_fail_at(b->error, b->text, at, "name holds U+%04X, which a locale file cannot store",
                value);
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
        int32_t used = xml_decode_one(p, raw->end, &value);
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

// The '<' of the markup the scanner has just opened.
static const char16_t* markup_begin(const XmlScanner* s) {
    return s->state == SCAN_TAG_OPEN ? s->cursor - 1 : s->cursor - 2;
}

// A start tag that is complete: not cut short by SCAN_END inside it.
static bool tag_complete(const XmlScanner* s, ScanState result) {
    return result != SCAN_END || s->failed_in == SCAN_TAG_DONE || s->failed_in == SCAN_EMPTY_DONE;
}

// An end tag read by a walker that is complete: its name has an end.
static bool close_complete(const WideSpan* name) {
    return name->begin != nullptr && name->end != name->begin;
}

// Passes over the comment or instruction the scanner has opened; false
// after recording the failure when the document ends inside it or it is
// markup that is not read.
static bool skip_markup(XmlBuild* b, ScanState* state) {
    XmlScanner* s = b->scanner;
    *state = scan_skip(s);
    if (*state != SCAN_END) return true;
    switch (s->fault) {
    case ScanFault::bang:
    case ScanFault::ended_in_comment:
    case ScanFault::ended_in_instruction:
    case ScanFault::instruction_end:
        fail_scan(b);
        return false;
    default: // the step after it: the caller tells what was wrong there
        return true;
    }
}

// Passes over what may stand before the root element and reads its start
// tag; false after recording the failure.
static bool read_root(XmlBuild* b, ScanState* state) {
    XmlScanner* s = b->scanner;
    while (*state != SCAN_TAG_OPEN) {
        switch (*state) {
        case SCAN_PI_OPEN:
        case SCAN_BANG:
            if (!skip_markup(b, state)) return false;
            break;
        case SCAN_CLOSE_OPEN: {
            const char16_t* at = s->cursor - 2;
            WideSpan name{};
            *state = scan_close_tag(s, &name);
            if (!close_complete(&name)) {
                fail_scan(b);
                return false;
            }
            xml_fail_at(b->error, b->text, at, "</%s> closes nothing open",
                        xml_name_text(&name).chars);
            return false;
        }
        case SCAN_TEXT_START:
            fail_at(b, s->cursor, "text before the root element");
            return false;
        default: // SCAN_END
            if (b->text->begin == b->text->end)
                fail_at(b, s->cursor, "document is empty");
            else
                fail_scan(b);
            return false;
        }
    }
    *state = scan_open_tag(s, &b->place.root, nullptr);
    if (!tag_complete(s, *state)) {
        fail_scan(b);
        return false;
    }
    const WideSpan* root = &b->place.root;
    for (const char16_t* p = root->begin; p < root->end; ++p) {
        if (*p > 0xFF) {
            fail_wide_name(b, p, root->end, *p);
            return false;
        }
    }
    WideString* wide = wstr_from_span(root); // the root name is taken raw
    b->resource->name = nstr_from_wide(wide);
    wstr_destroy(&wide);
    b->place.root_read = true;
    return true;
}

static void add_entry(XmlBuild* b, NarrowString* name, const WideSpan* raw) {
    TransEntry* entry = nullptr;
    entry_create(&entry);
    entry->name = name;
    entry->text = wstr_from_span(raw);
    xml_decode_text(entry->text);
    if (b->group)
        group_add_entry(b->group, entry);
    else
        res_add_entry(b->resource, entry);
}

// Reads one trans element whose start tag has just been read; false after
// recording the failure.
static bool read_entry(XmlBuild* b, const WideSpan* value, ScanState* state) {
    XmlScanner* s = b->scanner;
    const char16_t* text_begin = s->tag_end; // inner tags of the text move tag_end on
    NarrowString* name = copy_name(b, value);
    if (!name) return false;
    if (s->tag_empty) { // <trans .../>: an empty text
        WideSpan none{text_begin, text_begin};
        add_entry(b, name, &none);
        return true;
    }
    b->place.in_trans = true;
    WideSpan close{};
    switch (*state) {
    case SCAN_TAG_OPEN: {
        const char16_t* at = s->cursor - 1;
        WideSpan inner{};
        scan_open_tag(s, &inner, nullptr);
        if (inner.end != inner.begin)
            xml_fail_at(b->error, b->text, at, "expected text or </trans>, found <%s>",
                        xml_name_text(&inner).chars);
        else
            fail_at(b, at, "expected text or </trans>, found a start tag");
        nstr_destroy(&name);
        return false;
    }
    case SCAN_CLOSE_OPEN:
        *state = scan_close_tag(s, &close);
        break;
    case SCAN_TEXT_START:
    case SCAN_BANG:
    case SCAN_PI_OPEN: {
        WideSpan ignored{};
        *state = scan_text(s, &ignored, &close);
        break;
    }
    default:
        break;
    }
    if (!close_complete(&close)) {
        fail_scan(b);
        nstr_destroy(&name);
        return false;
    }
    const char16_t* close_lt = close.begin - 2;
    if (!span_equals(&close, &trans_name)) {
        xml_fail_at(b->error, b->text, close_lt, "expected </trans>, found </%s>",
                    xml_name_text(&close).chars);
        nstr_destroy(&name);
        return false;
    }
    // The text is every unit between the start tag's '>' and the end tag's
    // '<', blanks and any markup inside included.
    WideSpan raw{text_begin, close_lt};
    add_entry(b, name, &raw);
    b->place.in_trans = false;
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
    if (span_equals(&name, &trans_name)) return read_entry(b, &value, state);
    if (!span_equals(&name, &group_name)) {
        xml_fail_at(b->error, b->text, at, "element <%s> is not group or trans",
                    xml_name_text(&name).chars);
        return false;
    }
    if (b->place.in_group) {
        fail_at(b, at, "<group> inside <group>");
        return false;
    }
    b->place.in_group = !s->tag_empty; // <group .../> holds nothing
    b->group = nullptr;
    if (!value.begin) return true; // no attribute: its entries are loose ones
    NarrowString* group_label = copy_name(b, &value);
    if (!group_label) return false;
    TransGroup* group = nullptr;
    group_create(&group);
    group->name = group_label;
    res_add_group(b->resource, group); // at once, so an empty group is kept
    if (b->place.in_group) b->group = group;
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
    if (b->place.in_group && span_equals(&name, &group_name)) {
        b->place.in_group = false;
        b->group = nullptr;
        return true;
    }
    if (span_equals(&name, &b->place.root)) {
        if (b->place.in_group) {
            xml_fail_at(b->error, b->text, at, "expected </group>, found </%s>",
                        xml_name_text(&name).chars);
            return false;
        }
        *root_closed = true;
        return true;
    }
    xml_fail_at(b->error, b->text, at, "</%s> closes nothing open", xml_name_text(&name).chars);
    return false;
}

// Reads the root element's content up to its end tag.
static bool read_content(XmlBuild* b, ScanState* state) {
    XmlScanner* s = b->scanner;
    bool root_closed = false;
    while (!root_closed) {
        bool ok = true;
        switch (*state) {
        case SCAN_TAG_OPEN:
            ok = read_start_tag(b, state);
            break;
        case SCAN_CLOSE_OPEN:
            ok = read_end_tag(b, state, &root_closed);
            break;
        case SCAN_PI_OPEN:
        case SCAN_BANG:
            ok = skip_markup(b, state);
            break;
        case SCAN_TEXT_START:
            fail_at(b, s->cursor, "text outside <trans>");
            return false;
        default: // SCAN_END: the source ended or a unit did not fit
            fail_scan(b);
            return false;
        }
        if (!ok) return false;
    }
    return true;
}

// After the root element only blanks, comments and instructions may follow.
static bool read_tail(XmlBuild* b, ScanState state, bool empty_root) {
    XmlScanner* s = b->scanner;
    const char16_t* at = nullptr;
    for (;;) {
        if (state == SCAN_PI_OPEN || state == SCAN_BANG) {
            if (!skip_markup(b, &state)) return false;
            continue;
        }
        if (state == SCAN_TAG_OPEN || state == SCAN_CLOSE_OPEN)
            at = markup_begin(s);
        else if (state != SCAN_END || s->cursor < s->source->end)
            at = s->cursor; // text
        else if (s->cursor[-1] == u'<')
            at = s->cursor - 1; // a '<' as the last unit; nothing else ends in one
        break;
    }
    if (!at) return true;
    xml_fail_at(b->error, b->text, at, empty_root ? "content after <%s/>" : "content after </%s>",
                xml_name_text(&b->place.root).chars);
    return false;
}

TextResource* xml_build_resource(const WideSpan* text, XmlError* error, XmlReadReport* report) {
    *error = XmlError{};
    XmlBuild b{};
    b.text = text;
    b.error = error;
    b.report = report;
    res_create(&b.resource);
    scanner_create(&b.scanner);
    span_copy(text, b.scanner->source);
    b.scanner->cursor = b.scanner->source->begin;
    b.place.text = text;
    b.place.scanner = b.scanner;

    ScanState state = scan_step(b.scanner);
    bool done = read_root(&b, &state);
    if (done) {
        bool empty_root = b.scanner->tag_empty;
        done = (empty_root || read_content(&b, &state)) && read_tail(&b, state, empty_root);
    }
    scanner_destroy(&b.scanner);
    if (!done) res_destroy(&b.resource);
    return b.resource;
}
