#include "xml/xml_pull.h"

#include "util/bytebuf.h"
#include "util/scan.h"
#include "util/threads.h"
#include "util/utf.h"
#include "util/xmem.h"
#include "xml/xml_chars.h"
#include "xml/xml_refs.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Zero bytes after the text: a look three to nine bytes ahead never needs a
// bound, and since the text holds no U+0000 (every character is checked
// before reading), a zero byte is the end of the text.
constexpr int32_t pull_pad = 16;
constexpr const char* xmlns_namespace = "http://www.w3.org/2000/xmlns/";

#ifdef KESTRANE_SMALL_READS
constexpr int32_t pull_chunk = 64; // fuzzing: UTF-16 pieces cross every place
#else
constexpr int32_t pull_chunk = 1 << 16;
#endif

// A namespace declaration in scope. Its URI lies in the reader's uris at
// uri_offset; shadowed is the binding of the same prefix it hides, or -1.
struct PullBinding {
    int32_t slot;
    int32_t uri_offset;
    int32_t uri_length;
    int32_t shadowed;
};

// A prefix ever declared (length 0 for the default namespace), in an open
// table: a slot keeps its prefix for good, top names the binding in scope
// or is -1. prefix null: a free slot.
struct PullSlot {
    const char* prefix;
    int32_t length;
    int32_t top;
};

// An element open: its name in the text, where its colon is (-1: none),
// its namespace in uris (length 0: none), and the bindings before its own.
struct PullOpen {
    int32_t name_offset;
    int32_t name_length;
    int32_t colon;
    int32_t uri_offset;
    int32_t uri_length;
    int32_t binding_count;
};

// An attribute while its tag is read: its value lies in the text or, when
// it had to be decoded, in the scratch buffer (which may still move).
struct PullValue {
    int32_t name_offset;
    int32_t name_length;
    int32_t colon;
    int32_t colons;
    int32_t value_offset;
    int32_t value_length;
    int32_t uri_offset;
    int32_t uri_length;
    bool in_scratch;
    bool xmlns; // a declaration, no attribute
};

struct PullLooked {
    uint32_t changes;
    const char* prefix; // null: none yet
    int32_t length;
    int32_t binding;
};

struct XmlPull {
    char* text;  // the document as UTF-8, after the mark, size bytes and pull_pad zeros
    bool forked; // text is the reader's it was forked from
    int32_t size;
    int32_t at; // the next byte to read
    PullOpen* opens;
    int32_t open_count;
    int32_t open_capacity;
    PullBinding* bindings;
    int32_t binding_count;
    int32_t binding_capacity;
    PullSlot* slots; // a power of two of them, at most half used
    int32_t slot_capacity;
    int32_t slot_used;
    PullValue* values;
    int32_t value_capacity;
    XmlPullAttr* attrs;
    int32_t attr_capacity;
    int32_t* order; // attributes sorted, to find one given twice
    int32_t order_capacity;
    ByteBuffer* uris; // the URIs of the bindings in scope, as a stack
    // The last prefix looked up for an element ([1]) and for an attribute
    // ([0]) and its binding, while no binding came or went since
    // (scope_changes counts them): a document names the same few prefixes
    // tag after tag.
    uint32_t scope_changes;
    PullLooked looked[2];
    ByteBuffer* scratch; // the decoded text or attribute values of the event
    int32_t end_offset;  // pending_end: where the empty element's tag began
    bool root_seen;
    bool doctype_seen;
    bool pending_end; // an empty element's END is due
    bool pending_pop; // the element of the last END is still on the stack
    bool failed;
    bool done;
    XmlError error;
    // xml_pull_locate's last answer, from which the next one goes on.
    int32_t cached_offset;
    int32_t cached_line;
    int32_t cached_column;
};

// ---- characters --------------------------------------------------------------

