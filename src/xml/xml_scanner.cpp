#include "xml/xml_scanner.h"

#include "util/xmem.h"

#include <array>

static_assert(SCAN_START == 0 && SCAN_END == 1 && SCAN_PI_OPEN == 2 && SCAN_TAG_OPEN == 3);
static_assert(SCAN_CLOSE_OPEN == 4 && SCAN_ATTR_START == 5 && SCAN_VALUE_START == 6);
static_assert(SCAN_TEXT_START == 7 && SCAN_PI_NAME == 8 && SCAN_TAG_NAME == 9);
static_assert(SCAN_CLOSE_NAME == 10 && SCAN_ATTR_NAME == 11 && SCAN_VALUE == 12);
static_assert(SCAN_TEXT == 13 && SCAN_PI_DONE == 14 && SCAN_TAG_DONE == 15);
static_assert(SCAN_CLOSE_DONE == 16 && SCAN_ATTR_EQ == 17 && SCAN_VALUE_DONE == 18);
static_assert(SCAN_TEXT_DONE == 19);

// Classes of the units below 128; every unit above is neither.
constexpr uint8_t class_name = 1;  // a-z A-Z 0-9 _ .
constexpr uint8_t class_blank = 2; // NUL, tab, LF, CR, space

static constexpr std::array<uint8_t, 128> unit_classes = [] {
    std::array<uint8_t, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t[static_cast<size_t>(c)] = class_name;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[static_cast<size_t>(c)] = class_name;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<size_t>(c)] = class_name;
    t['_'] = t['.'] = class_name;
    t[0] = t['\t'] = t['\n'] = t['\r'] = t[' '] = class_blank;
    return t;
}();

constexpr int32_t scan_eos = -1; // end of source: matches no unit

static int32_t peek(const XmlScanner* s) {
    return s->cursor < s->source->end ? *s->cursor : scan_eos;
}

static void advance(XmlScanner* s) {
    if (s->cursor < s->source->end) ++s->cursor;
}

static bool is_name(int32_t unit) {
    return unit >= 0 && unit < 128 && (unit_classes[static_cast<size_t>(unit)] & class_name);
}

static bool is_blank(char16_t unit) {
    return unit < 128 && (unit_classes[unit] & class_blank);
}

// Stores the next state and returns it; remembers where an opening tag
// ended and which state a failing step started from.
static ScanState scan_set(XmlScanner* s, ScanState next) {
    if (next == SCAN_END && s->state != SCAN_END) s->failed_in = s->state;
    if (next == SCAN_TAG_DONE) s->tag_end = s->cursor;
    s->state = next;
    return next;
}

void scanner_create(XmlScanner** owner) {
    auto* s = static_cast<XmlScanner*>(xmem_alloc(sizeof(XmlScanner)));
    s->source = nullptr;
    s->cursor = nullptr;
    s->state = SCAN_START;
    s->tag_end = nullptr;
    s->failed_in = SCAN_START;
    span_create(&s->source);
    *owner = s;
}

void scanner_destroy(XmlScanner** owner) {
    if (!*owner) return;
    span_destroy(&(*owner)->source);
    xmem_free(*owner);
    *owner = nullptr;
}

void scan_skip_space(XmlScanner* s) {
    while (s->cursor < s->source->end && is_blank(*s->cursor))
        ++s->cursor;
}

int is_non_name_char(char16_t unit) {
    return is_name(unit) ? 0 : 1;
}

