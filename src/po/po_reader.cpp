#include "po/po_reader.h"

#include "po/po_lines.h"
#include "util/hex.h"
#include "util/scan.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the lines of an entry stand: before its first keyword, after its
// msgctxt, after its msgid, after its msgstr (the entry is whole).
enum class PoState : uint8_t { start, after_key, after_msgid, after_msgstr };

// What a line belongs to: the entry itself or its previous strings (#|),
// each either live or obsolete (#~).
enum PoKind : uint8_t { PO_LIVE = 0, PO_OLD = 1, PO_PREVIOUS = 2 };

// What a line is, told by its first bytes alone (so that a line longer than
// the window is judged by its start): blank, a comment, a keyword, a string,
// or one of the three kinds of line that is nothing of a PO.
enum class PoLineType : uint8_t {
    blank,
    note,  // # ..., #. ..., #: ..., kept as it stands
    flags, // #, ...
    msgctxt,
    msgid,
    msgstr,
    plural, // msgid_plural, msgstr[n]
    string, // "...", the next piece of the open string
    previous_msgctxt,
    previous_msgid,
    previous_plural,
    previous_string,
    no_keyword,
    no_previous,
    obsolete_comment,
};

struct PoLineClass {
    PoLineType type;
    bool obsolete; // after #~
    char* rest;    // after the keyword; at the quote of a string; at the '#' of a comment
    char* end;     // of the line
};

struct PoParser {
    PoCatalog* catalog;
    PoError* error;
    PoLines lines;
    char* write;  // in the catalog's buffer, where the next decoded string or comment goes
    int32_t line; // the line being read
    int32_t entry_capacity;
    int32_t more_capacity;
    int32_t note_capacity;
    PoEntry entry; // the entry being read
    PoMore more;   // and what few entries have
    PoState state;
    bool started;   // the entry has a keyword line (its kind is known)
    bool escaped;   // one of its strings has a byte escape (\x, octal), which may break UTF-8
    PoString* open; // the string a "..." line continues (the last one written), or null
    uint8_t open_kind;
    PoString discarded;    // a previous msgid_plural, read and dropped
    int32_t bad_utf8_line; // the first line that is not UTF-8; 0 for none
    int32_t
        eight_bit_line;  // the first line with a byte of 0x80 or more, raw or escaped; 0 for none
    const PoSink* sink;  // takes each entry but the header, or null: the catalog does
    char* entry_write;   // where the entry being read began to write
    int32_t repeat_line; // the first entry whose key the sink saw before, or 0
    int32_t repeat_of;   //   and the line of that earlier entry
    bool line_four;      // the line holds a byte 4 as it stands (or may: see below)
    // The lines of the window up to scan_end, scanned at once as the window
    // was after scan_refills refills: UTF-8 with no NUL (scan_ok), with a
    // byte 4 (scan_four) or of 0x80 or more (scan_wide) somewhere in them.
    const char* scan_end;
    int32_t scan_refills;
    bool scan_ok;
    bool scan_four;
    bool scan_wide;
};

