#include "xliff/xliff_import.h"

#include "exchange/xchg_pipe.h"
#include "util/threads.h"
#include "util/utf.h"
#include "util/xmem.h"
#include "xml/xml_pull.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char ns_12[] = "urn:oasis:names:tc:xliff:document:1.2";
constexpr char ns_11[] = "urn:oasis:names:tc:xliff:document:1.1"; // older tools write it
constexpr char ns_20[] = "urn:oasis:names:tc:xliff:document:2.0";

// A text being read: the UTF-8 of its characters, a unit of an inline
// element as its code point's bytes (a lone surrogate in its three-byte
// form, U+0000 as a zero byte), until it becomes an exchange text.
struct Text {
    ByteBuffer* raw;
    bool present;
    bool units; // an inline element added a unit, which may need an escape
};

// What one unit holds while it is read.
struct Unit {
    Text key, source, target, previous_key, previous_source;
    ByteBuffer* notes;    // the notes' texts, one after the other
    int32_t* note_starts; // where each begins in notes
    bool* note_flags;
    int32_t note_count;
    int32_t note_room;
    int32_t offset, line;
    bool used;       // the target is to be taken
    bool segments;   // 2.0: a segment was read
    bool missing;    // 2.0: a segment has no target
    bool empty_mark; // the target is a fuzzy translation to the empty text
    bool obsolete;
};

// What a sink does with a unit read: the core's answer.
struct Sink {
    void* context;
    // Whether an entry's line is its unit's offset + 1, which the sink
    // turns into a line in finish only where a message needs one: locating
    // every unit costs more than reading it.
    bool offsets;
    // Called once the document is read or refused, before finish: true when
    // a unit's key was that of an earlier one, with the unit's offset and
    // the earlier one's line (its offset + 1), which the takes on a thread
    // of their own tell only when they are done. Null for none.
    bool (*drain)(void* context, int32_t* offset, int32_t* first);
    // Called once the document is read or refused, before the reader goes.
    void (*finish)(void* context, XmlPull* pull);
    XchgTake (*unit)(void* context, const XchgEntry* entry, const XchgNote* notes, int32_t count,
                     int32_t column);
    // The sink reads neither notes nor columns (and offsets is true): a
    // large container's units may be read in pieces on other threads.
    bool pieces;
};

struct Reader {
    XmlPull* pull;
    XmlPullEvent ev;
    const Sink* sink;
    XliffInfo* info;
    const char* ns;
    int32_t ns_length;
    bool v20;
    int32_t obsolete_depth; // the depth of the group translate="no" open, or 0
    bool file_seen;
    Unit u;
    ByteBuffer* exchange[5]; // the unit's texts as exchange texts
    char16_t* units;
    int32_t room;
    XchgNote* out_notes;
    int32_t out_room;
    int64_t pieces_after; // pieces are tried again only after this offset
    int32_t pieces_gap;   // and the distance after the next try, doubled at each
};

// The comparisons take string literals, whose lengths are known: a reader
// compares names for every tag, and a name's length differs more often
// than not.
template <size_t N> bool span_is(XmlPullSpan s, const char (&c)[N]) {
    return s.length == static_cast<int32_t>(N - 1) &&
           (N == 1 || std::memcmp(s.chars, c, N - 1) == 0);
}

bool same_ns(const Reader* r, XmlPullSpan ns) {
    return ns.length == r->ns_length &&
           std::memcmp(ns.chars, r->ns, static_cast<size_t>(r->ns_length)) == 0;
}

// The element is local in the document's namespace.
template <size_t N> bool is(const Reader* r, const char (&local)[N]) {
    return span_is(r->ev.name.local, local) && same_ns(r, r->ev.name.ns);
}

// The attribute of no namespace called local, or null.
template <size_t N> const XmlPullAttr* attr(const Reader* r, const char (&local)[N]) {
    for (int32_t i = 0; i < r->ev.attr_count; ++i) {
        const XmlPullAttr* a = &r->ev.attrs[i];
        if (span_is(a->name.local, local) && a->name.ns.length == 0) return a;
    }
    return nullptr;
}

template <size_t N, size_t M>
bool attr_is(const Reader* r, const char (&local)[N], const char (&value)[M]) {
    const XmlPullAttr* a = attr(r, local);
    return a && span_is(a->value, value);
}

void fail(Reader* r, const char* what) {
    xml_pull_fail(r->pull, r->ev.offset, "%s", what);
}

XmlPullKind next(Reader* r) {
    return xml_pull_next(r->pull, &r->ev);
}

// Reads the next event in the content of the element of depth depth, whose
// START was read: true with it in r->ev; false at the element's END (*ok
// true) or when the document fails or ends before it (*ok false).
bool inside(Reader* r, int32_t depth, bool* ok) {
    XmlPullKind k = next(r);
    *ok = k != XML_PULL_ERROR && k != XML_PULL_DONE;
    return *ok && !(k == XML_PULL_END && r->ev.depth == depth);
}

// Passes over the element whose START was just read; false on ERROR.
bool skip(Reader* r) {
    if (r->ev.empty) return next(r) == XML_PULL_END;
    int32_t depth = r->ev.depth;
    bool ok = true;
    while (inside(r, depth, &ok)) {
    }
    return ok;
}

