#include "csv/csv_cells.h"

#include "po/po_text.h"
#include "util/scan.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <cstring>

// A spreadsheet's limits on a formula: one string in it, the whole formula
// (both counted in UTF-16 units).
constexpr int32_t csv_piece_units = 255;
constexpr int64_t csv_formula_units = 8192;

// The units a spreadsheet cannot keep, beside what po_text_encode escapes.
static bool csv_escaped(uint32_t u) {
    return (u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7F && u <= 0x9F) || u == 0xFFFE ||
           u == 0xFFFF;
}

static void put_escape(ByteBuffer* out, uint32_t unit) {
    static const char hex[] = "0123456789ABCDEF";
    char* p = bbuf_room(out, 6);
    p[0] = '\\';
    p[1] = 'u';
    for (int i = 0; i < 4; ++i)
        p[2 + i] = hex[unit >> (12 - 4 * i) & 15];
    out->length += 6;
}

// Appends the escaped text of n units. The units escaped here are never hex
// digits, "u" or a backslash, so no escape of po_text_encode spans the runs
// between them.
static void append_text(const char16_t* units, int32_t n, bool translation, ByteBuffer* out) {
    if (n <= 0) {
        po_text_encode(units, n, translation, out);
        return;
    }
    // Most texts have no such unit: one pass without an early exit, which
    // the compiler vectorises, tells.
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t u = units[i];
        any |= (u < 0x20 && u != u'\t' && u != u'\n') | (u - 0x7F < 0x21) | (u >= 0xFFFE);
    }
    if (!any) {
        po_text_encode(units, n, translation, out);
        return;
    }
    int32_t run = 0;
    for (int32_t i = 0; i < n; ++i) {
        char16_t u = units[i];
        if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0xFFFE) || !csv_escaped(u)) continue;
        if (i > run) po_text_encode(units + run, i - run, false, out);
        put_escape(out, units[i]);
        run = i + 1;
    }
    if (n > run) po_text_encode(units + run, n - run, run == 0 && translation, out);
}

static bool is_blank(char16_t u) {
    return u == u' ' || u == u'\t' || u == 0xA0 || u == 0x2007 || u == 0x202F || u == 0x3000;
}

static bool is_digit(char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= 0xFF10 && u <= 0xFF19); // and full-width digits
}

static char16_t ascii_upper(char16_t u) {
    return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 32) : u;
}

// The boolean words of the spreadsheets' common languages.
static bool is_boolean(const char16_t* p, int32_t n) {
    static const struct {
        const char* word;
        int32_t length;
    } words[] = {{"TRUE", 4},      {"FALSE", 5}, {"WAHR", 4},  {"FALSCH", 6},
                 {"VRAI", 4},      {"FAUX", 4},  {"VERO", 4},  {"FALSO", 5},
                 {"VERDADERO", 9}, {"WAAR", 4},  {"ONWAAR", 6}};
    if (n > 9) return false;
    for (const auto& word : words) {
        const char* w = word.word;
        if (word.length != n) continue;
        int32_t i = 0;
        while (i < n && ascii_upper(p[i]) == static_cast<char16_t>(w[i]))
            ++i;
        if (i == n) return true;
    }
    return false;
}

// What numbers are written with besides digits.
static bool is_number_mark(uint32_t u) {
    return u == u'.' || u == u',' || u == u'e' || u == u'E' || u == u'+' || u == u'-' ||
           u == u'%' || u == u'/' || u == u':' || u == u' ';
}

// A number of any length: digits and number marks only, a digit among them.
// Spreadsheets read a long one as a number too (300 digits as 7.78E+299).
static bool is_long_number(const char16_t* p, int32_t n) {
    bool digit = false;
    for (int32_t i = 0; i < n; ++i) {
        if (is_digit(p[i]))
            digit = true;
        else if (!is_number_mark(p[i]))
            return false;
    }
    return digit;
}