// Fails the parse: the reason, formatted, at the current line.
static int po_fail(PoParser* p, const char* format, ...) {
    p->error->line = p->line;
    va_list args;
    va_start(args, format);
    std::vsnprintf(p->error->reason, sizeof p->error->reason, format, args);
    va_end(args);
    return 1;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

static char* skip_blanks(char* s, char* end) {
    while (s < end && is_blank(*s))
        ++s;
    return s;
}

static bool valid_string(const PoCatalog* c, PoString s) {
    return s.length <= 0 || utf8_valid(c->buffer + s.offset, s.length);
}

template <typename T> static T* po_grow(T* array, int32_t* capacity, int32_t used) {
    if (used < *capacity) return array;
    int32_t more = *capacity < 64 ? 64 : *capacity * 2;
    *capacity = more;
    return static_cast<T*>(xmem_realloc(array, static_cast<size_t>(more) * sizeof(T)));
}

// ---- Escapes ----

constexpr const char* po_nul_reason =
    "a NUL byte, where gettext's tools end the string: write U+0000 as \\\\u0000";

// What the byte after a backslash stands for: the byte it writes, or one of
// the two numeric forms, or none. The writer's table (po_writer.cpp) goes
// the other way and writes only the first five of these.
constexpr int16_t po_escape_none = -1;
constexpr int16_t po_escape_hex = 0x100;   // \x and every hex digit after it
constexpr int16_t po_escape_octal = 0x101; // one to three octal digits
constexpr std::array<int16_t, 256> po_unescapes = [] {
    std::array<int16_t, 256> t{};
    t.fill(po_escape_none);
    t['\\'] = '\\';
    t['"'] = '"';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    t['a'] = '\a';
    t['b'] = '\b';
    t['f'] = '\f';
    t['v'] = '\v';
    t['x'] = po_escape_hex;
    for (int c = '0'; c <= '7'; ++c)
        t[static_cast<size_t>(c)] = po_escape_octal;
    return t;
}();

// The hex digits from r, all of them, as C and gettext read them: their
// value (anything above 0xFF as 0x100), or -1 when none is there.
static const char* read_hex(const char* r, const char* end, int32_t* value) {
    const char* start = r;
    int32_t v = 0;
    for (; r < end && hex_digit(*r) >= 0; ++r)
        v = v > 0xFF ? 0x100 : v * 16 + hex_digit(*r);
    *value = r == start ? -1 : v;
    return r;
}

// One to three octal digits from r, the first of which is one.
static const char* read_octal(const char* r, const char* end, int32_t* value) {
    const char* stop = end - r > 3 ? r + 3 : end;
    int32_t v = 0;
    for (; r < stop && *r >= '0' && *r <= '7'; ++r)
        v = v * 8 + (*r - '0');
    *value = v;
    return r;
}

// The escape after a backslash, at r (before end), that is no letter of
// one byte (the decoder takes those): \x, octal, or none. Its byte goes to
// *w. Returns where it ends, or null after failing the parse.
static const char* po_unescape_number(PoParser* p, const char* r, const char* end, char** w) {
    int32_t value = po_unescapes[static_cast<unsigned char>(*r)];
    if (value == po_escape_hex) {
        r = read_hex(r + 1, end, &value);
        if (value < 0) return po_fail(p, "\\x without a hex digit in the string"), nullptr;
        if (value > 0xFF) return po_fail(p, "\\x with a value above FF in the string"), nullptr;
    } else if (value == po_escape_octal) {
        r = read_octal(r, end, &value);
        if (value > 0xFF) return po_fail(p, "an octal escape above \\377 in the string"), nullptr;
    } else {
        unsigned char c = static_cast<unsigned char>(*r);
        if (c >= 0x20 && c < 0x7F)
            return po_fail(p, "unknown escape sequence \\%c in the string", c), nullptr;
        return po_fail(p, "unknown escape sequence in the string"), nullptr;
    }
    if (value == 0) return po_fail(p, "%s", po_nul_reason), nullptr;
    if (value >= 0x80) { // may break UTF-8, and is no ASCII
        p->escaped = true;
        if (p->eight_bit_line == 0) p->eight_bit_line = p->line;
    }
    *(*w)++ = static_cast<char>(value);
    return r;
}

// Decodes the string whose opening quote is at s, up to its closing quote
// before end, into the bytes at out, which have room for end - s bytes and
// 16 more. One pass over its bytes, whatever its escapes: plain bytes and
// runs of one escape (\\ or \t thousands long, \n) go a block at a time,
// reading as many as 16 bytes past end, which the line's window keeps.
// Returns the decoded length, or -1 after failing the parse.
static int32_t po_decode_string(PoParser* p, const char* s, const char* end, char* out) {
    char* w = out;
    bool four = false; // a numeric escape wrote a byte 4
    const char* r = s + 1;
    for (;;) {
        if (r == end) return po_fail(p, "the string has no closing quote") * -1;
        if (*r != '\\') {
            if (*r == '"') break;
            const char* stop = bytes_copy_unquoted(r, end, w);
            w += stop - r;
            r = stop;
            continue;
        }
        if (end - r < 2)
            return po_fail(p, "a backslash at the end of the line, in the string") * -1;
        int16_t v = po_unescapes[static_cast<unsigned char>(r[1])];
        if (v > 0 && v < 0x80) { // \\, \n and the like: one byte each, never 0
            const char* stop = bytes_unescape_run(r, end, r[1], static_cast<char>(v), w);
            w += (stop - r) / 2;
            r = stop;
            continue;
        }
        r = po_unescape_number(p, r + 1, end, &w);
        if (!r) return -1;
        four = four || w[-1] == 4;
    }
    for (++r; r < end && is_blank(*r);)
        ++r;
    if (r != end) return po_fail(p, "text after the closing quote of the string") * -1;
    // U+0004 comes from the line as it stands or from a numeric escape.
    auto n = static_cast<int32_t>(w - out);
    if (n > 0 && (p->line_four || four) && std::memchr(out, 4, static_cast<size_t>(n)))
        return po_fail(p, "U+0004 in the string, which gettext takes for the context separator: "
                          "write it as \\\\u0004") *
               -1;
    return n;
}

// Decodes as po_decode_string the string line at s (its opening quote)
// when it holds only bytes as they stand and escapes of one byte, and its
// line ends (LF or CR) right after its closing quote, before limit: the
// bytes go to *w, which moves past them, and the closing quote's place is
// returned. Null for any other line, and what it wrote is not kept. Reads
// as many as 16 bytes past limit; *w has room for limit - s bytes and 16.
static const char* po_decode_line(const char* s, const char* limit, char** w) {
    if (s >= limit || *s != '"') return nullptr;
    char* out = *w;
    for (const char* r = s + 1; r < limit;) {
        if (*r == '"') {
            if (r[1] != '\n' && r[1] != '\r') return nullptr;
            *w = out;
            return r;
        }
        if (*r != '\\') {
            const char* stop = bytes_copy_unquoted_in_line(r, limit, out);
            out += stop - r;
            r = stop;
            if (r < limit && (*r == '\n' || *r == '\r')) return nullptr;
            continue;
        }
        int16_t v = po_unescapes[static_cast<unsigned char>(r[1])];
        if (limit - r < 2 || v <= 0 || v >= 0x80) return nullptr;
        const char* stop = bytes_unescape_run(r, limit, r[1], static_cast<char>(v), out);
        out += (stop - r) / 2;
        r = stop;
    }
    return nullptr;
}

// ---- Entries ----

static void po_begin_entry(PoParser* p) {
    constexpr PoString none{0, -1};
    p->entry = PoEntry{none, none, none, 0, -1, 0};
    p->more = PoMore{none, none, p->catalog->note_count, 0};
    p->state = PoState::start;
    p->started = false;
    p->escaped = false;
    p->open = nullptr;
    p->entry_write = p->write;
}

// An entry that went to the sink, or was dropped, leaves the room of its
// comments and strings to the next entry. With keep_key its key stays,
// where they began, for the check of keys that repeat.
static void po_rewind(PoParser* p, PoEntry* e, bool keep_key) {
    PoCatalog* c = p->catalog;
    char* at = p->entry_write;
    int32_t kept = keep_key && e->key.length > 0 ? e->key.length : 0;
    if (kept > 0) std::memmove(at, c->buffer + e->key.offset, static_cast<size_t>(kept));
    if (keep_key && e->key.length >= 0) e->key.offset = static_cast<int32_t>(at - c->buffer);
    p->write = at + kept;
    e->msgid = e->msgstr = PoString{0, 0};
    c->note_count = p->more.note_begin;
}

// Whether the strings of the entry are UTF-8, which bytes of escapes may break.
static void po_check_escaped(PoParser* p) {
    const PoCatalog* c = p->catalog;
    const PoEntry& e = p->entry;
    const PoMore& m = p->more;
    if (!p->escaped || p->bad_utf8_line != 0) return;
    bool ok = valid_string(c, e.key) && valid_string(c, e.msgid) && valid_string(c, e.msgstr) &&
              valid_string(c, m.previous_key) && valid_string(c, m.previous_msgid);
    if (!ok) p->bad_utf8_line = e.line;
}

// The sink takes the entry. True when the catalog is to keep it too, with
// its strings emptied and its key moved down (the sink left the key to it).
static bool po_give(PoParser* p) {
    PoEntry& e = p->entry;
    int32_t earlier = 0;
    PoKeyTake said = p->sink->take(p->sink->context, p->catalog, e, &earlier);
    if (said == PoKeyTake::repeated && p->repeat_line == 0) {
        p->repeat_line = e.line;
        p->repeat_of = earlier;
    }
    po_rewind(p, &e, said == PoKeyTake::keep);
    return said == PoKeyTake::keep;
}

// The entry read is complete: it joins the catalog, or goes to the sink.
static int po_end_entry(PoParser* p) {
    PoCatalog* c = p->catalog;
    PoEntry& e = p->entry;
    PoMore& m = p->more;
    m.note_count = c->note_count - m.note_begin;
    po_check_escaped(p);
    bool headless = e.key.length < 0 && e.msgid.length == 0; // msgid "" without msgctxt
    if (headless && (e.bits & PO_OBSOLETE)) { // a PO holds one header: dropped, and said
        if (c->obsolete_header == 0) c->obsolete_header = e.line;
        po_rewind(p, &e, false);
        po_begin_entry(p);
        return 0;
    }
    if (headless && c->header >= 0) {
        p->line = e.line;
        return po_fail(p,
                       "a second header entry (msgid \"\" without msgctxt), the first at "
                       "line %d",
                       c->entries[c->header].line);
    }
    bool keep = !p->sink || headless || po_give(p);
    if (keep && (!p->sink || headless) &&
        (m.note_count > 0 || m.previous_key.length >= 0 || m.previous_msgid.length >= 0)) {
        c->mores = po_grow(c->mores, &p->more_capacity, c->more_count);
        e.more = c->more_count;
        c->mores[c->more_count++] = m;
    }
    if (keep) {
        c->entries = po_grow(c->entries, &p->entry_capacity, c->entry_count);
        if (headless) c->header = c->entry_count;
        c->entries[c->entry_count++] = e;
    }
    po_begin_entry(p);
    return 0;
}

// ---- Strings ----

// A keyword's first string: s is the rest of the line after the keyword.
// It goes where the next string goes.
static int po_read_string(PoParser* p, char* s, char* end, PoString* target, uint8_t kind,
                          const char* keyword) {
    s = skip_blanks(s, end);
    if (s >= end || *s != '"')
        return po_fail(p, "%s must be followed by a string in double quotes", keyword);
    int32_t n = po_decode_string(p, s, end, p->write);
    if (n < 0) return 1;
    *target = PoString{static_cast<int32_t>(p->write - p->catalog->buffer), n};
    p->write += n;
    p->open = target;
    p->open_kind = kind;
    return 0;
}

// A line that is only a string: the next piece of the open one, which is
// the last written.
static int po_continue_string(PoParser* p, char* s, char* end, uint8_t kind) {
    if (!p->open || p->open_kind != kind) return po_fail(p, "a string without a keyword");
    int32_t n = po_decode_string(p, s, end, p->write);
    if (n < 0) return 1;
    p->open->length += n;
    p->write += n;
    return 0;
}

// ---- Lines ----

// Whether the line at s begins with the keyword, which a blank, a quote or
// the line's end follows. Its length is a constant: the compare is inline.
template <size_t N> static bool keyword_is(const char* s, const char* end, const char (&word)[N]) {
    constexpr auto n = static_cast<int64_t>(N - 1);
    if (end - s < n || std::memcmp(s, word, N - 1) != 0) return false;
    return s + n == end || is_blank(s[n]) || s[n] == '"';
}

// The keyword at s (after "#|" with previous set), and the rest after it.
// Every keyword begins "msg"; the byte after it tells which it may be.
static PoLineClass po_keyword_class(char* s, char* end, bool previous, bool obsolete) {
    using T = PoLineType;
    if (s < end && *s == '"') return {previous ? T::previous_string : T::string, obsolete, s, end};
    auto found = [&](PoLineType live, PoLineType before, int64_t n) {
        return PoLineClass{previous ? before : live, obsolete, s + n, end};
    };
    if (end - s >= 5 && std::memcmp(s, "msg", 3) == 0) {
        switch (s[3]) {
        case 'c':
            if (keyword_is(s, end, "msgctxt")) return found(T::msgctxt, T::previous_msgctxt, 7);
            break;
        case 'i':
            if (keyword_is(s, end, "msgid")) return found(T::msgid, T::previous_msgid, 5);
            if (keyword_is(s, end, "msgid_plural")) return found(T::plural, T::previous_plural, 12);
            break;
        case 's':
            if (keyword_is(s, end, "msgstr")) return found(T::msgstr, T::no_previous, 6);
            break;
        default:
            break;
        }
    }
    if (!previous && end - s >= 7 && std::memcmp(s, "msgstr[", 7) == 0)
        return {T::plural, obsolete, s, end};
    return {previous ? T::no_previous : T::no_keyword, obsolete, s, end};
}

// What the line from s (its blanks skipped) to end is.
static PoLineClass po_classify(char* s, char* end) {
    using T = PoLineType;
    if (s == end) return {T::blank, false, s, end};
    if (*s != '#') return po_keyword_class(s, end, false, false);
    if (end - s >= 2 && s[1] == '~') { // obsolete: what follows is a line of its own
        char* rest = skip_blanks(s + 2, end);
        if (rest == end) return {T::blank, true, rest, end};
        if (*rest == '|') return po_keyword_class(skip_blanks(rest + 1, end), end, true, true);
        if (*rest == '#') return {T::obsolete_comment, true, rest, end};
        return po_keyword_class(rest, end, false, true);
    }
    if (end - s >= 2 && s[1] == '|')
        return po_keyword_class(skip_blanks(s + 2, end), end, true, false);
    return {end - s >= 2 && s[1] == ',' ? T::flags : T::note, false, s, end};
}

// The refusal of a line that is nothing of a PO, which its start tells;
// 0 for any other line.
static int po_refuse_class(PoParser* p, const PoLineClass& k) {
    switch (k.type) {
    case PoLineType::no_keyword:
        return po_fail(p, "a line that is no keyword, string or comment");
    case PoLineType::no_previous:
        return po_fail(p, "a previous string (#|) must be msgctxt, msgid or msgid_plural");
    case PoLineType::obsolete_comment:
        return po_fail(p, "a comment after #~");
    default:
        return 0;
    }
}

// ---- The grammar ----
//
// One row per state of the entry being read, one column per kind of line
// (a blank line changes nothing; a "..." line continues the string that
// its own kind of line opened last). "end" ends the entry, which is whole,
// and the line begins the next one as from start; "-" refuses the line.
//
//                 comment   #| msgctxt   msgctxt     msgid        msgstr        "..."
//                 #, flags  #| msgid                                            #| "..."
//   start         start     start        after_key   after_msgid  -             (string)
//   after_key     -         -            -           after_msgid  -             (string)
//   after_msgid   -         -            -           -            after_msgstr  (string)
//   after_msgstr  end       end          end         end          -             (string)
//
// Plural forms (msgid_plural, msgstr[n]) are refused in every state, and
// so is a keyword line whose #~ differs from the entry's, except after its
// msgstr, where it ends the entry. #| msgid_plural stands after #| msgid,
// and is read and dropped.

// Ends a whole entry when a line begins the next one; fails when it comes
// inside an entry.
static int po_next_entry(PoParser* p, const char* what) {
    if (p->state == PoState::after_msgstr) return po_end_entry(p);
    if (p->state != PoState::start)
        return po_fail(p, "%s inside an entry, before its msgstr", what);
    return 0;
}

static int po_plural(PoParser* p) {
    return po_fail(p, "plural forms (msgid_plural, msgstr[n]) are no entry of a locale file");
}

// #| msgctxt, #| msgid, #| msgid_plural, live or obsolete.
static int po_previous_line(PoParser* p, const PoLineClass& k) {
    auto kind = static_cast<uint8_t>(PO_PREVIOUS | (k.obsolete ? PO_OLD : PO_LIVE));
    if (po_next_entry(p, "a previous string (#|)") != 0) return 1;
    PoMore& m = p->more;
    switch (k.type) {
    case PoLineType::previous_msgctxt:
        return po_read_string(p, k.rest, k.end, &m.previous_key, kind, "#| msgctxt");
    case PoLineType::previous_msgid:
        return po_read_string(p, k.rest, k.end, &m.previous_msgid, kind, "#| msgid");
    default: // previous_plural
        if (m.previous_msgid.length < 0) return po_fail(p, "#| msgid_plural without a #| msgid");
        return po_read_string(p, k.rest, k.end, &p->discarded, kind, "#| msgid_plural");
    }
}

// A keyword line whose #~ differs from the entry's ends it after its
// msgstr, and is refused before.
static int po_check_obsolete(PoParser* p, bool obsolete) {
    if (!p->started || ((p->entry.bits & PO_OBSOLETE) != 0) == obsolete) return 0;
    if (p->state != PoState::after_msgstr)
        return po_fail(p, obsolete ? "an obsolete line (#~) inside an entry that is not obsolete"
                                   : "a line that is not obsolete inside an obsolete entry");
    return po_end_entry(p);
}

// msgctxt, msgid or msgstr, live or obsolete: the columns of the table.
static int po_keyword_line(PoParser* p, const PoLineClass& k) {
    uint8_t kind = k.obsolete ? PO_OLD : PO_LIVE;
    if (po_check_obsolete(p, k.obsolete) != 0) return 1;
    PoEntry& e = p->entry;
    switch (k.type) {
    case PoLineType::msgctxt:
        if (po_next_entry(p, "msgctxt") != 0) return 1;
        e.line = p->line;
        if (po_read_string(p, k.rest, k.end, &e.key, kind, "msgctxt") != 0) return 1;
        p->state = PoState::after_key;
        break;
    case PoLineType::msgid:
        if (p->state == PoState::after_msgstr && po_end_entry(p) != 0) return 1;
        if (p->state == PoState::after_msgid)
            return po_fail(p, "msgid after msgid, no msgstr between");
        if (p->state == PoState::start) e.line = p->line;
        if (po_read_string(p, k.rest, k.end, &e.msgid, kind, "msgid") != 0) return 1;
        p->state = PoState::after_msgid;
        break;
    default: // msgstr
        if (p->state != PoState::after_msgid) return po_fail(p, "msgstr without a msgid before it");
        if (po_read_string(p, k.rest, k.end, &e.msgstr, kind, "msgstr") != 0) return 1;
        p->state = PoState::after_msgstr;
        break;
    }
    if (k.obsolete) e.bits |= PO_OBSOLETE;
    p->started = true;
    return 0;
}

static bool is_flag_separator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}

