#include "xml/xml_scanner.h"

#include "util/xmem.h"
#include "xml/xml_chars.h"

#include <cstring>

static_assert(SCAN_START == 0 && SCAN_END == 1 && SCAN_PI_OPEN == 2 && SCAN_TAG_OPEN == 3);
static_assert(SCAN_CLOSE_OPEN == 4 && SCAN_ATTR_START == 5 && SCAN_VALUE_START == 6);
static_assert(SCAN_TEXT_START == 7 && SCAN_PI_NAME == 8 && SCAN_TAG_NAME == 9);
static_assert(SCAN_CLOSE_NAME == 10 && SCAN_ATTR_NAME == 11 && SCAN_VALUE == 12);
static_assert(SCAN_TEXT == 13 && SCAN_PI_DONE == 14 && SCAN_TAG_DONE == 15);
static_assert(SCAN_CLOSE_DONE == 16 && SCAN_ATTR_EQ == 17 && SCAN_VALUE_DONE == 18);
static_assert(SCAN_TEXT_DONE == 19 && SCAN_BANG == 20 && SCAN_COMMENT == 21);
static_assert(SCAN_COMMENT_DONE == 22 && SCAN_PI_BODY == 23 && SCAN_EMPTY_DONE == 24);

constexpr int32_t scan_eos = -1; // end of source: matches no unit

static int32_t peek(const XmlScanner* s) {
    return s->cursor < s->source->end ? *s->cursor : scan_eos;
}

static void advance(XmlScanner* s) {
    if (s->cursor < s->source->end) ++s->cursor;
}

// True when the units of literal (n of them) stand at p, before end.
static bool looking_at(const char16_t* p, const char16_t* end, const char16_t* literal, int32_t n) {
    if (end - p < n) return false;
    for (int32_t i = 0; i < n; ++i)
        if (p[i] != literal[i]) return false;
    return true;
}

static bool at(const XmlScanner* s, const char16_t* literal, int32_t n) {
    return looking_at(s->cursor, s->source->end, literal, n);
}

static bool is_name(int32_t unit) {
    return xml_is_name_unit(unit);
}

static bool is_blank(int32_t unit) {
    return xml_is_gap(unit);
}

static bool is_space(int32_t unit) {
    return xml_is_space(unit);
}

// Moves the cursor over the blanks of a tag, never past the end.
static void skip_tag_space(XmlScanner* s) {
    while (s->cursor < s->source->end && is_space(*s->cursor))
        ++s->cursor;
}

// Stores the next state and returns it; remembers where a start tag ended
// and which state a failing step started from.
static ScanState scan_set(XmlScanner* s, ScanState next) {
    if (next == SCAN_END && s->state != SCAN_END) {
        s->failed_in = s->state;
        if (s->fault == ScanFault::none) s->fault = ScanFault::ended;
    }
    if (next == SCAN_TAG_DONE || next == SCAN_EMPTY_DONE) {
        s->tag_end = s->cursor;
        s->tag_empty = next == SCAN_EMPTY_DONE;
    }
    s->state = next;
    return next;
}

void scanner_create(XmlScanner** owner) {
    auto* s = static_cast<XmlScanner*>(xmem_alloc(sizeof(XmlScanner)));
    s->source = nullptr;
    s->cursor = nullptr;
    s->state = SCAN_START;
    s->tag_end = nullptr;
    s->tag_empty = false;
    s->quote = u'"';
    s->failed_in = SCAN_START;
    s->fault = ScanFault::none;
    s->attribute_count = 0;
    s->first_attribute = s->repeated_attribute = WideSpan{};
    s->names = nullptr;
    s->name_capacity = 0;
    s->slots = nullptr;
    s->slot_capacity = 0;
    s->tag_serial = 0;
    span_create(&s->source);
    *owner = s;
}

void scanner_destroy(XmlScanner** owner) {
    if (!*owner) return;
    span_destroy(&(*owner)->source);
    xmem_free((*owner)->names);
    xmem_free((*owner)->slots);
    xmem_free(*owner);
    *owner = nullptr;
}