bool csv_cell_retyped(const char16_t* units, int32_t n) {
    if (n <= 0) return false;
    switch (units[0]) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t': // formulas, as Excel reads them
    case 0xFF1D:
    case 0xFF0B:
    case 0xFF0D:
    case 0xFF20: // and their full-width forms
        return true;
    default:
        break;
    }
    int32_t begin = 0;
    int32_t end = n;
    while (begin < end && is_blank(units[begin]))
        ++begin;
    while (end > begin && is_blank(units[end - 1]))
        --end;
    int32_t m = end - begin;
    if (m == 0) return false;
    // Numbers, dates, times, percentages and money all have a digit and are
    // short; protecting every short text with one costs nothing but looks.
    if (m <= 40)
        for (int32_t i = begin; i < end; ++i)
            if (is_digit(units[i])) return true;
    if (is_long_number(units + begin, m)) return true;
    if (units[begin] == u'#' && m <= 16) return true; // an error value: #N/A, #DIV/0!
    return is_boolean(units + begin, m);
}

static bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The bytes of the token at p: an escape \uHHHH or one UTF-8 sequence; its
// UTF-16 units in *units. p < end.
static int32_t token_at(const char* p, const char* end, int32_t* units) {
    auto b = static_cast<unsigned char>(*p);
    if (b == '\\' && end - p >= 6 && p[1] == 'u' && is_hex(p[2]) && is_hex(p[3]) && is_hex(p[4]) &&
        is_hex(p[5])) {
        *units = 6; // six characters to a spreadsheet
        return 6;
    }
    *units = b >= 0xF0 ? 2 : 1;
    int32_t size = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return end - p < size ? static_cast<int32_t>(end - p) : size;
}

// Rewrites the escaped text at out[start, length) as the protective form;
// false when that would be longer than a formula may be.
static bool make_form(ByteBuffer* out, int64_t start) {
    int64_t text = out->length - start;
    // Each byte at most twice ('"'), 4 more bytes a piece ("&" and quotes),
    // a piece at least one token: at most 6 * text + 8 bytes.
    (void)bbuf_room(out, 6 * text + 8);
    const char* p = out->bytes + start;
    const char* end = p + text;
    char* w = out->bytes + out->length;
    char* form = w;
    int64_t formula = 2; // =" and the closing "
    *w++ = '=';
    *w++ = '"';
    int32_t piece = 0;
    while (p < end) {
        int32_t units = 0;
        int32_t size = token_at(p, end, &units);
        if (piece + units > csv_piece_units) {
            std::memcpy(w, "\"&\"", 3);
            w += 3;
            formula += 3;
            piece = 0;
        }
        for (int32_t i = 0; i < size; ++i) {
            if (p[i] == '"') {
                *w++ = '"';
                ++formula;
            }
            *w++ = p[i];
        }
        piece += units;
        formula += units;
        p += size;
    }
    *w++ = '"';
    if (formula > csv_formula_units) return false;
    auto size = static_cast<int64_t>(w - form);
    std::memmove(out->bytes + start, form, static_cast<size_t>(size));
    out->length = start + size;
    return true;
}

// Ends the field whose content is at out[start, length), after its opening
// quote: every '"' in it doubled (in place from the back), the closing quote.
static void quote(ByteBuffer* out, int64_t start) {
    const char* s = out->bytes + start;
    const char* end = out->bytes + out->length;
    int64_t quotes = 0;
    for (const char* q = s;
         (q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)))); ++q)
        ++quotes;
    if (quotes == 0) {
        bbuf_push(out, '"');
        return;
    }
    (void)bbuf_room(out, quotes + 1);
    char* c = out->bytes + start;
    int64_t n = out->length - start;
    char* w = c + n + quotes;
    *w = '"';
    for (int64_t i = n - 1; i >= 0 && w > c + i + 1; --i) { // till no quote is left
        *--w = c[i];
        if (c[i] == '"') *--w = '"';
    }
    out->length += quotes + 1;
}