// Whether the flags at s hold "fuzzy": they are split on blanks and commas.
static bool has_fuzzy(const char* s, const char* end) {
    while (s < end) {
        while (s < end && is_flag_separator(*s))
            ++s;
        const char* word = s;
        while (s < end && !is_flag_separator(*s))
            ++s;
        if (s - word == 5 && std::memcmp(word, "fuzzy", 5) == 0) return true;
    }
    return false;
}

// A comment that is kept: #, flags or any other comment (the bytes after
// '#', moved to where the next string goes).
static int po_note_line(PoParser* p, const PoLineClass& k) {
    if (po_next_entry(p, "a comment") != 0) return 1;
    p->open = nullptr;
    PoCatalog* c = p->catalog;
    bool flags = k.type == PoLineType::flags;
    if (flags && has_fuzzy(k.rest + 2, k.end)) p->entry.bits |= PO_FUZZY;
    auto n = static_cast<int32_t>(k.end - k.rest - 1);
    std::memcpy(p->write, k.rest + 1, static_cast<size_t>(n));
    c->notes = po_grow(c->notes, &p->note_capacity, c->note_count);
    c->notes[c->note_count++] = PoNote{{static_cast<int32_t>(p->write - c->buffer), n}, flags};
    p->write += n;
    return 0;
}