// Moves the cursor over blanks between constructs, never past the end.
static void scan_skip_space(XmlScanner* s) {
    while (s->cursor < s->source->end && is_blank(*s->cursor))
        ++s->cursor;
}

// Gives SCAN_END for the reason found.
static ScanState scan_fail(XmlScanner* s, ScanFault fault) {
    s->fault = fault;
    return scan_set(s, SCAN_END);
}

// Gives SCAN_END at the end of source, which cuts short the construct that
// the state lies in.
static ScanState scan_cut(XmlScanner* s) {
    switch (s->state) {
    case SCAN_TAG_OPEN:
    case SCAN_TAG_NAME:
    case SCAN_ATTR_START:
    case SCAN_ATTR_NAME:
    case SCAN_ATTR_EQ:
    case SCAN_VALUE_START:
    case SCAN_VALUE:
    case SCAN_VALUE_DONE:
    case SCAN_CLOSE_OPEN:
    case SCAN_CLOSE_NAME:
        return scan_fail(s, ScanFault::ended_in_tag);
    case SCAN_PI_OPEN:
    case SCAN_PI_NAME:
    case SCAN_PI_BODY:
        return scan_fail(s, ScanFault::ended_in_instruction);
    case SCAN_COMMENT:
        return scan_fail(s, ScanFault::ended_in_comment);
    default:
        return scan_fail(s, ScanFault::ended);
    }
}

// Gives SCAN_END where the unit under the cursor does not fit, or the
// source has ended.
static ScanState scan_misfit(XmlScanner* s, ScanFault fault) {
    return s->cursor < s->source->end ? scan_fail(s, fault) : scan_cut(s);
}

// Rule 1's second half: the cursor is just past a '<'.
static ScanState after_lt(XmlScanner* s) {
    switch (peek(s)) {
    case scan_eos:
        return scan_cut(s);
    case u'/':
        advance(s);
        return scan_set(s, SCAN_CLOSE_OPEN);
    case u'?':
        advance(s);
        return scan_set(s, SCAN_PI_OPEN);
    case u'!':
        advance(s);
        return scan_set(s, SCAN_BANG);
    default:
        return scan_set(s, SCAN_TAG_OPEN);
    }
}

// Rule 5: where a start tag may end. '>' and "/>" end it; otherwise the
// state is other (END at the end of source).
static ScanState tag_end_or(XmlScanner* s, ScanState other) {
    int32_t u = peek(s);
    if (u == u'>') {
        advance(s);
        return scan_set(s, SCAN_TAG_DONE);
    }
    if (at(s, u"/>", 2)) {
        s->cursor += 2;
        return scan_set(s, SCAN_EMPTY_DONE);
    }
    if (other == SCAN_END) return scan_misfit(s, ScanFault::value_end);
    return u == scan_eos ? scan_cut(s) : scan_set(s, other);
}

// Rules 13 and 15: the body of an instruction or a comment runs to its
// closing literal, which the step passes over.
template <size_t N>
static ScanState body_step(XmlScanner* s, const char16_t (&close)[N], ScanState done) {
    constexpr auto n = static_cast<int32_t>(N - 1);
    if (at(s, close, n)) {
        s->cursor += n;
        return scan_set(s, done);
    }
    if (peek(s) == scan_eos) return scan_cut(s);
    advance(s);
    return scan_set(s, s->state);
}

