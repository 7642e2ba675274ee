#include "po/po_writer.h"

#include "po/po_wrap.h"
#include "util/scan.h"

#include <array>
#include <climits>
#include <cstring>

// What the buffer may hold before it goes to the file.
constexpr int64_t po_flush_at = 256 * 1024;

void po_writer_begin(PoWriter* writer, ByteFile* file) {
    *writer = PoWriter{};
    writer->file = file;
    bbuf_create(&writer->text);
    bbuf_create(&writer->escaped);
    bbuf_create(&writer->marks);
    bbuf_create(&writer->cuts);
    bbuf_create(&writer->spans);
}

// Counts the line breaks of the buffer up to the file's offset to.
static void po_count_to(PoWriter* w, int64_t to) {
    if (to <= w->counted) return;
    const char* from = w->text->bytes + (w->counted - w->flushed);
    w->lines += bytes_count(from, to - w->counted, '\n');
    w->counted = to;
}

// The line of the last keyword, counted while its bytes are in the buffer.
static void po_count_keyword(PoWriter* w) {
    if (w->keyword_line > 0 || w->keyword_at < w->counted) return;
    po_count_to(w, w->keyword_at);
    w->keyword_line = static_cast<int32_t>(w->lines < INT32_MAX ? w->lines + 1 : INT32_MAX);
}

static void po_flush(PoWriter* w) {
    po_count_keyword(w);
    po_count_to(w, w->flushed + w->text->length);
    w->flushed += w->text->length;
    if (w->file) bfile_write_block(w->file, w->text->bytes, w->text->length);
    w->text->length = 0;
}

int32_t po_writer_join(PoWriter* writer, PoWriter* block) {
    po_flush(writer);
    int64_t before = writer->lines;
    po_count_to(block, block->text->length);
    bfile_write_block(writer->file, block->text->bytes, block->text->length);
    writer->flushed += block->text->length;
    writer->counted = writer->flushed;
    writer->lines += block->lines;
    block->text->length = 0;
    block->counted = block->lines = block->keyword_at = 0;
    block->keyword_line = 0;
    return static_cast<int32_t>(before < INT32_MAX ? before : INT32_MAX);
}

void po_writer_end(PoWriter* writer) {
    po_flush(writer);
    bbuf_destroy(&writer->text);
    bbuf_destroy(&writer->escaped);
    bbuf_destroy(&writer->marks);
    bbuf_destroy(&writer->cuts);
    bbuf_destroy(&writer->spans);
}

static void put(PoWriter* w, const char* text) {
    bbuf_append_cstr(w->text, text);
}

// A prefix or keyword, with its length: they are put a few times for every
// entry, where a strlen each cost more than their bytes.
struct PoWord {
    const char* text;
    int32_t length;
};

template <size_t N> constexpr PoWord po_word(const char (&text)[N]) {
    return PoWord{text, static_cast<int32_t>(N - 1)};
}

static void put_word(PoWriter* w, PoWord word) {
    bbuf_append(w->text, word.text, word.length);
}