void csv_cell_write(const char16_t* units, int32_t n, bool translation, ByteBuffer* out) {
    bbuf_push(out, '"');
    int64_t start = out->length; // of the content
    // A text that is itself a formula of strings, ="..., would read as the
    // form once a spreadsheet has shown and saved it: it is escaped too.
    bool escape_first = n >= 2 && units[0] == u'=' && units[1] == u'"';
    if (!escape_first) append_text(units, n, translation, out);
    if (escape_first || (csv_cell_retyped(units, n) && !make_form(out, start))) {
        out->length = start; // the first unit escaped reads as no formula
        put_escape(out, units[0]);
        append_text(units + 1, n - 1, false, out);
    }
    quote(out, start);
}

// One piece of a form's text: as po_text_decode, but "\u" alone is its two
// units (the empty mark belongs to whole texts only).
static int32_t decode_piece(const char* bytes, int32_t n, char16_t* out) {
    if (n == 2 && bytes[0] == '\\' && bytes[1] == 'u') {
        out[0] = u'\\';
        out[1] = u'u';
        return 2;
    }
    return n > 0 ? po_text_decode(bytes, n, out) : 0;
}

// Decodes the text of the protective form ="..."(&"...")*, its '"' doubled,
// into out; -1 when the n bytes are not exactly that form.
static int32_t decode_form(const char* bytes, int32_t n, char16_t* out) {
    if (n < 3 || bytes[0] != '=' || bytes[1] != '"') return -1;
    int32_t count = 0;
    int32_t run = 2; // the first byte of the text not yet decoded
    int32_t i = 2;
    while (i < n) {
        if (bytes[i] != '"') {
            ++i;
            continue;
        }
        count += decode_piece(bytes + run, i - run, out + count);
        if (i + 1 < n && bytes[i + 1] == '"') { // "" stands for "
            out[count++] = u'"';
            i += 2;
        } else if (i + 3 < n && bytes[i + 1] == '&' && bytes[i + 2] == '"') { // "&" joins
            i += 3;
        } else if (i + 1 == n) { // the closing quote
            return count;
        } else {
            return -1;
        }
        run = i;
    }
    return -1; // no closing quote
}

int32_t csv_cell_decode(const char* bytes, int32_t n, char16_t* out) {
    if (n <= 0) return 0;
    int32_t count = decode_form(bytes, n, out);
    if (count >= 0 && csv_cell_retyped(out, count)) return count;
    return po_text_decode(bytes, n, out);
}

char16_t* csv_units_room(CsvUnits* scratch, int32_t n) {
    if (n > scratch->room || !scratch->units) {
        scratch->room = n > 2 * scratch->room ? n : 2 * scratch->room;
        if (scratch->room < 64) scratch->room = 64;
        scratch->units = static_cast<char16_t*>(
            xmem_realloc(scratch->units, static_cast<size_t>(scratch->room) * sizeof(char16_t)));
    }
    return scratch->units;
}

void csv_units_release(CsvUnits* scratch) {
    xmem_free(scratch->units);
    *scratch = CsvUnits{};
}

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// The lanes of each class, ORed over the blocks.
struct ClassLanes {
    __m128i control, backslash, quote, digit, ef;
};

[[gnu::always_inline]] inline void add_block(ClassLanes* c, __m128i bytes) {
    auto set = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
    __m128i lead_ef = _mm_cmpeq_epi8(bytes, set(0xEF));
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, set(0x1F)), bytes); // 0..1F
    c->control = _mm_or_si128(
        c->control, _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, set(0x7F))),
                                 _mm_or_si128(_mm_cmpeq_epi8(bytes, set(0xC2)), lead_ef)));
    c->backslash = _mm_or_si128(c->backslash, _mm_cmpeq_epi8(bytes, set('\\')));
    c->quote = _mm_or_si128(c->quote, _mm_cmpeq_epi8(bytes, set('"')));
    __m128i above_0 = _mm_sub_epi8(bytes, set('0')); // '0'..'9' become 0..9, the rest more
    c->digit = _mm_or_si128(c->digit, _mm_cmpeq_epi8(_mm_min_epu8(above_0, set(9)), above_0));
    c->ef = _mm_or_si128(c->ef, lead_ef);
}