// The bytes at which a text's fast scan stops: markup, references, CR (made
// LF), ']' (of "]]>") and the zero byte that ends the text.
[[maybe_unused]] constexpr std::array<bool, 256> text_stops = [] {
    std::array<bool, 256> t{};
    for (char c : {'<', '&', '\r', ']', '\0'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// Likewise in an attribute value, besides its quote: tab and LF become spaces.
[[maybe_unused]] constexpr std::array<bool, 256> value_stops = [] {
    std::array<bool, 256> t{};
    for (char c : {'<', '&', '\r', '\n', '\t', '\0', '"', '\''})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// The first byte at or after p that stops a run: in a text, or in an
// attribute value. Sixteen bytes at a time where the processor has vectors;
// the zero padding after the text stops both.
#if defined(__SSE2__)
static __m128i lanes_equal(__m128i bytes, char c) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}
#endif

static int32_t text_run_end(const char* text, int32_t p) {
#if defined(__SSE2__)
    for (;; p += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(lanes_equal(b, '<'), lanes_equal(b, '&')),
                         _mm_or_si128(_mm_or_si128(lanes_equal(b, '\r'), lanes_equal(b, ']')),
                                      lanes_equal(b, '\0')));
        if (int lanes = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(lanes));
    }
#else
    while (!text_stops[static_cast<unsigned char>(text[p])])
        ++p;
    return p;
#endif
}

static int32_t value_run_end(const char* text, int32_t p) {
#if defined(__SSE2__)
    for (;; p += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        __m128i controls =
            _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(0x0D)), _mm_set1_epi8(0x0D));
        __m128i hit = _mm_or_si128(
            _mm_or_si128(lanes_equal(b, '<'), lanes_equal(b, '&')),
            _mm_or_si128(_mm_or_si128(lanes_equal(b, '"'), lanes_equal(b, '\'')),
                         controls)); // zero, tab, LF, CR: the text holds no other below 0x0E
        if (int lanes = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(lanes));
    }
#else
    while (!value_stops[static_cast<unsigned char>(text[p])])
        ++p;
    return p;
#endif
}

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::array<bool, 256> blanks = [] {
    std::array<bool, 256> t{};
    for (char c : {' ', '\t', '\n', '\r'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// The first byte at or after p that is not a blank.
static int32_t skip_blanks(const XmlPull* r, int32_t p) {
    while (blanks[static_cast<unsigned char>(r->text[p])])
        ++p;
    return p;
}

static uint32_t code_point_at(const XmlPull* r, int32_t p, int32_t* length) {
    uint32_t v = 0;
    auto* b = reinterpret_cast<const unsigned char*>(r->text);
    *length = utf8_get_checked(b + p, b + r->size, &v);
    return v;
}

// The ASCII name characters but the colon: what a name is mostly made of.
constexpr std::array<bool, 256> name_plain = [] {
    std::array<bool, 256> t{};
    for (size_t c = 0; c < 0x80; ++c)
        t[c] = (xml_char_classes[c] & XML_NAME_CHAR) && c != ':';
    return t;
}();

// The end of the XML Name that begins at p; p when none does. *colons
// counts its colons and *colon is the offset of its last (-1: none).
static int32_t read_name_colons(const XmlPull* r, int32_t p, int32_t* colon, int32_t* colons) {
    *colon = -1;
    *colons = 0;
    int32_t length = 1;
    auto first = static_cast<unsigned char>(r->text[p]);
    if (first < 0x80 ? !(xml_char_classes[first] & XML_NAME_START)
                     : !xml_is_name_start_code_point(code_point_at(r, p, &length)))
        return p;
    if (first == ':') {
        *colon = p;
        *colons = 1;
    }
    p += length;
    for (;;) {
        while (name_plain[static_cast<unsigned char>(r->text[p])])
            ++p;
        auto c = static_cast<unsigned char>(r->text[p]);
        if (c < 0x80) {
            if (!(xml_char_classes[c] & XML_NAME_CHAR)) return p;
            if (c == ':') {
                *colon = p;
                ++*colons;
            }
            ++p;
        } else if (xml_is_name_code_point(code_point_at(r, p, &length))) {
            p += length;
        } else {
            return p;
        }
    }
}

static int32_t read_name(const XmlPull* r, int32_t p) {
    int32_t colon = 0, colons = 0;
    return read_name_colons(r, p, &colon, &colons);
}

// The first offset of the n bytes at s that is no character of an XML
// document (malformed UTF-8, a control but tab, LF and CR, U+FFFE, U+FFFF),
// or n; *malformed tells which of the two.
static int32_t check_each(const char* s, int32_t n, bool* malformed, uint32_t* value) {
    auto* b = reinterpret_cast<const unsigned char*>(s);
    int32_t i = 0;
    *malformed = false;
    while (i < n) {
        while (n - i >= 8) { // eight bytes of ASCII from U+0020 at a time
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
            if ((w & highs) || ((w - 0x20 * ones) & ~w & highs)) break;
            i += 8;
        }
        if (i >= n) break;
        uint32_t c = b[i];
        if (c < 0x80) {
            if (!(xml_char_classes[c] & XML_CHAR)) {
                *value = c;
                return i;
            }
            ++i;
            continue;
        }
        uint32_t v = 0;
        int32_t length = utf8_get(b + i, b + n, &v);
        if (length <= 0) {
            *malformed = true;
            return i;
        }
        if (v == 0xFFFE || v == 0xFFFF) {
            *value = v;
            return i;
        }
        i += length;
    }
    return n;
}

// The start of the character that holds the byte at i, in valid UTF-8.
static int32_t lead_of(const char* s, int32_t i) {
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

// As check_each, faster: UTF-8 checked sixteen bytes at a time, then the
// controls and the bytes of U+FFFE and U+FFFF looked for likewise; the plain
// loop only tells where a fault lies. s must be followed by pull_pad bytes
// that can be read.
static int32_t check_characters(const char* s, int32_t n, bool* malformed, uint32_t* value) {
    if (!utf8_valid(s, n)) return check_each(s, n, malformed, value);
#if defined(__SSE2__)
    *malformed = false;
    int32_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
        // Most blocks hold neither a byte below 0x20 nor 0xEF.
        if (!_mm_movemask_epi8(_mm_or_si128(low, lanes_equal(b, static_cast<char>(0xEF)))))
            continue;
        __m128i blank = _mm_or_si128(_mm_or_si128(lanes_equal(b, '\t'), lanes_equal(b, '\n')),
                                     lanes_equal(b, '\r'));
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF: the bytes after the
        // block are the text's or its zero padding.
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
        __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 2));
        __m128i nonchar =
            _mm_and_si128(_mm_and_si128(lanes_equal(b, static_cast<char>(0xEF)),
                                        lanes_equal(b1, static_cast<char>(0xBF))),
                          lanes_equal(_mm_or_si128(b2, _mm_set1_epi8(1)), static_cast<char>(0xBF)));
        __m128i hit = _mm_or_si128(_mm_andnot_si128(blank, low), nonchar);
        if (_mm_movemask_epi8(hit)) { // the block's whole characters, one by one
            int32_t from = lead_of(s, i), upto = i + 16;
            while (upto < n && (static_cast<unsigned char>(s[upto]) & 0xC0) == 0x80)
                ++upto;
            int32_t bad = check_each(s + from, upto - from, malformed, value);
            if (bad < upto - from) return from + bad;
        }
    }
    int32_t from = lead_of(s, i);
    return from + check_each(s + from, n - from, malformed, value);
#else
    return check_each(s, n, malformed, value);
#endif
}

// A document of this many bytes or more is checked in pieces on threads of
// their own, when the conversion may use several: below it, starting a
// thread costs more than it saves.
#ifdef KESTRANE_SMALL_READS
constexpr int32_t check_piece_least = 256; // fuzzing: pieces meet in every kind of place
#else
constexpr int32_t check_piece_least = 1 << 20;
#endif

// As check_characters, of the whole text (followed by pull_pad bytes), in
// up to work_threads() pieces at once. Each piece begins at a byte that
// begins a character in valid UTF-8, where a check of the whole text
// stands on its way, unless it stopped at a fault before: the first piece
// that holds a fault tells the same fault.
static int32_t check_document(const char* s, int32_t n, bool* malformed, uint32_t* value) {
    constexpr int32_t most = work_threads_most;
    int32_t pieces = std::min(work_threads(), most);
    pieces = std::min(pieces, n / check_piece_least);
    if (pieces <= 1) return check_characters(s, n, malformed, value);
    int64_t begin[most + 1];
    int32_t count = utf8_pieces(s, n, pieces, begin);
    struct Found {
        int32_t bad;
        bool malformed;
        uint32_t value;
    } found[most];
    work_at_once(count, [s, &begin, &found](int32_t k) {
        auto length = static_cast<int32_t>(begin[k + 1] - begin[k]);
        found[k].malformed = false;
        found[k].value = 0;
        found[k].bad = check_characters(s + begin[k], length, &found[k].malformed, &found[k].value);
    });
    for (int32_t k = 0; k < count; ++k) {
        if (found[k].bad < begin[k + 1] - begin[k]) {
            *malformed = found[k].malformed;
            *value = found[k].value;
            return static_cast<int32_t>(begin[k]) + found[k].bad;
        }
    }
    *malformed = false;
    return n;
}

// ---- positions and failures --------------------------------------------------

// Moves *line and *column, standing at from, on to offset.
static void count_lines(const char* text, int32_t size, int32_t from, int32_t offset, int32_t* line,
                        int32_t* column) {
    for (int32_t i = from; i < offset;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time where they hold no line end: each byte
        // but a continuation byte (0x80 to 0xBF, below -64 as signed) is a
        // column.
        if (offset - i >= 16) {
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            if (!_mm_movemask_epi8(_mm_or_si128(lanes_equal(b, '\n'), lanes_equal(b, '\r')))) {
                int continuations = _mm_movemask_epi8(_mm_cmplt_epi8(b, _mm_set1_epi8(-64)));
                *column += 16 - __builtin_popcount(static_cast<unsigned>(continuations));
                i += 16;
                continue;
            }
        }
#endif
        for (int32_t stop = std::min(offset, i + 16); i < stop; ++i) {
            char c = text[i];
            if (c == '\n' || (c == '\r' && !(i + 1 < size && text[i + 1] == '\n'))) {
                ++*line;
                *column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++*column;
            }
        }
    }
}

void xml_pull_locate(XmlPull* r, int32_t offset, int32_t* line, int32_t* column) {
    offset = std::clamp(offset, 0, r->size);
    if (offset < r->cached_offset) {
        r->cached_offset = 0;
        r->cached_line = 1;
        r->cached_column = 1;
    }
    count_lines(r->text, r->size, r->cached_offset, offset, &r->cached_line, &r->cached_column);
    r->cached_offset = offset;
    *line = r->cached_line;
    *column = r->cached_column;
}

static void vfail(XmlPull* r, int32_t offset, const char* format, va_list args) {
    if (r->failed) return; // the first reason stands
    r->failed = true;
    offset = std::clamp(offset, 0, r->size);
    r->error.offset = offset;
    xml_pull_locate(r, offset, &r->error.line, &r->error.column);
    std::vsnprintf(r->error.reason, sizeof r->error.reason, format, args);
}

[[gnu::format(printf, 3, 4)]] static XmlPullKind fail(XmlPull* r, int32_t offset,
                                                      const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfail(r, offset, format, args);
    va_end(args);
    return XML_PULL_ERROR;
}

void xml_pull_fail(XmlPull* r, int32_t offset, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfail(r, offset, format, args);
    va_end(args);
}

const XmlError* xml_pull_error(const XmlPull* r) {
    return &r->error;
}

// A name or value as a message shows it: UTF-8, cut after 60 bytes at a
// character's start.
struct PullShown {
    char chars[72];
};
static PullShown shown(const char* s, int32_t n) {
    PullShown t{};
    int32_t keep = n;
    if (n > 60) {
        keep = 60;
        while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80)
            --keep;
    }
    for (int32_t i = 0; i < keep; ++i)
        t.chars[i] = static_cast<unsigned char>(s[i]) < 0x20 ? '?' : s[i];
    std::memcpy(t.chars + keep, n > keep ? "..." : "", n > keep ? 4 : 1);
    return t;
}

