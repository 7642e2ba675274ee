#include "xml/xml_failure.h"

#include "util/utf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

XmlNameText xml_name_text(const WideSpan* span) {
    XmlNameText t{};
    size_t n = 0;
    int32_t length = span_length(span);
    for (int32_t i = 0; i < length; ++i) {
        if (n + 10 > sizeof t.chars) {
            std::memcpy(t.chars + n, "...", 4);
            return t;
        }
        uint32_t u = span->begin[i];
        if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && !utf16_is_surrogate(u)))
            n += static_cast<size_t>(utf8_put(t.chars + n, u));
        else
            n += static_cast<size_t>(std::snprintf(t.chars + n, 7, "\\u%04X", u));
    }
    t.chars[n] = 0;
    return t;
}

XmlUnitText xml_unit_text(uint32_t u) {
    XmlUnitText t{};
    if (u == u'\'')
        std::snprintf(t.chars, sizeof t.chars, "\"'\"");
    else if (u >= 0x20 && u < 0x7F)
        std::snprintf(t.chars, sizeof t.chars, "'%c'", static_cast<char>(u));
    else
        std::snprintf(t.chars, sizeof t.chars, "U+%04X", u);
    return t;
}

void xml_line_column(const WideSpan* text, const char16_t* at, int32_t* line, int32_t* column) {
    int32_t n = 1;
    const char16_t* line_start = text->begin;
    for (const char16_t* p = text->begin; p < at; ++p) {
        if (*p == u'\n') {
            ++n;
            line_start = p + 1;
        }
    }
    *line = n;
    *column = static_cast<int32_t>(at - line_start) + 1;
}

void xml_fail_at(XmlError* error, const WideSpan* text, const char16_t* at, const char* format,
                 ...) {
    xml_line_column(text, at, &error->line, &error->column);
    error->offset = static_cast<int32_t>(at - text->begin);
    va_list args;
    va_start(args, format);
    std::vsnprintf(error->reason, sizeof error->reason, format, args);
    va_end(args);
}

static bool starts_with(const char16_t* p, const char16_t* end, const char16_t* literal) {
    for (; *literal; ++p, ++literal)
        if (p >= end || *p != *literal) return false;
    return true;
}

// The last place before at where literal begins, or null.
static const char16_t* last_before(const WideSpan* text, const char16_t* at,
                                   const char16_t* literal) {
    for (const char16_t* p = at; p-- > text->begin;)
        if (starts_with(p, text->end, literal)) return p;
    return nullptr;
}

static bool inside_tag(ScanState state) {
    switch (state) {
    case SCAN_TAG_OPEN:
    case SCAN_CLOSE_OPEN:
    case SCAN_ATTR_START:
    case SCAN_VALUE_START:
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

// True when the instruction at open is the XML declaration: "<?xml" first
// in the document, after blanks only.
static bool is_declaration(const WideSpan* text, const char16_t* open) {
    for (const char16_t* p = text->begin; p < open; ++p)
        if (*p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n') return false;
    if (!starts_with(open, text->end, u"<?xml")) return false;
    const char16_t* after = open + 5;
    return after == text->end || *after == u'?' || *after == u' ' || *after == u'\t' ||
           *after == u'\r' || *after == u'\n';
}

// "<!" that opens no comment.
static void fail_bang(XmlError* error, const WideSpan* text, const char16_t* open) {
    if (starts_with(open, text->end, u"<!DOCTYPE"))
        xml_fail_at(error, text, open, "a DOCTYPE is not read here");
    else if (starts_with(open, text->end, u"<![CDATA["))
        xml_fail_at(error, text, open,
                    "CDATA sections are not read here; write the text with "
                    "&lt; and &amp;");
    else
        xml_fail_at(error, text, open, "expected a comment after '<!' (\"<!--\")");
}

// The source ended inside a comment or an instruction.
static void fail_unclosed(XmlError* error, const WideSpan* text, const char16_t* end,
                          bool comment) {
    const char16_t* open = last_before(text, end, comment ? u"<!--" : u"<?");
    if (!open) open = text->begin;
    if (!comment && is_declaration(text, open)) {
        const char16_t* gt = open;
        while (gt < end && *gt != u'>')
            ++gt;
        if (gt < end)
            xml_fail_at(error, text, gt, "XML declaration ends with '>', not '?>'");
        else
            xml_fail_at(error, text, end, "document ends inside the XML declaration");
        return;
    }
    int32_t line = 0, column = 0;
    xml_line_column(text, open, &line, &column);
    xml_fail_at(error, text, end, "document ends inside the %s opened at line %d, column %d",
                comment ? "comment" : "processing instruction", line, column);
}

// The end tag the reader waits for at this point.
static const char* expected_close(const XmlPlace* place, char* room, size_t size) {
    if (place->in_trans) return "</trans>";
    if (place->in_group) return "</group>";
    std::snprintf(room, size, "</%s>", xml_name_text(&place->root).chars);
    return room;
}

void xml_fail_scan(XmlError* error, const XmlPlace* place) {
    const XmlScanner* s = place->scanner;
    const WideSpan* text = place->text;
    const char16_t* at = s->cursor;
    switch (s->failed_in) {
    case SCAN_BANG:
        fail_bang(error, text, at - 2);
        return;
    case SCAN_COMMENT:
        fail_unclosed(error, text, at, true);
        return;
    case SCAN_PI_BODY:
        fail_unclosed(error, text, at, false);
        return;
    default:
        break;
    }
    char close[96];
    if (at >= s->source->end) {
        if (s->failed_in == SCAN_PI_OPEN || s->failed_in == SCAN_PI_NAME)
            fail_unclosed(error, text, at, false);
        else if (inside_tag(s->failed_in))
            xml_fail_at(error, text, at, "document ends inside a tag");
        else if (!place->root_read)
            xml_fail_at(error, text, at, "document ends before the root element");
        else
            xml_fail_at(error, text, at, "document ends before %s",
                        expected_close(place, close, sizeof close));
        return;
    }
    XmlUnitText found = xml_unit_text(*at);
    switch (s->failed_in) {
    case SCAN_START:
    case SCAN_CLOSE_DONE:
    case SCAN_TEXT_DONE: // text where only blanks and markup may stand
        if (!place->root_read)
            xml_fail_at(error, text, at, "text before the root element");
        else
            xml_fail_at(error, text, at, "text outside <trans>");
        return;
    case SCAN_PI_OPEN:
    case SCAN_PI_NAME: // '?' not followed by '>'
        xml_fail_at(error, text, at, "expected '>' after '?', found %s", found.chars);
        return;
    case SCAN_CLOSE_OPEN:
    case SCAN_CLOSE_NAME: // blanks, then no '>'
        xml_fail_at(error, text, at, "expected '>' to end the end tag, found %s", found.chars);
        return;
    case SCAN_ATTR_START:
    case SCAN_ATTR_NAME:
        xml_fail_at(error, text, at, "expected '=' after attribute name, found %s", found.chars);
        return;
    case SCAN_ATTR_EQ:
        xml_fail_at(error, text, at, "expected a quoted value after '=', found %s", found.chars);
        return;
    case SCAN_VALUE_DONE:
        xml_fail_at(error, text, at, "expected '>' after attribute value, found %s", found.chars);
        return;
    default:
        xml_fail_at(error, text, at, "unexpected %s", found.chars);
        return;
    }
}