// The step table. "adv" moves the cursor one unit, "look" examines the unit
// under it, "skip" moves over blanks (inside tags, rules 4 to 12, only tab,
// LF, CR and space: a NUL there is a unit like any other); where a unit is to
// be examined at the end of source, the step gives SCAN_END. A quoted string is looked at as a
// whole and passed over when it matches. An outcome that does not move the
// cursor leaves it on the unit last examined.
//
//  1 START TEXT_DONE: skip, look. not '<': END.
//      '<': adv, look. '/': adv, CLOSE_OPEN. '?': adv, PI_OPEN. '!': adv, BANG.
//      else TAG_OPEN.
//  2 TAG_DONE EMPTY_DONE CLOSE_DONE PI_DONE COMMENT_DONE: skip, look. not '<':
//      TEXT_START. '<': as 1. (Text after an end tag is the builder's to
//      judge: it goes on a text after an element inside it.)
//  3 TEXT_START TEXT: look. '<': TEXT_DONE.
//      else adv, look. '<': TEXT_DONE. else TEXT.
//  4 TAG_OPEN TAG_NAME: adv (a name's first unit is not tested), look.
//      blank: skip, then 5 or ATTR_START. '>' "/>": 5. else TAG_NAME.
//  5 (end of a start tag) '>': adv, TAG_DONE. "/>": EMPTY_DONE.
//  6 ATTR_START ATTR_NAME: adv (from ATTR_START the first unit is not
//      tested), look. name unit: ATTR_NAME. blank: skip, look.
//      '=': adv, ATTR_EQ. else END.
//  7 ATTR_EQ: skip, look. '"' or '\'': adv, VALUE_START, the quote kept.
//      '>': adv, TAG_DONE. else END.
//  8 VALUE_START: look. the quote: VALUE_DONE (an empty value). else as
//      VALUE, whose adv passes over the first unit without a test.
//  9 VALUE: adv, look. the quote: VALUE_DONE. else VALUE.
// 10 VALUE_DONE: adv past the quote, look. blank: skip, then 5 or
//      ATTR_START. '>' "/>": 5. else END.
// 11 CLOSE_OPEN CLOSE_NAME: adv (the first unit is not tested), look.
//      '>': adv, CLOSE_DONE. blank: skip, look. '>': adv, CLOSE_DONE.
//      else END.  else CLOSE_NAME.
// 12 PI_OPEN PI_NAME: (PI_OPEN: look. no name unit: END.) adv, look. name
//      unit: PI_NAME. blank: PI_BODY. '?': adv, look. '>': adv, PI_DONE.
//      else END.  else END (a target is a name: "<?><" opens no instruction).
// 13 PI_BODY: "?>": PI_DONE. else adv, PI_BODY.
// 14 BANG: "--": COMMENT. else END (a DOCTYPE or CDATA section is not read).
// 15 COMMENT: "-->": COMMENT_DONE. else adv, COMMENT.
// 16 END and any other value: END.
ScanState scan_step(XmlScanner* s) {
    int32_t u = 0;
    switch (s->state) {
    case SCAN_START:
    case SCAN_TEXT_DONE: // 1: only blanks before the next '<'
        scan_skip_space(s);
        if (peek(s) != u'<') return scan_misfit(s, ScanFault::text_outside);
        advance(s);
        return after_lt(s);
    case SCAN_TAG_DONE:
    case SCAN_EMPTY_DONE:
    case SCAN_CLOSE_DONE:
    case SCAN_PI_DONE:
    case SCAN_COMMENT_DONE: // 2: a tag, or a text
        scan_skip_space(s);
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (u != u'<') return scan_set(s, SCAN_TEXT_START);
        advance(s);
        return after_lt(s);
    case SCAN_TEXT_START:
    case SCAN_TEXT: // 3: a text runs to the next '<'
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (u == u'<') return scan_set(s, SCAN_TEXT_DONE);
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (u == u'<') return scan_set(s, SCAN_TEXT_DONE);
        return scan_set(s, SCAN_TEXT);
    case SCAN_TAG_OPEN:
    case SCAN_TAG_NAME: // 4: a name runs to a blank, '>' or "/>"
        advance(s);
        if (is_space(peek(s))) {
            skip_tag_space(s);
            return tag_end_or(s, SCAN_ATTR_START);
        }
        return tag_end_or(s, SCAN_TAG_NAME);
    case SCAN_ATTR_START:
    case SCAN_ATTR_NAME: // 6: name units, then '=' after any blanks
        advance(s);
        u = peek(s);
        if (is_name(u)) return scan_set(s, SCAN_ATTR_NAME);
        skip_tag_space(s);
        if (peek(s) != u'=') return scan_misfit(s, ScanFault::attribute_eq);
        advance(s);
        return scan_set(s, SCAN_ATTR_EQ);
    case SCAN_ATTR_EQ: // 7: a quote opens the value, '>' ends the tag
        skip_tag_space(s);
        u = peek(s);
        if (u == u'"' || u == u'\'') {
            s->quote = static_cast<char16_t>(u);
            advance(s);
            return scan_set(s, SCAN_VALUE_START);
        }
        if (u == u'>') {
            advance(s);
            return scan_set(s, SCAN_TAG_DONE);
        }
        return scan_misfit(s, ScanFault::attribute_value);
    case SCAN_VALUE_START: // 8: the quote right away closes an empty value
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (u == s->quote) return scan_set(s, SCAN_VALUE_DONE);
        [[fallthrough]];
    case SCAN_VALUE: // 9: a value runs to its closing quote
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (u == s->quote) return scan_set(s, SCAN_VALUE_DONE);
        return scan_set(s, SCAN_VALUE);
    case SCAN_VALUE_DONE: // 10: blanks before another attribute, or the tag's end
        advance(s);
        if (is_space(peek(s))) {
            skip_tag_space(s);
            return tag_end_or(s, SCAN_ATTR_START);
        }
        return tag_end_or(s, SCAN_END);
    case SCAN_CLOSE_OPEN:
    case SCAN_CLOSE_NAME: // 11: a name runs to '>', or to blanks before it
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (is_space(u)) {
            skip_tag_space(s);
            u = peek(s);
            if (u != u'>') return scan_misfit(s, ScanFault::end_tag_end);
        }
        if (u == u'>') {
            advance(s);
            return scan_set(s, SCAN_CLOSE_DONE);
        }
        return scan_set(s, SCAN_CLOSE_NAME);
    case SCAN_PI_OPEN:
    case SCAN_PI_NAME: // 12: a target is a name, ended by a blank or "?>"
        if (s->state == SCAN_PI_OPEN && !is_name(peek(s)))
            return scan_misfit(s, ScanFault::instruction_target);
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_cut(s);
        if (is_name(u)) return scan_set(s, SCAN_PI_NAME);
        if (is_space(u)) return scan_set(s, SCAN_PI_BODY);
        if (u == u'?') {
            advance(s);
            if (peek(s) != u'>') return scan_misfit(s, ScanFault::instruction_end);
            advance(s);
            return scan_set(s, SCAN_PI_DONE);
        }
        return scan_fail(s, ScanFault::instruction_target);
    case SCAN_PI_BODY: // 13: anything up to "?>"
        return body_step(s, u"?>", SCAN_PI_DONE);
    case SCAN_BANG: // 14: only a comment may follow "<!"
        if (!at(s, u"--", 2)) return scan_fail(s, ScanFault::bang);
        s->cursor += 2;
        return scan_set(s, SCAN_COMMENT);
    case SCAN_COMMENT: // 15: anything up to "-->"
        return body_step(s, u"-->", SCAN_COMMENT_DONE);
    default: // 16: SCAN_END and unknown values stay final
        return scan_set(s, SCAN_END);
    }
}

