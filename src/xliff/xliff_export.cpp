#include "xliff/xliff_export.h"

#include "model/resource_keys.h"
#include "util/scan.h"
#include "util/utf.h"
#include "util/xmem.h"
#include "xml/xml_escape.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* escape_note =
    "In notes, \\uXXXX stands for the UTF-16 unit XXXX, which XML cannot hold, and \\u005C for a "
    "backslash before u. In sources and targets such a unit is an inline element: "
    "<ph ctype=\"x-kestrane-unit\">U+XXXX</ph> in XLIFF 1.2, <cp hex=\"XXXX\"/> in XLIFF 2.0; "
    "keep it where the text needs it.";

// The PO comment kinds a note carries, by the bytes that begin the comment
// and the note's from (1.2) or category (2.0); flags are a note "flags". A
// comment of none of these forms is a note "po-comment" that holds it whole.
struct NoteKind {
    const char* prefix;
    const char* name;
};
constexpr NoteKind note_kinds[] = {{". ", "developer"}, {": ", "reference"}, {" ", "translator"}};

// The writer: the document is formatted into text, which goes to the file
// whenever it holds more than a few hundred KiB.
struct XliffOut {
    ByteFile* file;
    ByteBuffer* text;
    ByteBuffer* scratch; // a text's plain runs, or an id
    char16_t* units;     // a decoded text
    int32_t room;
    const TextResource* source;
    const XliffOptions* options;
    bool v20;
    bool targets;       // the file may have targets (2.0: trgLang is then required)
    bool obsolete_open; // the second file, of obsolete entries, is open
    int32_t obsolete;   // the obsolete units written
    int32_t live;       // the live units written
};

[[gnu::always_inline]] inline void put_bytes(XliffOut* w, const char* s, int64_t n) {
    ByteBuffer* t = w->text;
    if (n <= 0) return; // s may be null
    if (t->capacity - t->length < n) (void)bbuf_room(t, n);
    std::memcpy(t->bytes + t->length, s, static_cast<size_t>(n));
    t->length += n;
}

// A string literal, whose length is known: the markup of every unit is
// written so, a few short pieces each, where a strlen would cost more than
// the copy. Strings made at run time go through put_str.
template <size_t N> [[gnu::always_inline]] inline void put(XliffOut* w, const char (&s)[N]) {
    put_bytes(w, s, N - 1);
}

void put_str(XliffOut* w, const char* s) {
    bbuf_append_cstr(w->text, s);
}

void flush(XliffOut* w) {
    bfile_write_block(w->file, w->text->bytes, w->text->length);
    w->text->length = 0;
}

void put_hex4(XliffOut* w, uint32_t v) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%04X", v);
    put_str(w, hex);
}

// A unit XML cannot hold, as the inline element of the version; number
// counts the 1.2 placeholders of one text, for their ids.
void put_unit_element(XliffOut* w, uint32_t v, int32_t* number) {
    if (w->v20) {
        put(w, "<cp hex=\"");
        put_hex4(w, v);
        put(w, "\"/>");
        return;
    }
    char id[16];
    std::snprintf(id, sizeof id, "%d", ++*number);
    put(w, "<ph id=\"");
    put_str(w, id);
    put(w, "\" ctype=\"x-kestrane-unit\">U+");
    put_hex4(w, v);
    put(w, "</ph>");
}