// One line: where the table sends it.
static int po_line(PoParser* p, const PoLineClass& k) {
    uint8_t live = k.obsolete ? PO_OLD : PO_LIVE;
    switch (k.type) {
    case PoLineType::blank: // strings may go on after it
        return 0;
    case PoLineType::note:
    case PoLineType::flags:
        return po_note_line(p, k);
    case PoLineType::msgctxt:
    case PoLineType::msgid:
    case PoLineType::msgstr:
        return po_keyword_line(p, k);
    case PoLineType::plural:
        return po_plural(p);
    case PoLineType::string:
        return po_continue_string(p, k.rest, k.end, live);
    case PoLineType::previous_string:
        return po_continue_string(p, k.rest, k.end, static_cast<uint8_t>(PO_PREVIOUS | live));
    case PoLineType::previous_msgctxt:
    case PoLineType::previous_msgid:
    case PoLineType::previous_plural:
        return po_previous_line(p, k);
    default: // no_keyword, no_previous, obsolete_comment
        return po_refuse_class(p, k);
    }
}

// ---- After the last line ----

// What the header's charset says of the bytes: the value after "charset="
// on its Content-Type line, up to a blank or ';'.
enum class PoCharset : uint8_t { utf8, ascii, other };

static bool same_name(const char* s, const char* end, const char* name) {
    if (static_cast<size_t>(end - s) != std::strlen(name)) return false;
    for (int32_t i = 0; name[i]; ++i)
        if ((s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i]) != name[i]) return false;
    return true;
}

