#include "po/po_reader.h"

#include "util/scan.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Where the lines of an entry stand: before its first keyword, after its
// msgctxt, after its msgid, after its msgstr (the entry is whole).
enum class PoState : uint8_t { start, after_key, after_msgid, after_msgstr };

// What a line belongs to: the entry itself or its previous strings (#|),
// each either live or obsolete (#~).
enum PoKind : uint8_t { PO_LIVE = 0, PO_OLD = 1, PO_PREVIOUS = 2 };

struct PoParser {
    PoCatalog* catalog;
    PoError* error;
    ByteFile* file;    // where the lines come from: the file, or else
    const char* bytes; //   bytes in memory
    int64_t left;      // bytes not yet read from either
    char* window;      // the lines read and not yet parsed: [next, used)
    int64_t window_size;
    int64_t next;
    int64_t used;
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
    const PoSink* sink;    // takes each entry but the header, or null: the catalog does
    char* entry_write;     // where the entry being read began to write
    int32_t repeat_line;   // the first entry whose key the sink saw before, or 0
    int32_t repeat_of;     //   and the line of that earlier entry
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

// An entry that went to the sink leaves the room of its comments and
// strings to the next entry. With keep_key its key stays, where they began,
// for the check of keys that repeat.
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

// The entry read is complete: it joins the catalog.
static int po_end_entry(PoParser* p) {
    PoCatalog* c = p->catalog;
    PoEntry& e = p->entry;
    PoMore& m = p->more;
    m.note_count = c->note_count - m.note_begin;
    if (p->escaped && p->bad_utf8_line == 0) { // bytes of escapes may be no UTF-8
        bool ok = valid_string(c, e.key) && valid_string(c, e.msgid) && valid_string(c, e.msgstr) &&
                  valid_string(c, m.previous_key) && valid_string(c, m.previous_msgid);
        if (!ok) p->bad_utf8_line = e.line;
    }
    bool header = e.key.length < 0 && e.msgid.length == 0 && !(e.bits & PO_OBSOLETE);
    if (header && c->header >= 0) {
        p->line = e.line;
        return po_fail(p,
                       "a second header entry (msgid \"\" without msgctxt), the first at "
                       "line %d",
                       c->entries[c->header].line);
    }
    if (p->sink && !header) {
        int32_t said = p->sink->take(p->sink->context, c, e);
        if (said > 0 && p->repeat_line == 0) {
            p->repeat_line = e.line;
            p->repeat_of = said;
        }
        po_rewind(p, &e, said == PO_KEY_KEEP);
        if (said != PO_KEY_KEEP) { // the sink has the key: nothing of the entry stays
            po_begin_entry(p);
            return 0;
        }
    } else if (m.note_count > 0 || m.previous_key.length >= 0 || m.previous_msgid.length >= 0) {
        c->mores = po_grow(c->mores, &p->more_capacity, c->more_count);
        e.more = c->more_count;
        c->mores[c->more_count++] = m;
    }
    c->entries = po_grow(c->entries, &p->entry_capacity, c->entry_count);
    if (header) c->header = c->entry_count;
    c->entries[c->entry_count++] = e;
    po_begin_entry(p);
    return 0;
}

// Decodes the string whose opening quote is at s, up to its closing quote
// before end, into the bytes at out. Returns the decoded
// length, or -1 after failing the parse.
static int32_t po_decode_string(PoParser* p, char* s, char* end, char* out) {
    char* w = out;
    for (char* r = s + 1;;) {
        // The plain bytes up to the next quote or backslash, in one move.
        auto* quote = static_cast<char*>(std::memchr(r, '"', static_cast<size_t>(end - r)));
        char* stop = quote ? quote : end;
        auto* slash = static_cast<char*>(std::memchr(r, '\\', static_cast<size_t>(stop - r)));
        if (slash) stop = slash;
        std::memcpy(w, r, static_cast<size_t>(stop - r));
        w += stop - r;
        r = stop;
        if (r >= end) return po_fail(p, "the string has no closing quote") * -1;
        if (*r++ == '"') {
            r = skip_blanks(r, end);
            if (r != end) return po_fail(p, "text after the closing quote of the string") * -1;
            return static_cast<int32_t>(w - out);
        }
        if (r >= end) return po_fail(p, "the string has no closing quote") * -1;
        char c = *r++;
        switch (c) {
        case 'n':
            *w++ = '\n';
            break;
        case 't':
            *w++ = '\t';
            break;
        case 'r':
            *w++ = '\r';
            break;
        case 'a':
            *w++ = '\a';
            break;
        case 'b':
            *w++ = '\b';
            break;
        case 'f':
            *w++ = '\f';
            break;
        case 'v':
            *w++ = '\v';
            break;
        case '\\':
        case '"':
        case '\'':
        case '?':
            *w++ = c;
            break;
        case 'x': { // one or two hex digits
            int value = 0, digits = 0;
            for (; digits < 2 && r < end; ++digits, ++r) {
                char h = *r;
                int d = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
                if (d < 0) break;
                value = value * 16 + d;
            }
            if (digits == 0) return po_fail(p, "\\x without a hex digit in the string") * -1;
            *w++ = static_cast<char>(value);
            p->escaped = true;
            break;
        }
        default:
            if (c >= '0' && c <= '7') { // one to three octal digits
                int value = c - '0';
                for (int digits = 1; digits < 3 && r < end && *r >= '0' && *r <= '7'; ++digits)
                    value = value * 8 + (*r++ - '0');
                *w++ = static_cast<char>(value & 0xFF);
                p->escaped = true;
                break;
            }
            if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
                return po_fail(p, "unknown escape sequence \\%c in the string", c) * -1;
            return po_fail(p, "unknown escape sequence in the string") * -1;
        }
    }
}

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

static bool keyword_is(const char* s, const char* end, const char* word) {
    auto n = static_cast<int64_t>(std::strlen(word));
    if (end - s < n || std::memcmp(s, word, static_cast<size_t>(n)) != 0) return false;
    return s + n == end || is_blank(s[n]) || s[n] == '"';
}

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

// A line of previous strings: #| msgctxt, #| msgid, #| msgid_plural or #| "...".
static int po_previous_line(PoParser* p, char* s, char* end, bool obsolete) {
    uint8_t kind = static_cast<uint8_t>(PO_PREVIOUS | (obsolete ? PO_OLD : PO_LIVE));
    if (s < end && *s == '"') return po_continue_string(p, s, end, kind);
    if (po_next_entry(p, "a previous string (#|)") != 0) return 1;
    if (keyword_is(s, end, "msgctxt"))
        return po_read_string(p, s + 7, end, &p->more.previous_key, kind, "#| msgctxt");
    if (keyword_is(s, end, "msgid_plural"))
        return po_read_string(p, s + 12, end, &p->discarded, kind, "#| msgid_plural");
    if (keyword_is(s, end, "msgid"))
        return po_read_string(p, s + 5, end, &p->more.previous_msgid, kind, "#| msgid");
    return po_fail(p, "a previous string (#|) must be msgctxt, msgid or msgid_plural");
}

// A line with a keyword or a string, live or obsolete.
static int po_keyword_line(PoParser* p, char* s, char* end, bool obsolete) {
    uint8_t kind = obsolete ? PO_OLD : PO_LIVE;
    if (*s == '"') return po_continue_string(p, s, end, kind);
    if (p->started && ((p->entry.bits & PO_OBSOLETE) != 0) != obsolete) {
        if (p->state != PoState::after_msgstr)
            return po_fail(p, obsolete
                                  ? "an obsolete line (#~) inside an entry that is not obsolete"
                                  : "a line that is not obsolete inside an obsolete entry");
        if (po_end_entry(p) != 0) return 1;
    }
    PoEntry& e = p->entry;
    if (keyword_is(s, end, "msgctxt")) {
        if (po_next_entry(p, "msgctxt") != 0) return 1;
        e.line = p->line;
        if (po_read_string(p, s + 7, end, &e.key, kind, "msgctxt") != 0) return 1;
        p->state = PoState::after_key;
    } else if (keyword_is(s, end, "msgid_plural")) {
        return po_plural(p);
    } else if (keyword_is(s, end, "msgid")) {
        if (p->state == PoState::after_msgstr && po_end_entry(p) != 0) return 1;
        if (p->state == PoState::after_msgid)
            return po_fail(p, "msgid after msgid, no msgstr between");
        if (p->state == PoState::start) e.line = p->line;
        if (po_read_string(p, s + 5, end, &e.msgid, kind, "msgid") != 0) return 1;
        p->state = PoState::after_msgid;
    } else if (keyword_is(s, end, "msgstr")) {
        if (p->state != PoState::after_msgid) return po_fail(p, "msgstr without a msgid before it");
        if (po_read_string(p, s + 6, end, &e.msgstr, kind, "msgstr") != 0) return 1;
        p->state = PoState::after_msgstr;
    } else if (end - s >= 7 && std::memcmp(s, "msgstr[", 7) == 0) {
        return po_plural(p);
    } else {
        return po_fail(p, "a line that is no keyword, string or comment");
    }
    if (obsolete) e.bits |= PO_OBSOLETE;
    p->started = true;
    return 0;
}

// Whether the comma-separated flags at s hold "fuzzy".
static bool has_fuzzy(const char* s, const char* end) {
    while (s < end) {
        const char* comma =
            static_cast<const char*>(std::memchr(s, ',', static_cast<size_t>(end - s)));
        const char* stop = comma ? comma : end;
        const char* a = s;
        while (a < stop && (is_blank(*a)))
            ++a;
        const char* b = stop;
        while (b > a && is_blank(b[-1]))
            --b;
        if (b - a == 5 && std::memcmp(a, "fuzzy", 5) == 0) return true;
        s = comma ? comma + 1 : end;
    }
    return false;
}

// A comment that is kept: #, flags or any other comment (the bytes after
// '#', moved to where the next string goes).
static int po_note_line(PoParser* p, char* s, char* end) {
    if (po_next_entry(p, "a comment") != 0) return 1;
    p->open = nullptr;
    PoCatalog* c = p->catalog;
    bool flags = end - s >= 2 && s[1] == ',';
    if (flags && has_fuzzy(s + 2, end)) p->entry.bits |= PO_FUZZY;
    auto n = static_cast<int32_t>(end - s - 1);
    std::memcpy(p->write, s + 1, static_cast<size_t>(n));
    c->notes = po_grow(c->notes, &p->note_capacity, c->note_count);
    c->notes[c->note_count++] = PoNote{{static_cast<int32_t>(p->write - c->buffer), n}, flags};
    p->write += n;
    return 0;
}

static int po_line(PoParser* p, char* s, char* end) {
    s = skip_blanks(s, end);
    if (s == end) return 0; // a blank line: strings may go on after it
    if (*s != '#') return po_keyword_line(p, s, end, false);
    if (end - s >= 2 && s[1] == '~') { // obsolete: what follows is a line of its own
        char* rest = skip_blanks(s + 2, end);
        if (rest == end) return 0;
        if (*rest == '|') return po_previous_line(p, skip_blanks(rest + 1, end), end, true);
        if (*rest == '#') return po_fail(p, "a comment after #~");
        return po_keyword_line(p, rest, end, true);
    }
    if (end - s >= 2 && s[1] == '|')
        return po_previous_line(p, skip_blanks(s + 2, end), end, false);
    return po_note_line(p, s, end);
}

// The header's charset, when it names one: the value after "charset=" on
// its Content-Type line.
static int po_check_charset(PoParser* p) {
    const PoCatalog* c = p->catalog;
    if (c->header < 0) return 0; // no header: UTF-8 all the same
    const PoEntry& h = c->entries[c->header];
    if (h.msgstr.length <= 0) return 0;
    const char* s = po_bytes(c, h.msgstr);
    const char* end = s + h.msgstr.length;
    for (const char* line = s; line < end;) {
        const char* nl =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = nl ? nl : end;
        constexpr char field[] = "content-type:";
        bool is_field = stop - line >= 13;
        for (int i = 0; is_field && i < 13; ++i)
            is_field = (line[i] | 0x20) == field[i]; // letters in either case; '-', ':' as they are
        const char* at = nullptr;
        for (const char* q = line; is_field && q + 8 <= stop && !at; ++q)
            if (std::memcmp(q, "charset=", 8) == 0) at = q + 8;
        if (at) {
            const char* v = at;
            while (v < stop && !is_blank(*v) && *v != ';')
                ++v;
            char name[40];
            int n = 0;
            for (const char* q = at; q < v && n < 39; ++q)
                name[n++] = (*q >= 0x20 && *q < 0x7F) ? *q : '?';
            name[n] = 0;
            bool ok = false;
            for (const char* good : {"UTF-8", "UTF8", "ASCII", "US-ASCII"}) {
                bool same = std::strlen(good) == static_cast<size_t>(v - at);
                for (int i = 0; same && good[i]; ++i)
                    same = (at[i] >= 'a' && at[i] <= 'z' ? at[i] - 32 : at[i]) == good[i];
                ok = ok || same;
            }
            if (ok) return 0;
            p->line = h.line;
            return po_fail(p, "the charset is \"%s\", not UTF-8", name);
        }
        line = nl ? nl + 1 : end;
    }
    return 0;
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
        if (!(e.bits & PO_OBSOLETE)) {
            uint32_t cursor = 0;
            for (int32_t j; (j = kindex_next(c->keys, hashes[i], &cursor)) >= 0;) {
                const PoEntry& other = c->entries[j];
                if (!(other.bits & PO_OBSOLETE) && same_key(c, other, e)) {
                    status = po_repeated_key(p, e.line, other.line);
                    break;
                }
            }
        }
        kindex_add(c->keys, hashes[i], i);
    }
    xmem_free(hashes);
    if (status == 0 && p->repeat_line > 0)
        status = po_repeated_key(p, p->repeat_line, p->repeat_of);
    return status;
}