// What stands at p, as "found ..." tells it.
static XmlUnitText found_at(const XmlPull* r, int32_t p) {
    if (p >= r->size) {
        XmlUnitText t{};
        std::snprintf(t.chars, sizeof t.chars, "the end");
        return t;
    }
    int32_t length = 0;
    return xml_unit_text(code_point_at(r, p, &length));
}

// The failure of a tag at p: the end of the text, or what stands there.
static XmlPullKind fail_in_tag(XmlPull* r, int32_t p, const char* expected) {
    if (p >= r->size) return fail(r, p, "document ends inside a tag");
    return fail(r, p, "expected %s, found %s", expected, found_at(r, p).chars);
}

// ---- growing arrays ----------------------------------------------------------

template <class T> static void grow(T** items, int32_t* capacity, int64_t need) {
    if (need <= *capacity) return;
    int64_t c = std::max<int64_t>(16, *capacity);
    while (c < need)
        c *= 2;
    c = std::min<int64_t>(c, INT32_MAX);
    *items = static_cast<T*>(xmem_realloc(*items, static_cast<size_t>(c) * sizeof(T)));
    *capacity = static_cast<int32_t>(c);
}

static bool same_bytes(const char* a, int32_t n, const char* b, int32_t m) {
    return n == m && (n == 0 || std::memcmp(a, b, static_cast<size_t>(n)) == 0);
}

// ---- namespaces ----------------------------------------------------------------

static uint32_t prefix_hash(const char* s, int32_t n) {
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}

// The slot of a prefix; a free one, which the caller may take, when it was
// never declared.
static int32_t find_slot(const XmlPull* r, const char* prefix, int32_t n) {
    auto mask = static_cast<uint32_t>(r->slot_capacity - 1);
    for (uint32_t i = prefix_hash(prefix, n) & mask;; i = (i + 1) & mask) {
        const PullSlot& s = r->slots[i];
        if (!s.prefix || (s.length == n &&
                          (n == 0 || std::memcmp(s.prefix, prefix, static_cast<size_t>(n)) == 0)))
            return static_cast<int32_t>(i);
    }
}

static void grow_slots(XmlPull* r) {
    PullSlot* old = r->slots;
    int32_t old_capacity = r->slot_capacity;
    r->slot_capacity = old_capacity ? old_capacity * 2 : 16;
    r->slots = static_cast<PullSlot*>(
        xmem_alloc(static_cast<size_t>(r->slot_capacity) * sizeof(PullSlot)));
    for (int32_t i = 0; i < r->slot_capacity; ++i)
        r->slots[i] = PullSlot{nullptr, 0, -1};
    auto* moved = static_cast<int32_t*>(
        xmem_alloc(static_cast<size_t>(std::max(old_capacity, 1)) * sizeof(int32_t)));
    for (int32_t i = 0; i < old_capacity; ++i) {
        if (!old[i].prefix) continue;
        moved[i] = find_slot(r, old[i].prefix, old[i].length);
        r->slots[moved[i]] = old[i];
    }
    for (int32_t b = 0; b < r->binding_count; ++b) // the bindings follow their slot
        r->bindings[b].slot = moved[r->bindings[b].slot];
    xmem_free(moved);
    xmem_free(old);
}

// Declares prefix (n bytes, kept in the text or a constant) for the URI.
static void bind(XmlPull* r, const char* prefix, int32_t n, const char* uri, int32_t uri_length) {
    if (2 * (r->slot_used + 1) > r->slot_capacity) grow_slots(r);
    int32_t slot = find_slot(r, prefix, n);
    PullSlot* s = &r->slots[slot];
    if (!s->prefix) {
        *s = PullSlot{prefix, n, -1};
        ++r->slot_used;
    }
    grow(&r->bindings, &r->binding_capacity, int64_t{r->binding_count} + 1);
    auto offset = static_cast<int32_t>(r->uris->length);
    bbuf_append(r->uris, uri, uri_length);
    r->bindings[r->binding_count] = PullBinding{slot, offset, uri_length, s->top};
    s->top = r->binding_count++;
    ++r->scope_changes;
}

// The binding in scope of a prefix, or -1; element tells which of the
// last look-ups to try first.
static int32_t bound(XmlPull* r, const char* prefix, int32_t n, bool element) {
    PullLooked* last = &r->looked[element ? 1 : 0];
    if (last->prefix && last->changes == r->scope_changes && last->length == n) {
        int32_t i = 0;
        while (i < n && prefix[i] == last->prefix[i]) // prefixes are short: no call
            ++i;
        if (i == n) return last->binding;
    }
    int32_t slot = find_slot(r, prefix, n);
    int32_t b = r->slots[slot].prefix ? r->slots[slot].top : -1;
    *last = PullLooked{r->scope_changes, prefix, n, b};
    return b;
}

static void unbind_to(XmlPull* r, int32_t count) {
    if (count >= r->binding_count) return;
    ++r->scope_changes;
    r->uris->length = r->bindings[count].uri_offset;
    while (r->binding_count > count) {
        const PullBinding& b = r->bindings[--r->binding_count];
        r->slots[b.slot].top = b.shadowed;
    }
}

// ---- opening -------------------------------------------------------------------

static XmlPull* pull_new() {
    auto* r = static_cast<XmlPull*>(xmem_alloc(sizeof(XmlPull)));
    *r = XmlPull{};
    bbuf_create(&r->uris);
    bbuf_create(&r->scratch);
    r->cached_line = 1;
    r->cached_column = 1;
    r->error = XmlError{1, 1, 0, {}};
    static const char xml_prefix[] = "xml";
    bind(r, xml_prefix, 3, XML_NAMESPACE, static_cast<int32_t>(std::strlen(XML_NAMESPACE)));
    return r;
}

void xml_pull_destroy(XmlPull** owner) {
    XmlPull* r = *owner;
    if (!r) return;
    if (!r->forked) xmem_free(r->text);
    xmem_free(r->opens);
    xmem_free(r->bindings);
    xmem_free(r->slots);
    xmem_free(r->values);
    xmem_free(r->attrs);
    xmem_free(r->order);
    bbuf_destroy(&r->uris);
    bbuf_destroy(&r->scratch);
    xmem_free(r);
    *owner = nullptr;
}

// Where the bytes come from: a file or memory.
struct PullSource {
    ByteFile* file;
    const char* bytes;
    int32_t left;
};

static void source_read(PullSource* s, void* to, int32_t n) {
    if (s->file) {
        bfile_read(s->file, to, n);
    } else if (n > 0) {
        std::memcpy(to, s->bytes, static_cast<size_t>(n));
        s->bytes += n;
    }
    s->left -= n;
}

// Narrows the run of ASCII units from byte i of the piece (held bytes) to
// *out, eight units at a time where the processor has vectors; returns the
// byte after the run's whole blocks.
static int32_t ascii_units(const unsigned char* chunk, int32_t i, int32_t held, bool big,
                           char** out) {
#if defined(__SSE2__)
    for (; held - i >= 16; i += 16) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
        if (big) units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
        __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(*out), _mm_packus_epi16(units, units));
        *out += 8;
    }
#else
    (void)chunk;
    (void)held;
    (void)big;
    (void)out;
#endif
    return i;
}