void put_code_point(ByteBuffer* b, uint32_t c) {
    char* p = bbuf_room(b, 4);
    b->length += utf8_put(p, c);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of 1 to 6 hex digits, or -1.
int32_t hex_value(const char* s, int32_t n) {
    if (n < 1 || n > 6) return -1;
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        int d = hex_digit(s[i]);
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v <= 0x10FFFF ? v : -1;
}

// Reads the content of the element just started (a source or target) into
// t: text, and the inline elements that stand for units; segment markers
// are passed through. False on ERROR.
bool read_inline(Reader* r, Text* t) {
    t->present = true;
    if (r->ev.empty) return next(r) == XML_PULL_END;
    int32_t depth = r->ev.depth;
    bool ok = true;
    while (inside(r, depth, &ok)) {
        XmlPullKind k = r->ev.kind;
        if (k == XML_PULL_TEXT) {
            bbuf_append(t->raw, r->ev.text.chars, r->ev.text.length);
            continue;
        }
        if (k == XML_PULL_END) continue; // a segment marker's end
        if (!r->v20 && is(r, "mrk") && attr_is(r, "mtype", "seg")) continue;
        if (!r->v20 && is(r, "ph") && attr_is(r, "ctype", "x-kestrane-unit")) {
            int32_t at = r->ev.offset;
            int32_t inner = r->ev.depth;
            char value[16];
            int32_t n = 0;
            bool plain = true;
            while ((k = next(r)) != XML_PULL_END || r->ev.depth != inner) {
                if (k == XML_PULL_ERROR || k == XML_PULL_DONE) return false;
                if (k != XML_PULL_TEXT || n + r->ev.text.length > 12) {
                    plain = false;
                    if (k == XML_PULL_START && !skip(r)) return false;
                    continue;
                }
                std::memcpy(value + n, r->ev.text.chars, static_cast<size_t>(r->ev.text.length));
                n += r->ev.text.length;
            }
            int32_t v = plain && n > 2 && value[0] == 'U' && value[1] == '+'
                            ? hex_value(value + 2, n - 2)
                            : -1;
            if (v < 0) {
                xml_pull_fail(r->pull, at,
                              "this placeholder of kestrane_loc stands for no unit: U+ and its hex "
                              "digits must stand in it as written");
                return false;
            }
            put_code_point(t->raw, static_cast<uint32_t>(v));
            t->units = true;
            continue;
        }
        if (r->v20 && is(r, "cp")) {
            const XmlPullAttr* hex = attr(r, "hex");
            int32_t v = hex ? hex_value(hex->value.chars, hex->value.length) : -1;
            if (v < 0) {
                fail(r, "a <cp> must give its character's code point in hex=\"...\"");
                return false;
            }
            put_code_point(t->raw, static_cast<uint32_t>(v));
            t->units = true;
            if (!skip(r)) return false;
            continue;
        }
        char why[160];
        int32_t shown = r->ev.name.qname.length > 40 ? 40 : r->ev.name.qname.length;
        std::snprintf(why, sizeof why,
                      "the inline element <%.*s> is none of kestrane_loc's: the locale file "
                      "cannot hold it, and c refuses to drop it",
                      shown, r->ev.name.qname.chars);
        fail(r, why);
        return false;
    }
    return ok;
}

// Reads the text of an element just started (a note), elements in it
// passed over. False on ERROR.
bool read_plain(Reader* r, ByteBuffer* out) {
    if (r->ev.empty) return next(r) == XML_PULL_END;
    int32_t depth = r->ev.depth;
    bool ok = true;
    while (inside(r, depth, &ok)) {
        if (r->ev.kind == XML_PULL_TEXT) bbuf_append(out, r->ev.text.chars, r->ev.text.length);
        if (r->ev.kind == XML_PULL_START && !skip(r)) return false;
    }
    return ok;
}

// Counts the note that begins at start in notes.
void add_note(Unit* u, int32_t start, bool flags) {
    if (u->note_count == u->note_room) {
        u->note_room = u->note_room < 8 ? 8 : 2 * u->note_room;
        u->note_starts = static_cast<int32_t*>(
            xmem_realloc(u->note_starts, static_cast<size_t>(u->note_room) * sizeof(int32_t)));
        u->note_flags = static_cast<bool*>(
            xmem_realloc(u->note_flags, static_cast<size_t>(u->note_room) * sizeof(bool)));
    }
    u->note_starts[u->note_count] = start;
    u->note_flags[u->note_count] = flags;
    ++u->note_count;
}

// A note's \uXXXX decoded into the comment's bytes: \u005C a backslash,
// any other unit its character, but LF, U+0000 and surrogates, which a
// comment cannot hold, stay as written.
void append_comment(Unit* u, const char* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = s[i] == '\\' && n - i >= 6 && s[i + 1] == 'u' ? hex_value(s + i + 2, 4) : -1;
        if (s[i] == '\\' && n - i >= 6 && s[i + 1] == 'u') {
            for (int k = 2; k < 6; ++k)
                if (hex_digit(s[i + k]) < 0) v = -1;
        }
        if (v < 0 || v == '\n' || v == 0 || utf16_is_surrogate(static_cast<uint32_t>(v))) {
            bbuf_push(u->notes, s[i]);
            continue;
        }
        put_code_point(u->notes, static_cast<uint32_t>(v));
        i += 5;
    }
}

