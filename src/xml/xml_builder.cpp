#include "xml/xml_builder.h"

#include "util/utf.h"
#include "util/xmem.h"
#include "xml/xml_chars.h"
#include "xml/xml_refs.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// A <char> element inside a text: the units it takes and the unit it
// stands for.
struct CharElement {
    const char16_t* begin; // its '<'
    const char16_t* end;   // past its last '>'
    char16_t unit;
};

// What one call of xml_build_resource knows while it reads.
struct XmlBuild {
    XmlScanner* scanner;
    const WideSpan* text;
    XmlError* error;
    TextResource* resource;
    XmlReadReport* report; // what t warns of, or null
    XmlPlace place;        // what a failure's reason needs
    TransGroup* group;     // receives the entries; null: the loose list
    CharElement* elements; // the <char> elements of the text being read
    int32_t element_capacity;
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

// ---- what t warns of ------------------------------------------------------

// Counts findings of a kind; the first gives the place, at, and what the
// message shows of it: the units from what to what_end, as a name.
static void warn_at(XmlBuild* b, XmlWarningKind kind, const char16_t* at, const char16_t* what,
                    const char16_t* what_end, int64_t count = 1) {
    if (!b->report || count <= 0) return;
    XmlWarning* w = &b->report->warnings[kind];
    if (w->count == 0) {
        xml_line_column(b->text, at, &w->line, &w->column);
        WideSpan shown{what, what_end};
        static_assert(sizeof w->what == sizeof XmlNameText::chars);
        std::memcpy(w->what, xml_name_text(&shown).chars, sizeof w->what);
    }
    w->count += count;
}

// The '&'s that a decoding kept as written.
static void warn_of_references(XmlBuild* b, const XmlRefFindings* found) {
    if ((found->count[XML_REF_UNKNOWN] | found->count[XML_REF_UNTERMINATED]) == 0) return;
    const XmlWarningKind kinds[XML_REF_KINDS] = {XML_WARN_UNKNOWN_REFERENCE, XML_WARN_NO_SEMICOLON};
    for (int32_t k = 0; k < XML_REF_KINDS; ++k)
        warn_at(b, kinds[k], found->first[k], found->first[k], found->first_end[k],
                found->count[k]);
}

// ---- copying into the model ------------------------------------------------

// A unit above 0xFF at at (a surrogate pair as written counts as one), or the
// value of a reference there.
static void fail_wide_name(XmlBuild* b, const char16_t* at, const char16_t* end, uint32_t value) {
    if (*at != u'&') utf16_get(at, end, &value);
    xml_fail_at(b->error, b->text, at, "name holds U+%04X, which a locale file cannot store",
                value);
}

// The value of a hex digit, or -1.
static int32_t hex_digit(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

// The name of a group or entry from its attribute value (no value: an
// empty name), decoded straight into bytes; null after recording the
// failure when a value does not fit in a byte. Names are carved from the
// resource's area, and one given up stays there until the resource goes.
static NarrowString* copy_name(XmlBuild* b, const WideSpan* raw) {
    int32_t n = span_length(raw);
    if (n == 0) return res_new_name(b->resource, 0);
    NarrowString* name = res_new_name(b->resource, n); // room for the raw length, enough
    int32_t length = 0;
    XmlRefFindings found{};
    for (const char16_t* p = raw->begin; p < raw->end;) {
        if (*p < 0x100 && *p != u'&') { // the common case: a byte as it stands
            name->chars[length++] = static_cast<char>(*p++);
            continue;
        }
        uint32_t value = 0;
        int32_t used = xml_decode_one(p, raw->end, &value, &found);
        if (value > 0xFF) {
            fail_wide_name(b, p, raw->end, value);
            return nullptr;
        }
        name->chars[length++] = static_cast<char>(value);
        p += used;
    }
    name->chars[length] = 0;
    name->length = length;
    warn_of_references(b, &found);
    return name;
}

// True when a name attribute (raw, references undecoded) shows the bytes
// of name as the writer writes them: each byte that XML cannot hold as
// U+FFFD.
static bool label_shows(const WideSpan* label, const NarrowString* name) {
    const char16_t* p = label->begin;
    for (int32_t i = 0; i < name->length; ++i) {
        if (p >= label->end) return false;
        uint32_t value = 0;
        p += xml_decode_one(p, label->end, &value);
        auto byte = static_cast<unsigned char>(name->chars[i]);
        if (value != (xml_is_char_unit(byte) ? byte : 0xFFFDu)) return false;
    }
    return p == label->end;
}

// The name that a name-hex value holds, two hex digits a byte; null after
// recording the failure when it is not so made, or when the tag's name
// attribute (label) does not show those bytes: one of the two was edited
// without the other.
static NarrowString* copy_hex_name(XmlBuild* b, const WideSpan* hex, const WideSpan* label) {
    int32_t n = span_length(hex);
    bool made = n % 2 == 0;
    NarrowString* name = res_new_name(b->resource, n / 2);
    for (int32_t i = 0; made && i < n / 2; ++i) {
        int32_t high = hex_digit(hex->begin[2 * i]);
        int32_t low = hex_digit(hex->begin[2 * i + 1]);
        made = high >= 0 && low >= 0;
        if (made) name->chars[i] = static_cast<char>(high << 4 | low);
    }
    const char* reason = nullptr;
    const char16_t* at = hex->begin;
    if (!made) {
        reason = "name-hex holds no name: it takes two hex digits a byte";
    } else if (label->begin != hex->begin && !label_shows(label, name)) {
        reason = "name and name-hex differ: edit both, or remove name-hex";
        at = label->begin;
    }
    if (reason) {
        fail_at(b, at, reason);
        return nullptr;
    }
    return name;
}

// Whether the start tag just read has an attribute called name.
static bool tag_has_name(const XmlScanner* s) {
    static const char16_t name_units[] = u"name";
    static const WideSpan name_name = {name_units, name_units + 4};
    for (int32_t i = 0; i < s->attribute_count; ++i)
        if (span_equals(&s->names[i], &name_name)) return true;
    return false;
}

// The name of a group or entry: from name-hex when the tag has one (checked
// against the name attribute beside it, if any: without one, name-hex alone
// names it, whatever other attributes stand there), else from the name
// attribute (value; null span: no attribute).
static NarrowString* read_name(XmlBuild* b, const WideSpan* value, const WideSpan* hex) {
    if (!hex->begin) return copy_name(b, value);
    return copy_hex_name(b, hex, tag_has_name(b->scanner) ? value : hex);
}

// ---- the builder -----------------------------------------------------------

// False after recording the failure when an attribute stands twice in the
// start tag just read, which no XML tool reads.
static bool attributes_unique(XmlBuild* b) {
    const WideSpan* twice = &b->scanner->repeated_attribute;
    if (!twice->begin) return true;
    xml_fail_at(b->error, b->text, twice->begin,
                "attribute \"%s\" stands twice in one tag: XML allows each attribute once",
                xml_name_text(twice).chars);
    return false;
}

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
    case ScanFault::instruction_target:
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
    if (!attributes_unique(b)) return false;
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

// A text being read: where it begins, and the <char> elements in it, kept
// in the builder's list, which every text reuses.
struct TextOut {
    const char16_t* begin;
    int32_t elements;     // how many of the list are this text's
    XmlRefFindings found; // '&'s kept as written
};

static void add_char_element(XmlBuild* b, TextOut* out, CharElement element) {
    if (out->elements == b->element_capacity) {
        b->element_capacity = std::max(16, 2 * b->element_capacity);
        b->elements = static_cast<CharElement*>(xmem_realloc(
            b->elements, static_cast<size_t>(b->element_capacity) * sizeof(CharElement)));
    }
    b->elements[out->elements++] = element;
}

// Decodes the units from begin to end, a piece beside a <char> element,
// into out and returns the units written: none when they are blanks only.
// The writer writes such blanks as elements too, so blanks there are layout,
// which XML tools add.
static int32_t decode_piece(const char16_t* begin, const char16_t* end, char16_t* out,
                            XmlRefFindings* found) {
    int32_t n = xml_decode_units(begin, end, out, found);
    return std::all_of(out, out + n, [](char16_t u) { return xml_is_space(u); }) ? 0 : n;
}

// The text of an entry from the units between its tags, up to end, with
// its references decoded and its <char> elements replaced by their units.
static WideString* finish_text(XmlBuild* b, TextOut* out, const char16_t* end) {
    WideSpan raw{out->begin, end};
    WideString* text = nullptr;
    if (out->elements == 0) { // copied, then decoded in place
        text = wstr_from_span_in(b->resource->area, &raw);
        text->length =
            xml_decode_units(text->chars, text->chars + text->length, text->chars, &out->found);
        for (int32_t k = 0; k < XML_REF_KINDS; ++k) { // from the copy back to the document
            if (out->found.count[k] == 0) continue;
            out->found.first[k] = raw.begin + (out->found.first[k] - text->chars);
            out->found.first_end[k] = raw.begin + (out->found.first_end[k] - text->chars);
        }
    } else { // decoding never makes the units longer
        text = res_new_text(b->resource, span_length(&raw));
        int32_t n = 0;
        const char16_t* done = raw.begin;
        for (int32_t i = 0; i < out->elements; ++i) {
            const CharElement& e = b->elements[i];
            n += decode_piece(done, e.begin, text->chars + n, &out->found);
            text->chars[n++] = e.unit;
            done = e.end;
        }
        n += decode_piece(done, end, text->chars + n, &out->found);
        text->length = n;
    }
    if (text->chars) text->chars[text->length] = 0;
    warn_of_references(b, &out->found);
    return text;
}

// An entry's name as messages quote it.
static XmlNameText entry_label(const WideSpan* value) {
    return xml_name_text(value);
}

// Reads a <char code="XXXX"/> element inside a text (or <char code="XXXX">
// directly followed by </char>) whose start tag, at lt, has just been read
// with the value code; puts its unit in the text. False after recording the
// failure.
static bool read_char_element(XmlBuild* b, TextOut* out, const char16_t* lt, const WideSpan* code,
                              ScanState* state) {
    XmlScanner* s = b->scanner;
    int32_t n = span_length(code);
    uint32_t unit = 0;
    for (int32_t i = 0; i < n && n <= 4; ++i) {
        int32_t digit = hex_digit(code->begin[i]);
        if (digit < 0) n = 0;
        unit = unit << 4 | static_cast<uint32_t>(digit);
    }
    if (n == 0 || n > 4) {
        fail_at(b, lt, "<char> takes code=\"XXXX\", one to four hex digits");
        return false;
    }
    const char16_t* after = s->tag_end;
    if (!s->tag_empty) { // <char code="XXXX"></char>, nothing between, no blank inside
        WideSpan close{};
        if (*state == SCAN_CLOSE_OPEN && s->cursor - 2 == s->tag_end)
            *state = scan_close_tag(s, &close);
        static const char16_t char_units[] = u"char";
        static const WideSpan char_name = {char_units, char_units + 4};
        if (!close_complete(&close) || !span_equals(&close, &char_name) || *close.end != u'>') {
            fail_at(b, after, "expected </char> right after <char code=\"...\">");
            return false;
        }
        after = close.end + 1; // past its '>'
    }
    add_char_element(b, out, {lt, after, static_cast<char16_t>(unit)});
    return true;
}

// Reads a start tag inside a text, at lt: markup the text keeps (<Enter>,
// <br/>, <color=red>), a <char> element, or a slip: a tag of the document's
// own, or a '<' that begins no tag. False after recording the failure.
static bool read_inner_tag(XmlBuild* b, TextOut* out, const WideSpan* label,
                           const char16_t* entry_open, ScanState* state) {
    XmlScanner* s = b->scanner;
    const char16_t* lt = s->cursor - 1;
    WideSpan name{};
    WideSpan value{};
    *state = scan_open_tag(s, &name, &value);
    // A tag cut short, or one whose name runs over a '<' ("a < b</trans>"
    // reads as the tag " b</trans"), was no tag: a '<' meant as text.
    const char16_t* other_lt = std::find(name.begin, name.end, u'<');
    if (!tag_complete(s, *state) || other_lt != name.end) {
        xml_fail_at(b->error, b->text, lt,
                    "'<' in the text of the entry \"%s\" begins no tag: write it as &lt;",
                    entry_label(label).chars);
        return false;
    }
    if (!attributes_unique(b)) return false;
    if (span_equals(&name, &trans_name) || span_equals(&name, &group_name)) {
        int32_t line = 0, column = 0;
        xml_line_column(b->text, entry_open, &line, &column);
        xml_fail_at(b->error, b->text, lt,
                    "start tag <%s> inside the text of the entry \"%s\" begun at line %d: is "
                    "its </trans> missing?",
                    xml_name_text(&name).chars, entry_label(label).chars, line);
        return false;
    }
    // <char> is the document's own with the one attribute code; with any
    // other attributes it is markup of the game's, kept as text.
    static const char16_t char_units[] = u"char";
    static const WideSpan char_name = {char_units, char_units + 4};
    static const char16_t code_units[] = u"code";
    static const WideSpan code_name = {code_units, code_units + 4};
    if (span_equals(&name, &char_name) && s->attribute_count == 1 &&
        span_equals(&s->first_attribute, &code_name))
        return read_char_element(b, out, lt, &value, state);
    return true; // kept as text
}

// Reads the text of an entry and its end tag, after the start tag (at
// open) whose name attribute is label; *text is the decoded text. False
// after recording the failure.
static bool read_text(XmlBuild* b, const char16_t* open, const WideSpan* label, ScanState* state,
                      WideString** text) {
    XmlScanner* s = b->scanner;
    TextOut out{s->tag_end, 0, {}};
    bool ok = true;
    WideSpan close{};
    while (ok && !close.begin) {
        switch (*state) {
        case SCAN_TEXT_START: // up to the next '<'
            *state = scan_text(s, nullptr);
            break;
        case SCAN_TAG_OPEN:
            ok = read_inner_tag(b, &out, label, open, state);
            break;
        case SCAN_BANG: { // a comment, kept as text
            const char16_t* lt = s->cursor - 2;
            ok = skip_markup(b, state);
            if (ok) warn_at(b, XML_WARN_COMMENT_IN_TEXT, lt, label->begin, label->end);
            break;
        }
        case SCAN_PI_OPEN: // an instruction, kept as text
            ok = skip_markup(b, state);
            break;
        case SCAN_CLOSE_OPEN: // the first end tag ends the text
            *state = scan_close_tag(s, &close);
            if (!close_complete(&close)) {
                fail_scan(b);
                ok = false;
            }
            break;
        default: // SCAN_END
            fail_scan(b);
            ok = false;
            break;
        }
    }
    if (ok && !span_equals(&close, &trans_name)) {
        xml_fail_at(b->error, b->text, close.begin - 2, "expected </trans>, found </%s>",
                    xml_name_text(&close).chars);
        ok = false;
    }
    if (!ok) return false;
    *text = finish_text(b, &out, close.begin - 2);
    return true;
}

// Reads one trans element whose start tag, at open, has just been read;
// false after recording the failure.
static bool read_entry(XmlBuild* b, const char16_t* open, const WideSpan* value,
                       const WideSpan* hex, ScanState* state) {
    XmlScanner* s = b->scanner;
    NarrowString* name = read_name(b, value, hex);
    if (!name) return false;
    WideString* text = nullptr;
    if (s->tag_empty) { // <trans .../>: an empty text
        WideSpan none{};
        text = wstr_from_span_in(b->resource->area, &none);
    } else {
        b->place.in_trans = true;
        if (!read_text(b, open, value, state, &text)) return false;
        b->place.in_trans = false;
    }
    TransEntry* entry = res_new_entry(b->resource);
    entry->name = name;
    entry->text = text;
    if (b->group)
        group_add_entry(b->group, entry);
    else
        res_add_entry(b->resource, entry);
    return true;
}

// Reads a start tag inside the root; false after recording the failure.
static bool read_start_tag(XmlBuild* b, ScanState* state) {
    XmlScanner* s = b->scanner;
    const char16_t* at = s->cursor - 1;
    WideSpan name{};
    WideSpan value{}; // stays null when the tag has no quoted value
    WideSpan hex{};   // likewise without name-hex
    *state = scan_open_tag(s, &name, &value, &hex);
    if (!tag_complete(s, *state)) {
        fail_scan(b);
        return false;
    }
    if (!attributes_unique(b)) return false;
    if (span_equals(&name, &trans_name)) return read_entry(b, at, &value, &hex, state);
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
    NarrowString* group_label = read_name(b, &value, &hex);
    if (!group_label) return false;
    TransGroup* group = res_new_group(b->resource);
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
    if (!b->place.in_group && span_equals(&name, &b->place.root)) {
        *root_closed = true;
        return true;
    }
    xml_fail_at(b->error, b->text, at, "expected </%s>, found </%s>",
                b->place.in_group ? "group" : xml_name_text(&b->place.root).chars,
                xml_name_text(&name).chars);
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
    res_create_in_area(&b.resource);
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
    xmem_free(b.elements);
    if (!done) res_destroy(&b.resource);
    return b.resource;
}
