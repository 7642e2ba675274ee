#include "csv/csv_reader.h"

#include "util/scan.h"
#include "util/threads.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Views are 32-bit: a text of 2 GiB or more is refused.
constexpr int64_t csv_max_size = INT32_MAX;

int csv_fail(CsvError* error, int32_t line, const char* reason) {
    error->line = line;
    std::snprintf(error->reason, sizeof error->reason, "%s", reason);
    return 1;
}

// The line of byte offset at in text: line ends LF, CR LF or CR.
static int32_t line_of(const char* text, int64_t at) {
    int32_t line = 1;
    for (int64_t i = 0; i < at; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= at || text[i + 1] != '\n'))) ++line;
    return line;
}

// Converts UTF-16 of n bytes (after the mark) to UTF-8 in *out; 1 with
// *error set for an odd length or a lone surrogate.
static int from_utf16(const unsigned char* b, int64_t n, bool big, char** out, int64_t* size,
                      CsvError* error) {
    if (n % 2 != 0) return csv_fail(error, 1, "UTF-16 of an odd number of bytes");
    int64_t units = n / 2;
    // A unit takes at most 3 bytes of UTF-8, a pair 4.
    if (units * 3 >= csv_max_size)
        return csv_fail(error, 1, "the file is 2 GiB or larger in UTF-8");
    auto* text = static_cast<char*>(xmem_alloc(static_cast<size_t>(units * 3 + 1)));
    auto unit = [b, big](int64_t i) {
        return big ? static_cast<uint32_t>(b[2 * i] << 8 | b[2 * i + 1])
                   : static_cast<uint32_t>(b[2 * i + 1] << 8 | b[2 * i]);
    };
    int64_t w = 0;
    for (int64_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        if (utf16_is_surrogate(u)) {
            if (!utf16_is_high(u) || i + 1 >= units || !utf16_is_low(unit(i + 1))) {
                int32_t line = line_of(text, w);
                xmem_free(text);
                return csv_fail(error, line, "a lone surrogate in UTF-16");
            }
            u = utf16_combine(u, unit(++i));
        }
        w += utf8_put(text + w, u);
    }
    *out = text;
    *size = w;
    return 0;
}

// The separator of the header row: the most frequent of tab, ';' and ','
// outside quotes before its end (the first in that order on a tie; ','
// when there is none).
static char find_separator(const char* text, int64_t size) {
    int64_t counts[3] = {0, 0, 0};
    static const char separators[3] = {'\t', ';', ','};
    bool quoted = false;
    for (int64_t i = 0; i < size; ++i) {
        char c = text[i];
        if (c == '"') quoted = !quoted; // "" flips twice
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        for (int k = 0; k < 3; ++k)
            counts[k] += c == separators[k];
    }
    int best = 2;
    for (int k = 0; k < 3; ++k)
        if (counts[k] > counts[best] || (counts[k] == counts[best] && counts[k] > 0 && k < best))
            best = k;
    return separators[best];
}

// Where a field's content is: in the text, or (copied) in the scratch.
struct CsvSlot {
    int64_t offset;
    int32_t length;
    bool copied;
};

static bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// Reads one field from pos into *slot and passes the separator or line end
// after it; *row_end says that a line end or the end of the text ended it.
// -1 for a quoted field with no end.
//
//   start    '"': quoted | separator: empty, next field | line end, end: empty, row ends
//            other: plain
//   plain    up to a separator (next field) or a line end or the end (row ends)
//   quoted   '""': one '"' (the field is copied from here on) | '"': after
//            line end: a line counted, CR LF and CR kept as LF (copied) | end: the error
//   after    separator: next field | line end, end: row ends | other: kept as it
//            stands, up to the separator or line end (plain)
[[gnu::always_inline]] static inline int read_field(CsvReader* r, CsvSlot* slot, bool* row_end,
                                                    CsvError* error) {
    // The place and line stay in locals while the field is read, which the
    // appends to the scratch would otherwise have reloaded from the reader.
    const char* t = r->text;
    const int64_t size = r->size;
    int64_t pos = r->pos;
    int32_t line = r->line;
    int64_t begin = pos;
    slot->copied = false;
    *row_end = false;
    // Passes the line end at pos (LF, CR LF or CR) and counts it.
    auto pass_line_end = [t, size, &pos, &line] {
        if (t[pos] == '\r' && pos + 1 < size && t[pos + 1] == '\n') ++pos;
        ++pos;
        ++line;
    };
    if (pos < size && t[pos] == '"') {
        int32_t first_line = line;
        int64_t start = ++pos;
        ByteBuffer* s = r->scratch;
        int64_t copy_from = -1; // where the field starts in the scratch, once copied
        int64_t run = start;    // the first byte not yet copied
        for (;;) {
            // Most bytes are none of '"', CR and LF: passed sixteen at a time,
            // unless a quote stands right here, as in an empty field.
            if (pos < size && t[pos] != '"')
                pos = bytes_find(t + pos, t + size, '"', '\r', '\n') - t;
            if (pos >= size) {
                return csv_fail(error, first_line, "a quoted field has no end"), -1;
            }
            char c = t[pos];
            if (c == '"') {
                if (pos + 1 < size && t[pos + 1] == '"') {
                    if (copy_from < 0) copy_from = s->length;
                    bbuf_append(s, t + run, pos + 1 - run); // up to the first quote
                    pos += 2;
                    run = pos;
                    continue;
                }
                break;
            }
            if (c == '\r') {
                if (copy_from < 0) copy_from = s->length;
                bbuf_append(s, t + run, pos - run);
                bbuf_push(s, '\n');
                pass_line_end();
                run = pos;
                continue;
            }
            if (c == '\n') ++line;
            ++pos;
        }
        int64_t stop = pos++; // the closing quote
        // Bytes after the closing quote, up to the separator, are kept.
        int64_t tail = pos;
        while (pos < size && t[pos] != r->separator && !is_line_end(t[pos]))
            ++pos;
        if (pos > tail) {
            if (copy_from < 0) copy_from = s->length;
            bbuf_append(s, t + run, stop - run);
            bbuf_append(s, t + tail, pos - tail);
        } else if (copy_from >= 0) {
            bbuf_append(s, t + run, stop - run);
        }
        if (copy_from >= 0) {
            slot->copied = true;
            slot->offset = copy_from;
            slot->length = static_cast<int32_t>(s->length - copy_from);
        } else {
            slot->offset = start;
            slot->length = static_cast<int32_t>(stop - start);
        }
    } else {
        pos = bytes_find(t + pos, t + size, r->separator, '\r', '\n') - t;
        slot->offset = begin;
        slot->length = static_cast<int32_t>(pos - begin);
    }
    if (pos >= size) {
        *row_end = true;
    } else if (t[pos] == r->separator) {
        ++pos;
    } else {
        pass_line_end();
        *row_end = true;
    }
    r->pos = pos;
    r->line = line;
    return 0;
}

static CsvField field_of(const CsvReader* r, const CsvSlot& slot) {
    const char* base = slot.copied ? r->scratch->bytes : r->text;
    return CsvField{base + slot.offset, slot.length};
}

// The column a header name stands for, or -1.
static int32_t column_of(const char* name, int32_t n) {
    static const struct {
        const char* name;
        int32_t column;
    } names[] = {{"key", CSV_KEY},           {"source", CSV_SOURCE},
                 {"target", CSV_TARGET},     {"state", CSV_STATE},
                 {"previous", CSV_PREVIOUS}, {"previous source", CSV_PREVIOUS},
                 {"comment", CSV_COMMENT},   {"comments", CSV_COMMENT}};
    while (n > 0 && (*name == ' ' || *name == '\t')) {
        ++name;
        --n;
    }
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t'))
        --n;
    for (const auto& known : names) {
        auto m = static_cast<int32_t>(std::strlen(known.name));
        if (m != n) continue;
        int32_t i = 0;
        while (i < n && (name[i] | 0x20) == known.name[i])
            ++i;
        if (i == n) return known.column;
    }
    return -1;
}

static int read_header(CsvReader* r, CsvError* error) {
    r->separator = find_separator(r->text, r->size);
    for (int32_t& c : r->columns)
        c = -1;
    // The header's fields are as many as its separators and one more: the
    // kinds grow with what is there.
    int32_t capacity = 0;
    bool row_end = false;
    while (!row_end) {
        CsvSlot slot{};
        if (read_field(r, &slot, &row_end, error) != 0) return 1;
        if (r->header_count == capacity) {
            capacity = capacity ? capacity * 2 : 8;
            r->kinds = static_cast<int32_t*>(
                xmem_realloc(r->kinds, static_cast<size_t>(capacity) * sizeof(int32_t)));
        }
        CsvField f = field_of(r, slot);
        int32_t column = column_of(f.bytes, f.length);
        if (column >= 0 && r->columns[column] >= 0) column = -1; // a second one is passed over
        if (column >= 0) r->columns[column] = r->header_count;
        r->kinds[r->header_count++] = column;
    }
    r->scratch->length = 0;
    if (r->columns[CSV_KEY] < 0) return csv_fail(error, 1, "the header row has no key column");
    return 0;
}

// A text of this many bytes or more is checked in pieces on threads of
// their own, when the conversion may use several: below it, starting a
// thread costs more than it saves.
constexpr int64_t check_piece_least = 1 << 20;

// utf8_valid of the size bytes, in up to work_threads() pieces at once.
// Each piece begins at a byte that is no continuation byte: the text is
// valid UTF-8 exactly when every piece is.
static bool text_valid(const char* text, int64_t size) {
    constexpr int32_t most = work_threads_most;
    int64_t pieces = std::min<int64_t>(std::min(work_threads(), most), size / check_piece_least);
    if (pieces <= 1) return utf8_valid(text, size);
    int64_t begin[most + 1];
    int32_t count = utf8_pieces(text, size, static_cast<int32_t>(pieces), begin);
    bool valid[most] = {};
    work_at_once(count, [text, &begin, &valid](int32_t k) {
        valid[k] = utf8_valid(text + begin[k], begin[k + 1] - begin[k]);
    });
    return std::all_of(valid, valid + count, [](bool v) { return v; });
}