// Moves what is left of the window to its front and reads more after it;
// a window that one line fills grows. False at the end of the input.
static bool po_refill(PoParser* p) {
    if (p->left == 0) return false;
    int64_t rest = p->used - p->next;
    if (rest > 0) std::memmove(p->window, p->window + p->next, static_cast<size_t>(rest));
    p->next = 0;
    p->used = rest;
    if (p->used == p->window_size) { // a line longer than the window: as long as the file says
        p->window_size *= 2;
        p->window =
            static_cast<char*>(xmem_realloc(p->window, static_cast<size_t>(p->window_size)));
    }
    int64_t n = p->window_size - p->used;
    if (n > p->left) n = p->left;
    if (p->file)
        bfile_read(p->file, p->window + p->used, static_cast<int32_t>(n));
    else
        std::memcpy(p->window + p->used, p->bytes, static_cast<size_t>(n));
    p->bytes += p->file ? 0 : n;
    p->left -= n;
    p->used += n;
    return true;
}

// The next line, without its LF: false after the last one.
static bool po_next_line(PoParser* p, char** line, char** stop) {
    for (;;) {
        char* s = p->window + p->next;
        auto* nl = static_cast<char*>(std::memchr(s, '\n', static_cast<size_t>(p->used - p->next)));
        if (nl || (p->left == 0 && p->next < p->used)) {
            *line = s;
            *stop = nl ? nl : p->window + p->used;
            p->next = nl ? nl + 1 - p->window : p->used;
            return true;
        }
        if (!po_refill(p)) return false;
    }
}