// Reads a note just started: our previous strings, or a comment of the
// kind its from (1.2) or category (2.0) names, one comment per line.
bool read_note(Reader* r, ByteBuffer* scratch) {
    const XmlPullAttr* kind = r->v20 ? attr(r, "category") : attr(r, "from");
    XmlPullSpan k = kind ? kind->value : XmlPullSpan{"", 0};
    Unit* u = &r->u;
    if (span_is(k, "kestrane:previous-key") || span_is(k, "kestrane:previous-source")) {
        Text* t = span_is(k, "kestrane:previous-key") ? &u->previous_key : &u->previous_source;
        t->raw->length = 0;
        t->present = true;
        return read_plain(r, t->raw);
    }
    scratch->length = 0;
    if (!read_plain(r, scratch)) return false;
    const char* prefix = " ";
    bool flags = false;
    if (span_is(k, "developer")) prefix = ". ";
    if (span_is(k, "reference")) prefix = ": ";
    if (span_is(k, "flags")) {
        prefix = ", ";
        flags = true;
    }
    if (span_is(k, "po-comment")) prefix = "";
    const char* s = scratch->bytes ? scratch->bytes : "";
    auto n = static_cast<int32_t>(scratch->length);
    for (int32_t begin = 0; begin <= n;) {
        const void* lf = std::memchr(s + begin, '\n', static_cast<size_t>(n - begin));
        int32_t end = lf ? static_cast<int32_t>(static_cast<const char*>(lf) - s) : n;
        auto start = static_cast<int32_t>(u->notes->length);
        bbuf_append_cstr(u->notes, prefix);
        append_comment(u, s + begin, end - begin);
        add_note(u, start, flags);
        begin = end + 1;
    }
    return true;
}

void clear_text(Text* t) {
    t->raw->length = 0;
    t->present = false;
    t->units = false;
}

// True when the 1.2 target state or 2.0 segment state says it is done.
bool done_state(const Reader* r, const XmlPullAttr* state) {
    if (!state) return false;
    if (r->v20)
        return span_is(state->value, "translated") || span_is(state->value, "reviewed") ||
               span_is(state->value, "final");
    return span_is(state->value, "translated") || span_is(state->value, "signed-off") ||
           span_is(state->value, "final");
}

// Reads a 2.0 segment or ignorable just started.
bool read_segment(Reader* r, bool segment) {
    Unit* u = &r->u;
    bool done = segment ? done_state(r, attr(r, "state")) : true;
    if (segment) u->segments = true;
    if (segment && attr_is(r, "subState", "kestrane:empty")) u->empty_mark = true;
    bool target = false;
    if (r->ev.empty) return next(r) == XML_PULL_END;
    int32_t depth = r->ev.depth;
    bool ok = true;
    while (inside(r, depth, &ok)) {
        if (r->ev.kind != XML_PULL_START) continue;
        if (is(r, "source")) {
            if (!read_inline(r, &u->source)) return false;
        } else if (is(r, "target")) {
            target = true;
            if (!read_inline(r, &u->target)) return false;
        } else if (!skip(r)) {
            return false;
        }
    }
    if (!ok) return false;
    if (segment && (!done || !target)) u->used = false;
    if (segment && !target) u->missing = true;
    return true;
}

// The exchange text of a text read (translation: its empty text is "\u").
XchgText exchange_of(Reader* r, const Text* t, ByteBuffer* out, bool translation) {
    out->length = 0;
    if (!t->present) return xchg_none;
    const auto* b = reinterpret_cast<const unsigned char*>(t->raw->bytes ? t->raw->bytes : "");
    int64_t n = t->raw->length;
    // XML text holds no U+0000, U+0004 or surrogate: only a backslash, or a
    // unit of an inline element, may need an escape.
    if (n > 0 && !t->units && !std::memchr(b, '\\', static_cast<size_t>(n)))
        return XchgText{t->raw->bytes, static_cast<int32_t>(n)};
    if (n > r->room) {
        r->room = static_cast<int32_t>(n);
        r->units = static_cast<char16_t*>(xmem_realloc(r->units, static_cast<size_t>(n) * 2));
    }
    int32_t m = 0;
    for (const unsigned char* p = b; p < b + n;) {
        uint32_t c = 0;
        int32_t taken = utf8_get(p, b + n, &c, true);
        if (taken <= 0) {
            taken = 1;
            c = 0xFFFD;
        }
        m += utf16_put(r->units + m, c);
        p += taken;
    }
    xchg_text_encode(r->units, m, translation, out);
    if (out->length == 0) return xchg_empty;
    return XchgText{out->bytes, static_cast<int32_t>(out->length)};
}

// The exchange text a note of a previous source holds, written with the
// exchange's escapes: decoded, and encoded again, as the core writes it.
XchgText exchange_of_note(Reader* r, const Text* t, ByteBuffer* out) {
    out->length = 0;
    if (!t->present) return xchg_none;
    auto n = static_cast<int32_t>(t->raw->length);
    if (n == 0) return xchg_empty;
    if (!std::memchr(t->raw->bytes, '\\', static_cast<size_t>(n)))
        return XchgText{t->raw->bytes, n};
    if (n > r->room) {
        r->room = n;
        r->units = static_cast<char16_t*>(xmem_realloc(r->units, static_cast<size_t>(n) * 2));
    }
    int32_t m = xchg_text_decode(t->raw->bytes, n, r->units);
    xchg_text_encode(r->units, m, false, out);
    return out->length > 0 ? XchgText{out->bytes, static_cast<int32_t>(out->length)} : xchg_empty;
}

// What the sink answered of the unit at offset: false when it refuses it,
// the document then refused there.
bool handed(Reader* r, XchgTake taken, int32_t offset) {
    if (taken.kind != XCHG_TAKE_REPEATED) return true;
    int32_t line = taken.line, column = 0;
    if (r->sink->offsets) xml_pull_locate(r->pull, taken.line - 1, &line, &column);
    xml_pull_fail(r->pull, offset, "the key of this unit is that of the unit at line %d", line);
    return false;
}