// UTF-8 bytes, escaped as text; what XML cannot hold becomes an element
// (in_note: \uXXXX). Plain runs are copied sixteen bytes at a time.
void put_utf8(XliffOut* w, const char* s, int64_t n, int32_t* number, bool in_note) {
    const char* end = s + n;
    ByteBuffer* text = w->text;
    while (s < end) {
        char* out = bbuf_room(text, (end - s) + 16);
        const char* stop = bytes_copy_xml_plain(s, end, out);
        text->length += stop - s;
        s = stop;
        if (s == end) break;
        auto b = static_cast<unsigned char>(*s);
        const char* ref = b == '&'    ? "&amp;"
                          : b == '<'  ? "&lt;"
                          : b == '>'  ? "&gt;"
                          : b == '\r' ? "&#13;"
                                      : nullptr;
        if (ref) {
            put_str(w, ref);
            ++s;
            continue;
        }
        if (b == '\t' || b == '\n') {
            bbuf_push(text, *s++);
            continue;
        }
        uint32_t v = 0;
        bool raw = false;
        int32_t taken = xml_unholdable_at(s, end - s, &v, &raw);
        if (taken <= 0) { // a character XML holds, beginning with 0xEF
            bbuf_push(text, *s++);
            continue;
        }
        if (in_note) {
            put(w, "\\u");
            put_hex4(w, v);
        } else {
            put_unit_element(w, v, number);
        }
        s += taken;
    }
}

bool holdable(uint32_t code_point) {
    return code_point == 9 || code_point == 10 || code_point == 13 ||
           (code_point >= 0x20 && code_point < 0xD800) ||
           (code_point >= 0xE000 && code_point < 0xFFFE) || code_point >= 0x10000;
}

// An exchange text as XLIFF text (in_note: the note's escape).
void put_text(XliffOut* w, XchgText t, bool in_note) {
    int32_t number = 0;
    if (t.length <= 0) return;
    if (!std::memchr(t.bytes, '\\', static_cast<size_t>(t.length))) {
        put_utf8(w, t.bytes, t.length, &number, in_note);
        return;
    }
    if (in_note) { // the exchange text is the note's text; only its raw controls are escaped
        put_utf8(w, t.bytes, t.length, &number, true);
        return;
    }
    // Escapes of the exchange text: decoded, and written unit by unit.
    if (t.length > w->room) {
        w->room = t.length;
        w->units = static_cast<char16_t*>(xmem_realloc(w->units, static_cast<size_t>(w->room) * 2));
    }
    int32_t n = xchg_text_decode(t.bytes, t.length, w->units);
    const char16_t* end = w->units + n;
    w->scratch->length = 0;
    for (const char16_t* u = w->units; u < end;) {
        uint32_t c = 0;
        u += utf16_get(u, end, &c);
        if (holdable(c)) {
            char* p = bbuf_room(w->scratch, 4);
            w->scratch->length += utf8_put(p, c);
            continue;
        }
        put_utf8(w, w->scratch->bytes, w->scratch->length, &number, false);
        w->scratch->length = 0;
        put_unit_element(w, c, &number);
    }
    put_utf8(w, w->scratch->bytes, w->scratch->length, &number, false);
}

// A comment's raw bytes in a note: XML's escapes, \uXXXX for what XML
// cannot hold and \u005C for a backslash that would read as an escape.
void put_comment(XliffOut* w, const char* s, int64_t n) {
    int32_t number = 0;
    int64_t run = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (s[i] != '\\' || n - i < 6 || s[i + 1] != 'u') continue;
        bool hex = true;
        for (int64_t k = i + 2; k < i + 6; ++k) {
            char c = s[k];
            hex =
                hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
        }
        if (!hex) continue;
        put_utf8(w, s + run, i - run, &number, true);
        put(w, "\\u005C");
        run = i + 1;
    }
    put_utf8(w, s + run, n - run, &number, true);
}

// An attribute value: XML's escapes, \uXXXX for what XML cannot hold.
void put_attr(XliffOut* w, const char* s, int64_t n) {
    while (n > 0) {
        int64_t k = xml_escape_append(w->text, s, n, XmlEscapeIn::attribute);
        s += k;
        n -= k;
        if (n == 0) break;
        uint32_t v = 0;
        bool raw = false;
        int32_t taken = xml_unholdable_at(s, n, &v, &raw);
        if (taken <= 0) taken = 1;
        put(w, "\\u");
        put_hex4(w, v);
        s += taken;
        n -= taken;
    }
}