// scan_run itself; the walkers call it before every step, so it is inlined
// into them.
[[gnu::always_inline]] static inline void run_steps(XmlScanner* s) {
    const char16_t* p = s->cursor;
    const char16_t* end = s->source->end;
    // The name, value and text states examine the unit after the cursor,
    // p[1]; the comment and instruction bodies the units from it on.
    switch (s->state) {
    case SCAN_TEXT: // runs to '<'
        while (end - p > 1 && p[1] != u'<')
            ++p;
        break;
    case SCAN_TAG_NAME: // runs to a blank, '>' or "/>", all of them below '?'
        for (; end - p > 1; ++p) {
            char16_t u = p[1];
            if (u < u'?' &&
                (is_space(u) || u == u'>' || (u == u'/' && end - p > 2 && p[2] == u'>')))
                break;
        }
        break;
    case SCAN_CLOSE_NAME: // runs to a blank or '>'
        for (; end - p > 1; ++p) {
            char16_t u = p[1];
            if (u < u'?' && (is_space(u) || u == u'>')) break;
        }
        break;
    case SCAN_VALUE: { // runs to the closing quote
        char16_t quote = s->quote;
        while (end - p > 1 && p[1] != quote)
            ++p;
        break;
    }
    case SCAN_ATTR_NAME: // runs over name units
        while (end - p > 1 && is_name(p[1]))
            ++p;
        break;
    case SCAN_PI_NAME: // runs over name units
        while (end - p > 1 && is_name(p[1]))
            ++p;
        break;
    case SCAN_PI_BODY: // runs to "?>" or the end
        while (p < end && !looking_at(p, end, u"?>", 2))
            ++p;
        break;
    case SCAN_COMMENT: // runs to "-->" or the end
        while (p < end && !looking_at(p, end, u"-->", 3))
            ++p;
        break;
    default:
        return;
    }
    s->cursor = p;
}