// Shows every byte of the n at p to block, sixteen at a time, for a look
// that is an OR over the bytes, so that a byte may be seen twice: a text of
// 16 bytes or more ends with a block that overlaps the one before, and a
// shorter one is read in two overlapping halves (or the first, middle and
// last of 1 to 3 bytes), repeated to fill the block, without reading past
// its end. No block for no bytes.
template <typename Block>
[[gnu::always_inline]] inline void each_block(const char* p, int32_t n, Block block) {
    if (n >= 16) {
        int32_t i = 0;
        for (; n - i >= 16; i += 16)
            block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (i < n) block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
    } else if (n >= 8) {
        block(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8))));
    } else if (n >= 4) {
        uint32_t first = 0, last = 0;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        block(_mm_set_epi32(static_cast<int>(first), static_cast<int>(last),
                            static_cast<int>(first), static_cast<int>(last)));
    } else if (n > 0) {
        auto at = [p](int32_t i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(p[i]));
        };
        uint32_t word = at(0) | at(n / 2) << 8 | at(n - 1) << 16 | at(0) << 24;
        block(_mm_set1_epi32(static_cast<int>(word)));
    }
}

} // namespace

uint32_t csv_bytes_classes(const char* p, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    ClassLanes lanes{zero, zero, zero, zero, zero};
    each_block(p, n, [&lanes](__m128i bytes) { add_block(&lanes, bytes); });
    uint32_t classes = 0;
    classes |= _mm_movemask_epi8(lanes.control) ? CSV_BYTES_CONTROL : 0u;
    classes |= _mm_movemask_epi8(lanes.backslash) ? CSV_BYTES_BACKSLASH : 0u;
    classes |= _mm_movemask_epi8(lanes.quote) ? CSV_BYTES_QUOTE : 0u;
    classes |= _mm_movemask_epi8(lanes.digit) ? CSV_BYTES_DIGIT : 0u;
    classes |= _mm_movemask_epi8(lanes.ef) ? CSV_BYTES_EF : 0u;
    return classes;
}

bool csv_bytes_any(const char* p, int32_t n, char a, char b, char c) {
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    __m128i hits = _mm_setzero_si128();
    each_block(p, n, [&](__m128i bytes) {
        hits = _mm_or_si128(
            hits, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)),
                               _mm_cmpeq_epi8(bytes, vc)));
    });
    return _mm_movemask_epi8(hits) != 0;
}

#else

uint32_t csv_bytes_classes(const char* p, int32_t n) {
    uint32_t classes = 0;
    for (int32_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(p[i]);
        classes |= b < 0x20 || b == 0x7F || b == 0xC2 || b == 0xEF ? CSV_BYTES_CONTROL : 0u;
        classes |= b == '\\' ? CSV_BYTES_BACKSLASH : 0u;
        classes |= b == '"' ? CSV_BYTES_QUOTE : 0u;
        classes |= b >= '0' && b <= '9' ? CSV_BYTES_DIGIT : 0u;
        classes |= b == 0xEF ? CSV_BYTES_EF : 0u;
    }
    return classes;
}

bool csv_bytes_any(const char* p, int32_t n, char a, char b, char c) {
    for (int32_t i = 0; i < n; ++i)
        if (p[i] == a || p[i] == b || p[i] == c) return true;
    return false;
}

#endif

// 1 when the bytes of an exchange text hold a unit that csv_escaped: a
// control byte, U+007F-U+009F (C2 80..C2 9F), U+FFFE or U+FFFF (EF BF BE/BF).
static bool needs_escape(const unsigned char* b, int32_t n) {
    const char* s = reinterpret_cast<const char*>(b);
    const char* end = s + n;
    for (const char* p = s; (p = bytes_find_csv_special(p, end)) < end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        auto at = [&](int64_t k) { return p + k < end ? static_cast<unsigned char>(p[k]) : 0u; };
        if (c == 0xC2 && !(at(1) >= 0x80 && at(1) <= 0x9F)) continue;
        if (c == 0xEF && !(at(1) == 0xBF && (at(2) == 0xBE || at(2) == 0xBF))) continue;
        return true;
    }
    return false;
}

