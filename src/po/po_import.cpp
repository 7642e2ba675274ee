#include "po/po_import.h"

#include "model/placeholders.h"
#include "po/po_text.h"
#include "util/xmem.h"

#include <cstring>

namespace {

// The state of one import, which the reader hands each entry as it is read.
struct Import {
    TextResource* source;
    const ResourceKeys* keys;
    PoImportReport* report;
    int32_t* taken;  // of each of the source's entries, the line of the PO entry that took it, or 0
    int32_t guess;   // the source's entry after the last one matched
    ByteBuffer* key; // the key of the guess, formatted
    ByteBuffer* all; // every key of the source, formatted, once a guess misses
    int64_t* starts; // where key i begins in all; count + 1 of them
    KeyIndex* index; // the keys in all by their hash
    char16_t* units; // room for a decoded msgstr
    int32_t room;
    int32_t stale_at;  // the source's entry of the first finding of each kind,
    int32_t placed_at; // which is the one reported: the first in the source's order
};

// Makes the entry the finding's first: its line, and its key unless it has none.
void set_first(PoFinding* finding, const PoCatalog* c, const PoEntry& e) {
    finding->line = e.line;
    nstr_destroy(&finding->key);
    if (e.key.length >= 0) finding->key = nstr_from_bytes(po_bytes(c, e.key), e.key.length);
}

// A finding of the source's entry i: the one reported is the first in the
// source's order, whatever the PO's.
void note_at(PoFinding* finding, int32_t* first, int32_t i, const PoCatalog* c, const PoEntry& e) {
    if (finding->count++ == 0 || i < *first) {
        set_first(finding, c, e);
        *first = i;
    }
}

TransEntry* entry_at(TextResource* source, const EntryKey& k) {
    return k.group < 0 ? source->entries[k.entry] : source->groups[k.group]->entries[k.entry];
}

bool same_bytes(const char* a, int64_t n, const char* b, int64_t m) {
    return n == m && (n == 0 || std::memcmp(a, b, static_cast<size_t>(n)) == 0);
}

// Formats and indexes every key of the source, for a PO whose entries do not
// follow the source's order.
void index_all(Import* x) {
    const ResourceKeys* keys = x->keys;
    bbuf_create(&x->all);
    x->starts = static_cast<int64_t*>(xmem_alloc((static_cast<size_t>(keys->count) + 1) * 8));
    kindex_create(&x->index, keys->count);
    for (int32_t i = 0; i < keys->count; ++i) {
        x->starts[i] = x->all->length;
        res_keys_format(keys, i, x->all);
        kindex_add(x->index, key_hash(x->all->bytes + x->starts[i], x->all->length - x->starts[i]),
                   i);
    }
    x->starts[keys->count] = x->all->length;
}

// The source's entry with the key, or -1: the one after the last found
// first, since a PO usually follows the source's order.
int32_t find(Import* x, const char* key, int64_t n) {
    if (x->guess < x->keys->count) {
        x->key->length = 0;
        res_keys_format(x->keys, x->guess, x->key);
        if (same_bytes(x->key->bytes, x->key->length, key, n)) return x->guess;
    }
    if (!x->index) index_all(x);
    uint32_t cursor = 0;
    uint32_t hash = key_hash(key, n);
    for (int32_t i; (i = kindex_next(x->index, hash, &cursor)) >= 0;)
        if (same_bytes(x->all->bytes + x->starts[i], x->starts[i + 1] - x->starts[i], key, n))
            return i;
    return -1;
}

// The keys of the source are tracked here, by the entry they belong to; the
// reader keeps and checks the others.
int32_t take(void* context, const PoCatalog* c, const PoEntry& e) {
    auto* x = static_cast<Import*>(context);
    if (e.bits & PO_OBSOLETE) return PO_KEY_KEEP;
    PoImportReport* report = x->report;
    int32_t i = e.key.length < 0 ? -1 : find(x, po_bytes(c, e.key), e.key.length);
    if (i < 0) { // the first in the PO's order is reported
        if (report->unknown.count++ == 0) set_first(&report->unknown, c, e);
        return PO_KEY_KEEP;
    }
    x->guess = i + 1;
    if (x->taken[i] > 0) return x->taken[i]; // a repeated key: the file is refused when it ends
    x->taken[i] = e.line;
    TransEntry* entry = entry_at(x->source, x->keys->keys[i]);
    if (e.msgstr.length == 0) {
        ++report->untranslated;
    } else if (e.bits & PO_FUZZY) {
        ++report->fuzzy;
    } else if (!po_text_equals(po_bytes(c, e.msgid), e.msgid.length, entry->text->chars,
                               entry->text->length)) {
        ++report->untranslated;
        note_at(&report->stale, &x->stale_at, i, c, e);
    } else {
        // Decoded into room for as many units as bytes, then copied.
        if (e.msgstr.length > x->room) {
            x->room = e.msgstr.length;
            x->units =
                static_cast<char16_t*>(xmem_realloc(x->units, static_cast<size_t>(x->room) * 2));
        }
        int32_t n = po_text_decode(po_bytes(c, e.msgstr), e.msgstr.length, x->units);
        WideString* text = entry->text;
        if (!text_same_placeholders(text->chars, text->length, x->units, n))
            note_at(&report->placeholders, &x->placed_at, i, c, e);
        if (n > 0 && n <= text->length) { // the source's buffer has room
            std::memcpy(text->chars, x->units, static_cast<size_t>(n) * 2);
            text->chars[n] = 0;
            text->length = n;
        } else {
            wstr_destroy(&entry->text);
            entry->text = wstr_from_units(x->units, n);
        }
        ++report->translated;
    }
    return PO_KEY_TAKEN;
}

} // namespace

int po_import(TextResource* source, const ResourceKeys* keys, ByteFile* file, PoError* error,
              PoImportReport* report) {
    *report = PoImportReport{};
    Import x{};
    x.source = source;
    x.keys = keys;
    x.report = report;
    x.taken = static_cast<int32_t*>(xmem_alloc((static_cast<size_t>(keys->count) + 1) * 4));
    std::memset(x.taken, 0, (static_cast<size_t>(keys->count) + 1) * 4);
    bbuf_create(&x.key);
    PoSink sink{take, &x};
    PoCatalog* catalog = po_read_each(file, &sink, error);
    int status = catalog ? 0 : 1;
    for (int32_t i = 0; i < keys->count; ++i)
        report->untranslated += x.taken[i] > 0 ? 0 : 1;
    po_catalog_destroy(&catalog);
    xmem_free(x.units);
    kindex_destroy(&x.index);
    xmem_free(x.starts);
    bbuf_destroy(&x.all);
    bbuf_destroy(&x.key);
    xmem_free(x.taken);
    return status;
}

void po_import_report_clear(PoImportReport* report) {
    nstr_destroy(&report->unknown.key);
    nstr_destroy(&report->stale.key);
    nstr_destroy(&report->placeholders.key);
    *report = PoImportReport{};
}