// Transcodes the UTF-16 after the mark into r->text, a piece at a time.
static bool read_utf16(XmlPull* r, PullSource* s, bool big, XmlError* error) {
    int64_t room = int64_t{s->left} / 2 * 3; // a unit gives three bytes at most
    if (room > INT32_MAX - pull_pad) {
        std::snprintf(error->reason, sizeof error->reason, "document is too large");
        return false;
    }
    r->text = static_cast<char*>(xmem_alloc(static_cast<size_t>(room + pull_pad)));
    unsigned char chunk[pull_chunk + 2];
    int32_t held = 0;
    char* out = r->text;
    while (s->left > 0 || held > 0) {
        int32_t n = std::min(s->left, pull_chunk);
        source_read(s, chunk + held, n);
        held += n;
        bool last = s->left == 0;
        int32_t i = 0;
        for (; i + 1 < held; i += 2) {
            i = ascii_units(chunk, i, held, big, &out);
            if (i + 1 >= held) break;
            uint32_t u = big ? uint32_t{chunk[i]} << 8 | chunk[i + 1]
                             : uint32_t{chunk[i + 1]} << 8 | chunk[i];
            if (u < 0x80) {
                *out++ = static_cast<char>(u);
                continue;
            }
            if (utf16_is_surrogate(u)) {
                bool pair = false;
                if (utf16_is_high(u) && i + 3 < held) {
                    uint32_t low = big ? uint32_t{chunk[i + 2]} << 8 | chunk[i + 3]
                                       : uint32_t{chunk[i + 3]} << 8 | chunk[i + 2];
                    pair = utf16_is_low(low);
                    if (pair) {
                        out += utf8_put(out, utf16_combine(u, low));
                        i += 2;
                        continue;
                    }
                } else if (utf16_is_high(u) && !last) {
                    break; // its pair comes with the next piece
                }
                r->size = static_cast<int32_t>(out - r->text);
                count_lines(r->text, r->size, 0, r->size, &error->line, &error->column);
                error->offset = r->size;
                std::snprintf(error->reason, sizeof error->reason,
                              "malformed UTF-16: a lone surrogate U+%04X", u);
                return false;
            }
            out += utf8_put(out, u);
        }
        if (last && i < held) {
            r->size = static_cast<int32_t>(out - r->text);
            count_lines(r->text, r->size, 0, r->size, &error->line, &error->column);
            error->offset = r->size;
            std::snprintf(error->reason, sizeof error->reason,
                          "document ends with half a UTF-16 unit");
            return false;
        }
        held -= i;
        std::memmove(chunk, chunk + i, static_cast<size_t>(held));
        if (last) break;
    }
    r->size = static_cast<int32_t>(out - r->text);
    r->text = static_cast<char*>(xmem_realloc(r->text, static_cast<size_t>(r->size + pull_pad)));
    return true;
}

static bool same_ascii_name(const char* p, int32_t n, const char* name) {
    if (static_cast<size_t>(n) != std::strlen(name)) return false;
    for (int32_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

static bool looking_at(const XmlPull* r, int32_t p, const char* literal) {
    auto n = static_cast<int32_t>(std::strlen(literal));
    return r->size - p >= n && std::memcmp(r->text + p, literal, static_cast<size_t>(n)) == 0;
}

// Reads a pseudo-attribute of the XML declaration: blanks, its name, '=',
// a quoted value. False, and nothing moved, when the name does not follow.
static bool declaration_value(XmlPull* r, int32_t* p, const char* name, int32_t* value,
                              int32_t* length) {
    int32_t q = skip_blanks(r, *p);
    if (q == *p || !looking_at(r, q, name)) return false;
    q = skip_blanks(r, q + static_cast<int32_t>(std::strlen(name)));
    if (r->text[q] != '=') {
        fail_in_tag(r, q, "'='");
        return false;
    }
    q = skip_blanks(r, q + 1);
    char quote = r->text[q];
    if (quote != '"' && quote != '\'') {
        fail_in_tag(r, q, "a quoted value");
        return false;
    }
    const char* close = static_cast<const char*>(
        std::memchr(r->text + q + 1, quote, static_cast<size_t>(r->size - q - 1)));
    if (!close) {
        fail(r, r->size, "document ends inside the XML declaration");
        return false;
    }
    *value = q + 1;
    *length = static_cast<int32_t>(close - r->text) - *value;
    *p = *value + *length + 1;
    return true;
}

// Reads the XML declaration at the start of the text, if there is one.
static bool read_declaration(XmlPull* r) {
    if (!looking_at(r, 0, "<?xml") || !(is_space(r->text[5]) || r->text[5] == '?')) return true;
    int32_t p = 5, value = 0, length = 0;
    if (!declaration_value(r, &p, "version", &value, &length)) {
        if (!r->failed)
            fail(r, skip_blanks(r, p), "expected version=\"1.0\" in the XML declaration");
        return false;
    }
    bool version = length >= 3 && r->text[value] == '1' && r->text[value + 1] == '.';
    for (int32_t i = 2; version && i < length; ++i)
        version = r->text[value + i] >= '0' && r->text[value + i] <= '9';
    if (!version) {
        fail(r, value, "XML version \"%s\" is not read here", shown(r->text + value, length).chars);
        return false;
    }
    if (declaration_value(r, &p, "encoding", &value, &length)) {
        const char* e = r->text + value;
        bool name = length > 0 && ((e[0] >= 'a' && e[0] <= 'z') || (e[0] >= 'A' && e[0] <= 'Z'));
        for (int32_t i = 1; name && i < length; ++i)
            name = (e[i] >= 'a' && e[i] <= 'z') || (e[i] >= 'A' && e[i] <= 'Z') ||
                   (e[i] >= '0' && e[i] <= '9') || e[i] == '.' || e[i] == '_' || e[i] == '-';
        if (!name) {
            fail(r, value, "\"%s\" is no encoding name", shown(e, length).chars);
            return false;
        }
        // The mark or its absence has decided UTF-8 or UTF-16; a declaration
        // of either is taken for what the bytes show, as tools mislabel them.
        static const char* const unicode[] = {"utf-8", "utf8",     "utf-16",
                                              "utf16", "utf-16le", "utf-16be"};
        bool known = false;
        for (const char* u : unicode)
            known = known || same_ascii_name(e, length, u);
        if (!known) {
            fail(r, value, "encoding \"%s\" is not read here; save the document as UTF-8 or UTF-16",
                 shown(e, length).chars);
            return false;
        }
    } else if (r->failed) {
        return false;
    }
    if (declaration_value(r, &p, "standalone", &value, &length)) {
        if (!((length == 3 && looking_at(r, value, "yes")) ||
              (length == 2 && looking_at(r, value, "no")))) {
            fail(r, value, "standalone must be \"yes\" or \"no\"");
            return false;
        }
    } else if (r->failed) {
        return false;
    }
    p = skip_blanks(r, p);
    if (!looking_at(r, p, "?>")) {
        if (p >= r->size)
            fail(r, p, "document ends inside the XML declaration");
        else
            fail(r, p, "expected '?>' to end the XML declaration, found %s", found_at(r, p).chars);
        return false;
    }
    r->at = p + 2;
    return true;
}

static XmlPull* pull_open(PullSource* s, XmlError* error) {
    *error = XmlError{1, 1, 0, {}};
    if (s->left <= 0) {
        std::snprintf(error->reason, sizeof error->reason, "document is empty");
        return nullptr;
    }
    unsigned char head[4] = {};
    int32_t head_size = std::min(s->left, 4);
    if (s->file) {
        s->file->read_short = false;
        int32_t at = s->file->position;
        bfile_read(s->file, head, head_size);
        bfile_seek(s->file, at);
    } else {
        std::memcpy(head, s->bytes, static_cast<size_t>(head_size));
    }
    bool utf16 = false, big = false;
    int32_t mark = 0;
    if (head_size == 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                           (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF))) {
        std::snprintf(error->reason, sizeof error->reason,
                      "file is UTF-32, which is not read here; save the document as UTF-8 or "
                      "UTF-16");
        return nullptr;
    }
    if (head_size >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        utf16 = true;
        mark = 2;
    } else if (head_size >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        utf16 = big = true;
        mark = 2;
    } else if (head_size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        mark = 3;
    } else if (head_size >= 2 && (head[0] == 0) != (head[1] == 0)) {
        std::snprintf(error->reason, sizeof error->reason,
                      "file is UTF-16 without a byte-order mark, which is not read here; save "
                      "the document as UTF-8 or with a mark");
        return nullptr;
    }
    unsigned char skipped[3];
    source_read(s, skipped, mark);
    XmlPull* r = pull_new();
    if (utf16) {
        if (!read_utf16(r, s, big, error)) {
            xml_pull_destroy(&r);
            return nullptr;
        }
    } else {
        r->size = s->left;
        r->text = static_cast<char*>(xmem_alloc(static_cast<size_t>(r->size) + pull_pad));
        source_read(s, r->text, r->size);
    }
    std::memset(r->text + r->size, 0, pull_pad);
    if (s->file && s->file->read_short) {
        std::snprintf(error->reason, sizeof error->reason, "file could not be read whole");
        xml_pull_destroy(&r);
        return nullptr;
    }
    bool malformed = false;
    uint32_t value = 0;
    int32_t bad = check_document(r->text, r->size, &malformed, &value);
    if (bad < r->size) {
        if (malformed)
            fail(r, bad, "malformed UTF-8: byte 0x%02X at file offset %d",
                 static_cast<unsigned char>(r->text[bad]), bad + mark);
        else
            fail(r, bad, "character U+%04X is not allowed in XML", value);
    } else {
        read_declaration(r);
    }
    if (r->failed) {
        *error = r->error;
        xml_pull_destroy(&r);
        return nullptr;
    }
    return r;
}

XmlPull* xml_pull_open(ByteFile* file, XmlError* error) {
    PullSource s{file, nullptr, bfile_remaining(file)};
    return pull_open(&s, error);
}

XmlPull* xml_pull_open_bytes(const char* bytes, int32_t size, XmlError* error) {
    PullSource s{nullptr, bytes, size};
    return pull_open(&s, error);
}

// ---- markup passed over ------------------------------------------------------------

// Passes over the comment at r->at ("<!--").
static bool skip_comment(XmlPull* r) {
    int32_t open = r->at;
    for (int32_t i = open + 4;;) {
        const char* dash = static_cast<const char*>(
            std::memchr(r->text + i, '-', static_cast<size_t>(r->size - i)));
        if (!dash) {
            int32_t line = 0, column = 0;
            xml_pull_locate(r, open, &line, &column);
            fail(r, r->size, "document ends inside the comment opened at line %d, column %d", line,
                 column);
            return false;
        }
        auto j = static_cast<int32_t>(dash - r->text);
        if (r->text[j + 1] == '-') {
            if (r->text[j + 2] != '>') {
                fail(r, j, "'--' inside a comment");
                return false;
            }
            r->at = j + 3;
            return true;
        }
        i = j + 1;
    }
}

// Passes over the processing instruction at r->at ("<?").
static bool skip_instruction(XmlPull* r) {
    int32_t open = r->at;
    int32_t name = open + 2;
    int32_t end = read_name(r, name);
    if (end == name) {
        fail_in_tag(r, name, "a name after '<?'");
        return false;
    }
    if (end - name == 3 && looking_at(r, name, "xml")) {
        fail(r, open, "an XML declaration stands only at the very beginning of the document");
        return false;
    }
    if (end - name == 3 && same_ascii_name(r->text + name, 3, "xml")) {
        fail(r, name, "the instruction target %s is reserved", shown(r->text + name, 3).chars);
        return false;
    }
    if (std::memchr(r->text + name, ':', static_cast<size_t>(end - name))) {
        fail(r, name, "an instruction's target holds no ':'");
        return false;
    }
    if (!looking_at(r, end, "?>") && !is_space(r->text[end])) {
        fail_in_tag(r, end, "a blank or '?>' after the instruction's target");
        return false;
    }
    for (int32_t i = end;;) {
        const char* q = static_cast<const char*>(
            std::memchr(r->text + i, '?', static_cast<size_t>(r->size - i)));
        if (!q) {
            int32_t line = 0, column = 0;
            xml_pull_locate(r, open, &line, &column);
            fail(r, r->size,
                 "document ends inside the processing instruction opened at line %d, column %d",
                 line, column);
            return false;
        }
        auto j = static_cast<int32_t>(q - r->text);
        if (r->text[j + 1] == '>') {
            r->at = j + 2;
            return true;
        }
        i = j + 1;
    }
}

// A quoted literal of the DOCTYPE at p; pubid: only PubidChar inside.
static int32_t doctype_literal(XmlPull* r, int32_t p, bool pubid) {
    char quote = r->text[p];
    if (quote != '"' && quote != '\'') {
        fail_in_tag(r, p, "a quoted literal");
        return -1;
    }
    for (int32_t i = p + 1; i < r->size; ++i) {
        char c = r->text[i];
        if (c == quote) return i + 1;
        static const char pubid_marks[] = "-'()+,./:=?;!*#@$_% \r\n";
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr(pubid_marks, c));
        if (pubid && !allowed) {
            fail(r, i, "%s is not allowed in a public identifier", found_at(r, i).chars);
            return -1;
        }
    }
    fail(r, r->size, "document ends inside the DOCTYPE");
    return -1;
}

