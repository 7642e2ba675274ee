#include "csv/csv_export.h"

#include "csv/csv_cells.h"
#include "csv/csv_rows.h"
#include "util/scan.h"
#include "util/xmem.h"

#include <cstdio>
#include <cstring>

namespace {

// The mark, so that spreadsheets read UTF-8, and the header row.
constexpr char csv_header[] = "\xEF\xBB\xBF\"key\",\"source\",\"target\",\"state\",\"previous\","
                              "\"comment\"\r\n";

// The writer flushes its rows to the file in blocks of about this size.
constexpr int64_t csv_block = 1 << 20;

struct CsvOut {
    ByteFile* file;
    ByteBuffer* rows;
    ByteBuffer* comment; // the comment cell's text, as an exchange text
    CsvUnits units;
    int32_t next_line; // where the next row begins
    int32_t last_line; // where the last row written begins
};

void flush(CsvOut* w) {
    bfile_write_block(w->file, w->rows->bytes, w->rows->length);
    w->rows->length = 0;
}

// Appends the field; the line feeds in it count towards the next row's line.
void put_text(CsvOut* w, XchgText t, bool translation) {
    w->next_line += csv_cell_write_exchange(t.bytes, t.length, translation, &w->units, w->rows);
}

// The state cell, quoted.
XchgText state_word(const XchgEntry* e) {
    auto word = [](const auto& quoted) {
        return XchgText{quoted, static_cast<int32_t>(sizeof quoted - 1)};
    };
    if (e->obsolete)
        return e->state == XCHG_FUZZY ? word("\"obsolete fuzzy\"") : word("\"obsolete\"");
    if (e->state == XCHG_FUZZY) return word("\"fuzzy\"");
    return e->translation.length > 0 ? word("\"translated\"") : word("\"untranslated\"");
}

// The comment cell: one line a note. A translator's note (its first byte a
// blank) stands without that blank; any other note, and one whose text
// would begin with '#', as its comment line of a PO: '#' and its bytes.
void comment_of(CsvOut* w, const XchgEntry* e) {
    ByteBuffer* c = w->comment;
    c->length = 0;
    const XchgEarlier* of = e->notes_of;
    for (int32_t i = 0; of && i < e->note_count; ++i) {
        XchgNote note{};
        of->note(of->context, e->note_begin + i, &note);
        const char* b = note.text.length > 0 ? note.text.bytes : "";
        int32_t n = note.text.length > 0 ? note.text.length : 0;
        if (i > 0) bbuf_push(c, '\n');
        if (n >= 1 && b[0] == ' ' && (n == 1 || b[1] != '#')) {
            bbuf_append(c, b + 1, n - 1);
        } else {
            bbuf_push(c, '#');
            bbuf_append(c, b, n);
        }
    }
}

void out_header(void*, const XchgEntry*) {} // a CSV has no header entry

int32_t out_line(void* context) {
    return static_cast<CsvOut*>(context)->last_line;
}

void out_entry(void* context, const XchgEntry* e) {
    auto* w = static_cast<CsvOut*>(context);
    w->last_line = w->next_line;
    w->next_line += csv_key_write(e->key.bytes, e->key.length, &w->units, w->rows);
    bbuf_push(w->rows, ',');
    put_text(w, e->source, false);
    bbuf_push(w->rows, ',');
    put_text(w, e->translation, true);
    bbuf_push(w->rows, ',');
    XchgText state = state_word(e);
    bbuf_append(w->rows, state.bytes, state.length);
    bbuf_push(w->rows, ',');
    put_text(w, e->state == XCHG_FUZZY ? e->previous_source : xchg_none, false);
    bbuf_push(w->rows, ',');
    comment_of(w, e);
    put_text(w, XchgText{w->comment->bytes, static_cast<int32_t>(w->comment->length)}, false);
    bbuf_append(w->rows, "\r\n", 2);
    ++w->next_line;
    if (w->rows->length >= csv_block && w->file) flush(w); // a forked writer keeps its rows
}

void out_begin(CsvOut* w, ByteFile* out, int32_t line) {
    *w = CsvOut{};
    w->file = out;
    bbuf_create(&w->rows);
    bbuf_create(&w->comment);
    w->next_line = line;
}

void out_end(CsvOut* w) {
    csv_units_release(&w->units);
    bbuf_destroy(&w->comment);
    bbuf_destroy(&w->rows);
}

// A forked writer counts its lines from 1; joined, they follow the result's.
void* out_fork(void*) {
    auto* forked = static_cast<CsvOut*>(xmem_alloc(sizeof(CsvOut)));
    out_begin(forked, nullptr, 1);
    return forked;
}

int32_t out_join(void* context, void* forked) {
    auto* w = static_cast<CsvOut*>(context);
    auto* block = static_cast<CsvOut*>(forked);
    flush(w);
    bfile_write_block(w->file, block->rows->bytes, block->rows->length);
    block->rows->length = 0;
    int32_t base = w->next_line - 1;
    w->next_line += block->next_line - 1;
    block->next_line = 1;
    return base;
}

void out_drop(void* forked) {
    out_end(static_cast<CsvOut*>(forked));
    xmem_free(forked);
}

// The texts only an update reads of a row, with room reused from row to row.
struct RowTexts {
    ByteBuffer* previous;
    ByteBuffer* comment;
    ByteBuffer* notes; // the comment's notes, one after the other
    XchgNote* note_list;
    int32_t note_room;
};

XchgText cell(CsvRows* rows, const CsvField& f, ByteBuffer* into) {
    return f.length < 0 ? xchg_none
                        : csv_cell_exchange(f.bytes, f.length, false, &rows->units, into);
}

// Splits the comment cell's text into notes (see comment_of), into
// t->note_list; their texts point into t->notes, which is filled first so
// that nothing moves.
int32_t notes_of(RowTexts* t, XchgText comment) {
    if (comment.length <= 0) return 0;
    const char* p = comment.bytes;
    const char* end = p + comment.length;
    int32_t count = 1;
    for (const char* q = p;
         (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)))); ++q)
        ++count;
    if (count > t->note_room) {
        t->note_room = count;
        t->note_list = static_cast<XchgNote*>(
            xmem_realloc(t->note_list, static_cast<size_t>(count) * sizeof(XchgNote)));
    }
    ByteBuffer* b = t->notes;
    b->length = 0;
    for (int32_t i = 0; i < count; ++i) { // the lengths first: the buffer may move
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        int64_t at = b->length;
        if (stop > p && *p == '#') {
            bbuf_append(b, p + 1, stop - p - 1);
        } else {
            bbuf_push(b, ' ');
            bbuf_append(b, p, stop - p);
        }
        t->note_list[i] = XchgNote{XchgText{nullptr, static_cast<int32_t>(b->length - at)}, false};
        p = stop + 1;
    }
    const char* at = b->bytes ? b->bytes : "";
    for (int32_t i = 0; i < count; ++i) {
        XchgNote& note = t->note_list[i];
        note = XchgNote{XchgText{at, note.text.length}, note.text.length > 0 && at[0] == ','};
        at += note.text.length;
    }
    return count;
}

} // namespace