// The charset=value on the Content-Type line of the header's msgstr, or null.
static const char* charset_value(const char* s, const char* end, const char** value_end) {
    for (const char* line = s; line < end;) {
        const auto* nl =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = nl ? nl : end;
        constexpr char field[] = "content-type:";
        bool is_field = stop - line >= 13;
        for (int i = 0; is_field && i < 13; ++i)
            is_field = (line[i] | 0x20) == field[i]; // letters in either case; '-', ':' as they are
        for (const char* q = line; is_field && q + 8 <= stop; ++q) {
            if (std::memcmp(q, "charset=", 8) != 0) continue;
            const char* v = q + 8;
            while (v < stop && !is_blank(*v) && *v != ';')
                ++v;
            *value_end = v;
            return q + 8;
        }
        line = nl ? nl + 1 : end;
    }
    return nullptr;
}

// Fails the parse for a charset that is neither UTF-8 nor ASCII.
static int po_check_charset(PoParser* p, PoCharset* charset) {
    *charset = PoCharset::utf8; // no header, or none named: UTF-8 all the same
    const PoCatalog* c = p->catalog;
    if (c->header < 0) return 0;
    const PoEntry& h = c->entries[c->header];
    if (h.msgstr.length <= 0) return 0;
    const char* v_end = nullptr;
    const char* v =
        charset_value(po_bytes(c, h.msgstr), po_bytes(c, h.msgstr) + h.msgstr.length, &v_end);
    if (!v) return 0;
    for (const char* name : {"UTF-8", "UTF8"})
        if (same_name(v, v_end, name)) return 0;
    for (const char* name : {"ASCII", "US-ASCII"})
        if (same_name(v, v_end, name)) {
            *charset = PoCharset::ascii;
            return 0;
        }
    char name[40];
    int n = 0;
    for (const char* q = v; q < v_end && n < 39; ++q)
        name[n++] = (*q >= 0x20 && *q < 0x7F) ? *q : '?';
    name[n] = 0;
    p->line = h.line;
    return po_fail(p, "the charset is \"%s\", not UTF-8: convert it with msgconv -t UTF-8", name);
}
static bool same_key(const PoCatalog* c, const PoEntry& a, const PoEntry& b) {
    return a.key.length == b.key.length && std::memcmp(po_bytes(c, a.key), po_bytes(c, b.key),
                                                       static_cast<size_t>(a.key.length)) == 0;
}