void put_attr_cstr(XliffOut* w, const char* s) {
    put_attr(w, s, static_cast<int64_t>(std::strlen(s)));
}

void open_file(XliffOut* w, bool obsolete) {
    const char* target = w->options->target_language;
    if (w->v20) {
        put_str(w, obsolete ? "<file id=\"f2\"" : "<file id=\"f1\"");
    } else {
        put(w, "<file");
    }
    put(w, " original=\"");
    ByteBuffer* name = w->scratch;
    name->length = 0;
    if (w->source->name) key_format_name(w->source->name, name);
    put_attr(w, name->bytes, name->length);
    put(w, "\"");
    if (!w->v20) {
        put(w, " source-language=\"");
        put_attr_cstr(w, w->options->source_language);
        put(w, "\"");
        if (target) {
            put(w, " target-language=\"");
            put_attr_cstr(w, target);
            put(w, "\"");
        }
        put(w, " datatype=\"plaintext\">\n");
        put(w, "<header>\n<note from=\"kestrane\">");
        put_utf8(w, escape_note, static_cast<int64_t>(std::strlen(escape_note)), nullptr, true);
        put(w, "</note>\n</header>\n<body>\n");
    } else {
        put(w, ">\n<notes>\n<note category=\"kestrane\">");
        put_utf8(w, escape_note, static_cast<int64_t>(std::strlen(escape_note)), nullptr, true);
        put(w, "</note>\n</notes>\n");
    }
    if (obsolete) put(w, "<group id=\"obsolete\" translate=\"no\">\n");
}

void close_file(XliffOut* w, bool obsolete) {
    if (obsolete) put(w, "</group>\n");
    if (w->v20) {
        if (!obsolete && w->live == 0)
            put(w, "<group id=\"empty\"/>\n"); // a file holds a unit or group
        put(w, "</file>\n");
    } else {
        put(w, "</body>\n</file>\n");
    }
}

