#include "po/po_writer.h"

#include <array>
#include <cstring>

static void put(ByteFile* out, const char* text) {
    bfile_write(out, text, static_cast<int32_t>(std::strlen(text)));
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

// The inside of a quoted string: runs of plain bytes in one write each.
static void put_escaped(ByteFile* out, const char* s, int64_t n) {
    const char* end = s + n;
    while (s < end) {
        const char* run = s;
        while (s < end && !po_escapes[static_cast<unsigned char>(*s)])
            ++s;
        for (const char* r = run; r < s;) { // a byte file takes at most 2 GiB at once
            int64_t take = s - r < (1 << 30) ? s - r : (1 << 30);
            bfile_write(out, r, static_cast<int32_t>(take));
            r += take;
        }
        if (s == end) break;
        char pair[2] = {'\\', po_escapes[static_cast<unsigned char>(*s)]};
        bfile_write(out, pair, 2);
        ++s;
    }
}

static void put_quoted(ByteFile* out, const char* s, int64_t n) {
    put(out, "\"");
    put_escaped(out, s, n);
    put(out, "\"\n");
}

// keyword "string", or keyword "" and one line per piece that ends in a
// line break, when a line break stands before the last byte.
static void put_string(ByteFile* out, const char* prefix, const char* keyword, PoBytes s) {
    put(out, prefix);
    put(out, keyword);
    put(out, " ");
    const char* nl = s.length > 1 ? static_cast<const char*>(std::memchr(
                                        s.bytes, '\n', static_cast<size_t>(s.length - 1)))
                                  : nullptr;
    if (!nl) {
        put_quoted(out, s.bytes, s.length);
        return;
    }
    put(out, "\"\"\n");
    const char* end = s.bytes + s.length;
    for (const char* line = s.bytes; line < end;) {
        const char* stop =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        stop = stop ? stop + 1 : end;
        put(out, prefix);
        put_quoted(out, line, stop - line);
        line = stop;
    }
}

static bool flag_is_fuzzy(const char* a, const char* b) {
    return b - a == 5 && std::memcmp(a, "fuzzy", 5) == 0;
}

// "#, fuzzy, ..." with the notes' own flags after fuzzy, each once.
static void put_flags(ByteFile* out, const PoOutEntry* e) {
    bool any = e->fuzzy;
    if (any) put(out, "#, fuzzy");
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
                put(out, any ? ", " : "#, ");
                bfile_write(out, a, static_cast<int32_t>(b - a));
                any = true;
            }
            s = comma ? comma + 1 : end;
        }
    }
    if (any) put(out, "\n");
}

void po_write_entry(ByteFile* out, const PoOutEntry* e, bool first) {
    if (!first) put(out, "\n");
    for (int32_t i = 0; e->notes_of && i < e->note_count; ++i) {
        const PoNote& note = e->notes_of->notes[e->note_begin + i];
        if (note.flags) continue;
        put(out, "#");
        bfile_write(out, po_bytes(e->notes_of, note.text), note.text.length);
        put(out, "\n");
    }
    put_flags(out, e);
    const char* previous = e->obsolete ? "#~| " : "#| ";
    if (e->previous_key.length >= 0) put_string(out, previous, "msgctxt", e->previous_key);
    if (e->previous_msgid.length >= 0) put_string(out, previous, "msgid", e->previous_msgid);
    const char* prefix = e->obsolete ? "#~ " : "";
    if (e->key.length >= 0) put_string(out, prefix, "msgctxt", e->key);
    put_string(out, prefix, "msgid", e->msgid);
    put_string(out, prefix, "msgstr", e->msgstr);
}