int csv_reader_open(CsvReader** owner, const char* bytes, int64_t size, CsvError* error) {
    *owner = nullptr;
    auto* b = reinterpret_cast<const unsigned char*>(bytes);
    char* owned = nullptr;
    const char* text = bytes;
    if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        if (from_utf16(b + 2, size - 2, b[0] == 0xFE, &owned, &size, error) != 0) return 1;
        text = owned;
    } else {
        if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            text += 3;
            size -= 3;
        }
        if (size >= csv_max_size) return csv_fail(error, 1, "the file is 2 GiB or larger");
        if (!text_valid(text, size)) // the vector check first; the place only for a refusal
            return csv_fail(error, line_of(text, utf8_valid_length(text, size)),
                            "bytes that are not UTF-8");
    }
    auto* r = static_cast<CsvReader*>(xmem_alloc(sizeof(CsvReader)));
    *r = CsvReader{};
    r->owned = owned;
    r->text = text;
    r->size = size;
    r->line = 1;
    bbuf_create(&r->scratch);
    if (read_header(r, error) != 0) {
        csv_reader_destroy(&r);
        return 1;
    }
    *owner = r;
    return 0;
}

int csv_reader_open_file(CsvReader** owner, ByteFile* file, CsvError* error) {
    *owner = nullptr;
    int32_t n = bfile_remaining(file);
    auto* bytes = static_cast<char*>(xmem_alloc(static_cast<size_t>(n) + 1));
    if (n > 0 && bfile_read(file, bytes, n) != 0) {
        xmem_free(bytes);
        return csv_fail(error, 1, "the file cannot be read");
    }
    int status = csv_reader_open(owner, bytes, n, error);
    if (status != 0 || (*owner)->owned) {
        xmem_free(bytes); // not viewed: failed, or converted from UTF-16
        return status;
    }
    (*owner)->owned = bytes;
    return 0;
}

void csv_reader_destroy(CsvReader** owner) {
    CsvReader* r = *owner;
    if (!r) return;
    xmem_free(r->owned);
    xmem_free(r->kinds);
    bbuf_destroy(&r->scratch);
    xmem_free(r);
    *owner = nullptr;
}

int csv_reader_next(CsvReader* r, CsvRow* row, CsvError* error) {
    while (r->pos < r->size) {
        r->scratch->length = 0;
        row->line = r->line;
        CsvSlot slots[CSV_COLUMNS];
        bool seen[CSV_COLUMNS] = {};
        bool empty = true;
        bool row_end = false;
        for (int32_t place = 0; !row_end; ++place) {
            CsvSlot slot{};
            if (read_field(r, &slot, &row_end, error) != 0) return -1;
            empty = empty && slot.length == 0;
            int32_t column = place < r->header_count ? r->kinds[place] : -1;
            if (column < 0) continue;
            slots[column] = slot;
            seen[column] = true;
        }
        if (empty) continue; // a blank line, or a row of empty cells
        for (int32_t c = 0; c < CSV_COLUMNS; ++c)
            row->fields[c] = seen[c] ? field_of(r, slots[c]) : CsvField{nullptr, -1};
        return 1;
    }
    return 0;
}

bool csv_sniff(const char* bytes, int64_t n) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int step = 1;
    int low = 0; // the byte of an ASCII unit that holds it
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        step = 2;
        b += 2;
        n -= 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        step = 2;
        low = 1;
        b += 2;
        n -= 2;
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        b += 3;
        n -= 3;
    }
    // The header's first line, ASCII: each field compared as it ends.
    auto known = [](const char* f, int32_t n) {
        return (n == 3 && std::memcmp(f, "key", 3) == 0) ||
               (n == 6 && (std::memcmp(f, "source", 6) == 0 || std::memcmp(f, "target", 6) == 0));
    };
    char field[8];
    int32_t length = 0;
    bool blank_seen = false;
    for (int64_t i = 0; i + step <= n; i += step) {
        unsigned char c = b[i + low];
        if (step == 2 && b[i + 1 - low] != 0) c = 0x80; // no ASCII unit
        bool end = c == ',' || c == ';' || c == '\t' || c == '\n' || c == '\r';
        if (end) {
            if (known(field, length)) return true;
            if (c == '\n' || c == '\r') return false;
            length = 0;
            blank_seen = false;
            continue;
        }
        if (c == '"' || c == ' ') { // quotes and blanks around a name
            blank_seen = length > 0;
            continue;
        }
        if (blank_seen || length >= 6) {
            length = 7; // none of the names: passed over to the field's end
            continue;
        }
        field[length++] = static_cast<char>(c | 0x20);
    }
    return known(field, length);
}