// The length of a blank of is_blank in UTF-8 that ends at b[n], or 0.
static int32_t blank_before(const unsigned char* b, int32_t n) {
    if (n >= 1 && (b[n - 1] == ' ' || b[n - 1] == '\t')) return 1;
    if (n >= 2 && b[n - 2] == 0xC2 && b[n - 1] == 0xA0) return 2;
    if (n >= 3 && b[n - 3] == 0xE2 && b[n - 2] == 0x80 && (b[n - 1] == 0x87 || b[n - 1] == 0xAF))
        return 3;
    if (n >= 3 && b[n - 3] == 0xE3 && b[n - 2] == 0x80 && b[n - 1] == 0x80) return 3;
    return 0;
}

// The UTF-16 units of the UTF-8 of n bytes: one a sequence, two for one of
// four bytes.
static int64_t units_of(const unsigned char* b, int32_t n) {
    int64_t units = 0;
    for (int32_t i = 0; i < n; ++i)
        units += ((b[i] & 0xC0) != 0x80) + (b[i] >= 0xF0);
    return units;
}

// The first lead byte EF from p on, or null.
static const unsigned char* next_ef(const unsigned char* p, const unsigned char* end) {
    return static_cast<const unsigned char*>(std::memchr(p, 0xEF, static_cast<size_t>(end - p)));
}

// csv_cell_retyped of the exchange text of n bytes with no escape in it,
// told from its bytes and their classes (csv_bytes_classes; each sequence is
// one code point, and only ASCII and the full-width forms EF BC xx matter);
// -1 when a blank begins it, for the caller to decode. The units are
// counted only where the bytes alone do not tell: n bytes are at most n
// units.
static int retyped_bytes(const unsigned char* b, int32_t n, uint32_t classes) {
    switch (b[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
        return 1;
    case ' ': // a blank first: decoded
        return -1;
    case 0xC2:
        if (n >= 2 && b[1] == 0xA0) return -1;
        break;
    case 0xE2:
        if (n >= 3 && b[1] == 0x80 && (b[2] == 0x87 || b[2] == 0xAF)) return -1;
        break;
    case 0xE3:
        if (n >= 3 && b[1] == 0x80 && b[2] == 0x80) return -1;
        break;
    case 0xEF:
        if (n >= 3 && b[1] == 0xBC &&
            (b[2] == 0x9D || b[2] == 0x8B || b[2] == 0x8D || b[2] == 0xA0))
            return 1;
        break;
    default:
        break;
    }
    while (int32_t k = blank_before(b, n)) // each blank one unit: the rest are the text's
        n -= k;
    // n bytes are at least n / 3 units (three bytes a unit at most, four
    // for two): counted only between the two bounds.
    auto at_most = [b, n](int64_t units) {
        return n <= units || (n <= 3 * units && units_of(b, n) <= units);
    };
    bool digit = (classes & CSV_BYTES_DIGIT) != 0;
    if (!digit && (classes & CSV_BYTES_EF) && !at_most(40)) return -1; // a long full-width number?
    if (!digit && (classes & CSV_BYTES_EF))                            // a full-width digit?
        for (const unsigned char* e = b; !digit && (e = next_ef(e, b + n)) != nullptr; ++e)
            digit = b + n - e >= 3 && e[1] == 0xBC && e[2] >= 0x90 && e[2] <= 0x99;
    if (digit && at_most(40)) return 1;
    if (digit) { // a long number?
        bool number = true;
        for (int32_t i = 0; i < n && number; ++i) {
            if (b[i] == 0xEF) return -1; // a full-width digit, perhaps: decoded
            number = (b[i] >= '0' && b[i] <= '9') || is_number_mark(b[i]);
        }
        if (number) return 1;
    }
    if (b[0] == '#' && at_most(16)) return 1;
    // The boolean words are ASCII, at most 9 bytes: more bytes are more than
    // 9 units or not ASCII.
    if (n > 9 || units_of(b, n) != n) return 0;
    char16_t word[10];
    for (int32_t i = 0; i < n; ++i)
        word[i] = b[i];
    return is_boolean(word, n) ? 1 : 0;
}

// Where n more bytes go (bbuf_room), told at once while the buffer has them:
// most fields are short and the row buffer large.
static char* room(ByteBuffer* out, int64_t n) {
    return out->capacity - out->length >= n ? out->bytes + out->length : bbuf_room(out, n);
}

// Appends the quoted field of content that needs nothing but its '"'
// doubled; quoted says it has one.
static void put_plain(const char* bytes, int32_t n, bool quoted, ByteBuffer* out) {
    const char* end = bytes + n;
    if (!quoted) {
        char* p = room(out, static_cast<int64_t>(n) + 2);
        p[0] = '"';
        std::memcpy(p + 1, bytes, static_cast<size_t>(n));
        p[n + 1] = '"';
        out->length += n + 2;
        return;
    }
    bbuf_push(out, '"');
    for (const char* p = bytes; p < end;) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        const char* stop = q ? q + 1 : end;
        bbuf_append(out, p, stop - p);
        if (q) bbuf_push(out, '"');
        p = stop;
    }
    bbuf_push(out, '"');
}

