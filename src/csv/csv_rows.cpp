/*
 * Turns the rows pulled from a CSV reader into exchange entries, one per call. Opening takes over
 * a reader and checks its header, each following call reads one row, judges its state cell and
 * decodes its key, source and target, and closing releases everything. The three texts have a
 * buffer each, so that decoding one leaves the others of the same entry intact; the next row
 * reuses them.
 */
#include "csv/csv_rows.h"

#include <cstring>

static bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

CsvState csv_state_of(const char* bytes, int32_t n) {
    // Nearly every row says translated, as p writes it: told at once.
    if (n == 10 && std::memcmp(bytes, "translated", 10) == 0) return CSV_STATE_LIVE;
    while (n > 0 && is_blank(*bytes)) {
        ++bytes;
        --n;
    }
    // A cell of blanks alone shrinks to n = 0 here and matches the empty word below, so it counts
    // as live.
    while (n > 0 && is_blank(bytes[n - 1]))
        --n;
    static const struct {
        const char* word;
        int32_t length;
        CsvState state;
    } words[] = {{"", 0, CSV_STATE_LIVE},
                 {"translated", 10, CSV_STATE_LIVE},
                 {"untranslated", 12, CSV_STATE_LIVE},
                 {"fuzzy", 5, CSV_STATE_FUZZY},
                 {"obsolete", 8, CSV_STATE_OBSOLETE},
                 {"obsolete fuzzy", 14, CSV_STATE_OBSOLETE_FUZZY}};
    for (const auto& w : words) {
        if (w.length != n) continue;
        int32_t i = 0;
        // Setting bit 0x20 lowers an ASCII capital: 'F' (0x46) becomes 'f' (0x66). The blank
        // inside "obsolete fuzzy" is 0x20 already and stays as it is.
        while (i < n && (bytes[i] | 0x20) == w.word[i])
            ++i;
        if (i == n) return w.state;
    }
    return CSV_STATE_UNKNOWN;
}

int csv_rows_open(CsvRows* rows, ByteFile* file, CsvError* error) {
    CsvReader* reader = nullptr;
    int status = csv_reader_open_file(&reader, file, error);
    // A failed open still goes through here with null, so that *rows is set up and can be closed;
    // *error keeps the reader's reason.
    return csv_rows_open_reader(rows, status == 0 ? reader : nullptr, error);
}

int csv_rows_open_reader(CsvRows* rows, CsvReader* reader, CsvError* error) {
    *rows = CsvRows{};
    bbuf_create(&rows->key);
    bbuf_create(&rows->source);
    bbuf_create(&rows->target);
    rows->reader = reader;
    if (!reader) return 1;
    // The key column needs no check: the reader refuses a header without one. On a refusal here
    // the reader stays in *rows, and csv_rows_close destroys it.
    if (rows->reader->columns[CSV_SOURCE] < 0)
        return csv_fail(error, 1, "the header row has no source column");
    if (rows->reader->columns[CSV_TARGET] < 0)
        return csv_fail(error, 1, "the header row has no target column");
    return 0;
}

// The exchange text of a cell; a missing cell is the empty text.
static XchgText cell(CsvRows* rows, const CsvField& f, bool translation, ByteBuffer* into) {
    // Length is -1 for a missing cell and 0 for an empty one; both end here without decoding.
    return f.length <= 0 ? xchg_empty
                         : csv_cell_exchange(f.bytes, f.length, translation, &rows->units, into);
}

int csv_rows_next(CsvRows* rows, XchgEntry* e, CsvError* error) {
    int next = csv_reader_next(rows->reader, &rows->row, error);
    if (next != 1) return next;
    const CsvField* f = rows->row.fields;
    int32_t line = rows->row.line;
    CsvState state = f[CSV_STATE].length < 0
                         ? CSV_STATE_LIVE
                         : csv_state_of(f[CSV_STATE].bytes, f[CSV_STATE].length);
    // csv_fail returns 1, so the minus gives the -1 that callers expect for an error.
    if (state == CSV_STATE_UNKNOWN)
        return -csv_fail(error, line,
                         "the state is none of translated, fuzzy, untranslated, obsolete");
    bool obsolete = state == CSV_STATE_OBSOLETE || state == CSV_STATE_OBSOLETE_FUZZY;
    if (f[CSV_KEY].length <= 0 && !obsolete) return -csv_fail(error, line, "the row has no key");
    // Decoded ahead of the entry, whose state depends on the decoded length: "translated" beside
    // an empty target gives XCHG_UNTRANSLATED, while "fuzzy" stays XCHG_FUZZY even then.
    XchgText target = cell(rows, f[CSV_TARGET], true, rows->target);
    bool fuzzy = state == CSV_STATE_FUZZY || state == CSV_STATE_OBSOLETE_FUZZY;
    *e = XchgEntry{.key = f[CSV_KEY].length > 0 ? csv_key_read(f[CSV_KEY].bytes, f[CSV_KEY].length,
                                                               &rows->units, rows->key)
                                                : xchg_none,
                   .source = cell(rows, f[CSV_SOURCE], false, rows->source),
                   .translation = target,
                   .previous_key = xchg_none,
                   .previous_source = xchg_none,
                   .notes_of = nullptr,
                   .note_begin = 0,
                   .note_count = 0,
                   .line = line,
                   .state = fuzzy               ? XCHG_FUZZY
                            : target.length > 0 ? XCHG_TRANSLATED
                                                : XCHG_UNTRANSLATED,
                   .obsolete = obsolete};
    return 1;
}

void csv_rows_close(CsvRows* rows) {
    csv_units_release(&rows->units);
    bbuf_destroy(&rows->target);
    bbuf_destroy(&rows->source);
    bbuf_destroy(&rows->key);
    csv_reader_destroy(&rows->reader);
}