// Reads a trans-unit (1.2) or unit (2.0) just started, and hands it to the
// sink.
bool read_unit(Reader* r) {
    Unit* u = &r->u;
    clear_text(&u->key);
    clear_text(&u->source);
    clear_text(&u->target);
    clear_text(&u->previous_key);
    clear_text(&u->previous_source);
    u->notes->length = 0;
    u->note_count = 0;
    u->offset = r->ev.offset;
    int32_t column = 0;
    if (r->sink->offsets)
        u->line = u->offset + 1;
    else
        xml_pull_locate(r->pull, u->offset, &u->line, &column);
    u->obsolete = r->obsolete_depth > 0;
    u->used = true;
    u->segments = false;
    u->missing = false;
    u->empty_mark = false;
    const XmlPullAttr* key = r->v20        ? attr(r, "name")
                             : u->obsolete ? attr(r, "resname")
                                           : attr(r, "id");
    if (!r->v20 && !u->obsolete && !key) {
        fail(r, "this trans-unit has no id, which is its key");
        return false;
    }
    if (key) {
        bbuf_append(u->key.raw, key->value.chars, key->value.length);
        u->key.present = true;
    }
    const XmlPullAttr* approved = attr(r, "approved");
    bool approved_no = approved && span_is(approved->value, "no");
    bool approved_yes = approved && span_is(approved->value, "yes");
    bool done = false, stated = false;
    ByteBuffer* scratch = r->exchange[4];
    int32_t depth = r->ev.depth;
    if (!r->ev.empty) {
        bool more = true;
        while (inside(r, depth, &more)) {
            if (r->ev.kind != XML_PULL_START) continue;
            bool ok = true;
            if (r->v20 && is(r, "notes")) {
                int32_t notes = r->ev.depth;
                if (r->ev.empty) {
                    ok = next(r) == XML_PULL_END;
                } else {
                    bool in_notes = true;
                    while (ok && inside(r, notes, &in_notes)) {
                        if (r->ev.kind != XML_PULL_START) continue;
                        ok = is(r, "note") ? read_note(r, scratch) : skip(r);
                    }
                    if (!in_notes) return false;
                }
            } else if (r->v20 && (is(r, "segment") || is(r, "ignorable"))) {
                ok = read_segment(r, is(r, "segment"));
            } else if (!r->v20 && is(r, "source")) {
                ok = read_inline(r, &u->source);
            } else if (!r->v20 && is(r, "target")) {
                const XmlPullAttr* state = attr(r, "state");
                stated = state != nullptr;
                done = done_state(r, state);
                u->empty_mark = attr_is(r, "state-qualifier", "x-kestrane-empty");
                u->target.raw->length = 0;
                ok = read_inline(r, &u->target);
            } else if (!r->v20 && is(r, "note")) {
                ok = read_note(r, scratch);
            } else {
                ok = skip(r); // alt-trans, seg-source, context groups, other namespaces
            }
            if (!ok) return false;
        }
        if (!more) return false;
    } else if (next(r) != XML_PULL_END) {
        return false;
    }
    bool has_text = u->target.present && u->target.raw->length > 0;
    if (!r->v20) {
        u->used =
            u->target.present && (done || (!stated && !approved_no && (has_text || approved_yes)));
    } else {
        u->used = u->used && u->segments && u->target.present && !u->missing;
    }
    XchgEntry e{.key = exchange_of(r, &u->key, r->exchange[0], false),
                .source = exchange_of(r, &u->source, r->exchange[1], false),
                .translation = xchg_none,
                .previous_key = xchg_none,
                .previous_source = exchange_of_note(r, &u->previous_source, r->exchange[3]),
                .notes_of = nullptr,
                .note_begin = 0,
                .note_count = 0,
                .line = u->line,
                .state = XCHG_UNTRANSLATED,
                .obsolete = u->obsolete};
    // Keys are compared as bytes: taken as written.
    e.key = u->key.present ? XchgText{u->key.raw->length > 0 ? u->key.raw->bytes : "",
                                      static_cast<int32_t>(u->key.raw->length)}
                           : xchg_none;
    if (u->previous_key.present)
        e.previous_key = XchgText{u->previous_key.raw->length > 0 ? u->previous_key.raw->bytes : "",
                                  static_cast<int32_t>(u->previous_key.raw->length)};
    if (e.source.length < 0) e.source = xchg_empty;
    if (u->used) {
        e.translation = exchange_of(r, &u->target, r->exchange[2], true);
        e.state = XCHG_TRANSLATED;
    } else if (has_text || (u->target.present && u->empty_mark)) {
        e.translation = exchange_of(r, &u->target, r->exchange[2], true);
        e.state = XCHG_FUZZY;
    }
    if (u->note_count > r->out_room) {
        r->out_room = u->note_count;
        r->out_notes = static_cast<XchgNote*>(
            xmem_realloc(r->out_notes, static_cast<size_t>(r->out_room) * sizeof(XchgNote)));
    }
    for (int32_t i = 0; i < u->note_count; ++i) {
        int32_t begin = u->note_starts[i];
        int32_t end =
            i + 1 < u->note_count ? u->note_starts[i + 1] : static_cast<int32_t>(u->notes->length);
        r->out_notes[i] =
            XchgNote{XchgText{u->notes->bytes + begin, end - begin}, u->note_flags[i]};
    }
    return handed(r, r->sink->unit(r->sink->context, &e, r->out_notes, u->note_count, column),
                  u->offset);
}