void csv_export(ByteFile* out, const TextResource* source, const TextResource* translations,
                const XchgEarlier* earlier, XchgExportReport* report) {
    CsvOut w{};
    out_begin(&w, out, 2); // after the header row
    bbuf_append(w.rows, csv_header, sizeof csv_header - 1);
    XchgWriter writer{&w, out_header, out_entry, out_line, out_fork, out_join, out_drop};
    xchg_export(source, translations, earlier, &writer, report);
    flush(&w);
    out_end(&w);
}

int csv_read_earlier(ByteFile* file, XchgCatalog* catalog, CsvError* error) {
    CsvRows rows{};
    int status = csv_rows_open(&rows, file, error);
    RowTexts t{};
    bbuf_create(&t.previous);
    bbuf_create(&t.comment);
    bbuf_create(&t.notes);
    XchgEntry e{};
    int next = 0;
    while (status == 0 && (next = csv_rows_next(&rows, &e, error)) == 1) {
        const CsvField* f = rows.row.fields;
        if (f[CSV_PREVIOUS].length > 0 && e.state == XCHG_FUZZY)
            e.previous_source = cell(&rows, f[CSV_PREVIOUS], t.previous);
        e.note_count = notes_of(&t, cell(&rows, f[CSV_COMMENT], t.comment));
        if (xchg_catalog_add(catalog, &e, t.note_list, e.note_count, false) != 0)
            status = csv_fail(error, e.line, "the file holds 2 GiB of texts or more");
    }
    if (status == 0 && next < 0) status = 1;
    if (status == 0) {
        int32_t first = -1;
        int32_t repeat = xchg_catalog_finish(catalog, &first);
        if (repeat >= 0) {
            char reason[sizeof error->reason];
            std::snprintf(reason, sizeof reason,
                          "the key of this row is that of the row at line %d",
                          catalog->entries[first].line);
            status = csv_fail(error, catalog->entries[repeat].line, reason);
        }
    }
    xmem_free(t.note_list);
    bbuf_destroy(&t.notes);
    bbuf_destroy(&t.comment);
    bbuf_destroy(&t.previous);
    csv_rows_close(&rows);
    return status;
}
