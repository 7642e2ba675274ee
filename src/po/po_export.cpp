/*
 * Connects PO catalogs to the exchange core in both directions. For reading, po_earlier_init wraps
 * a catalog in callbacks that turn its entries and notes into the core's form on request. For
 * writing, po_export gives the core a table of out_ functions, which turn each entry it decides on
 * into a PoOutEntry for the PO writer. Their shared state is a PoOut, passed as the context
 * pointer; out_begin must come before any of them and out_end after the last. Its note buffers are
 * reused from entry to entry, so an entry has to be written before the next one is prepared.
 */
#include "po/po_export.h"

#include "po/po_writer.h"
#include "util/xmem.h"

#include <cstring>

namespace {

// The header of a new PO: the resource name, the language (may be empty),
// the encoding and the escape. Appended to out.
void po_new_header(const TextResource* source, const char* language, ByteBuffer* out) {
    bbuf_append_cstr(out, "Project-Id-Version: ");
    if (source->name) key_format_name(source->name, out);
    bbuf_append_cstr(out, "\n"
                          "PO-Revision-Date: \n"
                          "Last-Translator: \n"
                          "Language-Team: \n"
                          "Language: ");
    bbuf_append_cstr(out, language);
    bbuf_append_cstr(out, "\n"
                          "MIME-Version: 1.0\n"
                          "Content-Type: text/plain; charset=UTF-8\n"
                          "Content-Transfer-Encoding: 8bit\n"
                          "X-Kestrane-Escape: \\uXXXX is one UTF-16 unit; a msgstr of only \\u "
                          "is the empty text\n");
}

// A negative length means the string is absent, which stays distinct from a present string of
// length 0.
XchgText text_of(const PoCatalog* c, PoString s) {
    return s.length < 0 ? xchg_none : XchgText{po_bytes(c, s), s.length};
}

// The reverse of text_of, with the same split between absent and empty.
PoBytes bytes_of(XchgText s) {
    return s.length < 0 ? po_none : PoBytes{s.bytes, s.length};
}

// The entry's notes_of is the view inside the same PoEarlier, so note numbers given here are later
// resolved by earlier_note against the same catalog.
void earlier_entry(const void* context, int32_t i, XchgEntry* out) {
    const auto* x = static_cast<const PoEarlier*>(context);
    const PoCatalog* c = x->catalog;
    const PoEntry& e = c->entries[i];
    const PoMore m = po_more(c, e);
    // The fuzzy bit is tested first: a fuzzy entry with an empty msgstr is still fuzzy. Without
    // the bit, an absent msgstr counts as untranslated just like an empty one.
    XchgState state = (e.bits & PO_FUZZY)   ? XCHG_FUZZY
                      : e.msgstr.length > 0 ? XCHG_TRANSLATED
                                            : XCHG_UNTRANSLATED;
    *out = XchgEntry{.key = text_of(c, e.key),
                     .source = text_of(c, e.msgid),
                     .translation = text_of(c, e.msgstr),
                     .previous_key = text_of(c, m.previous_key),
                     .previous_source = text_of(c, m.previous_msgid),
                     .notes_of = &x->view,
                     .note_begin = m.note_begin,
                     .note_count = m.note_count,
                     .line = e.line,
                     .state = state,
                     .obsolete = (e.bits & PO_OBSOLETE) != 0};
}

void earlier_note(const void* context, int32_t i, XchgNote* out) {
    const PoCatalog* c = static_cast<const PoEarlier*>(context)->catalog;
    *out = XchgNote{text_of(c, c->notes[i].text), c->notes[i].flags};
}

int32_t earlier_find(const void* context, int32_t guess, const char* key, int32_t n) {
    return po_find_near(static_cast<const PoEarlier*>(context)->catalog, guess, key, n);
}

// The writer's side: the PO writer, and the notes of an entry from a file
// of another format, copied into a catalog of their own for it.
struct PoOut {
    PoWriter writer;
    const TextResource* source;
    ByteBuffer* header; // a new header's text
    // The copied notes' texts, one after another without separators; notes holds the offset and
    // length of each.
    ByteBuffer* note_bytes;
    PoNote* notes;
    // Slots allocated in notes; it only grows, so later entries reuse the array.
    int32_t note_room;
    // Borrows note_bytes and notes and owns nothing. Its address also tells callers that the notes
    // were copied and are numbered from 0.
    PoCatalog notes_catalog;
    const char* language; // "" keeps an earlier header's Language: field
};

// The earlier header's fields with the value of Language: replaced by
// w->language (the field added at the end when there is none), in w->header.
PoBytes header_with_language(PoOut* w, XchgText fields) {
    // An absent text is read as an empty one: the loop is skipped and the result is the Language:
    // field alone.
    const char* s = fields.length > 0 ? fields.bytes : "";
    const char* end = s + (fields.length > 0 ? fields.length : 0);
    ByteBuffer* out = w->header;
    bool put = false;
    for (const char* line = s; line < end;) {
        const char* lf =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = lf ? lf : end;
        // The nine bytes include the colon, so "Language-Team:" does not match. Only the first
        // such field is replaced; further ones are copied as they are.
        if (!put && stop - line >= 9 && std::memcmp(line, "Language:", 9) == 0) {
            bbuf_append_cstr(out, "Language: ");
            bbuf_append_cstr(out, w->language);
            put = true;
        } else {
            bbuf_append(out, line, static_cast<int64_t>(stop - line));
        }
        if (lf) bbuf_append_cstr(out, "\n");
        line = lf ? lf + 1 : end;
    }
    if (!put) {
        // The last field may lack its line feed, and the new one must not be joined to it.
        if (end > s && end[-1] != '\n') bbuf_append_cstr(out, "\n");
        bbuf_append_cstr(out, "Language: ");
        bbuf_append_cstr(out, w->language);
        bbuf_append_cstr(out, "\n");
    }
    // Points into w->header, which is appended to and not cleared here, so it must be empty at the
    // call.
    return PoBytes{out->bytes, static_cast<int32_t>(out->length)};
}

// Finds a catalog the writer can read an entry's notes from, or null when there are none. Notes of
// an earlier PO are used in place under their own numbers; those of another format are fetched one
// by one and copied to slots 0 to count - 1. A copied result lasts only until the next call.
const PoCatalog* notes_for(PoOut* w, const XchgEarlier* of, int32_t begin, int32_t count) {
    if (!of || count <= 0) return nullptr;
    // The callback's address proves that the context is a PoEarlier, which makes the cast valid.
    if (of->note == earlier_note) return static_cast<const PoEarlier*>(of->context)->catalog;
    if (count > w->note_room) {
        w->note_room = count;
        w->notes = static_cast<PoNote*>(
            xmem_realloc(w->notes, static_cast<size_t>(count) * sizeof(PoNote)));
    }
    w->note_bytes->length = 0;
    for (int32_t i = 0; i < count; ++i) {
        XchgNote note{};
        of->note(of->context, begin + i, &note);
        int32_t n = note.text.length > 0 ? note.text.length : 0;
        // Offsets are stored, not pointers, because a later append may move the bytes. Texts of 5
        // and 3 bytes get {0, 5} and {5, 3}.
        w->notes[i] = PoNote{PoString{static_cast<int32_t>(w->note_bytes->length), n}, note.flags};
        bbuf_append(w->note_bytes, note.text.bytes, n);
    }
    w->notes_catalog = PoCatalog{};
    // Taken after the loop, once the buffer has stopped growing.
    w->notes_catalog.buffer = w->note_bytes->bytes;
    w->notes_catalog.notes = w->notes;
    w->notes_catalog.note_count = count;
    return &w->notes_catalog;
}

void out_header(void* context, const XchgEntry* earlier) {
    auto* w = static_cast<PoOut*>(context);
    // A PO header is the entry with an empty msgid and no msgctxt, hence the present but empty
    // msgid beside an absent key.
    PoOutEntry h{.notes_of = nullptr,
                 .note_begin = 0,
                 .note_count = 0,
                 .fuzzy = false,
                 .obsolete = false,
                 .previous_key = po_none,
                 .previous_msgid = po_none,
                 .key = po_none,
                 .msgid = PoBytes{"", 0},
                 .msgstr = po_none};
    if (earlier) { // kept: language, plural forms, team and all
        h.notes_of = notes_for(w, earlier->notes_of, earlier->note_begin, earlier->note_count);
        // Copied notes start at 0; notes used in place keep their position in the earlier catalog.
        h.note_begin = h.notes_of == &w->notes_catalog ? 0 : earlier->note_begin;
        h.note_count = earlier->note_count;
        h.fuzzy = earlier->state == XCHG_FUZZY;
        // Without a language the earlier text is passed on unchanged, straight from the earlier
        // file's bytes.
        h.msgstr = w->language[0] ? header_with_language(w, earlier->translation)
                                  : bytes_of(earlier->translation);
    } else {
        po_new_header(w->source, w->language, w->header);
        h.msgstr = PoBytes{w->header->bytes, w->header->length};
    }
    po_write_entry(&w->writer, &h, true);
}

void out_entry(void* context, const XchgEntry* e) {
    auto* w = static_cast<PoOut*>(context);
    const PoCatalog* notes = notes_for(w, e->notes_of, e->note_begin, e->note_count);
    // A PO entry needs both msgid and msgstr, so an absent source or translation is written as an
    // empty string, while absent previous fields stay absent.
    PoOutEntry out{.notes_of = notes,
                   .note_begin = notes == &w->notes_catalog ? 0 : e->note_begin,
                   .note_count = e->note_count,
                   .fuzzy = e->state == XCHG_FUZZY,
                   .obsolete = e->obsolete,
                   .previous_key = bytes_of(e->previous_key),
                   .previous_msgid = bytes_of(e->previous_source),
                   .key = bytes_of(e->key),
                   .msgid = e->source.length < 0 ? PoBytes{"", 0} : bytes_of(e->source),
                   .msgstr = e->translation.length < 0 ? PoBytes{"", 0} : bytes_of(e->translation)};
    po_write_entry(&w->writer, &out, false);
}

int32_t out_line(void* context) {
    return po_writer_line(&static_cast<PoOut*>(context)->writer);
}

// Overwrites *w without releasing anything, so w must not hold live buffers. source and language
// are borrowed and must outlive it.
void out_begin(PoOut* w, ByteFile* out, const TextResource* source, const char* language) {
    *w = PoOut{};
    w->source = source;
    w->language = language;
    po_writer_begin(&w->writer, out);
    bbuf_create(&w->header);
    bbuf_create(&w->note_bytes);
}

void out_end(PoOut* w) {
    po_writer_end(&w->writer);
    xmem_free(w->notes);
    bbuf_destroy(&w->note_bytes);
    bbuf_destroy(&w->header);
}

// The fork shares only source and language with its parent; its writer has no file, and its
// buffers are its own.
void* out_fork(void* context) {
    const auto* w = static_cast<const PoOut*>(context);
    auto* forked = static_cast<PoOut*>(xmem_alloc(sizeof(PoOut)));
    out_begin(forked, nullptr, w->source, w->language);
    return forked;
}

// Hands over the writer's output only; the fork itself still has to be released with out_drop.
int32_t out_join(void* context, void* forked) {
    return po_writer_join(&static_cast<PoOut*>(context)->writer,
                          &static_cast<PoOut*>(forked)->writer);
}

void out_drop(void* forked) {
    out_end(static_cast<PoOut*>(forked));
    xmem_free(forked);
}

} // namespace

// The view's context points back at earlier itself, so the struct must stay at its address: a
// copy's view would still refer to the first one.
void po_earlier_init(PoEarlier* earlier, const PoCatalog* catalog) {
    earlier->catalog = catalog;
    earlier->view = XchgEarlier{.context = earlier,
                                .count = catalog->entry_count,
                                .header = catalog->header,
                                .entry = earlier_entry,
                                .note = earlier_note,
                                .find = earlier_find};
}

void po_export(ByteFile* out, const TextResource* source, const TextResource* translations,
               const XchgEarlier* earlier, XchgExportReport* report, const char* language) {
    PoOut w{};
    // A null language becomes "", since the header code reads its first byte and appends it
    // unchecked.
    out_begin(&w, out, source, language ? language : "");
    XchgWriter writer{&w, out_header, out_entry, out_line, out_fork, out_join, out_drop};
    xchg_export(source, translations, earlier, &writer, report);
    out_end(&w);
}
