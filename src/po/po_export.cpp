#include "po/po_export.h"

#include "model/resource_keys.h"
#include "po/po_text.h"
#include "po/po_writer.h"
#include "util/xmem.h"

#include <cstring>

void po_new_header(const TextResource* source, ByteBuffer* out) {
    bbuf_append_cstr(out, "Project-Id-Version: ");
    if (source->name) key_format_name(source->name, out);
    bbuf_append_cstr(out, "\n"
                          "PO-Revision-Date: \n"
                          "Last-Translator: \n"
                          "Language-Team: \n"
                          "Language: \n"
                          "MIME-Version: 1.0\n"
                          "Content-Type: text/plain; charset=UTF-8\n"
                          "Content-Transfer-Encoding: 8bit\n"
                          "X-Kestrane-Escape: \\uXXXX is one UTF-16 unit; a msgstr of only \\u "
                          "is the empty text\n");
}

namespace {

// Scratch space for one entry's strings, reused from entry to entry.
struct Scratch {
    ByteBuffer* key;
    ByteBuffer* msgid;
    ByteBuffer* msgstr;
};

PoBytes bytes_of(const ByteBuffer* b) {
    return PoBytes{b->bytes, b->length};
}

PoBytes string_of(const PoCatalog* c, PoString s) {
    return s.length < 0 ? po_none : PoBytes{po_bytes(c, s), s.length};
}

bool begins_with_nl(PoBytes s) {
    return s.length > 0 && s.bytes[0] == '\n';
}
bool ends_with_nl(PoBytes s) {
    return s.length > 0 && s.bytes[s.length - 1] == '\n';
}

struct Export {
    PoWriter writer;
    PoExportReport* report;
    bool first;
};

// Writes an entry of the source part and counts it.
void put_entry(Export* x, const PoOutEntry& e) {
    po_write_entry(&x->writer, &e, x->first);
    x->first = false;
    PoExportReport* r = x->report;
    if (e.obsolete) {
        ++r->obsolete;
        return;
    }
    if (e.fuzzy) {
        ++r->fuzzy;
    } else if (e.msgstr.length > 0) {
        ++r->translated;
        // msgfmt -c looks at the line breaks of translations of non-empty texts.
        if (e.msgid.length > 0 && (begins_with_nl(e.msgid) != begins_with_nl(e.msgstr) ||
                                   ends_with_nl(e.msgid) != ends_with_nl(e.msgstr))) {
            if (r->newline_count++ == 0)
                r->newline_key = nstr_from_bytes(e.key.bytes, static_cast<int32_t>(e.key.length));
        }
    } else {
        ++r->untranslated;
    }
}

PoOutEntry plain_entry(const Scratch& s) {
    return PoOutEntry{
        nullptr,       0, 0, false, false, po_none, po_none, bytes_of(s.key), bytes_of(s.msgid),
        PoBytes{"", 0}};
}

// The translated entries of an earlier PO by their msgid, for the
// translations offered to new keys.
KeyIndex* index_by_msgid(const PoCatalog* c) {
    KeyIndex* index = nullptr;
    kindex_create(&index, c->entry_count);
    for (int32_t i = 0; i < c->entry_count; ++i) {
        const PoEntry& e = c->entries[i];
        if (i == c->header || (e.bits & (PO_OBSOLETE | PO_FUZZY)) || e.msgstr.length <= 0 ||
            e.msgid.length <= 0)
            continue;
        kindex_add(index, key_hash(po_bytes(c, e.msgid), e.msgid.length), i);
    }
    return index;
}

int32_t find_by_msgid(const PoCatalog* c, const KeyIndex* index, const ByteBuffer* msgid) {
    uint32_t cursor = 0;
    uint32_t hash = key_hash(msgid->bytes, msgid->length);
    for (int32_t i; (i = kindex_next(index, hash, &cursor)) >= 0;) {
        PoString s = c->entries[i].msgid;
        if (s.length == msgid->length &&
            std::memcmp(po_bytes(c, s), msgid->bytes, static_cast<size_t>(s.length)) == 0)
            return i;
    }
    return -1;
}

// The entry of the source, updated from the earlier PO's entry k (-1: none).
PoOutEntry updated_entry(const PoCatalog* c, int32_t k, const TransEntry* source, const Scratch& s,
                         const KeyIndex* by_msgid) {
    PoOutEntry out = plain_entry(s);
    if (k < 0) { // a new key: a translation of the same text may be offered
        if (s.msgid->length == 0) return out;
        int32_t o = find_by_msgid(c, by_msgid, s.msgid);
        if (o < 0) return out;
        const PoEntry& offer = c->entries[o];
        out.fuzzy = true;
        out.previous_key = string_of(c, offer.key);
        out.previous_msgid = string_of(c, offer.msgid);
        out.msgstr = string_of(c, offer.msgstr);
        return out;
    }
    const PoEntry& e = c->entries[k];
    const PoMore m = po_more(c, e);
    out.notes_of = c;
    out.note_begin = m.note_begin;
    out.note_count = m.note_count;
    out.msgstr = string_of(c, e.msgstr);
    bool translated = e.msgstr.length > 0;
    bool fuzzy = (e.bits & PO_FUZZY) != 0;
    if (po_text_equals(po_bytes(c, e.msgid), e.msgid.length, source->text->chars,
                       source->text->length)) {
        out.fuzzy = fuzzy && translated;
        if (out.fuzzy) {
            out.previous_key = string_of(c, m.previous_key);
            out.previous_msgid = string_of(c, m.previous_msgid);
        }
    } else if (translated) { // the source changed: the translation waits for review
        out.fuzzy = true;
        bool earlier = fuzzy && m.previous_msgid.length >= 0; // what it was made for
        out.previous_key = earlier ? string_of(c, m.previous_key) : po_none;
        out.previous_msgid = earlier ? string_of(c, m.previous_msgid) : string_of(c, e.msgid);
    }
    return out;
}

// The earlier PO's entries whose keys are gone, as they stood, obsolete.
void put_gone(Export* x, const PoCatalog* c, const bool* used) {
    for (int32_t k = 0; k < c->entry_count; ++k) {
        const PoEntry& e = c->entries[k];
        if (k == c->header || used[k]) continue;
        // Of entries sharing a key, the one a look-up finds stands for all.
        if (e.key.length >= 0 && po_find(c, po_bytes(c, e.key), e.key.length, true) != k) continue;
        const PoMore m = po_more(c, e);
        PoOutEntry out{c,
                       m.note_begin,
                       m.note_count,
                       (e.bits & PO_FUZZY) != 0,
                       true,
                       string_of(c, m.previous_key),
                       string_of(c, m.previous_msgid),
                       string_of(c, e.key),
                       string_of(c, e.msgid),
                       string_of(c, e.msgstr)};
        put_entry(x, out);
    }
}

void put_header(Export* x, const TextResource* source, const PoCatalog* earlier, ByteBuffer* b) {
    PoOutEntry h{nullptr, 0, 0, false, false, po_none, po_none, po_none, PoBytes{"", 0}, po_none};
    if (earlier && earlier->header >= 0) { // kept: language, plural forms, team and all
        const PoEntry& e = earlier->entries[earlier->header];
        const PoMore m = po_more(earlier, e);
        h.notes_of = earlier;
        h.note_begin = m.note_begin;
        h.note_count = m.note_count;
        h.fuzzy = (e.bits & PO_FUZZY) != 0;
        h.msgstr = string_of(earlier, e.msgstr);
    } else {
        po_new_header(source, b);
        h.msgstr = bytes_of(b);
    }
    po_write_entry(&x->writer, &h, true);
    x->first = false;
}

} // namespace