// The step table. "adv" moves the cursor one unit, "look" examines the unit
// under it; where a unit is to be examined at the end of source, the step
// gives SCAN_END. An outcome that does not move the cursor leaves it on the
// unit last examined.
//
//  1 START PI_DONE CLOSE_DONE TEXT_DONE: skip blanks, look. not '<': END.
//      '<': adv, look. '/': adv, CLOSE_OPEN. '?': adv, PI_OPEN. else TAG_OPEN.
//  2 TAG_DONE: skip blanks, look. not '<': TEXT_START.
//      '<': adv, look. '/': adv, CLOSE_OPEN. else (also '?') TAG_OPEN.
//  3 TEXT_START TEXT: look. '<': TEXT_DONE.
//      else adv, look. '<': TEXT_DONE. else TEXT.
//  4 PI_OPEN TAG_OPEN CLOSE_OPEN: adv (the name's first unit is not tested),
//      look. name unit: PI_NAME, TAG_NAME, CLOSE_NAME. else END.
//  5 PI_NAME: adv, look. ' ': adv, ATTR_START.
//      '?': adv, look. '>': adv, PI_DONE. else END.  else PI_NAME.
//  6 TAG_NAME: adv, look. ' ': adv, ATTR_START. '>': adv, TAG_DONE. else TAG_NAME.
//  7 CLOSE_NAME: adv, look. '>': adv, CLOSE_DONE. else CLOSE_NAME.
//  8 ATTR_START ATTR_NAME: adv (from ATTR_START the first unit is not
//      tested), look. name unit: ATTR_NAME. '=': adv, ATTR_EQ. else END.
//  9 ATTR_EQ: look. '"': adv, VALUE_START. '>': adv, TAG_DONE. else END.
// 10 VALUE_START: look. '"': VALUE_DONE (an empty value). else as VALUE,
//      whose adv passes over the first unit without a test.
// 11 VALUE: adv, look. '"': VALUE_DONE. '>': END. else VALUE.
// 12 VALUE_DONE: adv past the quote, look. '>': adv, TAG_DONE.
//      '?': adv, look. '>': adv, PI_DONE. else END.  else END.
// 13 END and any other value: END.
ScanState scan_step(XmlScanner* s) {
    int32_t u = 0;
    switch (s->state) {
    case SCAN_START:
    case SCAN_PI_DONE:
    case SCAN_CLOSE_DONE:
    case SCAN_TEXT_DONE: // 1: between constructs, only blanks before '<'
        scan_skip_space(s);
        if (peek(s) != u'<') return scan_set(s, SCAN_END);
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u'/') {
            advance(s);
            return scan_set(s, SCAN_CLOSE_OPEN);
        }
        if (u == u'?') {
            advance(s);
            return scan_set(s, SCAN_PI_OPEN);
        }
        return scan_set(s, SCAN_TAG_OPEN);
    case SCAN_TAG_DONE: // 2: after an opening tag, a tag or a text
        scan_skip_space(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u != u'<') return scan_set(s, SCAN_TEXT_START);
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u'/') {
            advance(s);
            return scan_set(s, SCAN_CLOSE_OPEN);
        }
        return scan_set(s, SCAN_TAG_OPEN);
    case SCAN_TEXT_START:
    case SCAN_TEXT: // 3: a text runs to the next '<'
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u'<') return scan_set(s, SCAN_TEXT_DONE);
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u'<') return scan_set(s, SCAN_TEXT_DONE);
        return scan_set(s, SCAN_TEXT);
    case SCAN_PI_OPEN:
    case SCAN_TAG_OPEN:
    case SCAN_CLOSE_OPEN: // 4: a name's second unit must be a name unit
        advance(s);
        if (!is_name(peek(s))) return scan_set(s, SCAN_END);
        if (s->state == SCAN_PI_OPEN) return scan_set(s, SCAN_PI_NAME);
        if (s->state == SCAN_TAG_OPEN) return scan_set(s, SCAN_TAG_NAME);
        return scan_set(s, SCAN_CLOSE_NAME);
    case SCAN_PI_NAME: // 5: a target runs to ' ' or "?>"
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u' ') {
            advance(s);
            return scan_set(s, SCAN_ATTR_START);
        }
        if (u == u'?') {
            advance(s);
            if (peek(s) != u'>') return scan_set(s, SCAN_END);
            advance(s);
            return scan_set(s, SCAN_PI_DONE);
        }
        return scan_set(s, SCAN_PI_NAME);
    case SCAN_TAG_NAME: // 6: an opening tag's name runs to ' ' or '>'
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u' ') {
            advance(s);
            return scan_set(s, SCAN_ATTR_START);
        }
        if (u == u'>') {
            advance(s);
            return scan_set(s, SCAN_TAG_DONE);
        }
        return scan_set(s, SCAN_TAG_NAME);
    case SCAN_CLOSE_NAME: // 7: a closing tag's name runs to '>'
        advance(s);
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u'>') {
            advance(s);
            return scan_set(s, SCAN_CLOSE_DONE);
        }
        return scan_set(s, SCAN_CLOSE_NAME);
    case SCAN_ATTR_START:
    case SCAN_ATTR_NAME: // 8: name units, then '=' directly
        advance(s);
        u = peek(s);
        if (is_name(u)) return scan_set(s, SCAN_ATTR_NAME);
        if (u == u'=') {
            advance(s);
            return scan_set(s, SCAN_ATTR_EQ);
        }
        return scan_set(s, SCAN_END);
    case SCAN_ATTR_EQ: // 9: '"' opens the value, '>' ends the tag
        u = peek(s);
        if (u == u'"') {
            advance(s);
            return scan_set(s, SCAN_VALUE_START);
        }
        if (u == u'>') {
            advance(s);
            return scan_set(s, SCAN_TAG_DONE);
        }
        return scan_set(s, SCAN_END);
    case SCAN_VALUE_START: // 10: a quote right away closes an empty value
        u = peek(s);
        if (u == scan_eos) return scan_set(s, SCAN_END);
        if (u == u'"') return scan_set(s, SCAN_VALUE_DONE);
        [[fallthrough]];
    case SCAN_VALUE: // 11: a value runs to the next '"'; '>' is refused
        advance(s);
        u = peek(s);
        if (u == scan_eos || u == u'>') return scan_set(s, SCAN_END);
        if (u == u'"') return scan_set(s, SCAN_VALUE_DONE);
        return scan_set(s, SCAN_VALUE);
    case SCAN_VALUE_DONE: // 12: only '>' or "?>" after a value
        advance(s);
        u = peek(s);
        if (u == u'>') {
            advance(s);
            return scan_set(s, SCAN_TAG_DONE);
        }
        if (u == u'?') {
            advance(s);
            if (peek(s) != u'>') return scan_set(s, SCAN_END);
            advance(s);
            return scan_set(s, SCAN_PI_DONE);
        }
        return scan_set(s, SCAN_END);
    default: // 13: SCAN_END and unknown values stay final
        return scan_set(s, SCAN_END);
    }
}