// The bytes that a PO string writes as an escape.
constexpr std::array<char, 256> po_escapes = [] {
    std::array<char, 256> t{};
    t['\\'] = '\\';
    t['"'] = '"';
    t['\a'] = 'a';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\v'] = 'v';
    t['\f'] = 'f';
    t['\r'] = 'r';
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

// gettext's layout: lines of at most 79 columns, the closing quote
// included, after the prefix and the opening quote.
constexpr int32_t po_page_width = 79;

// The columns a string may fill on each line after prefix_n bytes of
// prefix and the opening quote (the first line: after the keyword too).
static int32_t wrap_width(int32_t prefix_n) {
    return po_page_width - 2 - prefix_n;
}

// What put_one_line leaves of a string it cannot put on one line: when
// no line break stands before its last byte, its escaped bytes are in
// w->escaped (length: how many; -1 otherwise) and columns is what
// po_wrap_columns_at_most says of them, so that they are not escaped and
// counted again.
struct PoEscaped {
    int64_t length = -1;
    int64_t columns = -1;
};

// prefix keyword "string" in one piece of the buffer, for a string of at
// most a piece that fits on the keyword's line; false, with nothing
// written, when a line break stands before its last byte or the line would
// be too long (*escaped: see above).
static bool put_one_line(PoWriter* w, PoWord prefix, PoWord keyword, PoBytes s,
                         PoEscaped* escaped) {
    // Every byte takes at most two; the copy of plain ones, 16 more.
    char* p = bbuf_room(w->text, prefix.length + keyword.length + 4 + 2 * s.length + 16);
    char* start = p;
    std::memcpy(p, prefix.text, static_cast<size_t>(prefix.length));
    p += prefix.length;
    std::memcpy(p, keyword.text, static_cast<size_t>(keyword.length));
    p += keyword.length;
    *p++ = ' ';
    *p++ = '"';
    char* inside = p;
    const char* end = s.bytes + s.length;
    if (escape_into(&p, s.bytes, end, true) != end) return false;
    int32_t room = wrap_width(prefix.length) - keyword.length - 1;
    if (p - inside > room) {
        int64_t columns = po_wrap_columns_at_most(inside, p - inside);
        if (columns > room) {
            w->escaped->length = 0;
            std::memcpy(bbuf_room(w->escaped, p - inside), inside, static_cast<size_t>(p - inside));
            w->escaped->length = p - inside;
            *escaped = PoEscaped{p - inside, columns};
            return false;
        }
    }
    *p++ = '"';
    *p++ = '\n';
    w->text->length += p - start;
    if (w->text->length >= po_flush_at && w->file) po_flush(w);
    return true;
}

// The escaped bytes of [s, end) in w->escaped; returns how many they are.
static int64_t escape_portion(PoWriter* w, const char* s, const char* end) {
    w->escaped->length = 0;
    char* p = bbuf_room(w->escaped, 2 * (end - s) + 16);
    char* start = p;
    escape_into(&p, s, end, false);
    return w->escaped->length = p - start;
}

// Takes the opportunities away inside the directives of w->spans (offsets
// in the string at s) that reach into the line [line, stop) of it, whose
// escaped bytes the marks are of.
static void keep_directives(PoWriter* w, const char* s, const char* line, const char* stop,
                            uint8_t* marks) {
    int64_t count = w->spans->length / static_cast<int64_t>(2 * sizeof(int64_t));
    int64_t from = line - s, to = stop - s;
    int64_t raw = from, escaped = 0; // a byte of the line and where its escape begins
    auto walk_to = [&](int64_t at) {
        for (; raw < at; ++raw)
            escaped += po_escapes[static_cast<unsigned char>(s[raw])] ? 2 : 1;
    };
    for (int64_t k = w->span_next; k < count; ++k) {
        int64_t span[2];
        std::memcpy(span, w->spans->bytes + 16 * k, sizeof span);
        if (span[1] <= from) {
            w->span_next = k + 1;
            continue;
        }
        if (span[0] >= to) break;
        int64_t lo = span[0] + 1 > from ? span[0] + 1 : from;
        int64_t hi = span[1] < to ? span[1] : to;
        if (lo >= hi) continue;
        walk_to(lo);
        int64_t begin = escaped;
        walk_to(hi - 1);
        po_wrap_keep(marks, begin, escaped + 1);
    }
}

// In w->cuts, where the lines of the escaped portion of n bytes begin after
// the first (which begins at column) when they are width columns wide;
// at_most is po_wrap_columns_at_most of them. The
// opportunities are Unicode's, but never inside an escape nor before the \n
// that ends a line of the string, as gettext overrides them. *marked tells
// whether w->marks holds them already (the full path, taken once the
// shortcut of po_wrap_cuts_escaped cannot be). With first_only set, only the first
// cut is found: whether the first line is broken at all. With s set, the
// portion is the line [line, stop) of the string at s, whose directives
// w->spans holds: the full path keeps them whole.
static void place_portion(PoWriter* w, int64_t n, int64_t at_most, int32_t width, int32_t column,
                          bool first_only, bool* marked, PoWrapResume* resume, const char* s,
                          const char* line, const char* stop) {
    w->cuts->length = 0;
    const char* e = w->escaped->bytes;
    if (at_most <= width - column) return;
    if (!*marked && !s && po_wrap_cuts_escaped(e, n, width, column, first_only, w->cuts, resume))
        return;
    w->cuts->length = 0;
    auto* marks = reinterpret_cast<uint8_t*>(w->marks->bytes);
    if (!*marked) {
        w->marks->length = 0;
        marks = reinterpret_cast<uint8_t*>(bbuf_room(w->marks, n + 16));
        po_wrap_marks_escaped(e, n, marks);
        if (s) keep_directives(w, s, line, stop, marks);
        *marked = true;
    }
    po_wrap_place(marks, n, width, column, first_only, w->cuts);
}

// The escaped portion of n bytes between one quote and the other, with
// "\n prefix " wherever w->cuts begins a line.
static void put_lines(PoWriter* w, PoWord prefix, int64_t n) {
    const char* s = w->escaped->bytes;
    int64_t count = w->cuts->length / static_cast<int64_t>(sizeof(int64_t));
    bbuf_push(w->text, '"');
    int64_t from = 0;
    for (int64_t k = 0; k <= count; ++k) {
        int64_t to = n;
        if (k < count) std::memcpy(&to, w->cuts->bytes + 8 * k, sizeof to); // int64_t each
        bbuf_append(w->text, s + from, to - from);
        if (k < count) {
            bbuf_append(w->text, "\"\n", 2);
            put_word(w, prefix);
            bbuf_push(w->text, '"');
        }
        if (w->text->length >= po_flush_at && w->file) po_flush(w);
        from = to;
    }
    bbuf_append(w->text, "\"\n", 2);
}

// keyword "string", wrapped as gettext wraps it: a string is split after
// each \n, and each such line of it is broken where it would run past the
// width. A string that does not fit on the keyword's line, or holds a line
// break before its last byte, begins with keyword "" and a line of its
// own. In an entry with a format flag no line breaks inside a directive
// (and a msgstr is a translation, where C allows one more flag).
static void put_string(PoWriter* w, PoWord prefix, PoWord keyword, PoBytes s) {
    PoEscaped escaped;
    if (s.length <= po_piece && put_one_line(w, prefix, keyword, s, &escaped)) return;
    w->spans->length = 0;
    w->span_next = 0;
    bool translation = keyword.length == 6 && std::memcmp(keyword.text, "msgstr", 6) == 0;
    po_format_directives(w->format, translation, s.bytes, s.length, w->spans);
    const char* kept = w->spans->length > 0 ? s.bytes : nullptr;
    int32_t width = wrap_width(prefix.length);
    int32_t keyword_column = keyword.length + 1;
    bool first = true;
    const char* end = s.bytes + s.length;
    const char* line = s.bytes;
    do {
        const char* stop =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        stop = stop ? stop + 1 : end;
        // The string whole, as put_one_line left it (then stop is end).
        int64_t n = first && escaped.length >= 0 ? escaped.length : escape_portion(w, line, stop);
        int64_t at_most = first && escaped.length >= 0 ? escaped.columns
                                                        : po_wrap_columns_at_most(w->escaped->bytes, n);
        bool marked = false;
        PoWrapResume resume;
        int32_t column = first ? keyword_column : 0;
        place_portion(w, n, at_most, width, column, first && stop == end, &marked, &resume, kept,
                      line, stop);
        put_word(w, prefix);
        if (first) {
            put_word(w, keyword);
            if (n > 0 && (stop < end || column > width || w->cuts->length > 0)) {
                put(w, " \"\"\n");
                put_word(w, prefix);
                place_portion(w, n, at_most, width, 0, false, &marked, &resume, kept, line, stop);
            } else {
                bbuf_push(w->text, ' ');
            }
        }
        first = false;
        put_lines(w, prefix, n);
        line = stop;
    } while (line < end);
}

static bool flag_is_fuzzy(const char* a, const char* b) {
    return b - a == 5 && std::memcmp(a, "fuzzy", 5) == 0;
}

static bool is_flag_separator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}

