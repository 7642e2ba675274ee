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

void po_import(TextResource* source, const PoCatalog* c, PoImportReport* report) {
    *report = PoImportReport{};
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, source);
    ByteBuffer* key = nullptr;
    bbuf_create(&key);
    auto* used = static_cast<bool*>(xmem_alloc(static_cast<size_t>(c->entry_count) + 1));
    std::memset(used, 0, static_cast<size_t>(c->entry_count) + 1);

    for (int32_t i = 0; i < keys->count; ++i) {
        key->length = 0;
        res_keys_format(keys, i, key);
        int32_t k = po_find(c, key->bytes, key->length);
        if (k < 0) {
            ++report->untranslated;
            continue;
        }
        used[k] = true;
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
            const char* msgstr = po_bytes(c, e.msgstr);
            WideString* text = wstr_new(po_text_length(msgstr, e.msgstr.length));
            po_text_decode(msgstr, e.msgstr.length, text->chars);
            if (!text_same_placeholders(entry->text->chars, entry->text->length, text->chars,
                                        text->length))
                po_note(&report->placeholders, e.line, key->bytes, key->length);
            wstr_destroy(&entry->text);
            entry->text = text;
            ++report->translated;
        }
    }
    for (int32_t k = 0; k < c->entry_count; ++k) {
        const PoEntry& e = c->entries[k];
        if (used[k] || k == c->header || (e.bits & PO_OBSOLETE)) continue;
        po_note(&report->unknown, e.line, po_bytes(c, e.key), e.key.length);
    }
    xmem_free(used);
    bbuf_destroy(&key);
    res_keys_destroy(&keys);
}

void po_import_report_clear(PoImportReport* report) {
    nstr_destroy(&report->unknown.key);
    nstr_destroy(&report->stale.key);
    nstr_destroy(&report->placeholders.key);
    *report = PoImportReport{};
}
