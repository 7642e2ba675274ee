// xml_pull_diff_fuzz.cpp - the pull reader against libxml2 on arbitrary
// bytes. libxml2 reads the document into a tree, with namespaces; where it
// finds it well-formed and namespace-well-formed, the pull reader must give
// the events that tree stands for (texts merged between elements, comments
// and instructions left out), and where libxml2 refuses it, so must the
// pull reader. Left out are what this reader refuses on purpose (encodings
// other than UTF-8 and UTF-16 with a mark, XML versions but 1.0, a DOCTYPE
// with an internal subset, and DOCTYPEs libxml2 reads without the blank
// after the keyword), declarations of an encoding the bytes do not have,
// which libxml2 follows and this reader does not, namespace names libxml2
// refuses as no URI or keeps with an '&' as "&#38;", entities libxml2 leaves unexpanded for an
// external DTD, U+0000, at which libxml2 stops reading, and a half UTF-16 unit at the end, which
// libxml2 drops.
#include "support/xml_events.h"
#include "util/xmem.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string chars(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// The tree's events as test::pull_events writes them; false when the tree
// holds what is not compared.
bool render(xmlDoc* doc, xmlNode* node, std::string* out) {
    // libxml2 keeps an '&' of a namespace name as "&#38;".
    if (node->ns && chars(node->ns->href).find("&#38;") != std::string::npos) return false;
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (a->ns && chars(a->ns->href).find("&#38;") != std::string::npos) return false;
    *out += "<";
    test::append_name(out, node->ns ? chars(node->ns->href) : "", chars(node->name));
    for (xmlAttr* a = node->properties; a; a = a->next) {
        *out += " ";
        test::append_name(out, a->ns ? chars(a->ns->href) : "", chars(a->name));
        xmlChar* value = xmlNodeListGetString(doc, a->children, 1);
        std::string v = chars(value);
        xmlFree(value);
        *out += "=\"";
        test::append_escaped(out, v.data(), v.size());
        *out += "\"";
    }
    *out += ">";
    std::string text;
    auto flush = [&] {
        if (text.empty()) return;
        *out += "\"";
        test::append_escaped(out, text.data(), text.size());
        *out += "\"";
        text.clear();
    };
    for (xmlNode* c = node->children; c; c = c->next) {
        switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            text += chars(c->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_ELEMENT_NODE:
            flush();
            if (!render(doc, c, out)) return false;
            break;
        default: // an entity reference, say
            return false;
        }
    }
    flush();
    *out += "</";
    test::append_name(out, node->ns ? chars(node->ns->href) : "", chars(node->name));
    *out += ">";
    return true;
}

std::string lower(const xmlChar* s) {
    std::string e = chars(s);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

// U+0000 in the document's encoding, as far as the mark tells it, or a
// half UTF-16 unit at the end.
bool holds_zero(const uint8_t* data, size_t size) {
    bool wide =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    if (!wide) return std::memchr(data, 0, size) != nullptr;
    if (size % 2 != 0) return true; // libxml2 drops a last half unit without a word
    for (size_t i = 2; i + 1 < size; i += 2)
        if (data[i] == 0 && data[i + 1] == 0) return true;
    return false;
}

void silence(void*, const char*, ...) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmem_init();
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20 || holds_zero(data, size)) return 0;
    XmlError error{};
    XmlPull* reader = xml_pull_open_bytes(reinterpret_cast<const char*>(data),
                                          static_cast<int32_t>(size), &error);
    std::string ours, problem;
    if (reader) {
        ours = test::pull_events(reader, &problem);
        const XmlError* e = xml_pull_error(reader);
        if (!problem.empty() && (e->line < 1 || e->column < 1 || e->offset < 0)) std::abort();
        xml_pull_destroy(&reader);
    } else {
        problem = error.reason;
        if (problem.empty()) std::abort(); // a refusal always says why
    }
    bool read_here = problem.empty();
    if (!read_here && problem.find("is not read here") != std::string::npos) return 0;

    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    xmlDoc* doc = xmlCtxtReadMemory(
        ctxt, reinterpret_cast<const char*>(data), static_cast<int>(size), "fuzz.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    bool theirs = doc && ctxt->wellFormed && ctxt->nsWellFormed;
    // libxml2 counts a namespace name that is no URI as a namespace error;
    // the namespaces of XML compare names as strings, and so does this
    // reader.
    bool uri_only = doc && ctxt->wellFormed && !ctxt->nsWellFormed &&
                    (ctxt->errNo == XML_WAR_NS_URI || ctxt->errNo == XML_WAR_NS_URI_RELATIVE);
    bool comparable = true;
    std::string events;
    if (doc) {
        bool wide = size >= 2 && (data[0] == 0xFF || data[0] == 0xFE);
        std::string e = lower(doc->encoding);
        bool unicode =
            e.empty() || (wide ? e == "utf-16" || e == "utf16" || e == "utf-16le" || e == "utf-16be"
                               : e == "utf-8" || e == "utf8");
        comparable = unicode && lower(doc->version) == "1.0" && !uri_only;
        // An entity of the external subset; a DOCTYPE that libxml2 reads
        // without the blank XML asks for after its keyword.
        if (doc->intSubset && !read_here &&
            (problem.find("is not declared") != std::string::npos ||
             problem.find("DOCTYPE") != std::string::npos))
            comparable = false;
        xmlNode* root = xmlDocGetRootElement(doc);
        if (theirs && comparable && root) comparable = render(doc, root, &events);
    } else if (!read_here) {
        comparable = true; // both refuse
    }
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (!comparable) return 0;
    if (theirs != read_here) {
        std::fprintf(stderr, "libxml2 %s, the pull reader %s\n", theirs ? "reads it" : "refuses it",
                     read_here ? "reads it" : problem.c_str());
        std::abort();
    }
    if (theirs && events != ours) {
        std::fprintf(stderr, "events differ:\nlibxml2: %s\nours:    %s\n", events.c_str(),
                     ours.c_str());
        std::abort();
    }
    return 0;
}