int32_t po_find(const PoCatalog* catalog, const char* key, int64_t n, bool obsolete) {
    uint32_t cursor = 0;
    int32_t old = -1;
    uint32_t hash = key_hash(key, n);
    for (int32_t i; (i = kindex_next(catalog->keys, hash, &cursor)) >= 0;) {
        const PoEntry& e = catalog->entries[i];
        if (e.key.length != n ||
            std::memcmp(po_bytes(catalog, e.key), key, static_cast<size_t>(n)) != 0)
            continue;
        if (!(e.bits & PO_OBSOLETE)) return i;
        if (old < 0) old = i;
    }
    return obsolete ? old : -1;
}

int32_t po_find_near(const PoCatalog* catalog, int32_t guess, const char* key, int64_t n,
                     bool obsolete) {
    if (guess >= 0 && guess < catalog->entry_count) {
        const PoEntry& e = catalog->entries[guess];
        // Keys of live entries are unique: a live one with the key is the one.
        if (!(e.bits & PO_OBSOLETE) && e.key.length == n &&
            (n == 0 || std::memcmp(po_bytes(catalog, e.key), key, static_cast<size_t>(n)) == 0))
            return guess;
    }
    return po_find(catalog, key, n, obsolete);
}

static int po_repeated_key(PoParser* p, int32_t line, int32_t other) {
    p->line = line;
    return po_fail(p, "the msgctxt of this entry is that of the entry at line %d", other);
}

// Indexes the entries with a key; two that are not obsolete may not share
// one. A repeat the sink found is told when no entry before it repeats a key.
static int po_index_keys(PoParser* p) {
    PoCatalog* c = p->catalog;
    kindex_create(&c->keys, c->entry_count);
    // The hashes first, so that the slot of an entry a little ahead can be
    // fetched while this one is placed: the index is far larger than a cache.
    constexpr int32_t ahead = 16;
    auto* hashes = static_cast<uint32_t*>(xmem_alloc(static_cast<size_t>(c->entry_count) * 4 + 4));
    for (int32_t i = 0; i < c->entry_count; ++i) {
        const PoEntry& e = c->entries[i];
        hashes[i] = e.key.length < 0 ? 0 : key_hash(po_bytes(c, e.key), e.key.length);
    }
    int status = 0;
    for (int32_t i = 0; i < c->entry_count && status == 0; ++i) {
        if (i + ahead < c->entry_count)
            __builtin_prefetch(&c->keys->slots[hashes[i + ahead] & c->keys->mask]);
        const PoEntry& e = c->entries[i];
        if (p->repeat_line > 0 && e.line > p->repeat_line) break;
        if (e.key.length < 0) continue;
        // A look-up takes the live entry with a key, or the first obsolete
        // one: an obsolete entry after one with its key stays out, so that
        // no walk passes the others, however many repeat it.
        bool obsolete = (e.bits & PO_OBSOLETE) != 0, indexed = false;
        uint32_t cursor = 0;
        for (int32_t j; (j = kindex_next(c->keys, hashes[i], &cursor)) >= 0;) {
            const PoEntry& other = c->entries[j];
            if (((other.bits & PO_OBSOLETE) != 0) != obsolete || !same_key(c, other, e)) continue;
            if (!obsolete) status = po_repeated_key(p, e.line, other.line);
            indexed = true;
            break;
        }
        if (!indexed) kindex_add(c->keys, hashes[i], i);
    }
    xmem_free(hashes);
    if (status == 0 && p->repeat_line > 0)
        status = po_repeated_key(p, p->repeat_line, p->repeat_of);
    return status;
}