void scan_run(XmlScanner* s) {
    run_steps(s);
}

// The walkers take each run of unchanging steps at once before the next
// step, so that they see only the last step of each such run.
static ScanState walk_step(XmlScanner* s) {
    run_steps(s);
    return scan_step(s);
}

ScanState scan_skip(XmlScanner* s) {
    if (s->state != SCAN_PI_OPEN && s->state != SCAN_BANG) scan_step(s);
    if (s->state != SCAN_PI_OPEN && s->state != SCAN_BANG) return s->state;
    for (;;) {
        ScanState state = walk_step(s);
        if (state == SCAN_END) return SCAN_END;
        if (state == SCAN_PI_DONE || state == SCAN_COMMENT_DONE) return scan_step(s);
    }
}

// The entry rule of the recording walkers: already at the opening state, or
// one step reaches it.
static bool walker_enter(XmlScanner* s, ScanState opening) {
    return s->state == opening || scan_step(s) == opening;
}

// Where a name that the scanner is inside ends if the next step leaves it:
// just past the unit under the cursor.
static const char16_t* name_end(const XmlScanner* s) {
    return s->cursor < s->source->end ? s->cursor + 1 : s->cursor;
}

template <size_t N>
static bool is_attribute(const char16_t* begin, const char16_t* end, const char16_t (&literal)[N]) {
    constexpr auto n = static_cast<int32_t>(N - 1);
    return end - begin == n && looking_at(begin, end, literal, n);
}

static bool is_name_attribute(const char16_t* begin, const char16_t* end) {
    return is_attribute(begin, end, u"name");
}

