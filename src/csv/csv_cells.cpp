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

// csv_cell_retyped of the exchange text of n bytes with no escape in it,
// told from its bytes, the units they stand for and their classes (each
// sequence is one code point, and only ASCII and the full-width forms EF BC
// xx matter); -1 when a blank begins it, for the caller to decode.
static int retyped_bytes(const unsigned char* b, int32_t n, int64_t units, uint32_t classes) {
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
    while (int32_t k = blank_before(b, n)) { // each blank one unit
        n -= k;
        --units;
    }
    bool digit = (classes & BYTES_DIGIT) != 0;
    if (!digit && (classes & BYTES_EF) && units > 40) return -1; // a long full-width number?
    if (!digit && (classes & BYTES_EF))                          // a full-width digit?
        for (int32_t i = 0; i + 2 < n && !digit; ++i)
            digit = b[i] == 0xEF && b[i + 1] == 0xBC && b[i + 2] >= 0x90 && b[i + 2] <= 0x99;
    if (digit && units <= 40) return 1;
    if (digit) { // a long number?
        bool number = true;
        for (int32_t i = 0; i < n && number; ++i) {
            if (b[i] == 0xEF) return -1; // a full-width digit, perhaps: decoded
            number = (b[i] >= '0' && b[i] <= '9') || is_number_mark(b[i]);
        }
        if (number) return 1;
    }
    if (b[0] == '#' && units <= 16) return 1;
    if (units > 9 || units != n) return 0; // the boolean words are ASCII
    char16_t word[10];
    for (int32_t i = 0; i < n; ++i)
        word[i] = b[i];
    return is_boolean(word, n) ? 1 : 0;
}

// Appends the quoted field of content that needs nothing but its '"'
// doubled; quoted says it has one.
static void put_plain(const char* bytes, int32_t n, bool quoted, ByteBuffer* out) {
    const char* end = bytes + n;
    if (!quoted) {
        char* p = bbuf_room(out, static_cast<int64_t>(n) + 2);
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
    char* w = bbuf_room(out, 4 * static_cast<int64_t>(n) + 7);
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

void csv_cell_write_exchange(const char* bytes, int32_t n, bool translation, CsvUnits* scratch,
                             ByteBuffer* out) {
    if (n <= 0) {
        bbuf_append(out, "\"\"", 2);
        return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int64_t units = 0;
    uint32_t classes = bytes_csv_classes(bytes, bytes + n, &units);
    bool formula_text = n >= 2 && b[0] == '=' && b[1] == '"';
    if (!formula_text && !((classes & BYTES_CSV_SPECIAL) && needs_escape(b, n))) {
        // What csv_cell_write gives, without decoding: the text as it is,
        // or its protective form of one piece.
        bool escapes = (classes & BYTES_BACKSLASH) != 0;
        int retyped = escapes ? -1 : retyped_bytes(b, n, units, classes);
        if (retyped < 0) {
            char16_t* u = csv_units_room(scratch, n);
            retyped = csv_cell_retyped(u, xchg_text_decode(bytes, n, u)) ? 1 : 0;
        }
        if (retyped == 0) {
            put_plain(bytes, n, (classes & BYTES_QUOTE) != 0, out);
            return;
        }
        if (!escapes && units <= csv_piece_units) {
            put_form(bytes, n, out);
            return;
        }
    }
    char16_t* u = csv_units_room(scratch, n);
    csv_cell_write(u, xchg_text_decode(bytes, n, u), translation, out);
}

XchgText csv_cell_exchange(const char* bytes, int32_t n, bool translation, CsvUnits* scratch,
                           ByteBuffer* text) {
    if (n <= 0) return xchg_empty;
    bool plain = !(n >= 2 && bytes[0] == '=' && bytes[1] == '"') &&
                 bytes_find(bytes, bytes + n, '\\', '\0', '\x04') == bytes + n;
    if (plain) return XchgText{bytes, n};
    char16_t* units = csv_units_room(scratch, n);
    int32_t m = csv_cell_decode(bytes, n, units);
    text->length = 0;
    xchg_text_encode(units, m, translation, text);
    return XchgText{text->length > 0 ? text->bytes : "", static_cast<int32_t>(text->length)};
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

void csv_key_write(const char* bytes, int32_t n, CsvUnits* scratch, ByteBuffer* out) {
    if (n <= 0) {
        bbuf_append(out, "\"\"", 2);
        return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int64_t units = 0;
    uint32_t classes = bytes_csv_classes(bytes, bytes + n, &units);
    int retyped = retyped_bytes(b, n, units, classes);
    if (retyped < 0) {
        int32_t m = literal_units(bytes, n, scratch);
        retyped = csv_cell_retyped(scratch->units, m) ? 1 : 0;
    }
    if (retyped == 0) {
        put_plain(bytes, n, (classes & BYTES_QUOTE) != 0, out);
        return;
    }
    if (units <= csv_piece_units) {
        put_form(bytes, n, out);
        return;
    }
    bbuf_push(out, '"');
    int64_t start = out->length;
    bbuf_append(out, bytes, n);
    if (!make_form(out, start)) { // too long for a formula: as it is
        out->length = start;
        bbuf_append(out, bytes, n);
    }
    quote(out, start);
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
    int retyped = 0;
    if (m > 0) {
        int64_t units = 0;
        uint32_t classes = bytes_csv_classes(text, text + m, &units);
        retyped = retyped_bytes(reinterpret_cast<const unsigned char*>(text), m, units, classes);
    }
    if (retyped < 0) {
        int32_t units = literal_units(text, m, scratch);
        retyped = csv_cell_retyped(scratch->units, units) ? 1 : 0;
    }
    return retyped ? XchgText{text, m} : XchgText{bytes, n};
}