void out_header(void* context, const XchgEntry*) {
    auto* w = static_cast<XliffOut*>(context);
    put(w, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    if (w->v20) {
        put(w, "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" version=\"2.0\" srcLang=\"");
        put_attr_cstr(w, w->options->source_language);
        put(w, "\"");
        const char* target = w->options->target_language;
        if (!target && w->targets) target = "und";
        if (target) {
            put(w, " trgLang=\"");
            put_attr_cstr(w, target);
            put(w, "\"");
        }
        put(w, ">\n");
    } else {
        put(w, "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" version=\"1.2\">\n");
    }
    open_file(w, false);
}

// The flags of a flags comment (after its ','), each once trimmed and
// joined by ", ", fuzzy left out, as the PO writer writes them.
void flags_but_fuzzy(const char* s, const char* end, ByteBuffer* out) {
    while (s < end) {
        const char* comma =
            static_cast<const char*>(std::memchr(s, ',', static_cast<size_t>(end - s)));
        const char* stop = comma ? comma : end;
        const char* a = s;
        while (a < stop && (*a == ' ' || *a == '\t'))
            ++a;
        const char* b = stop;
        while (b > a && (b[-1] == ' ' || b[-1] == '\t' || b[-1] == '\r'))
            --b;
        if (b > a && !(b - a == 5 && std::memcmp(a, "fuzzy", 5) == 0)) {
            if (out->length > 0) bbuf_append(out, ", ", 2);
            bbuf_append(out, a, b - a);
        }
        s = comma ? comma + 1 : end;
    }
}

// The notes of an entry, and its previous strings, each a note.
void put_notes(XliffOut* w, const XchgEntry* e) {
    const char* attr = w->v20 ? "<note category=\"" : "<note from=\"";
    bool any = e->note_count > 0 || e->previous_key.length >= 0 || e->previous_source.length >= 0;
    if (!any) return;
    if (w->v20) put(w, "<notes>");
    for (int32_t i = 0; i < e->note_count && e->notes_of; ++i) {
        XchgNote note{};
        e->notes_of->note(e->notes_of->context, e->note_begin + i, &note);
        const char* s = note.text.length > 0 ? note.text.bytes : "";
        int64_t n = note.text.length > 0 ? note.text.length : 0;
        const char* kind = "po-comment";
        if (note.flags) { // its flags but fuzzy, which the state says
            w->scratch->length = 0;
            flags_but_fuzzy(s + 1, s + n, w->scratch);
            if (w->scratch->length == 0) continue;
            put_str(w, attr);
            put(w, "flags\">");
            put_comment(w, w->scratch->bytes, w->scratch->length);
            put(w, "</note>");
            continue;
        }
        for (const NoteKind& k : note_kinds) {
            auto m = static_cast<int64_t>(std::strlen(k.prefix));
            if (n >= m && std::memcmp(s, k.prefix, static_cast<size_t>(m)) == 0) {
                kind = k.name;
                s += m;
                n -= m;
                break;
            }
        }
        put_str(w, attr);
        put_str(w, kind);
        put(w, "\">");
        put_comment(w, s, n);
        put(w, "</note>");
    }
    if (e->previous_key.length >= 0) {
        put_str(w, attr);
        put(w, "kestrane:previous-key\">");
        put_text(w, e->previous_key, true);
        put(w, "</note>");
    }
    if (e->previous_source.length >= 0) {
        put_str(w, attr);
        put(w, "kestrane:previous-source\">");
        put_text(w, e->previous_source, true);
        put(w, "</note>");
    }
    if (w->v20) put(w, "</notes>");
}

bool is_empty_mark(XchgText t) {
    return t.length == 2 && t.bytes[0] == '\\' && t.bytes[1] == 'u';
}

void out_entry(void* context, const XchgEntry* e) {
    auto* w = static_cast<XliffOut*>(context);
    if (e->obsolete && !w->obsolete_open) {
        close_file(w, false);
        open_file(w, true);
        w->obsolete_open = true;
    }
    bool translated = e->translation.length > 0;
    bool fuzzy = translated && e->state == XCHG_FUZZY;
    XchgText key = e->key;
    char number[16];
    if (e->obsolete) std::snprintf(number, sizeof number, "%d", ++w->obsolete);
    if (w->v20) {
        put(w, "<unit id=\"");
        if (e->obsolete) {
            put_str(w, number);
        } else {
            xliff_unit_id(key.bytes, key.length, w->text);
        }
        put(w, "\"");
        if (key.length >= 0) {
            put(w, " name=\"");
            put_attr(w, key.bytes, key.length);
            put(w, "\"");
        }
        put(w, " xml:space=\"preserve\">");
        put_notes(w, e);
        // A fuzzy translation to the empty text is told from an empty target
        // of no translation (which tools write) by its subState.
        if (!translated)
            put(w, "<segment>");
        else if (!fuzzy)
            put(w, "<segment state=\"translated\">");
        else if (is_empty_mark(e->translation))
            put(w, "<segment state=\"initial\" subState=\"kestrane:empty\">");
        else
            put(w, "<segment state=\"initial\">");
        put(w, "<source>");
        put_text(w, e->source, false);
        put(w, "</source>");
        if (translated) {
            put(w, "<target>");
            if (!is_empty_mark(e->translation)) put_text(w, e->translation, false);
            put(w, "</target>");
        }
        put(w, "</segment></unit>\n");
    } else {
        put(w, "<trans-unit id=\"");
        if (e->obsolete) {
            put_str(w, number);
            put(w, "\"");
            if (key.length >= 0) {
                put(w, " resname=\"");
                put_attr(w, key.bytes, key.length);
                put(w, "\"");
            }
        } else {
            put_attr(w, key.bytes, key.length > 0 ? key.length : 0);
            put(w, "\"");
        }
        if (translated && !fuzzy)
            put(w, " xml:space=\"preserve\" approved=\"yes\"><source>");
        else
            put(w, " xml:space=\"preserve\"><source>");
        put_text(w, e->source, false);
        put(w, "</source>");
        if (translated) {
            if (!fuzzy)
                put(w, "<target state=\"translated\">");
            else if (is_empty_mark(e->translation))
                put(w, "<target state=\"needs-translation\" state-qualifier=\"x-kestrane-empty\">");
            else
                put(w, "<target state=\"needs-translation\">");
            if (!is_empty_mark(e->translation)) put_text(w, e->translation, false);
            put(w, "</target>");
        }
        put_notes(w, e);
        put(w, "</trans-unit>\n");
    }
    if (!e->obsolete) ++w->live;
    if (w->text->length >= (256 << 10) && w->file) flush(w); // a forked writer keeps its units
}

void out_begin(XliffOut* w, ByteFile* out, const TextResource* source,
               const XliffOptions* options, bool targets) {
    *w = XliffOut{};
    w->file = out;
    w->source = source;
    w->options = options;
    w->v20 = options->version == XliffVersion::v20;
    w->targets = targets;
    bbuf_create(&w->text);
    bbuf_create(&w->scratch);
}

void out_end(XliffOut* w) {
    xmem_free(w->units);
    bbuf_destroy(&w->scratch);
    bbuf_destroy(&w->text);
}

void* out_fork(void* context) {
    const auto* w = static_cast<const XliffOut*>(context);
    auto* forked = static_cast<XliffOut*>(xmem_alloc(sizeof(XliffOut)));
    out_begin(forked, nullptr, w->source, w->options, w->targets);
    return forked;
}

int32_t out_join(void* context, void* forked) {
    auto* w = static_cast<XliffOut*>(context);
    auto* block = static_cast<XliffOut*>(forked);
    flush(w);
    bfile_write_block(w->file, block->text->bytes, block->text->length);
    block->text->length = 0;
    w->live += block->live;
    block->live = 0;
    return 0; // the writer tells no lines
}

void out_drop(void* forked) {
    out_end(static_cast<XliffOut*>(forked));
    xmem_free(forked);
}

} // namespace