void reader_begin(Reader* r, XmlPull* pull, const Sink* sink, XliffInfo* info) {
    r->pull = pull;
    r->sink = sink;
    r->info = info;
    for (Text* t :
         {&r->u.key, &r->u.source, &r->u.target, &r->u.previous_key, &r->u.previous_source})
        bbuf_create(&t->raw);
    bbuf_create(&r->u.notes);
    for (ByteBuffer*& b : r->exchange)
        bbuf_create(&b);
}

// Releases what reader_begin made and the reader grew; not the pull.
void reader_end(Reader* r) {
    for (Text* t :
         {&r->u.key, &r->u.source, &r->u.target, &r->u.previous_key, &r->u.previous_source})
        bbuf_destroy(&t->raw);
    bbuf_destroy(&r->u.notes);
    xmem_free(r->u.note_starts);
    xmem_free(r->u.note_flags);
    for (ByteBuffer*& b : r->exchange)
        bbuf_destroy(&b);
    xmem_free(r->units);
    xmem_free(r->out_notes);
}

// ---- a large container in pieces ----------------------------------------------------
//
// Reading the units costs more than taking them, so c reads the rest of a
// large container on several threads. The text after the unit just read is
// cut in pieces, each but the first beginning where the start tag of a unit
// seems to stand, and a fork of the reader reads each piece as though only
// the container's elements were open there. A piece holds when the piece
// before it held and met its end between two of the container's units: the
// reader would have stood there as the fork began. The units of the pieces
// that hold go to the sink in order. The first piece that stops short (at a
// group, the container's end, a fault, or a cut that was no unit's start)
// tells where the reader goes on by itself, as though it had read the
// pieces: what it then finds, and its messages, are its own.

// Pieces are worth their threads from this many bytes left to read. They
// are tried again this far after the reader went on by itself, twice as
// far after each try, so that a document that stops every try short costs
// a few tries, not one every few units.
#ifdef KESTRANE_SMALL_READS
constexpr int32_t pieces_from = 64; // fuzzing: pieces in every document, cut anywhere
constexpr int32_t pieces_again = 16;
constexpr int32_t piece_least = 16;
#else
constexpr int32_t pieces_from = 1 << 20;
constexpr int32_t pieces_again = 1 << 20;
constexpr int32_t piece_least = 256 << 10;
#endif
struct Piece {
    Reader reader; // a fork's, its buffers kept from piece to piece
    Sink sink;
    ByteBuffer* bytes;
    XchgStored* units; // their texts in bytes
    int32_t count, room;
    int32_t resume; // where the reader goes on by itself, or -1: the piece held to its end
};

struct Pieces {
    Reader* main; // stays still while the pieces are read
    int32_t base; // the container's depth
    const char* text;
    int32_t size;
    XmlPullSpan tag; // the qualified name of the container's units
    int32_t* cuts;   // where each piece begins, and the text's end after the last
    int32_t blocks;
    Piece* slots;
    std::atomic<bool> stopped; // a piece stopped short, or was refused: the rest is not read
    int32_t resume;            // where the reader goes on
    int32_t refused;           // the offset of a unit the sink refused, or -1
    XchgTake refusal;
};

XchgTake hold_unit(void* context, const XchgEntry* entry, const XchgNote*, int32_t, int32_t) {
    auto* pc = static_cast<Piece*>(context);
    if (pc->count == pc->room) {
        pc->room = pc->room < 256 ? 256 : 2 * pc->room;
        pc->units = static_cast<XchgStored*>(
            xmem_realloc(pc->units, static_cast<size_t>(pc->room) * sizeof(XchgStored)));
    }
    xchg_store(&pc->units[pc->count++], entry, xchg_none, pc->bytes);
    return XchgTake{XCHG_TAKE_KEEP, 0, false};
}

// The first place in [from, to) where the start tag of a unit seems to
// stand, or -1.
int32_t find_tag(const Pieces* ps, int64_t from, int64_t to) {
    const char* s = ps->text;
    const int64_t n = ps->tag.length;
    for (int64_t p = from; p < to; ++p) {
        const void* lt = std::memchr(s + p, '<', static_cast<size_t>(to - p));
        if (!lt) break;
        p = static_cast<const char*>(lt) - s;
        if (p + 1 + n >= ps->size || std::memcmp(s + p + 1, ps->tag.chars, static_cast<size_t>(n)))
            continue;
        char after = s[p + 1 + n];
        if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '/' ||
            after == '>')
            return static_cast<int32_t>(p);
    }
    return -1;
}

// Cuts the text after start in shares of step bytes, each searched on
// threads for its first unit's start tag, which begins a piece; a share
// without one belongs to the piece before it. Every byte is searched once
// at most.
void cut_pieces(Pieces* ps, int32_t start, int32_t threads) {
    int64_t left = ps->size - start;
    int64_t step = std::max<int64_t>(piece_least, left / (int64_t{threads} * 16));
    auto shares = static_cast<int32_t>((left + step - 1) / step);
    ps->cuts = static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(shares + 1) * sizeof(int32_t)));
    ps->cuts[0] = start;
    int32_t searching = std::min(threads, work_threads_most);
    work_at_once(searching, [&](int32_t k) {
        for (int32_t b = 1 + k; b < shares; b += searching) {
            int64_t from = start + b * step;
            ps->cuts[b] = find_tag(ps, from, std::min<int64_t>(from + step, ps->size));
        }
    });
    int32_t n = 1;
    for (int32_t b = 1; b < shares; ++b)
        if (ps->cuts[b] >= 0) ps->cuts[n++] = ps->cuts[b];
    ps->cuts[n] = ps->size;
    ps->blocks = n;
}