// Appends the quoted field of the protective form of a text of one piece
// with no escape: ="text", its '"' doubled in the formula and again in the
// field.
static void put_form(const char* bytes, int32_t n, ByteBuffer* out) {
    const char* end = bytes + n;
    char* w = room(out, 4 * static_cast<int64_t>(n) + 7);
    char* start = w;
    std::memcpy(w, "\"=\"\"", 4);
    w += 4;
    for (const char* p = bytes; p < end;) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        const char* stop = q ? q : end;
        std::memcpy(w, p, static_cast<size_t>(stop - p));
        w += stop - p;
        if (!q) break;
        std::memcpy(w, "\"\"\"\"", 4);
        w += 4;
        p = q + 1;
    }
    std::memcpy(w, "\"\"\"", 3);
    out->length += w + 3 - start;
}

// The units of the UTF-8 of n bytes, each sequence as it stands (no escape
// read), into scratch.
static int32_t literal_units(const char* bytes, int32_t n, CsvUnits* scratch) {
    char16_t* u = csv_units_room(scratch, 2 * n);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + n;
    int32_t count = 0;
    while (p < end) {
        uint32_t code_point = 0;
        p += utf8_get_checked(p, end, &code_point);
        count += utf16_put(u + count, code_point);
    }
    return count;
}

// Whether the text of n bytes is one csv_cell_retyped: from its bytes when
// they tell, else decoded (as an exchange text, or with literal set as
// UTF-8, each sequence as it stands: a key's backslashes are its own).
static bool text_retyped(const char* bytes, int32_t n, uint32_t classes, bool literal,
                         CsvUnits* scratch) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int retyped = literal || !(classes & CSV_BYTES_BACKSLASH) ? retyped_bytes(b, n, classes) : -1;
    if (retyped >= 0) return retyped == 1;
    if (literal) {
        int32_t units = literal_units(bytes, n, scratch); // first: it may move the room
        return csv_cell_retyped(scratch->units, units);
    }
    char16_t* u = csv_units_room(scratch, n);
    return csv_cell_retyped(u, xchg_text_decode(bytes, n, u));
}

// Appends the field of a text that stands in it as it is, quotes doubled,
// or as its protective form of one piece; false (nothing appended) when
// neither will do: a text retyped but of more units than a piece holds.
static bool put_as_it_is(const char* bytes, int32_t n, uint32_t classes, bool retyped,
                         ByteBuffer* out) {
    if (!retyped) {
        put_plain(bytes, n, (classes & CSV_BYTES_QUOTE) != 0, out);
        return true;
    }
    if (n > csv_piece_units &&
        units_of(reinterpret_cast<const unsigned char*>(bytes), n) > csv_piece_units)
        return false;
    put_form(bytes, n, out);
    return true;
}

// The line feeds of the field at out from start, which the row's line count
// takes in; the bytes of a field as it is has those of its text.
static int32_t line_feeds(const ByteBuffer* out, int64_t start) {
    return static_cast<int32_t>(bytes_count(out->bytes + start, out->length - start, '\n'));
}