// The bytes a unit id holds as they are.
constexpr std::array<bool, 256> id_plain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                    (c >= '0' && c <= '9') || c == '.' || c == '-';
    return t;
}();

void xliff_unit_id(const char* key, int32_t n, ByteBuffer* out) {
    static const char hex[] = "0123456789ABCDEF";
    if (n <= 0) {
        bbuf_push(out, '_');
        return;
    }
    char* p = bbuf_room(out, 3 * static_cast<int64_t>(n));
    char* start = p;
    for (int32_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        if (id_plain[c]) {
            *p++ = static_cast<char>(c);
        } else {
            *p++ = '_';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        }
    }
    out->length += p - start;
}

bool xliff_language_ok(const char* tag, int32_t n) {
    int32_t part = 0;
    bool first = true;
    for (int32_t i = 0; i <= n; ++i) {
        char c = i < n ? tag[i] : '-';
        if (c == '-') {
            if (part < 1 || part > 8) return false;
            part = 0;
            first = false;
            continue;
        }
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && !first)) return false;
        ++part;
    }
    return n > 0;
}

void xliff_export(ByteFile* out, const TextResource* source, const TextResource* translations,
                  const XchgEarlier* earlier, const XliffOptions* options,
                  XchgExportReport* report) {
    XliffOut w{};
    out_begin(&w, out, source, options, translations != nullptr || earlier != nullptr);
    XchgWriter writer{&w, out_header, out_entry, nullptr, out_fork, out_join, out_drop};
    xchg_export(source, translations, earlier, &writer, report);
    close_file(&w, w.obsolete_open);
    put(&w, "</xliff>\n");
    flush(&w);
    out_end(&w);
}