void read_piece(void* context, int32_t b, int32_t slot) {
    auto* ps = static_cast<Pieces*>(context);
    Piece* pc = &ps->slots[slot];
    pc->count = 0;
    pc->bytes->length = 0;
    pc->resume = -1;
    int32_t begin = ps->cuts[b], limit = ps->cuts[b + 1];
    if (ps->stopped.load(std::memory_order_relaxed)) return;
    Reader* r = &pc->reader;
    r->pull = xml_pull_fork(ps->main->pull, begin);
    const int32_t unit_depth = ps->base + 1;
    for (;;) {
        if (ps->stopped.load(std::memory_order_relaxed)) break;
        int32_t boundary = xml_pull_at(r->pull);
        XmlPullKind k = next(r);
        pc->resume = boundary;
        if (k == XML_PULL_ERROR || k == XML_PULL_DONE) break;
        if (r->ev.offset >= limit) {
            if (r->ev.offset == limit) pc->resume = -1; // the next piece holds
            break;
        }
        if (k == XML_PULL_TEXT) continue;
        if (k != XML_PULL_START || r->ev.depth != unit_depth || is(r, "group")) break;
        if (!((r->v20 ? is(r, "unit") : is(r, "trans-unit")) ? read_unit(r) : skip(r))) break;
    }
    xml_pull_destroy(&r->pull);
}

// Hands piece b's units to the sink, on the reader's thread, in order.
void take_piece(void* context, int32_t, int32_t slot) {
    auto* ps = static_cast<Pieces*>(context);
    if (ps->stopped.load(std::memory_order_relaxed)) return;
    Piece* pc = &ps->slots[slot];
    const Sink* sink = ps->main->sink;
    const char* base = pc->bytes->bytes ? pc->bytes->bytes : "";
    for (int32_t i = 0; i < pc->count; ++i) {
        XchgEntry e = xchg_stored(&pc->units[i], base, nullptr);
        XchgTake taken = sink->unit(sink->context, &e, nullptr, 0, 0);
        if (taken.kind == XCHG_TAKE_REPEATED) {
            ps->refused = e.line - 1; // offsets: the line is the offset + 1
            ps->refusal = taken;
            ps->stopped.store(true, std::memory_order_relaxed);
            return;
        }
    }
    if (pc->resume >= 0) {
        ps->resume = pc->resume;
        ps->stopped.store(true, std::memory_order_relaxed);
    }
}

// True when the rest of the container is worth reading in pieces: the
// reader stands between two of its units.
bool pieces_pay(const Reader* r) {
    if (!r->sink->pieces || work_threads() < 2) return false;
    XmlPullSpan text = xml_pull_text(r->pull);
    int32_t at = xml_pull_at(r->pull);
    return at >= r->pieces_after && text.length - at >= pieces_from;
}

// Reads the rest of the container of depth base, whose units are called
// tag, in pieces, and moves the reader to where it goes on by itself.
// False when the sink refused a unit.
bool read_pieces(Reader* r, int32_t base, XmlPullSpan tag) {
    XmlPullSpan text = xml_pull_text(r->pull);
    int32_t threads = work_threads();
    Pieces ps{};
    ps.main = r;
    ps.base = base;
    ps.text = text.chars;
    ps.size = text.length;
    ps.tag = tag;
    ps.resume = -1;
    ps.refused = -1;
    cut_pieces(&ps, xml_pull_at(r->pull), threads);
    int32_t slot_count = 2 * threads;
    ps.slots = static_cast<Piece*>(xmem_alloc(static_cast<size_t>(slot_count) * sizeof(Piece)));
    for (int32_t i = 0; i < slot_count; ++i) {
        Piece* pc = &ps.slots[i];
        *pc = Piece{};
        pc->sink = Sink{pc, true, nullptr, nullptr, hold_unit, false};
        reader_begin(&pc->reader, nullptr, &pc->sink, r->info);
        pc->reader.ns = r->ns;
        pc->reader.ns_length = r->ns_length;
        pc->reader.v20 = r->v20;
        pc->reader.file_seen = r->file_seen;
        bbuf_create(&pc->bytes);
    }
    OrderedWork work{&ps, read_piece, take_piece};
    work_in_order(&work, ps.blocks, threads, slot_count);
    for (int32_t i = 0; i < slot_count; ++i) {
        reader_end(&ps.slots[i].reader);
        bbuf_destroy(&ps.slots[i].bytes);
        xmem_free(ps.slots[i].units);
    }
    xmem_free(ps.slots);
    xmem_free(ps.cuts);
    if (ps.refused >= 0) return handed(r, ps.refusal, ps.refused);
    int32_t resume = ps.resume >= 0 ? ps.resume : ps.size;
    xml_pull_seek(r->pull, resume);
    r->pieces_gap = r->pieces_gap ? 2 * std::min(r->pieces_gap, 1 << 29) : pieces_again;
    r->pieces_after = int64_t{resume} + r->pieces_gap;
    return true;
}

// Reads the units of a container just started (1.2 body, 2.0 file, a
// group at any depth: groups are entered, not recursed into).
bool read_units(Reader* r) {
    if (r->ev.empty) return next(r) == XML_PULL_END;
    int32_t base = r->ev.depth;
    bool ok = true;
    while (inside(r, base, &ok)) {
        if (r->ev.kind == XML_PULL_END) {
            if (r->ev.depth == r->obsolete_depth) r->obsolete_depth = 0;
            continue;
        }
        if (r->ev.kind != XML_PULL_START) continue;
        if (is(r, "group")) {
            if (r->obsolete_depth == 0 && attr_is(r, "translate", "no"))
                r->obsolete_depth = r->ev.depth;
            if (r->ev.empty) {
                if (next(r) != XML_PULL_END) return false;
                if (r->ev.depth == r->obsolete_depth) r->obsolete_depth = 0;
            }
            continue;
        }
        bool unit = r->v20 ? is(r, "unit") : is(r, "trans-unit");
        XmlPullSpan tag = r->ev.name.qname;
        bool here = r->ev.depth == base + 1;
        if (!(unit ? read_unit(r) : skip(r))) return false;
        if (unit && here && pieces_pay(r) && !read_pieces(r, base, tag)) return false;
    }
    return ok;
}