// What a line is, and its refusal when its start or a NUL byte in it says
// that it is nothing of a PO. A line longer than the window is judged so
// by its start before the window grows for it, so that a file that cannot
// be a PO (a disk image, zero bytes) is refused at its first bytes, with
// what the whole line would get.
static int po_judge(PoParser* p, char* s, char* end, PoLineClass* k) {
    *k = po_classify(skip_blanks(s, end), end);
    if (po_refuse_class(p, *k) != 0) return 1;
    if (end > s && std::memchr(s, 0, static_cast<size_t>(end - s)))
        return po_fail(p, "%s", po_nul_reason);
    return 0;
}

// Whether the n bytes at s are ASCII with no NUL and no byte 4, as nearly
// all of a file of English texts and escapes: told with fewer steps a block
// than the UTF-8 scan takes, which is needed only when this says no. It
// stops at the first block with a byte of 0x80 or more or a byte 4.
#if defined(__SSE2__)
static bool po_plain_ascii(const char* s, int64_t n) {
    __m128i low = _mm_set1_epi8(-1); // the least byte seen: 0 for a NUL
    const __m128i four = _mm_set1_epi8(4);
    auto stops = [four](__m128i bytes) { return _mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, four)); };
    int64_t i = 0;
    for (; n - i >= 64; i += 64) { // four blocks a step, one test
        auto block = [s, i](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16 * k));
        };
        __m128i b0 = block(0), b1 = block(1), b2 = block(2), b3 = block(3);
        low = _mm_min_epu8(low, _mm_min_epu8(_mm_min_epu8(b0, b1), _mm_min_epu8(b2, b3)));
        __m128i stop =
            _mm_or_si128(_mm_or_si128(stops(b0), stops(b1)), _mm_or_si128(stops(b2), stops(b3)));
        if (_mm_movemask_epi8(stop) != 0) return false;
    }
    for (; n - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        low = _mm_min_epu8(low, bytes);
        if (_mm_movemask_epi8(stops(bytes)) != 0) return false;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_setzero_si128())) != 0) return false;
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) - 1u >= 0x7Fu || s[i] == 4) return false;
    return true;
}
#else // one byte at a time: the same answer
static bool po_plain_ascii(const char* s, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) - 1u >= 0x7Fu || s[i] == 4) return false;
    return true;
}
#endif

// Whether the line from s to stop needs no scan of its own: it lies in the
// lines scanned at once, which are UTF-8 with no NUL, and the first line
// with a byte of 0x80 or more is known or none is there. The bytes from s
// to the window's end (but a sequence it may cut) are scanned when the
// window has changed or the line lies past them. A
// line then takes the byte 4 of the lines around it for its own, which
// tells only that the decoder looks for one.
static bool po_scanned(PoParser* p, const char* s, const char* stop) {
    const PoLines& l = p->lines;
    if (p->line == 1) return false; // a byte-order mark is no text
    if (p->scan_refills != l.refills || stop > p->scan_end) {
        // A sequence that the window's end may cut is left to the next window.
        const char* last = l.window + l.used;
        if (l.left > 0) {
            const char* lead = last;
            for (int k = 0;
                 k < 3 && lead > stop && (static_cast<unsigned char>(lead[-1]) & 0xC0) == 0x80; ++k)
                --lead;
            if (lead > stop && static_cast<unsigned char>(lead[-1]) >= 0xC0) last = lead - 1;
        }
        bool four = false;
        Utf8Scan scan =
            po_plain_ascii(s, last - s) ? Utf8Scan::ascii : utf8_scan(s, last - s, 4, &four);
        p->scan_end = last;
        p->scan_refills = l.refills;
        p->scan_ok = scan == Utf8Scan::ascii || scan == Utf8Scan::wide;
        p->scan_four = four;
        p->scan_wide = scan == Utf8Scan::wide;
    }
    p->line_four = p->scan_four;
    return p->scan_ok && (!p->scan_wide || p->eight_bit_line != 0);
}

// One whole line: its bytes checked, then parsed.
static int po_whole_line(PoParser* p, char* s, char* stop) {
    if (p->line == 1 && stop - s >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0)
        s += 3; // a byte-order mark
    PoLineClass k = po_classify(skip_blanks(s, stop), stop);
    if (po_refuse_class(p, k) != 0) return 1;
    if (po_scanned(p, s, stop)) return po_line(p, k);
    // A NUL is refused at once; not UTF-8 and 8-bit bytes are told after any
    // syntax error and the charset, but looked for now, in the same pass.
    Utf8Scan scan = utf8_scan(s, stop - s, 4, &p->line_four);
    if (scan == Utf8Scan::zero) return po_fail(p, "%s", po_nul_reason);
    if (scan == Utf8Scan::invalid && p->bad_utf8_line == 0) p->bad_utf8_line = p->line;
    if (scan != Utf8Scan::ascii && p->eight_bit_line == 0) p->eight_bit_line = p->line;
    return po_line(p, k);
}