int32_t csv_cell_write_exchange(const char* bytes, int32_t n, bool translation, CsvUnits* scratch,
                                ByteBuffer* out) {
    if (n <= 0) {
        bbuf_append(out, "\"\"", 2);
        return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int64_t start = out->length;
    uint32_t classes = csv_bytes_classes(bytes, n);
    bool formula_text = n >= 2 && b[0] == '=' && b[1] == '"';
    // What csv_cell_write gives, without decoding when it can: the text as
    // it is (the escapes of an exchange text are the CSV's too), or the
    // protective form of one piece of a text without escapes, since a form
    // holds no escape.
    if (!formula_text && !((classes & CSV_BYTES_CONTROL) && needs_escape(b, n))) {
        bool retyped = text_retyped(bytes, n, classes, false, scratch);
        if (!(retyped && (classes & CSV_BYTES_BACKSLASH)) &&
            put_as_it_is(bytes, n, classes, retyped, out))
            return (classes & CSV_BYTES_CONTROL) ? line_feeds(out, start) : 0;
    }
    char16_t* u = csv_units_room(scratch, n);
    csv_cell_write(u, xchg_text_decode(bytes, n, u), translation, out);
    return line_feeds(out, start);
}

XchgText csv_cell_exchange(const char* bytes, int32_t n, bool translation, CsvUnits* scratch,
                           ByteBuffer* text) {
    if (n <= 0) return xchg_empty;
    bool plain = !(n >= 2 && bytes[0] == '=' && bytes[1] == '"') &&
                 !csv_bytes_any(bytes, n, '\\', '\0', '\x04');
    if (plain) return XchgText{bytes, n};
    char16_t* units = csv_units_room(scratch, n);
    int32_t m = csv_cell_decode(bytes, n, units);
    text->length = 0;
    xchg_text_encode(units, m, translation, text);
    return XchgText{text->length > 0 ? text->bytes : "", static_cast<int32_t>(text->length)};
}

int32_t csv_key_write(const char* bytes, int32_t n, CsvUnits* scratch, ByteBuffer* out) {
    if (n <= 0) {
        bbuf_append(out, "\"\"", 2);
        return 0;
    }
    int64_t start = out->length;
    uint32_t classes = csv_bytes_classes(bytes, n);
    if (!put_as_it_is(bytes, n, classes, text_retyped(bytes, n, classes, true, scratch), out)) {
        bbuf_push(out, '"');
        int64_t content = out->length;
        bbuf_append(out, bytes, n);
        if (!make_form(out, content)) { // too long for a formula: as it is
            out->length = content;
            bbuf_append(out, bytes, n);
        }
        quote(out, content);
    }
    return (classes & CSV_BYTES_CONTROL) ? line_feeds(out, start) : 0;
}

XchgText csv_key_read(const char* bytes, int32_t n, CsvUnits* scratch, ByteBuffer* key) {
    if (n < 3 || bytes[0] != '=' || bytes[1] != '"') return XchgText{bytes, n};
    // The form's text: ="..."(&"...")*, its '"' doubled.
    key->length = 0;
    int32_t i = 2;
    for (;;) {
        const char* q =
            static_cast<const char*>(std::memchr(bytes + i, '"', static_cast<size_t>(n - i)));
        if (!q) return XchgText{bytes, n};
        auto at = static_cast<int32_t>(q - bytes);
        bbuf_append(key, bytes + i, at - i);
        if (at + 1 < n && bytes[at + 1] == '"') { // "" stands for "
            bbuf_push(key, '"');
            i = at + 2;
        } else if (at + 3 < n && bytes[at + 1] == '&' && bytes[at + 2] == '"') { // "&" joins
            i = at + 3;
        } else if (at + 1 == n) {
            break;
        } else {
            return XchgText{bytes, n};
        }
    }
    auto m = static_cast<int32_t>(key->length);
    const char* text = m > 0 ? key->bytes : "";
    bool retyped = m > 0 && text_retyped(text, m, csv_bytes_classes(text, m), true, scratch);
    return retyped ? XchgText{text, m} : XchgText{bytes, n};
}