// Passes over a DOCTYPE ("<!DOCTYPE" at r->at) that names its document
// type and at most an external identifier, which is never fetched.
static bool skip_doctype(XmlPull* r) {
    int32_t p = r->at + 9;
    int32_t name = skip_blanks(r, p);
    int32_t end = name > p ? read_name(r, name) : name;
    if (end == name) {
        fail_in_tag(r, name, "a blank and a name after '<!DOCTYPE'");
        return false;
    }
    p = skip_blanks(r, end);
    bool system = looking_at(r, p, "SYSTEM"), pub = looking_at(r, p, "PUBLIC");
    if ((system || pub) && p > end) {
        int32_t q = skip_blanks(r, p + 6);
        if (q == p + 6) {
            fail_in_tag(r, q, "a blank");
            return false;
        }
        q = doctype_literal(r, q, pub);
        if (q < 0) return false;
        if (pub) {
            int32_t s = skip_blanks(r, q);
            if (s == q) {
                fail_in_tag(r, s, "a blank and the system literal");
                return false;
            }
            q = doctype_literal(r, s, false);
            if (q < 0) return false;
        }
        p = skip_blanks(r, q);
    }
    if (r->text[p] == '[') {
        fail(r, r->at, "a DOCTYPE with an internal subset is not read here");
        return false;
    }
    if (r->text[p] != '>') {
        fail_in_tag(r, p, "'>' to end the DOCTYPE");
        return false;
    }
    r->at = p + 1;
    r->doctype_seen = true;
    return true;
}

// ---- references --------------------------------------------------------------------

// Decodes the reference at p (an '&') into the scratch buffer; returns the
// bytes it takes, or 0 after failing.
static int32_t decode_reference(XmlPull* r, int32_t p) {
    uint32_t v = 0;
    int32_t used = xml_reference_length_of(r->text + p, r->text + r->size, &v);
    if (used > 0 && xml_is_char_code_point(v)) {
        char* out = bbuf_room(r->scratch, 4);
        r->scratch->length += utf8_put(out, v);
        return used;
    }
    if (used > 0) {
        fail(r, p, "character reference to U+%04X, which XML does not allow", v);
        return 0;
    }
    if (r->text[p + 1] == '#') {
        fail(r, p, "malformed character reference");
        return 0;
    }
    int32_t end = read_name(r, p + 1);
    if (end > p + 1 && r->text[end] == ';') {
        fail(r, p, "entity &%s; is not declared; only &lt; &gt; &amp; &quot; &apos; are",
             shown(r->text + p + 1, end - p - 1).chars);
        return 0;
    }
    fail(r, p, "'&' that begins no reference; write it &amp;");
    return 0;
}

static void append_text(XmlPull* r, int32_t from, int32_t to) {
    bbuf_append(r->scratch, r->text + from, to - from);
}

// ---- tags ----------------------------------------------------------------------------

// Reads the quoted value at p (its opening quote); returns the offset after
// its closing quote, or -1 after failing.
static int32_t read_value(XmlPull* r, int32_t p, PullValue* v) {
    char quote = r->text[p];
    int32_t start = ++p, run = p;
    auto scratch_start = static_cast<int32_t>(r->scratch->length);
    bool decoded = false;
    for (;;) {
        p = value_run_end(r->text, p);
        char c = r->text[p];
        if (c == quote) break;
        switch (c) {
        case '"': // the other quote: part of the value
        case '\'':
            ++p;
            continue;
        case '\0': // the end of the text
            fail(r, r->size, "document ends inside an attribute value");
            return -1;
        case '<':
            fail(r, p, "'<' in an attribute value; write it &lt;");
            return -1;
        case '&': {
            append_text(r, run, p);
            int32_t used = decode_reference(r, p);
            if (used == 0) return -1;
            p = run = p + used;
            decoded = true;
            continue;
        }
        default: // tab, LF, CR, CR LF: one space each
            append_text(r, run, p);
            bbuf_push(r->scratch, ' ');
            p += c == '\r' && r->text[p + 1] == '\n' ? 2 : 1;
            run = p;
            decoded = true;
            continue;
        }
    }
    if (decoded) {
        append_text(r, run, p);
        v->in_scratch = true;
        v->value_offset = scratch_start;
        v->value_length = static_cast<int32_t>(r->scratch->length) - scratch_start;
    } else {
        v->in_scratch = false;
        v->value_offset = start;
        v->value_length = p - start;
    }
    return p + 1;
}