void copy_language(const XmlPullAttr* a, char* out) {
    out[0] = 0;
    if (!a || a->value.length <= 0 || a->value.length >= 40) return; // chars may be null when empty
    std::memcpy(out, a->value.chars, static_cast<size_t>(a->value.length));
    out[a->value.length] = 0;
}

// Reads a file element just started.
bool read_file(Reader* r) {
    if (!r->v20 && !r->file_seen) {
        copy_language(attr(r, "source-language"), r->info->source_language);
        copy_language(attr(r, "target-language"), r->info->target_language);
    }
    r->file_seen = true;
    if (r->v20) return read_units(r);
    if (r->ev.empty) return next(r) == XML_PULL_END;
    int32_t depth = r->ev.depth;
    bool ok = true;
    while (inside(r, depth, &ok)) {
        if (r->ev.kind != XML_PULL_START) continue;
        if (!(is(r, "body") ? read_units(r) : skip(r))) return false;
    }
    return ok;
}

bool read_document(Reader* r) {
    XmlPullKind k = next(r);
    while (k == XML_PULL_TEXT)
        k = next(r);
    if (k != XML_PULL_START) return false;
    XmlPullName* name = &r->ev.name;
    if (!span_is(name->local, "xliff")) {
        int32_t shown = name->qname.length > 40 ? 40 : name->qname.length;
        char why[120];
        std::snprintf(why, sizeof why, "the root element is <%.*s>: this is no XLIFF document",
                      shown, name->qname.chars);
        fail(r, why);
        return false;
    }
    if (span_is(name->ns, ns_20)) {
        r->ns = ns_20;
        r->ns_length = static_cast<int32_t>(sizeof ns_20 - 1);
        r->v20 = true;
    } else if (span_is(name->ns, ns_12) || span_is(name->ns, ns_11)) {
        r->ns = span_is(name->ns, ns_12) ? ns_12 : ns_11;
        r->ns_length = static_cast<int32_t>(sizeof ns_12 - 1);
    } else {
        fail(r, "the root element <xliff> is in no namespace of XLIFF 1.1, 1.2 or 2.0");
        return false;
    }
    r->info->version = r->v20 ? XliffVersion::v20 : XliffVersion::v12;
    if (r->v20) {
        copy_language(attr(r, "srcLang"), r->info->source_language);
        copy_language(attr(r, "trgLang"), r->info->target_language);
    }
    if (r->ev.empty) return next(r) == XML_PULL_END && next(r) == XML_PULL_DONE;
    for (;;) {
        k = next(r);
        if (k == XML_PULL_ERROR || k == XML_PULL_DONE) return false;
        if (k == XML_PULL_END && r->ev.depth == 1) break;
        if (k != XML_PULL_START) continue;
        bool ok = is(r, "file") ? read_file(r) : skip(r);
        if (!ok) return false;
    }
    return next(r) == XML_PULL_DONE;
}

// Reads the whole document opened in pull (null when it could not be:
// *error says why) through sink, and releases it. 0, or 1 with *error.
int read_each(XmlPull* pull, const Sink* sink, XliffInfo* info, XmlError* error) {
    *info = XliffInfo{};
    if (!pull) return 1;
    *error = XmlError{};
    Reader r{};
    reader_begin(&r, pull, sink, info);
    bool ok = read_document(&r);
    int32_t repeated = 0, first = 0;
    if (sink->drain && sink->drain(sink->context, &repeated, &first)) {
        // Nothing the reader refused after the unit counts: as read_unit
        // words it, at the unit.
        ok = false;
        int32_t line = 0, column = 0;
        xml_pull_locate(r.pull, first - 1, &line, &column);
        *error = XmlError{};
        error->offset = repeated;
        xml_pull_locate(r.pull, repeated, &error->line, &error->column);
        std::snprintf(error->reason, sizeof error->reason,
                      "the key of this unit is that of the unit at line %d", line);
    } else if (!ok) {
        if (xml_pull_next(r.pull, &r.ev) != XML_PULL_ERROR)
            xml_pull_fail(r.pull, r.ev.offset, "this XLIFF document ends too early");
        *error = *xml_pull_error(r.pull);
    }
    if (sink->finish) sink->finish(sink->context, r.pull);
    reader_end(&r);
    xml_pull_destroy(&r.pull);
    return ok ? 0 : 1;
}

struct ImportSink {
    XchgImport* import;
    XchgImportReport* report;
    XchgPipe* pipe; // the takes on a thread of their own, or null
    // Of the take that answered XCHG_TAKE_REPEATED there: the unit's offset
    // and the earlier unit's line; written on the taking thread, read once
    // the pipe ended.
    bool repeated;
    int32_t repeated_at, first_line;
};