static uint32_t name_hash(const WideSpan* name) {
    uint32_t h = 2166136261u; // FNV-1a over the units
    for (const char16_t* p = name->begin; p < name->end; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}

// Puts the name's index into the table; when an equal name is there already,
// the first such repeat is recorded instead.
static void slot_put(XmlScanner* s, int32_t index) {
    const WideSpan* name = &s->names[index];
    auto mask = static_cast<uint32_t>(s->slot_capacity - 1);
    for (uint32_t i = name_hash(name) & mask;; i = (i + 1) & mask) {
        ScanAttrSlot* slot = &s->slots[i];
        if (slot->tag != s->tag_serial) {
            *slot = {s->tag_serial, index};
            return;
        }
        if (span_equals(&s->names[slot->index], name)) {
            if (!s->repeated_attribute.begin) s->repeated_attribute = *name;
            return;
        }
    }
}

// Notes an attribute of the start tag being read, by the name from begin to
// end.
static void note_attribute(XmlScanner* s, const char16_t* begin, const char16_t* end) {
    int32_t n = s->attribute_count;
    if (n == 0) s->first_attribute = {begin, end};
    if (n == s->name_capacity) {
        s->name_capacity = n < 8 ? 8 : 2 * n;
        s->names = static_cast<WideSpan*>(
            xmem_realloc(s->names, static_cast<size_t>(s->name_capacity) * sizeof(WideSpan)));
    }
    s->names[n] = {begin, end};
    s->attribute_count = n + 1;
    if (2 * (n + 1) > s->slot_capacity) { // a larger table, filled afresh
        s->slot_capacity = s->slot_capacity < 16 ? 16 : 2 * s->slot_capacity;
        xmem_free(s->slots);
        size_t bytes = static_cast<size_t>(s->slot_capacity) * sizeof(ScanAttrSlot);
        s->slots = static_cast<ScanAttrSlot*>(xmem_alloc(bytes));
        std::memset(s->slots, 0, bytes);
        s->repeated_attribute = {};
        for (int32_t i = 0; i <= n; ++i)
            slot_put(s, i);
        return;
    }
    slot_put(s, n);
}

ScanState scan_open_tag(XmlScanner* s, WideSpan* name, WideSpan* value, WideSpan* hex) {
    if (!walker_enter(s, SCAN_TAG_OPEN)) return s->state;
    s->attribute_count = 0;
    s->first_attribute = s->repeated_attribute = WideSpan{};
    // Slots of earlier tags count as empty; 0, which a fresh table holds, is
    // never a tag's serial (a document below 2 GiB has fewer tags than 2^32).
    if (++s->tag_serial == 0) s->tag_serial = 1;
    if (name) name->begin = name->end = s->cursor;
    const char16_t* attr_begin = nullptr;
    const char16_t* attr_end = nullptr;
    const char16_t* value_begin = nullptr;
    WideSpan first{};        // the name of the first attribute with a value, once read
    bool have_named = false; // the value taken is that of the attribute called "name"
    for (;;) {
        run_steps(s); // a name's end is known once its run is taken
        switch (s->state) {
        case SCAN_TAG_OPEN:
        case SCAN_TAG_NAME:
            if (name) name->end = name_end(s);
            break;
        case SCAN_ATTR_START:
            attr_begin = s->cursor;
            [[fallthrough]];
        case SCAN_ATTR_NAME:
            attr_end = name_end(s);
            break;
        case SCAN_VALUE_START:
            value_begin = s->cursor;
            break;
        case SCAN_VALUE_DONE: // the cursor is on the closing quote
            note_attribute(s, attr_begin, attr_end);
            if (hex && is_attribute(attr_begin, attr_end, u"name-hex"))
                *hex = {value_begin, s->cursor};
            // Which attribute is called name matters only once a second
            // value comes: the first is taken until then.
            if (!first.begin) {
                first = {attr_begin, attr_end};
                if (value) *value = {value_begin, s->cursor};
            } else if (!have_named) {
                have_named = is_name_attribute(first.begin, first.end);
                if (!have_named && is_name_attribute(attr_begin, attr_end)) {
                    have_named = true;
                    if (value) *value = {value_begin, s->cursor};
                }
            }
            break;
        case SCAN_TAG_DONE:
        case SCAN_EMPTY_DONE:
            return scan_step(s);
        case SCAN_END:
            return SCAN_END;
        default:
            break;
        }
        scan_step(s);
    }
}

ScanState scan_close_tag(XmlScanner* s, WideSpan* name) {
    if (!walker_enter(s, SCAN_CLOSE_OPEN)) return s->state;
    if (name) name->begin = name->end = s->cursor;
    for (;;) {
        run_steps(s); // a name's end is known once its run is taken
        switch (s->state) {
        case SCAN_CLOSE_OPEN:
        case SCAN_CLOSE_NAME:
            if (name) name->end = name_end(s);
            break;
        case SCAN_CLOSE_DONE:
            return scan_step(s);
        case SCAN_END: // cut short: the name has no end
            if (name && s->failed_in != SCAN_CLOSE_DONE) name->end = name->begin;
            return SCAN_END;
        default:
            break;
        }
        scan_step(s);
    }
}

ScanState scan_text(XmlScanner* s, WideSpan* text) {
    if (!walker_enter(s, SCAN_TEXT_START)) return s->state;
    if (text) text->begin = text->end = s->cursor;
    for (;;) {
        run_steps(s); // the rest of the text at once
        switch (s->state) {
        case SCAN_TEXT_DONE: // the cursor is on the '<' that ends the text
            if (text) text->end = s->cursor;
            return scan_step(s);
        case SCAN_END:
            return SCAN_END;
        default:
            break;
        }
        scan_step(s);
    }
}