static const char* value_chars(const XmlPull* r, const PullValue* v) {
    return (v->in_scratch ? r->scratch->bytes : r->text) + v->value_offset;
}

// The colon of a qualified name (of length bytes at offset, whose colons
// read_name_colons counted), relative to the name: -1 for none; -2 when the
// name is none (an empty prefix or local part, a second colon, a local part
// that begins with no name start).
[[gnu::always_inline]] inline static int32_t
qname_colon(const XmlPull* r, int32_t offset, int32_t length, int32_t last_colon, int32_t colons) {
    const char* s = r->text + offset;
    if (colons == 0) return -1;
    int32_t colon = last_colon - offset;
    if (colons > 1 || colon == 0 || colon == length - 1) return -2;
    auto first = static_cast<unsigned char>(s[colon + 1]);
    if (first < 0x80) return xml_char_classes[first] & XML_NAME_START ? colon : -2;
    int32_t n = 0;
    if (!xml_is_name_start_code_point(code_point_at(r, offset + colon + 1, &n))) return -2;
    return colon;
}

static bool less_bytes(const char* a, int32_t n, const char* b, int32_t m) {
    int c = std::memcmp(a, b, static_cast<size_t>(std::min(n, m)));
    return c < 0 || (c == 0 && n < m);
}

// The later of two attributes given the same name (as written when
// expanded is false, else the same local name in the same namespace), or
// -1: pairs among few, sorted among many, so that no tag costs more than
// n log n.
static int32_t find_twice(XmlPull* r, int32_t count, bool expanded) {
    if (!expanded && count <= 16) { // names as written, of a few: most differ in length
        for (int32_t j = 1; j < count; ++j)
            for (int32_t i = 0; i < j; ++i) {
                const PullValue& a = r->values[i];
                const PullValue& b = r->values[j];
                if (same_bytes(r->text + a.name_offset, a.name_length, r->text + b.name_offset,
                               b.name_length))
                    return j;
            }
        return -1;
    }
    auto key = [r, expanded](int32_t i, const char** s, int32_t* n, const char** ns,
                             int32_t* ns_length) {
        const PullValue& v = r->values[i];
        int32_t skip = expanded && v.colon >= 0 ? v.colon + 1 : 0;
        *s = r->text + v.name_offset + skip;
        *n = v.name_length - skip;
        *ns = expanded && r->uris->bytes ? r->uris->bytes + v.uri_offset : "";
        *ns_length = expanded ? v.uri_length : 0;
    };
    auto skipped = [r, expanded](int32_t i) {
        return expanded && (r->values[i].xmlns || r->values[i].colon < 0);
    };
    auto less = [&key](int32_t a, int32_t b) {
        const char *as, *bs, *an, *bn;
        int32_t al, bl, anl, bnl;
        key(a, &as, &al, &an, &anl);
        key(b, &bs, &bl, &bn, &bnl);
        if (!same_bytes(an, anl, bn, bnl)) return less_bytes(an, anl, bn, bnl);
        return less_bytes(as, al, bs, bl);
    };
    auto same = [&key](int32_t a, int32_t b) {
        const char *as, *bs, *an, *bn;
        int32_t al, bl, anl, bnl;
        key(a, &as, &al, &an, &anl);
        key(b, &bs, &bl, &bn, &bnl);
        return same_bytes(as, al, bs, bl) && same_bytes(an, anl, bn, bnl);
    };
    if (count < 2) return -1;
    if (count <= 16) {
        for (int32_t j = 1; j < count; ++j)
            for (int32_t i = 0; i < j; ++i)
                if (!skipped(i) && !skipped(j) && same(i, j)) return j;
        return -1;
    }
    grow(&r->order, &r->order_capacity, count);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!skipped(i)) r->order[n++] = i;
    std::sort(r->order, r->order + n,
              [&less](int32_t a, int32_t b) { return less(a, b) || (!less(b, a) && a < b); });
    int32_t later = -1;
    for (int32_t i = 1; i < n; ++i)
        if (same(r->order[i - 1], r->order[i])) later = std::max(later, r->order[i]);
    return later;
}

static bool is_uri(const char* s, int32_t n, const char* uri) {
    return same_bytes(s, n, uri, static_cast<int32_t>(std::strlen(uri)));
}

// Takes the namespace declarations among the tag's attributes in scope.
static bool declare(XmlPull* r, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        PullValue* v = &r->values[i];
        const char* name = r->text + v->name_offset;
        bool default_ns = v->name_length == 5 && std::memcmp(name, "xmlns", 5) == 0;
        if (!default_ns && !(v->colon == 5 && std::memcmp(name, "xmlns", 5) == 0)) continue;
        v->xmlns = true;
        const char* prefix = default_ns ? name : name + 6;
        int32_t prefix_length = default_ns ? 0 : v->name_length - 6;
        const char* uri = value_chars(r, v);
        int32_t n = v->value_length;
        bool xml_prefix = same_bytes(prefix, prefix_length, "xml", 3);
        const char* wrong = nullptr;
        if (same_bytes(prefix, prefix_length, "xmlns", 5))
            wrong = "the prefix xmlns is never declared";
        else if (xml_prefix != is_uri(uri, n, XML_NAMESPACE))
            wrong = "the prefix xml and its namespace belong to each other alone";
        else if (is_uri(uri, n, xmlns_namespace))
            wrong = "the namespace of xmlns is never declared";
        else if (!default_ns && n == 0)
            wrong = "a prefix is declared with an empty namespace";
        if (wrong) {
            fail(r, v->name_offset, "%s", wrong);
            return false;
        }
        bind(r, prefix, prefix_length, uri, n);
    }
    return true;
}

// The namespace of a prefix (the default namespace for length 0) into
// *offset and *length (0 for none); false after failing on an undeclared
// prefix.
[[gnu::noinline, gnu::cold]] static bool fail_undeclared(XmlPull* r, int32_t name_offset,
                                                         int32_t prefix_length) {
    fail(r, name_offset, "namespace prefix \"%s\" is not declared",
         shown(r->text + name_offset, prefix_length).chars);
    return false;
}

[[gnu::always_inline]] inline static bool resolve(XmlPull* r, int32_t name_offset, int32_t colon,
                                                  bool element, int32_t* offset, int32_t* length) {
    *offset = 0;
    *length = 0;
    if (colon < 0 && !element) return true; // an unprefixed attribute: no namespace
    int32_t prefix_length = colon < 0 ? 0 : colon;
    int32_t b = bound(r, r->text + name_offset, prefix_length, element);
    if (b < 0) {
        if (colon < 0) return true;
        return fail_undeclared(r, name_offset, prefix_length);
    }
    *offset = r->bindings[b].uri_offset;
    *length = r->bindings[b].uri_length;
    return true;
}

// Writes the name in place, field by field: a record built aside and then
// copied is read back in wider pieces than it was written in, which the
// processor cannot forward from its stores. An empty span may keep the
// place it was cut at (the header lets chars be null then, not requires it).
static void set_span(XmlPullSpan* span, const char* chars, int32_t length) {
    span->chars = chars;
    span->length = length;
}

static void set_name(XmlPullName* n, const XmlPull* r, int32_t offset, int32_t length,
                     int32_t colon, int32_t uri_offset, int32_t uri_length) {
    const char* s = r->text + offset;
    set_span(&n->ns, r->uris->bytes ? r->uris->bytes + uri_offset : nullptr, uri_length);
    set_span(&n->prefix, s, colon < 0 ? 0 : colon);
    set_span(&n->local, s + colon + 1, length - colon - 1);
    set_span(&n->qname, s, length);
}