// "#, fuzzy, ..." with the notes' own flags after fuzzy, each once. Flags
// are split on blanks and commas, as gettext and our reader split them.
// The flags set w->format.
static void put_flags(PoWriter* w, const PoOutEntry* e) {
    PoFormatFlags format{};
    bool any = e->fuzzy;
    if (any) put(w, "#, fuzzy");
    for (int32_t i = 0; e->notes_of && i < e->note_count; ++i) {
        const PoNote& note = e->notes_of->notes[e->note_begin + i];
        if (!note.flags) continue;
        const char* s = po_bytes(e->notes_of, note.text) + 1; // after ','
        const char* end = po_bytes(e->notes_of, note.text) + note.text.length;
        while (s < end) {
            while (s < end && is_flag_separator(*s))
                ++s;
            const char* a = s;
            while (s < end && !is_flag_separator(*s))
                ++s;
            if (s > a && !flag_is_fuzzy(a, s)) {
                put(w, any ? ", " : "#, ");
                bbuf_append(w->text, a, s - a);
                po_format_flag(&format, a, s - a);
                any = true;
            }
        }
    }
    if (any) put(w, "\n");
    w->format = po_format_kind(&format);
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
    PoWord previous = e->obsolete ? po_word("#~| ") : po_word("#| ");
    if (e->previous_key.length >= 0)
        put_string(w, previous, po_word("msgctxt"), e->previous_key);
    if (e->previous_msgid.length >= 0)
        put_string(w, previous, po_word("msgid"), e->previous_msgid);
    PoWord prefix = e->obsolete ? po_word("#~ ") : po_word("");
    w->keyword_at = w->flushed + w->text->length;
    w->keyword_line = 0;
    if (e->key.length >= 0) put_string(w, prefix, po_word("msgctxt"), e->key);
    put_string(w, prefix, po_word("msgid"), e->msgid);
    put_string(w, prefix, po_word("msgstr"), e->msgstr);
}

int32_t po_writer_line(PoWriter* w) {
    po_count_keyword(w);
    return w->keyword_line;
}