static int po_parse(PoParser* p) {
    PoCatalog* c = p->catalog;
    p->write = c->buffer;
    po_begin_entry(p);
    for (char *s, *stop; po_next_line(p, &s, &stop);) {
        if (++p->line == 1 && stop - s >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0)
            s += 3; // a byte-order mark
        // Not UTF-8 is told after any syntax error and the charset, but
        // looked for now, while the line is as it was read.
        if (p->bad_utf8_line == 0 && !utf8_valid(s, stop - s)) p->bad_utf8_line = p->line;
        while (stop > s && stop[-1] == '\r') // CR LF, and any CR before it
            --stop;
        if (po_line(p, s, stop) != 0) return 1;
    }
    if (p->state == PoState::after_key || p->state == PoState::after_msgid)
        return po_fail(p, "the file ends inside an entry, before its msgstr");
    if (p->state == PoState::after_msgstr && po_end_entry(p) != 0) return 1;
    c->note_count = p->more.note_begin; // comments after the last entry belong to none
    // The buffer had room for the whole file; it keeps what was decoded.
    c->size = static_cast<int32_t>(p->write - c->buffer);
    c->buffer = static_cast<char*>(xmem_realloc(c->buffer, static_cast<size_t>(c->size)));
    if (po_check_charset(p) != 0) return 1;
    if (p->bad_utf8_line > 0) {
        p->line = p->bad_utf8_line;
        return po_fail(p, "not UTF-8");
    }
    return po_index_keys(p);
}

// Reads size bytes from file, or else from bytes, line by line through a
// window; decoded, nothing takes more room than it took in the file, so a
// buffer of the file's size holds the catalog. Its pages are touched only
// as they fill.
static PoCatalog* po_read_from(ByteFile* file, const char* bytes, int32_t size, const PoSink* sink,
                               PoError* error) {
    if (size < 0) size = 0;
    auto* c = static_cast<PoCatalog*>(xmem_alloc(sizeof(PoCatalog)));
    *c = PoCatalog{static_cast<char*>(xmem_alloc(static_cast<size_t>(size))),
                   0,
                   nullptr,
                   0,
                   nullptr,
                   0,
                   nullptr,
                   0,
                   -1,
                   nullptr};
    *error = PoError{};
    PoParser parser{};
    parser.catalog = c;
    parser.error = error;
    parser.file = file;
    parser.bytes = bytes;
    parser.left = size;
    parser.sink = sink;
    parser.window_size = size < (1 << 20) ? size + 16 : 1 << 20; // a small file fits whole
    parser.window = static_cast<char*>(xmem_alloc(static_cast<size_t>(parser.window_size)));
    if (po_parse(&parser) != 0) po_catalog_destroy(&c);
    xmem_free(parser.window);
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