static XmlPullKind end_event(XmlPull* r, XmlPullEvent* e, int32_t offset) {
    const PullOpen& o = r->opens[r->open_count - 1];
    e->kind = XML_PULL_END;
    e->offset = offset;
    e->depth = r->open_count;
    set_name(&e->name, r, o.name_offset, o.name_length, o.colon, o.uri_offset, o.uri_length);
    r->pending_pop = true;
    return XML_PULL_END;
}

// Reads the start tag at r->at.
static XmlPullKind start_tag(XmlPull* r, XmlPullEvent* e) {
    int32_t open = r->at;
    int32_t name = open + 1;
    int32_t name_colon = -1, name_colons = 0;
    int32_t p = read_name_colons(r, name, &name_colon, &name_colons);
    if (p == name) return fail_in_tag(r, name, "a name after '<'");
    int32_t name_length = p - name;
    r->scratch->length = 0;
    int32_t count = 0;
    bool empty = false;
    for (;;) {
        int32_t blank = p;
        p = skip_blanks(r, p);
        char c = r->text[p];
        if (c == '>') {
            ++p;
            break;
        }
        if (c == '/') {
            if (r->text[p + 1] != '>') return fail_in_tag(r, p + 1, "'>' after '/'");
            p += 2;
            empty = true;
            break;
        }
        int32_t attr_colon = -1, attr_colons = 0;
        int32_t attr_end = read_name_colons(r, p, &attr_colon, &attr_colons);
        if (p == blank || attr_end == p)
            return fail_in_tag(r, p,
                               p == blank && attr_end > p ? "a blank before the attribute"
                                                          : "an attribute, '>' or '/>'");
        grow(&r->values, &r->value_capacity, int64_t{count} + 1);
        PullValue* v = &r->values[count];
        *v = PullValue{};
        v->name_offset = p;
        v->name_length = attr_end - p;
        v->colon = attr_colon; // made relative by qname_colon below
        v->colons = attr_colons;
        p = skip_blanks(r, attr_end);
        if (r->text[p] != '=') return fail_in_tag(r, p, "'=' after the attribute name");
        p = skip_blanks(r, p + 1);
        if (r->text[p] != '"' && r->text[p] != '\'')
            return fail_in_tag(r, p, "a quoted value after '='");
        p = read_value(r, p, v);
        if (p < 0) return XML_PULL_ERROR;
        ++count;
    }
    int32_t twice = find_twice(r, count, false);
    if (twice >= 0) {
        const PullValue& v = r->values[twice];
        return fail(r, v.name_offset, "attribute %s is given twice",
                    shown(r->text + v.name_offset, v.name_length).chars);
    }
    int32_t colon = qname_colon(r, name, name_length, name_colon, name_colons);
    if (colon == -2)
        return fail(r, name, "%s is no qualified name", shown(r->text + name, name_length).chars);
    for (int32_t i = 0; i < count; ++i) {
        PullValue* v = &r->values[i];
        v->colon = qname_colon(r, v->name_offset, v->name_length, v->colon, v->colons);
        if (v->colon == -2)
            return fail(r, v->name_offset, "%s is no qualified name",
                        shown(r->text + v->name_offset, v->name_length).chars);
    }
    int32_t bindings_before = r->binding_count;
    if (!declare(r, count)) return XML_PULL_ERROR;
    PullOpen o{name, name_length, colon, 0, 0, bindings_before};
    if (!resolve(r, name, colon, true, &o.uri_offset, &o.uri_length)) return XML_PULL_ERROR;
    int32_t prefixed = 0;
    for (int32_t i = 0; i < count; ++i) {
        PullValue* v = &r->values[i];
        if (v->xmlns) continue;
        if (v->colon < 0) { // an unprefixed attribute: no namespace
            v->uri_offset = 0;
            v->uri_length = 0;
            continue;
        }
        ++prefixed;
        if (!resolve(r, v->name_offset, v->colon, false, &v->uri_offset, &v->uri_length))
            return XML_PULL_ERROR;
    }
    twice = prefixed < 2 ? -1 : find_twice(r, count, true); // only prefixed ones can clash
    if (twice >= 0) {
        const PullValue& v = r->values[twice];
        return fail(r, v.name_offset, "attribute %s is given twice in its namespace",
                    shown(r->text + v.name_offset, v.name_length).chars);
    }
    grow(&r->opens, &r->open_capacity, int64_t{r->open_count} + 1);
    r->opens[r->open_count++] = o;
    grow(&r->attrs, &r->attr_capacity, count);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const PullValue& v = r->values[i];
        if (v.xmlns) continue;
        XmlPullAttr* a = &r->attrs[n++];
        set_name(&a->name, r, v.name_offset, v.name_length, v.colon, v.uri_offset, v.uri_length);
        set_span(&a->value, value_chars(r, &v), v.value_length);
        a->offset = v.name_offset;
    }
    e->kind = XML_PULL_START;
    e->offset = open;
    e->depth = r->open_count;
    set_name(&e->name, r, name, name_length, colon, o.uri_offset, o.uri_length);
    e->attrs = r->attrs;
    e->attr_count = n;
    e->empty = empty;
    r->root_seen = true;
    r->at = p;
    if (empty) {
        r->pending_end = true;
        r->end_offset = open;
    }
    return XML_PULL_START;
}

// Reads the end tag at r->at ("</").
static XmlPullKind end_tag(XmlPull* r, XmlPullEvent* e) {
    int32_t open = r->at;
    int32_t name = open + 2;
    const PullOpen& o = r->opens[r->open_count - 1];
    // Mostly the name of the open element, which is then read no further
    // than to see that it ends there; else the name as it is.
    int32_t end = name + o.name_length;
    if (end > r->size ||
        (static_cast<unsigned char>(r->text[end]) >= 0x80 ||
         (xml_char_classes[static_cast<unsigned char>(r->text[end])] & XML_NAME_CHAR)) ||
        std::memcmp(r->text + name, r->text + o.name_offset, static_cast<size_t>(o.name_length))) {
        end = read_name(r, name);
        if (end == name) return fail_in_tag(r, name, "a name after '</'");
        if (!same_bytes(r->text + name, end - name, r->text + o.name_offset, o.name_length))
            return fail(r, open, "expected </%s>, found </%s>",
                        shown(r->text + o.name_offset, o.name_length).chars,
                        shown(r->text + name, end - name).chars);
    }
    int32_t p = skip_blanks(r, end);
    if (r->text[p] != '>') return fail_in_tag(r, p, "'>' to end the end tag");
    r->at = p + 1;
    return end_event(r, e, open);
}

// ---- the document ----------------------------------------------------------------

// Before and after the root element: blanks, comments, instructions, one
// DOCTYPE before the root, and the root's start tag.
static XmlPullKind outside(XmlPull* r, XmlPullEvent* e) {
    for (;;) {
        int32_t p = r->at = skip_blanks(r, r->at);
        if (p >= r->size) {
            if (!r->root_seen) return fail(r, p, "document ends before the root element");
            r->done = true;
            e->kind = XML_PULL_DONE;
            e->offset = r->size;
            return XML_PULL_DONE;
        }
        if (r->text[p] != '<')
            return fail(r, p,
                        r->root_seen ? "text after the root element"
                                     : "text before the root element");
        char c = r->text[p + 1];
        if (c == '?') {
            if (!skip_instruction(r)) return XML_PULL_ERROR;
        } else if (looking_at(r, p, "<!--")) {
            if (!skip_comment(r)) return XML_PULL_ERROR;
        } else if (looking_at(r, p, "<!DOCTYPE")) {
            if (r->root_seen || r->doctype_seen)
                return fail(r, p, "a DOCTYPE stands once, before the root element");
            if (!skip_doctype(r)) return XML_PULL_ERROR;
        } else if (c == '!') {
            return fail(r, p,
                        looking_at(r, p, "<![CDATA[") ? "a CDATA section outside the root element"
                                                      : "expected a comment after '<!' (\"<!--\")");
        } else if (c == '/') {
            return fail(r, p, "an end tag outside the root element");
        } else if (r->root_seen) {
            return fail(r, p, "a second root element");
        } else {
            return start_tag(r, e);
        }
    }
}