XchgTake import_unit(void* context, const XchgEntry* entry, const XchgNote*, int32_t, int32_t) {
    auto* s = static_cast<ImportSink*>(context);
    if (!s->pipe) return xchg_import_take(s->import, entry);
    if (entry->obsolete) return XchgTake{XCHG_TAKE_KEEP, 0, false}; // never taken
    if (xchg_pipe_put(s->pipe, entry, xchg_none)) return XchgTake{XCHG_TAKE_KEEP, 0, false};
    // An earlier unit's key was repeated: reading stops, and the drain's
    // message replaces the reader's.
    return XchgTake{XCHG_TAKE_REPEATED, 1, false};
}

void import_told(void* context, const XchgEntry* entry, XchgText, XchgTake take) {
    auto* s = static_cast<ImportSink*>(context);
    if (take.kind != XCHG_TAKE_REPEATED) return;
    s->repeated = true;
    s->repeated_at = entry->line - 1; // the line is the offset + 1 (offsets)
    s->first_line = take.line;
}

// Waits for the takes on their thread; the import is theirs when they began it.
void end_pipe(ImportSink* s) {
    XchgImport* x = xchg_pipe_end(&s->pipe);
    if (!s->import) s->import = x;
}

bool import_drain(void* context, int32_t* offset, int32_t* first) {
    auto* s = static_cast<ImportSink*>(context);
    end_pipe(s);
    *offset = s->repeated_at;
    *first = s->first_line;
    return s->repeated;
}

// Ends the import, the findings' offsets made lines.
void import_finish(void* context, XmlPull* pull) {
    auto* s = static_cast<ImportSink*>(context);
    end_pipe(s);
    xchg_import_end(&s->import, s->report);
    XchgImportReport* r = s->report;
    for (XchgFinding* f : {&r->unknown, &r->stale, &r->placeholders, &r->cut_escapes, &r->blanks})
        for (int32_t i = 0; pull && i < f->count; ++i) { // in file order: one pass a kind
            int32_t column = 0;
            XchgCase& c = f->cases[i];
            if (c.line > 0) xml_pull_locate(pull, c.line - 1, &c.line, &column);
        }
}

// The catalog being filled, and each unit's column, for the refusal of a
// repeated key.
struct CatalogSink {
    XchgCatalog* catalog;
    int32_t* columns;
    int32_t room;
    bool full;
};

XchgTake catalog_unit(void* context, const XchgEntry* entry, const XchgNote* notes, int32_t count,
                      int32_t column) {
    auto* s = static_cast<CatalogSink*>(context);
    int32_t i = s->catalog->entry_count;
    if (i == s->room) {
        s->room = s->room < 64 ? 64 : 2 * s->room;
        s->columns = static_cast<int32_t*>(
            xmem_realloc(s->columns, static_cast<size_t>(s->room) * sizeof(int32_t)));
    }
    s->columns[i] = column;
    if (xchg_catalog_add(s->catalog, entry, notes, count, false) != 0) s->full = true;
    return XchgTake{XCHG_TAKE_KEEP, 0, false};
}

} // namespace

int xliff_import(TextResource* source, const ResourceKeys* keys, ByteFile* file, XliffInfo* info,
                 XmlError* error, XchgImportReport* report) {
    return xliff_import_pull(source, keys, xml_pull_open(file, error), info, error, report);
}

int xliff_import_pull(TextResource* source, const ResourceKeys* keys, XmlPull* pull,
                      XliffInfo* info, XmlError* error, XchgImportReport* report) {
    ImportSink s{nullptr, report, nullptr, false, 0, 0};
    xchg_import_begin(&s.import, source, keys);
    if (pull && work_threads() > 1) xchg_pipe_begin(&s.pipe, s.import, import_told, &s);
    Sink sink{&s, true, import_drain, import_finish, import_unit, true};
    int status = read_each(pull, &sink, info, error);
    if (s.import) import_finish(&s, nullptr); // the document could not be opened
    return status;
}

int xliff_import_later(XchgPipeStart start, void* context, ByteFile* file, XliffInfo* info,
                       XmlError* error, XchgImportReport* report) {
    ImportSink s{nullptr, report, nullptr, false, 0, 0};
    xchg_pipe_begin_later(&s.pipe, start, context, import_told, &s);
    Sink sink{&s, true, import_drain, import_finish, import_unit, true};
    int status = read_each(xml_pull_open(file, error), &sink, info, error);
    if (s.pipe || s.import) import_finish(&s, nullptr); // the document could not be opened
    return status;
}

XchgCatalog* xliff_read_catalog(ByteFile* file, XliffInfo* info, XmlError* error) {
    CatalogSink s{};
    xchg_catalog_create(&s.catalog);
    Sink sink{&s, false, nullptr, nullptr, catalog_unit, false};
    int status = read_each(xml_pull_open(file, error), &sink, info, error);
    if (status == 0 && s.full) {
        *error = XmlError{};
        std::snprintf(error->reason, sizeof error->reason,
                      "this XLIFF document holds more text than p can update from");
        error->line = 1;
        error->column = 1;
        status = 1;
    }
    if (status == 0) {
        int32_t first = -1;
        int32_t repeat = xchg_catalog_finish(s.catalog, &first);
        if (repeat >= 0) {
            *error = XmlError{};
            error->line = s.catalog->entries[repeat].line;
            error->column = s.columns[repeat];
            std::snprintf(error->reason, sizeof error->reason,
                          "the key of this unit is that of the unit at line %d",
                          s.catalog->entries[first].line);
            status = 1;
        }
    }
    xmem_free(s.columns);
    if (status != 0) xchg_catalog_destroy(&s.catalog);
    return s.catalog;
}

bool xliff_looks_like_xml(const unsigned char* b, int32_t n) {
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return true;
    int32_t i = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r'))
        ++i;
    return i < n && b[i] == '<';
}