void po_export(ByteFile* out, const TextResource* source, const TextResource* translations,
               const PoCatalog* earlier, PoExportReport* report) {
    *report = PoExportReport{};
    Export x{PoWriter{}, report, true};
    po_writer_begin(&x.writer, out);
    Scratch s{};
    bbuf_create(&s.key);
    bbuf_create(&s.msgid);
    bbuf_create(&s.msgstr);
    put_header(&x, source, earlier, s.msgstr);

    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, source);
    ResourceKeys* other = nullptr;
    int32_t* match = nullptr;
    bool* used = nullptr;
    KeyIndex* by_msgid = nullptr;
    if (translations) {
        res_keys_create(&other, translations);
        match = res_keys_pair(keys, other);
        used = static_cast<bool*>(xmem_alloc(static_cast<size_t>(other->count) + 1));
        std::memset(used, 0, static_cast<size_t>(other->count) + 1);
    } else if (earlier) {
        by_msgid = index_by_msgid(earlier);
        used = static_cast<bool*>(xmem_alloc(static_cast<size_t>(earlier->entry_count) + 1));
        std::memset(used, 0, static_cast<size_t>(earlier->entry_count) + 1);
    }

    int32_t guess = 0; // in earlier, the entry after the last one matched
    for (int32_t i = 0; i < keys->count; ++i) {
        const TransEntry* entry = res_keys_entry(keys, i);
        s.key->length = s.msgid->length = s.msgstr->length = 0;
        res_keys_format(keys, i, s.key);
        po_text_encode(entry->text->chars, entry->text->length, false, s.msgid);
        PoOutEntry e = plain_entry(s);
        if (translations && match[i] >= 0) {
            const TransEntry* t = res_keys_entry(other, match[i]);
            used[match[i]] = true;
            po_text_encode(t->text->chars, t->text->length, true, s.msgstr);
            e.msgstr = bytes_of(s.msgstr);
        } else if (earlier) {
            int32_t k = po_find_near(earlier, guess, s.key->bytes, s.key->length, true);
            if (k >= 0) {
                used[k] = true;
                guess = k + 1;
            }
            e = updated_entry(earlier, k, entry, s, by_msgid);
        }
        put_entry(&x, e);
    }

    if (translations) { // keys only the translations have: kept, obsolete
        for (int32_t j = 0; j < other->count; ++j) {
            if (used[j]) continue;
            const TransEntry* t = res_keys_entry(other, j);
            s.key->length = s.msgstr->length = 0;
            res_keys_format(other, j, s.key);
            po_text_encode(t->text->chars, t->text->length, true, s.msgstr);
            PoOutEntry e{nullptr,
                         0,
                         0,
                         false,
                         true,
                         po_none,
                         po_none,
                         bytes_of(s.key),
                         PoBytes{"", 0},
                         bytes_of(s.msgstr)};
            put_entry(&x, e);
        }
    } else if (earlier) {
        put_gone(&x, earlier, used);
    }

    po_writer_end(&x.writer);
    kindex_destroy(&by_msgid);
    xmem_free(used);
    xmem_free(match);
    res_keys_destroy(&other);
    res_keys_destroy(&keys);
    bbuf_destroy(&s.key);
    bbuf_destroy(&s.msgid);
    bbuf_destroy(&s.msgstr);
}

void po_export_report_clear(PoExportReport* report) {
    nstr_destroy(&report->newline_key);
    *report = PoExportReport{};
}