// Inside the root element: a text up to the next tag, or that tag.
static XmlPullKind content(XmlPull* r, XmlPullEvent* e) {
    int32_t start = r->at, p = start, run = start;
    bool decoded = false, cdata = false;
    r->scratch->length = 0;
    for (;;) {
        p = text_run_end(r->text, p);
        switch (r->text[p]) {
        case '<':
            if (r->text[p + 1] == '!') {
                append_text(r, run, p);
                decoded = true;
                r->at = p;
                if (looking_at(r, p, "<!--")) {
                    if (!skip_comment(r)) return XML_PULL_ERROR;
                } else if (looking_at(r, p, "<![CDATA[")) {
                    int32_t body = p + 9;
                    int32_t close = -1;
                    for (int32_t i = body; close < 0;) {
                        const char* b = static_cast<const char*>(
                            std::memchr(r->text + i, ']', static_cast<size_t>(r->size - i)));
                        if (!b) break;
                        auto j = static_cast<int32_t>(b - r->text);
                        if (r->text[j + 1] == ']' && r->text[j + 2] == '>') close = j;
                        i = j + 1;
                    }
                    if (close < 0) {
                        int32_t line = 0, column = 0;
                        xml_pull_locate(r, p, &line, &column);
                        return fail(r, r->size,
                                    "document ends inside the CDATA section opened at line %d, "
                                    "column %d",
                                    line, column);
                    }
                    for (int32_t i = body; i < close;) { // CR LF and CR become LF
                        const char* cr = static_cast<const char*>(
                            std::memchr(r->text + i, '\r', static_cast<size_t>(close - i)));
                        int32_t to = cr ? static_cast<int32_t>(cr - r->text) : close;
                        append_text(r, i, to);
                        if (!cr) break;
                        bbuf_push(r->scratch, '\n');
                        i = to + (r->text[to + 1] == '\n' ? 2 : 1);
                    }
                    cdata = true;
                    r->at = close + 3;
                } else {
                    return fail(r, p,
                                looking_at(r, p, "<!DOCTYPE")
                                    ? "a DOCTYPE stands once, before the root element"
                                    : "expected a comment or CDATA section after '<!'");
                }
                p = run = r->at;
                continue;
            }
            if (r->text[p + 1] == '?') {
                append_text(r, run, p);
                decoded = true;
                r->at = p;
                if (!skip_instruction(r)) return XML_PULL_ERROR;
                p = run = r->at;
                continue;
            }
            break; // a tag ends the text
        case '&': {
            append_text(r, run, p);
            decoded = true;
            int32_t used = decode_reference(r, p);
            if (used == 0) return XML_PULL_ERROR;
            p = run = p + used;
            continue;
        }
        case '\r':
            append_text(r, run, p);
            decoded = true;
            bbuf_push(r->scratch, '\n');
            p += r->text[p + 1] == '\n' ? 2 : 1;
            run = p;
            continue;
        case ']':
            if (r->text[p + 1] == ']' && r->text[p + 2] == '>')
                return fail(r, p, "']]>' in a text; write it ]]&gt;");
            ++p;
            continue;
        default: { // the zero byte: the end of the text
            const PullOpen& o = r->opens[r->open_count - 1];
            return fail(r, r->size, "document ends before </%s>",
                        shown(r->text + o.name_offset, o.name_length).chars);
        }
        }
        break;
    }
    r->at = p;
    const char* chars = r->text + start;
    int32_t length = p - start;
    if (decoded) {
        append_text(r, run, p);
        chars = r->scratch->bytes;
        length = static_cast<int32_t>(r->scratch->length);
    }
    if (length > 0) {
        e->kind = XML_PULL_TEXT;
        e->offset = start;
        e->depth = r->open_count;
        set_span(&e->text, chars, length);
        e->cdata = cdata;
        return XML_PULL_TEXT;
    }
    return r->text[p + 1] == '/' ? end_tag(r, e) : start_tag(r, e);
}

// Ends the element whose END was the last event, as the next call would.
static void settle(XmlPull* r) {
    if (!r->pending_pop) return;
    r->pending_pop = false;
    unbind_to(r, r->opens[--r->open_count].binding_count);
}

// Clears the event field by field: an aggregate clear of the whole record
// costs more than the rest of a short event.
static void clear_event(XmlPullEvent* e) {
    e->kind = XML_PULL_ERROR;
    e->offset = 0;
    e->depth = 0;
    set_span(&e->name.ns, nullptr, 0);
    set_span(&e->name.prefix, nullptr, 0);
    set_span(&e->name.local, nullptr, 0);
    set_span(&e->name.qname, nullptr, 0);
    e->attrs = nullptr;
    e->attr_count = 0;
    set_span(&e->text, nullptr, 0);
    e->empty = false;
    e->cdata = false;
}

XmlPullKind xml_pull_next(XmlPull* r, XmlPullEvent* e) {
    clear_event(e);
    if (r->failed) {
        e->kind = XML_PULL_ERROR;
        e->offset = r->error.offset;
        return XML_PULL_ERROR;
    }
    if (r->done) {
        e->kind = XML_PULL_DONE;
        e->offset = r->size;
        return XML_PULL_DONE;
    }
    if (r->pending_end) {
        r->pending_end = false;
        return end_event(r, e, r->end_offset);
    }
    settle(r);
    XmlPullKind kind = r->open_count == 0 ? outside(r, e) : content(r, e);
    if (kind == XML_PULL_ERROR) {
        clear_event(e);
        e->kind = XML_PULL_ERROR;
        e->offset = r->error.offset;
    }
    return kind;
}

// ---- parts read apart ------------------------------------------------------------

template <class T> static T* copy_of(const T* items, int32_t count) {
    if (count <= 0) return nullptr;
    auto* out = static_cast<T*>(xmem_alloc(static_cast<size_t>(count) * sizeof(T)));
    std::memcpy(out, items, static_cast<size_t>(count) * sizeof(T));
    return out;
}

XmlPull* xml_pull_fork(const XmlPull* r, int32_t offset) {
    auto* f = static_cast<XmlPull*>(xmem_alloc(sizeof(XmlPull)));
    *f = XmlPull{};
    f->text = r->text;
    f->forked = true;
    f->size = r->size;
    f->at = offset;
    f->opens = copy_of(r->opens, r->open_count);
    f->open_count = f->open_capacity = r->open_count;
    f->bindings = copy_of(r->bindings, r->binding_count);
    f->binding_count = f->binding_capacity = r->binding_count;
    f->slots = copy_of(r->slots, r->slot_capacity);
    f->slot_capacity = r->slot_capacity;
    f->slot_used = r->slot_used;
    bbuf_create(&f->uris);
    if (r->uris->length > 0)
        bbuf_append(f->uris, r->uris->bytes, static_cast<int64_t>(r->uris->length));
    bbuf_create(&f->scratch);
    f->root_seen = r->root_seen;
    f->doctype_seen = r->doctype_seen;
    f->pending_pop = r->pending_pop;
    f->error = XmlError{1, 1, 0, {}};
    f->cached_line = 1;
    f->cached_column = 1;
    settle(f);
    return f;
}

XmlPullSpan xml_pull_text(const XmlPull* r) {
    return XmlPullSpan{r->text, r->size};
}

int32_t xml_pull_at(const XmlPull* r) {
    return r->at;
}

void xml_pull_seek(XmlPull* r, int32_t offset) {
    settle(r);
    r->at = offset;
}

// ---- questions of the caller ---------------------------------------------------

static bool span_is(XmlPullSpan s, const char* text) {
    if (!text) return s.length == 0;
    return same_bytes(s.chars, s.length, text, static_cast<int32_t>(std::strlen(text)));
}

bool xml_pull_name_is(const XmlPullName* name, const char* ns, const char* local) {
    return span_is(name->local, local) && span_is(name->ns, ns);
}

const XmlPullAttr* xml_pull_attr(const XmlPullEvent* event, const char* ns, const char* local) {
    if (event->kind != XML_PULL_START) return nullptr;
    for (int32_t i = 0; i < event->attr_count; ++i)
        if (xml_pull_name_is(&event->attrs[i].name, ns, local)) return &event->attrs[i];
    return nullptr;
}
