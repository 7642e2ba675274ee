#include "xml/xml_failure.h"

#include "util/utf.h"
#include "xml/xml_chars.h"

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

// True when the instruction at open is the XML declaration: "<?xml" first
// in the document, after blanks only.
static bool is_declaration(const WideSpan* text, const char16_t* open) {
    for (const char16_t* p = text->begin; p < open; ++p)
        if (!xml_is_gap(*p)) return false;
    if (!starts_with(open, text->end, u"<?xml")) return false;
    const char16_t* after = open + 5;
    return after == text->end || *after == u'?' || xml_is_space(*after);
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
    XmlUnitText found = at < s->source->end ? xml_unit_text(*at) : XmlUnitText{};
    char close[96];
    switch (s->fault) {
    case ScanFault::bang:
        fail_bang(error, text, at - 2);
        return;
    case ScanFault::ended_in_comment:
        fail_unclosed(error, text, at, true);
        return;
    case ScanFault::ended_in_instruction:
        fail_unclosed(error, text, at, false);
        return;
    case ScanFault::ended_in_tag:
        xml_fail_at(error, text, at, "document ends inside a tag");
        return;
    case ScanFault::text_outside: // text where only blanks and markup may stand
        xml_fail_at(error, text, at,
                    place->root_read ? "text outside <trans>" : "text before the root element");
        return;
    case ScanFault::instruction_end:
        xml_fail_at(error, text, at, "expected '>' after '?', found %s", found.chars);
        return;
    case ScanFault::instruction_target:
        xml_fail_at(error, text, at, "expected a name after '<?', found %s", found.chars);
        return;
    case ScanFault::end_tag_end:
        xml_fail_at(error, text, at, "expected '>' to end the end tag, found %s", found.chars);
        return;
    case ScanFault::attribute_eq:
        xml_fail_at(error, text, at, "expected '=' after attribute name, found %s", found.chars);
        return;
    case ScanFault::attribute_value:
        xml_fail_at(error, text, at, "expected a quoted value after '=', found %s", found.chars);
        return;
    case ScanFault::value_end:
        xml_fail_at(error, text, at, "expected '>' after attribute value, found %s", found.chars);
        return;
    default: // the source ended between constructs or in a text
        if (!place->root_read)
            xml_fail_at(error, text, at, "document ends before the root element");
        else
            xml_fail_at(error, text, at, "document ends before %s",
                        expected_close(place, close, sizeof close));
        return;
    }
}