// Takes at once every step that would leave the state as it is: the rest of
// a name, value or text, up to the unit that ends it. Such steps only move
// the cursor, so a walker sees the same states and spans as one step at a
// time would give it, for a fraction of the cost.
static void scan_run(XmlScanner* s) {
    ScanState state = s->state;
    if (state != SCAN_TEXT && state != SCAN_TAG_NAME && state != SCAN_CLOSE_NAME &&
        state != SCAN_VALUE && state != SCAN_ATTR_NAME && state != SCAN_PI_NAME)
        return;
    const char16_t* p = s->cursor;
    const char16_t* last = s->source->end - 1; // each of those steps examines p[1]
    switch (state) {
    case SCAN_TEXT: // runs to '<'
        while (p < last && p[1] != u'<')
            ++p;
        break;
    case SCAN_TAG_NAME: // runs to ' ' or '>'
        while (p < last && p[1] != u' ' && p[1] != u'>')
            ++p;
        break;
    case SCAN_CLOSE_NAME: // runs to '>'
        while (p < last && p[1] != u'>')
            ++p;
        break;
    case SCAN_VALUE: // runs to '"', or to the '>' it refuses
        while (p < last && p[1] != u'"' && p[1] != u'>')
            ++p;
        break;
    case SCAN_ATTR_NAME: // runs over name units
        while (p < last && is_name(p[1]))
            ++p;
        break;
    default: // SCAN_PI_NAME: runs to ' ' or '?'
        while (p < last && p[1] != u' ' && p[1] != u'?')
            ++p;
        break;
    }
    s->cursor = p;
}

ScanState scan_prolog(XmlScanner* s) {
    for (;;) {
        scan_run(s);
        ScanState state = scan_step(s);
        if (state == SCAN_END || state == SCAN_PI_DONE || state == SCAN_TAG_DONE) return state;
    }
}

// The entry rule of the recording walkers: already at the opening state, or
// one step reaches it.
static bool walker_enter(XmlScanner* s, ScanState opening) {
    return s->state == opening || scan_step(s) == opening;
}

ScanState scan_open_tag(XmlScanner* s, WideSpan* name, WideSpan* value) {
    if (!walker_enter(s, SCAN_TAG_OPEN)) return s->state;
    if (name) name->begin = name->end = s->cursor;
    for (;;) {
        switch (s->state) {
        case SCAN_ATTR_START: // the space that ends the name is one unit back
            if (name) name->end = s->cursor - 1;
            break;
        case SCAN_VALUE_START:
            if (value) value->begin = value->end = s->cursor;
            break;
        case SCAN_VALUE_DONE: // the cursor is on the closing quote
            if (value) value->end = s->cursor;
            break;
        case SCAN_TAG_DONE: // a name without attribute ends at the '>'
            if (name && name->end == name->begin) name->end = s->cursor - 1;
            return scan_step(s);
        case SCAN_PI_DONE: // "?>" ends an instruction, not an opening tag
            return SCAN_PI_DONE;
        case SCAN_END:
            return SCAN_END;
        default:
            break;
        }
        scan_run(s);
        scan_step(s);
    }
}

ScanState scan_close_tag(XmlScanner* s, WideSpan* name) {
    if (!walker_enter(s, SCAN_CLOSE_OPEN)) return s->state;
    if (name) name->begin = name->end = s->cursor;
    for (;;) {
        switch (s->state) {
        case SCAN_CLOSE_DONE: // the '>' is one unit back
            if (name) name->end = s->cursor - 1;
            return scan_step(s);
        case SCAN_END:
            return SCAN_END;
        default:
            break;
        }
        scan_run(s);
        scan_step(s);
    }
}

ScanState scan_text(XmlScanner* s, WideSpan* text, WideSpan* close_name) {
    if (!walker_enter(s, SCAN_TEXT_START)) return s->state;
    text->begin = text->end = s->cursor;
    for (;;) {
        switch (s->state) {
        case SCAN_TEXT_DONE: // the cursor is on the '<' that ends the text
            text->end = s->cursor;
            break;
        case SCAN_CLOSE_OPEN:
            if (close_name) close_name->begin = close_name->end = s->cursor;
            break;
        case SCAN_CLOSE_DONE:
            if (close_name) close_name->end = s->cursor - 1;
            return scan_step(s);
        case SCAN_END:
            return SCAN_END;
        default:
            break;
        }
        scan_run(s);
        scan_step(s);
    }
}