// The lines after a line of the open string (live: no #~, no #|) that are
// strings of their own, with nothing before the quote, continue it. While
// they lie in the bytes scanned at once and those need no line scanned on
// its own, each is read here as po_whole_line would read it, less what is
// known already: a text wrapped over many lines costs little more than
// its decoding.
//
// A line of bytes as they stand and escapes of one byte, with nothing after
// its closing quote, is decoded as its end is found, in one pass (no byte 4
// is in the bytes scanned: the decoder would look for one); any other goes
// through the decoder.
static int po_string_lines(PoParser* p) {
    if (p->scan_refills != p->lines.refills || !p->scan_ok ||
        (p->scan_wide && p->eight_bit_line == 0))
        return 0;
    const char* limit = p->scan_end;
    for (;;) {
        char* w = p->write;
        const char* quote =
            p->scan_four ? nullptr : po_decode_line(po_lines_rest(&p->lines), limit, &w);
        if (quote && po_lines_take(&p->lines, quote + 1, limit)) {
            p->line = p->lines.number;
            p->line_four = false;
            p->open->length += static_cast<int32_t>(w - p->write);
            p->write = w;
            continue;
        }
        PoLine line{};
        if (!po_lines_next_quoted(&p->lines, limit, &line)) return 0;
        p->line = p->lines.number;
        p->line_four = p->scan_four;
        if (po_continue_string(p, line.begin, line.end, PO_LIVE) != 0) return 1;
    }
}

// What holds after the last line: an entry is whole, the charset is one
// this reader reads and the bytes are in it, no key repeats.
static int po_finish(PoParser* p) {
    PoCatalog* c = p->catalog;
    if (p->state == PoState::after_key || p->state == PoState::after_msgid)
        return po_fail(p, "the file ends inside an entry, before its msgstr");
    if (p->state == PoState::after_msgstr && po_end_entry(p) != 0) return 1;
    c->note_count = p->more.note_begin; // comments after the last entry belong to none
    // The buffer had room for the whole file; it keeps what was decoded.
    c->size = static_cast<int32_t>(p->write - c->buffer);
    c->buffer = static_cast<char*>(xmem_realloc(c->buffer, static_cast<size_t>(c->size) + 1));
    PoCharset charset = PoCharset::utf8;
    if (po_check_charset(p, &charset) != 0) return 1;
    if (charset == PoCharset::ascii && p->eight_bit_line > 0) {
        p->line = p->eight_bit_line;
        return po_fail(p, "a byte above 0x7F, where the header's charset is ASCII");
    }
    if (p->bad_utf8_line > 0) {
        p->line = p->bad_utf8_line;
        return po_fail(p, "not UTF-8");
    }
    return po_index_keys(p);
}

static int po_parse(PoParser* p) {
    p->write = p->catalog->buffer;
    po_begin_entry(p);
    for (;;) {
        PoLine line{};
        PoLineKind kind = po_lines_next(&p->lines, &line);
        if (kind == PoLineKind::end) break;
        p->line = p->lines.number + (kind == PoLineKind::part ? 1 : 0);
        PoLineClass k{};
        int status = kind == PoLineKind::part ? po_judge(p, line.begin, line.end, &k)
                                              : po_whole_line(p, line.begin, line.end);
        if (status != 0) return 1;
        if (kind == PoLineKind::whole && p->open && p->open_kind == PO_LIVE &&
            po_lines_peek(&p->lines) == '"' && po_string_lines(p) != 0)
            return 1;
    }
    p->line = p->lines.number;
    return po_finish(p);
}

// Reads size bytes from file, or else from bytes, line by line through a
// window; decoded, nothing takes more room than it took in the file, so a
// buffer of the file's size holds the catalog. Its pages are touched only
// as they fill.
static PoCatalog* po_read_from(ByteFile* file, const char* bytes, int32_t size, const PoSink* sink,
                               PoError* error) {
    if (size < 0) size = 0;
    auto* c = static_cast<PoCatalog*>(xmem_alloc(sizeof(PoCatalog)));
    *c = PoCatalog{};
    // 16 bytes more: the copy of plain bytes may store a block past what it keeps.
    c->buffer = static_cast<char*>(xmem_alloc(static_cast<size_t>(size) + 16));
    c->header = -1;
    *error = PoError{};
    PoParser parser{};
    parser.catalog = c;
    parser.error = error;
    parser.sink = sink;
    po_lines_open(&parser.lines, file, bytes, size);
    if (po_parse(&parser) != 0) po_catalog_destroy(&c);
    po_lines_close(&parser.lines);
    return c;
}

PoCatalog* po_read(ByteFile* file, PoError* error) {
    return po_read_from(file, nullptr, bfile_remaining(file), nullptr, error);
}

PoCatalog* po_read_bytes(const char* bytes, int32_t size, PoError* error) {
    return po_read_from(nullptr, bytes, size, nullptr, error);
}

PoCatalog* po_read_each(ByteFile* file, const PoSink* sink, PoError* error) {
    return po_read_from(file, nullptr, bfile_remaining(file), sink, error);
}

void po_catalog_destroy(PoCatalog** owner) {
    PoCatalog* c = *owner;
    if (!c) return;
    xmem_free(c->buffer);
    xmem_free(c->entries);
    xmem_free(c->mores);
    xmem_free(c->notes);
    kindex_destroy(&c->keys);
    xmem_free(c);
    *owner = nullptr;
}
