#include "po/po_writer.h"

#include "util/scan.h"

#include <array>
#include <cstring>

// What the buffer may hold before it goes to the file.
constexpr int64_t po_flush_at = 256 * 1024;

void po_writer_begin(PoWriter* writer, ByteFile* file) {
    writer->file = file;
    writer->text = nullptr;
    bbuf_create(&writer->text);
}

static void po_flush(PoWriter* w) {
    for (int64_t at = 0; at < w->text->length;) { // a byte file takes at most 2 GiB at once
        int64_t take = w->text->length - at < (1 << 30) ? w->text->length - at : (1 << 30);
        bfile_write(w->file, w->text->bytes + at, static_cast<int32_t>(take));
        at += take;
    }
    w->text->length = 0;
}

void po_writer_end(PoWriter* writer) {
    po_flush(writer);
    bbuf_destroy(&writer->text);
}

static void put(PoWriter* w, const char* text) {
    bbuf_append_cstr(w->text, text);
}

// The bytes that a PO string writes as an escape.
constexpr std::array<char, 256> po_escapes = [] {
    std::array<char, 256> t{};
    t['\\'] = '\\';
    t['"'] = '"';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    return t;
}();

// What a string takes of the buffer at once, so that it stays small
// however long the string.
constexpr int64_t po_piece = 64 * 1024;

// Writes the bytes from s to end at *out, escaped, and returns end; with
// lines set, stops instead at a line break before the last byte and returns
// its place. *out has room for two bytes per byte, and 16 more.
static const char* escape_into(char** out, const char* s, const char* end, bool lines) {
    char* p = *out;
    while (s < end) {
        const char* plain = bytes_copy_plain(s, end, p);
        p += plain - s;
        s = plain;
        if (s == end || (lines && *s == '\n' && end - s > 1)) break;
        *p++ = '\\';
        *p++ = po_escapes[static_cast<unsigned char>(*s++)];
    }
    *out = p;
    return s;
}

// The inside of a quoted string, a piece at a time.
static void put_escaped(PoWriter* w, const char* s, int64_t n) {
    const char* end = s + n;
    while (s < end) {
        const char* stop = end - s > po_piece ? s + po_piece : end;
        // Every byte takes at most two; the copy of plain ones, 16 more.
        char* p = bbuf_room(w->text, 2 * (stop - s) + 16);
        char* start = p;
        s = escape_into(&p, s, stop, false);
        w->text->length += p - start;
        if (w->text->length >= po_flush_at) po_flush(w);
    }
}

static void put_quoted(PoWriter* w, const char* s, int64_t n) {
    bbuf_push(w->text, '"');
    put_escaped(w, s, n);
    bbuf_append(w->text, "\"\n", 2);
}

// prefix keyword "string" in one piece of the buffer, for a string of at
// most a piece; false, with nothing written, when a line break stands
// before its last byte.
static bool put_one_line(PoWriter* w, const char* prefix, const char* keyword, PoBytes s) {
    size_t prefix_n = std::strlen(prefix), keyword_n = std::strlen(keyword);
    // Every byte takes at most two; the copy of plain ones, 16 more.
    char* p =
        bbuf_room(w->text, static_cast<int64_t>(prefix_n + keyword_n) + 4 + 2 * s.length + 16);
    char* start = p;
    std::memcpy(p, prefix, prefix_n);
    p += prefix_n;
    std::memcpy(p, keyword, keyword_n);
    p += keyword_n;
    *p++ = ' ';
    *p++ = '"';
    const char* end = s.bytes + s.length;
    if (escape_into(&p, s.bytes, end, true) != end) return false;
    *p++ = '"';
    *p++ = '\n';
    w->text->length += p - start;
    if (w->text->length >= po_flush_at) po_flush(w);
    return true;
}

// keyword "string", or keyword "" and one line per piece that ends in a
// line break, when a line break stands before the last byte.
static void put_string(PoWriter* w, const char* prefix, const char* keyword, PoBytes s) {
    if (s.length <= po_piece && put_one_line(w, prefix, keyword, s)) return;
    put(w, prefix);
    put(w, keyword);
    bbuf_push(w->text, ' ');
    const char* nl = s.length > 1 ? static_cast<const char*>(std::memchr(
                                        s.bytes, '\n', static_cast<size_t>(s.length - 1)))
                                  : nullptr;
    if (!nl) {
        put_quoted(w, s.bytes, s.length);
        return;
    }
    put(w, "\"\"\n");
    const char* end = s.bytes + s.length;
    for (const char* line = s.bytes; line < end;) {
        const char* stop =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        stop = stop ? stop + 1 : end;
        put(w, prefix);
        put_quoted(w, line, stop - line);
        line = stop;
    }
}

static bool flag_is_fuzzy(const char* a, const char* b) {
    return b - a == 5 && std::memcmp(a, "fuzzy", 5) == 0;
}

// "#, fuzzy, ..." with the notes' own flags after fuzzy, each once.
static void put_flags(PoWriter* w, const PoOutEntry* e) {
    bool any = e->fuzzy;
    if (any) put(w, "#, fuzzy");
    for (int32_t i = 0; e->notes_of && i < e->note_count; ++i) {
        const PoNote& note = e->notes_of->notes[e->note_begin + i];
        if (!note.flags) continue;
        const char* s = po_bytes(e->notes_of, note.text) + 1; // after ','
        const char* end = po_bytes(e->notes_of, note.text) + note.text.length;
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
            if (b > a && !flag_is_fuzzy(a, b)) {
                put(w, any ? ", " : "#, ");
                bbuf_append(w->text, a, b - a);
                any = true;
            }
            s = comma ? comma + 1 : end;
        }
    }
    if (any) put(w, "\n");
}

void po_write_entry(PoWriter* w, const PoOutEntry* e, bool first) {
    if (!first) put(w, "\n");
    for (int32_t i = 0; e->notes_of && i < e->note_count; ++i) {
        const PoNote& note = e->notes_of->notes[e->note_begin + i];
        if (note.flags) continue;
        put(w, "#");
        bbuf_append(w->text, po_bytes(e->notes_of, note.text), note.text.length);
        put(w, "\n");
    }
    put_flags(w, e);
    const char* previous = e->obsolete ? "#~| " : "#| ";
    if (e->previous_key.length >= 0) put_string(w, previous, "msgctxt", e->previous_key);
    if (e->previous_msgid.length >= 0) put_string(w, previous, "msgid", e->previous_msgid);
    const char* prefix = e->obsolete ? "#~ " : "";
    if (e->key.length >= 0) put_string(w, prefix, "msgctxt", e->key);
    put_string(w, prefix, "msgid", e->msgid);
    put_string(w, prefix, "msgstr", e->msgstr);
}
