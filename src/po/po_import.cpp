#include "po/po_import.h"

#include "model/placeholders.h"
#include "model/resource_keys.h"
#include "po/po_text.h"
#include "util/xmem.h"

#include <cstring>

static void po_note(PoFinding* finding, int32_t line, const char* key, int64_t n) {
    if (finding->count++ > 0) return;
    finding->line = line;
    if (n >= 0) finding->key = nstr_from_bytes(key, static_cast<int32_t>(n));
}

static TransEntry* entry_at(TextResource* source, const EntryKey& k) {
    return k.group < 0 ? source->entries[k.entry] : source->groups[k.group]->entries[k.entry];
}

void po_import(TextResource* source, const ResourceKeys* keys, const PoCatalog* c,
               PoImportReport* report) {
    *report = PoImportReport{};
    ByteBuffer* key = nullptr;
    bbuf_create(&key);
    auto* used = static_cast<bool*>(xmem_alloc(static_cast<size_t>(c->entry_count) + 1));
    std::memset(used, 0, static_cast<size_t>(c->entry_count) + 1);

    char16_t* units = nullptr;
    int32_t room = 0;
    int32_t guess = 0; // the entry after the last one matched
    for (int32_t i = 0; i < keys->count; ++i) {
        key->length = 0;
        res_keys_format(keys, i, key);
        int32_t k = po_find_near(c, guess, key->bytes, key->length);
        if (k < 0) {
            ++report->untranslated;
            continue;
        }
        used[k] = true;
        guess = k + 1;
        const PoEntry& e = c->entries[k];
        TransEntry* entry = entry_at(source, keys->keys[i]);
        if (e.msgstr.length == 0) {
            ++report->untranslated;
        } else if (e.bits & PO_FUZZY) {
            ++report->fuzzy;
        } else if (!po_text_equals(po_bytes(c, e.msgid), e.msgid.length, entry->text->chars,
                                   entry->text->length)) {
            ++report->untranslated;
            po_note(&report->stale, e.line, key->bytes, key->length);
        } else {
            // Decoded once into room for as many units as bytes, then copied.
            if (e.msgstr.length > room) {
                room = e.msgstr.length;
                units = static_cast<char16_t*>(xmem_realloc(units, static_cast<size_t>(room) * 2));
            }
            int32_t n = po_text_decode(po_bytes(c, e.msgstr), e.msgstr.length, units);
            WideString* text = entry->text;
            if (!text_same_placeholders(text->chars, text->length, units, n))
                po_note(&report->placeholders, e.line, key->bytes, key->length);
            if (n > 0 && n <= text->length) { // the source's buffer has room
                std::memcpy(text->chars, units, static_cast<size_t>(n) * 2);
                text->chars[n] = 0;
                text->length = n;
            } else {
                wstr_destroy(&entry->text);
                entry->text = wstr_from_units(units, n);
            }
            ++report->translated;
        }
    }
    for (int32_t k = 0; k < c->entry_count; ++k) {
        const PoEntry& e = c->entries[k];
        if (used[k] || k == c->header || (e.bits & PO_OBSOLETE)) continue;
        po_note(&report->unknown, e.line, po_bytes(c, e.key), e.key.length);
    }
    xmem_free(units);
    xmem_free(used);
    bbuf_destroy(&key);
}

void po_import_report_clear(PoImportReport* report) {
    nstr_destroy(&report->unknown.key);
    nstr_destroy(&report->stale.key);
    nstr_destroy(&report->placeholders.key);
    *report = PoImportReport{};
}
