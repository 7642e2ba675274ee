// xml_events.h - the events of the pull reader as one string, so that a
// table can give them exactly and the differential fuzz target can compare
// them with libxml2's tree: <{ns}local {ns}name="value"> for a start tag
// (no braces without a namespace), </{ns}local> for an end tag, "text" for
// a text, with controls, '"' and '\' written \xNN. Header-only and without
// GoogleTest, as memory_file.h.
#ifndef KESTRANE_TESTS_XML_EVENTS_H
#define KESTRANE_TESTS_XML_EVENTS_H

#include "xml/xml_pull.h"

#include <cstdio>
#include <string>

namespace test {

inline void append_escaped(std::string* out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            *out += hex;
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

inline void append_name(std::string* out, const std::string& ns, const std::string& local) {
    if (!ns.empty()) *out += "{" + ns + "}";
    *out += local;
}

inline std::string span_text(XmlPullSpan s) {
    return s.length > 0 ? std::string(s.chars, static_cast<size_t>(s.length)) : std::string();
}

// The events up to DONE or ERROR; *error gets "line:column: reason" or "".
inline std::string pull_events(XmlPull* reader, std::string* error) {
    std::string out;
    XmlPullEvent e{};
    for (;;) {
        XmlPullKind kind = xml_pull_next(reader, &e);
        if (kind == XML_PULL_START) {
            out += "<";
            append_name(&out, span_text(e.name.ns), span_text(e.name.local));
            for (int32_t i = 0; i < e.attr_count; ++i) {
                out += " ";
                append_name(&out, span_text(e.attrs[i].name.ns), span_text(e.attrs[i].name.local));
                out += "=\"";
                append_escaped(&out, e.attrs[i].value.chars,
                               static_cast<size_t>(e.attrs[i].value.length));
                out += "\"";
            }
            out += ">";
        } else if (kind == XML_PULL_END) {
            out += "</";
            append_name(&out, span_text(e.name.ns), span_text(e.name.local));
            out += ">";
        } else if (kind == XML_PULL_TEXT) {
            out += "\"";
            append_escaped(&out, e.text.chars, static_cast<size_t>(e.text.length));
            out += "\"";
        } else {
            const XmlError* x = xml_pull_error(reader);
            *error = kind == XML_PULL_DONE ? std::string()
                                           : std::to_string(x->line) + ":" +
                                                 std::to_string(x->column) + ": " + x->reason;
            return out;
        }
    }
}

} // namespace test

#endif
