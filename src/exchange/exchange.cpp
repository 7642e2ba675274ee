#include "exchange/exchange.h"

#include "model/placeholders.h"
#include "po/po_text.h"
#include "util/hex.h"
#include "util/key_index.h"
#include "util/scan.h"
#include "util/threads.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <climits>
#include <cstring>

// The exchange text is the PO's text: one codec serves both.
void xchg_text_encode(const char16_t* units, int32_t n, bool translation, ByteBuffer* out) {
    po_text_encode(units, n, translation, out);
}
int32_t xchg_text_length(const char* bytes, int32_t n) {
    return po_text_length(bytes, n);
}
int32_t xchg_text_decode(const char* bytes, int32_t n, char16_t* out) {
    return po_text_decode(bytes, n, out);
}
bool xchg_text_equals(const char* bytes, int32_t n, const char16_t* units, int32_t m) {
    return po_text_equals(bytes, n, units, m);
}

namespace {

bool same_text(XchgText a, const char* b, int64_t n) {
    return a.length == n && (n == 0 || std::memcmp(a.bytes, b, static_cast<size_t>(n)) == 0);
}

bool begins_with_nl(XchgText s) {
    return s.length > 0 && s.bytes[0] == '\n';
}
bool ends_with_nl(XchgText s) {
    return s.length > 0 && s.bytes[s.length - 1] == '\n';
}

XchgText text_of(const ByteBuffer* b) {
    return XchgText{b->length > 0 ? b->bytes : "", static_cast<int32_t>(b->length)};
}

// Room for more items after count, doubling.
template <typename T> void grow(T** items, int32_t count, int32_t* room, int32_t more) {
    if (count + more <= *room) return;
    int64_t want = *room < 16 ? 16 : 2 * static_cast<int64_t>(*room);
    if (want < count + more) want = count + more;
    if (want > INT32_MAX / 2) want = INT32_MAX / 2;
    *items = static_cast<T*>(xmem_realloc(*items, static_cast<size_t>(want) * sizeof(T)));
    *room = static_cast<int32_t>(want);
}

// Copies some bytes into the finding's buffer; where they went.
int64_t keep_bytes(XchgFinding* f, XchgText t) {
    if (!f->bytes) bbuf_create(&f->bytes);
    int64_t at = f->bytes->length;
    if (t.length > 0) bbuf_append(f->bytes, t.bytes, t.length);
    return at;
}

// One more case of the finding: the entry at line with key, quoting what.
void add_case(XchgFinding* f, int32_t line, XchgText key, XchgText what, uint8_t detail = 0) {
    if (f->count >= INT32_MAX / 2 - 1) return; // no file holds as many entries
    grow(&f->cases, f->count, &f->room, 1);
    XchgCase c{.line = line,
               .key_length = key.length,
               .key_at = keep_bytes(f, key),
               .what_at = 0,
               .what_length = what.length,
               .detail = detail};
    c.what_at = keep_bytes(f, what);
    f->cases[f->count++] = c;
}

void finding_clear(XchgFinding* finding) {
    xmem_free(finding->cases);
    bbuf_destroy(&finding->bytes);
    *finding = XchgFinding{};
}

// Scratch space for one entry's texts, reused from entry to entry.
struct Scratch {
    ByteBuffer* key;
    ByteBuffer* source;
    ByteBuffer* translation;
    ByteBuffer* moved_note; // the note of a moved entry, for the one being written
};

void scratch_create(Scratch* s) {
    bbuf_create(&s->key);
    bbuf_create(&s->source);
    bbuf_create(&s->translation);
    bbuf_create(&s->moved_note);
}

void scratch_destroy(Scratch* s) {
    bbuf_destroy(&s->key);
    bbuf_destroy(&s->source);
    bbuf_destroy(&s->translation);
    bbuf_destroy(&s->moved_note);
}

// One export: where its entries go, and their counts.
struct Export {
    const XchgWriter* writer;
    XchgExportReport* report;
};

// Hands an entry to the writer and counts it.
void put_entry(Export* x, const XchgEntry& e) {
    x->writer->entry(x->writer->context, &e);
    XchgExportReport* r = x->report;
    if (e.obsolete) {
        ++r->obsolete;
    } else if (e.state == XCHG_FUZZY) {
        ++r->fuzzy;
    } else if (e.translation.length > 0) {
        ++r->translated;
        // msgfmt -c looks at the line breaks of translations of non-empty texts.
        if (e.source.length > 0 && (begins_with_nl(e.source) != begins_with_nl(e.translation) ||
                                    ends_with_nl(e.source) != ends_with_nl(e.translation))) {
            int32_t line = x->writer->line ? x->writer->line(x->writer->context) : 0;
            add_case(&r->newline, line, e.key, xchg_none);
        }
    } else {
        ++r->untranslated;
    }
}

// The entry of the source as it stands in a template.
XchgEntry plain_entry(const Scratch& s) {
    return XchgEntry{.key = text_of(s.key),
                     .source = text_of(s.source),
                     .translation = xchg_empty,
                     .previous_key = xchg_none,
                     .previous_source = xchg_none,
                     .notes_of = nullptr,
                     .note_begin = 0,
                     .note_count = 0,
                     .line = 0,
                     .state = XCHG_UNTRANSLATED,
                     .obsolete = false};
}

// What an update knows of the earlier file besides its own look-up: the
// translated entries by their source text (for offers), its obsolete entries
// by their key, and which entries the source's took.
struct Earlier {
    const XchgEarlier* view;
    // Each index holds the first entry of each distinct text, so that no
    // look-up walks past entries of the same text, however many share it.
    KeyIndex* by_source;
    KeyIndex* obsolete;    // null when the file has no obsolete entry with a key
    int32_t* next_obsolete; //   the next obsolete entry with the same key, in file order, or -1
    bool* used;
    int32_t guess; // the entry after the last one matched
    // Of each of the source's entries: the earlier entry it takes (-1:
    // none), the one whose notes it keeps, and the one it was moved from.
    int32_t* take;
    int32_t* notes;
    int32_t* moved;
};

bool can_offer(const XchgEntry& e) {
    return !e.obsolete && e.state != XCHG_FUZZY && e.translation.length > 0 && e.source.length > 0;
}

// The first entry in index whose text (what text_of tells of an entry) is
// the n bytes, or -1.
template <typename TextOf>
int32_t first_with(const XchgEarlier* view, const KeyIndex* index, uint32_t hash, const char* bytes,
                   int64_t n, TextOf text_of_entry) {
    uint32_t cursor = 0;
    XchgEntry e{};
    for (int32_t i; (i = kindex_next(index, hash, &cursor)) >= 0;) {
        view->entry(view->context, i, &e);
        if (same_text(text_of_entry(e), bytes, n)) return i;
    }
    return -1;
}

XchgText source_of(const XchgEntry& e) {
    return e.source;
}

XchgText key_of(const XchgEntry& e) {
    return e.key;
}

void earlier_create(Earlier* x, const XchgEarlier* view) {
    *x = Earlier{};
    x->view = view;
    int32_t offers = 0, gone = 0;
    XchgEntry e{};
    for (int32_t i = 0; i < view->count; ++i) {
        if (i == view->header) continue;
        view->entry(view->context, i, &e);
        offers += can_offer(e) ? 1 : 0;
        gone += e.obsolete && e.key.length >= 0 ? 1 : 0;
    }
    kindex_create(&x->by_source, offers);
    int32_t* last = nullptr; // of the first obsolete entry of each key, the last one with it
    if (gone > 0) {
        kindex_create(&x->obsolete, gone);
        x->next_obsolete = static_cast<int32_t*>(xmem_alloc(static_cast<size_t>(view->count) * 8));
        last = x->next_obsolete + view->count;
    }
    for (int32_t i = 0; i < view->count; ++i) {
        if (i == view->header) continue;
        view->entry(view->context, i, &e);
        if (can_offer(e)) {
            uint32_t hash = key_hash(e.source.bytes, e.source.length);
            if (first_with(view, x->by_source, hash, e.source.bytes, e.source.length, source_of) < 0)
                kindex_add(x->by_source, hash, i);
        }
        if (e.obsolete && e.key.length >= 0) {
            uint32_t hash = key_hash(e.key.bytes, e.key.length);
            x->next_obsolete[i] = -1;
            int32_t first = first_with(view, x->obsolete, hash, e.key.bytes, e.key.length, key_of);
            if (first < 0) {
                kindex_add(x->obsolete, hash, i);
                last[i] = i;
            } else {
                x->next_obsolete[last[first]] = i;
                last[first] = i;
            }
        }
    }
    x->used = static_cast<bool*>(xmem_alloc(static_cast<size_t>(view->count) + 1));
    std::memset(x->used, 0, static_cast<size_t>(view->count) + 1);
}

void earlier_destroy(Earlier* x) {
    kindex_destroy(&x->by_source);
    kindex_destroy(&x->obsolete);
    xmem_free(x->next_obsolete);
    xmem_free(x->used);
    xmem_free(x->take);
    xmem_free(x->notes);
    xmem_free(x->moved);
}

// The first obsolete entry with the key that no entry of the source took,
// in file order; with translated set, only one with a translation. -1: none.
int32_t find_obsolete(const Earlier* x, const ByteBuffer* key, bool translated) {
    if (!x->obsolete) return -1;
    uint32_t hash = key_hash(key->bytes, key->length);
    XchgEntry e{};
    for (int32_t i = first_with(x->view, x->obsolete, hash, key->bytes, key->length, key_of);
         i >= 0; i = x->next_obsolete[i]) {
        if (x->used[i]) continue;
        x->view->entry(x->view->context, i, &e);
        if (!translated || e.translation.length > 0) return i;
    }
    return -1;
}

// The translated entry of the same source text, or -1.
int32_t find_offer(const Earlier* x, const ByteBuffer* source) {
    return first_with(x->view, x->by_source, key_hash(source->bytes, source->length),
                      source->bytes, source->length, source_of);
}

// Which earlier entry the source's entry with key takes, or -1 for none;
// *notes is the one whose notes it keeps. An untranslated live entry whose
// key also stands obsolete with a translation takes that one's.
int32_t match(Earlier* x, const ByteBuffer* key, int32_t* notes) {
    const XchgEarlier* v = x->view;
    int32_t k = v->find(v->context, x->guess, key->bytes, static_cast<int32_t>(key->length));
    *notes = k;
    if (k >= 0) {
        x->used[k] = true;
        x->guess = k + 1;
        XchgEntry e{};
        v->entry(v->context, k, &e);
        if (e.translation.length > 0) return k;
        int32_t o = find_obsolete(x, key, true);
        if (o < 0) return k;
        x->used[o] = true;
        return o;
    }
    k = find_obsolete(x, key, false); // revived
    if (k >= 0) x->used[k] = true;
    *notes = k;
    return k;
}

// The entry name of a key: what stands after its group's '/' and before
// its '#' of a repeated name (keys hold every other '/' and '#' escaped).
XchgText name_of(XchgText key) {
    const char* begin = key.bytes;
    const char* end = key.bytes + key.length;
    for (const char* p = begin; p < end; ++p)
        if (*p == '/') begin = p + 1;
    for (const char* p = begin; p < end; ++p)
        if (*p == '#') {
            end = p;
            break;
        }
    return XchgText{begin, static_cast<int32_t>(end - begin)};
}

// Where the source's entries of new keys look for an entry that was moved:
// the entry name and source text, one after the other.
uint32_t move_hash(XchgText name, const char* source, int64_t n, ByteBuffer* scratch) {
    scratch->length = 0;
    bbuf_append(scratch, name.bytes, name.length);
    bbuf_push(scratch, '\x01'); // a key holds no control byte
    bbuf_append(scratch, source, n);
    return key_hash(scratch->bytes, scratch->length);
}

bool can_move(const XchgEntry& e) {
    return !e.obsolete && e.key.length >= 0 && e.translation.length > 0;
}

// Which earlier entry each of the source's entries takes: first by key,
// then, for a new key, an entry gone from the source with its entry name
// and source text, the first in file order.
void plan_update(Earlier* x, const ResourceKeys* keys, Scratch* s) {
    const XchgEarlier* v = x->view;
    auto slots = [&] {
        return static_cast<int32_t*>(xmem_alloc((static_cast<size_t>(keys->count) + 1) * 4));
    };
    x->take = slots();
    x->notes = slots();
    x->moved = slots();
    int32_t fresh = 0;
    for (int32_t i = 0; i < keys->count; ++i) {
        s->key->length = 0;
        res_keys_format(keys, i, s->key);
        x->take[i] = match(x, s->key, &x->notes[i]);
        x->moved[i] = -1;
        fresh += x->take[i] < 0 ? 1 : 0;
    }
    if (fresh == 0) return;
    XchgEntry e{};
    int32_t gone = 0;
    for (int32_t k = 0; k < v->count; ++k) {
        if (k == v->header || x->used[k]) continue;
        v->entry(v->context, k, &e);
        gone += can_move(e) ? 1 : 0;
    }
    if (gone == 0) return;
    // One look-up per distinct name and text: its first entry is indexed,
    // the others follow it in file order (next), and head is the next one
    // to take, so that a look-up never walks past entries already taken.
    KeyIndex* moves = nullptr;
    kindex_create(&moves, gone);
    auto links = static_cast<int32_t*>(xmem_alloc((static_cast<size_t>(v->count) + 1) * 12));
    int32_t* next = links;
    int32_t* head = links + v->count + 1;
    int32_t* tail = head + v->count + 1;
    auto same_pair = [&](int32_t k, XchgText name, const char* source, int64_t n) {
        XchgEntry c{};
        v->entry(v->context, k, &c);
        XchgText other = name_of(c.key);
        return same_text(other, name.bytes, name.length) && same_text(c.source, source, n);
    };
    auto first_of = [&](uint32_t hash, XchgText name, const char* source, int64_t n) {
        uint32_t cursor = 0;
        for (int32_t k; (k = kindex_next(moves, hash, &cursor)) >= 0;)
            if (same_pair(k, name, source, n)) return k;
        return -1;
    };
    for (int32_t k = 0; k < v->count; ++k) {
        if (k == v->header || x->used[k]) continue;
        v->entry(v->context, k, &e);
        if (!can_move(e)) continue;
        XchgText name = name_of(e.key);
        uint32_t hash = move_hash(name, e.source.bytes, e.source.length, s->source);
        next[k] = -1;
        int32_t r = first_of(hash, name, e.source.bytes, e.source.length);
        if (r < 0) {
            kindex_add(moves, hash, k);
            head[k] = tail[k] = k;
        } else {
            next[tail[r]] = k;
            tail[r] = k;
        }
    }
    for (int32_t i = 0; i < keys->count; ++i) {
        if (x->take[i] >= 0) continue;
        const TransEntry* entry = res_keys_entry(keys, i);
        s->key->length = s->translation->length = 0;
        res_keys_format(keys, i, s->key);
        xchg_text_encode(entry->text->chars, entry->text->length, false, s->translation);
        XchgText name = name_of(text_of(s->key));
        const char* text = s->translation->bytes;
        int64_t n = s->translation->length;
        int32_t r = first_of(move_hash(name, text, n, s->source), name, text, n);
        if (r < 0 || head[r] < 0) continue;
        int32_t k = head[r];
        head[r] = next[k];
        x->used[k] = true;
        x->take[i] = x->notes[i] = x->moved[i] = k;
    }
    xmem_free(links);
    kindex_destroy(&moves);
}

// Appends a key to a note, which stands on one line: a control byte but
// tab (a key of an earlier file may hold any) and a backslash are written
// \xHH, as messages quote paths. So the note holds no \u, which a format
// that decodes the escapes of notes would turn into another text.
void append_note_text(ByteBuffer* out, XchgText t) {
    static const char digits[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < t.length; ++i) {
        auto b = static_cast<unsigned char>(t.bytes[i]);
        if ((b >= 0x20 && b != 0x7F && b != '\\') || b == '\t') {
            bbuf_append(out, t.bytes + i, 1);
            continue;
        }
        const char escape[4] = {'\\', 'x', digits[b >> 4], digits[b & 15]};
        bbuf_append(out, escape, 4);
    }
}

// The notes of a moved entry: those of the entry it was moved from, and
// one that names its old key.
struct MovedNotes {
    const XchgEarlier* of; // null: none of its own
    int32_t begin;
    int32_t count;
    const ByteBuffer* note;
    XchgEarlier view;
};

void moved_note(const void* context, int32_t i, XchgNote* out) {
    const auto* m = static_cast<const MovedNotes*>(context);
    if (i < m->count) {
        m->of->note(m->of->context, m->begin + i, out);
        return;
    }
    *out = XchgNote{text_of(m->note), false};
}

// The entry of the source, updated from the earlier entry k (-1: none), with
// the notes of entry notes.
XchgEntry updated_entry(const Earlier* x, int32_t k, int32_t notes, const TransEntry* source,
                        const Scratch& s) {
    const XchgEarlier* v = x->view;
    XchgEntry out = plain_entry(s);
    XchgEntry e{};
    if (k < 0) { // a new key: a translation of the same text may be offered
        if (s.source->length == 0) return out;
        int32_t o = find_offer(x, s.source);
        if (o < 0) return out;
        v->entry(v->context, o, &e);
        out.state = XCHG_FUZZY;
        out.previous_key = e.key;
        out.previous_source = e.source;
        out.translation = e.translation;
        return out;
    }
    if (notes >= 0) {
        v->entry(v->context, notes, &e);
        out.notes_of = e.notes_of;
        out.note_begin = e.note_begin;
        out.note_count = e.note_count;
    }
    v->entry(v->context, k, &e);
    out.translation = e.translation.length >= 0 ? e.translation : xchg_empty;
    bool translated = e.translation.length > 0;
    bool fuzzy = e.state == XCHG_FUZZY;
    if (xchg_text_equals(e.source.bytes, e.source.length, source->text->chars,
                         source->text->length)) {
        out.state = !translated ? XCHG_UNTRANSLATED : fuzzy ? XCHG_FUZZY : XCHG_TRANSLATED;
        if (out.state == XCHG_FUZZY) {
            out.previous_key = e.previous_key;
            out.previous_source = e.previous_source;
        }
    } else if (translated) { // the source changed: the translation waits for review
        out.state = XCHG_FUZZY;
        bool made_for = fuzzy && e.previous_source.length >= 0; // what it was made for
        out.previous_key = made_for ? e.previous_key : xchg_none;
        out.previous_source = made_for ? e.previous_source : e.source;
    }
    return out;
}

// The earlier entries that no entry of the source took, as they stood, obsolete.
void put_gone(Export* x, const Earlier* earlier) {
    const XchgEarlier* v = earlier->view;
    for (int32_t k = 0; k < v->count; ++k) {
        if (k == v->header || earlier->used[k]) continue;
        XchgEntry e{};
        v->entry(v->context, k, &e);
        e.obsolete = true;
        put_entry(x, e);
    }
}

void put_header(Export* x, const XchgEarlier* earlier) {
    if (earlier && earlier->header >= 0) { // kept: language, plural forms, team and all
        XchgEntry h{};
        earlier->entry(earlier->context, earlier->header, &h);
        x->writer->header(x->writer->context, &h);
    } else {
        x->writer->header(x->writer->context, nullptr);
    }
}

// Names as resource_keys.h compares them: null and empty alike.
bool same_name(const NarrowString* a, const NarrowString* b) {
    int32_t n = a && a->length > 0 ? a->length : 0;
    int32_t m = b && b->length > 0 ? b->length : 0;
    return n == m && (n == 0 || std::memcmp(a->chars, b->chars, static_cast<size_t>(n)) == 0);
}

bool same_entry_names(TransEntry* const* a, int32_t a_count, TransEntry* const* b,
                      int32_t b_count) {
    int32_t n = a_count > 0 ? a_count : 0;
    if (n != (b_count > 0 ? b_count : 0)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!same_name(a[i]->name, b[i]->name)) return false;
    return true;
}

// Whether b holds a's entries in a's layout: the same groups and entries,
// of the same names, in the same order, as a locale file translated from
// the source does. Key i of one is then key i of the other (keys number
// the names in file order), so the pairing needs neither b's keys nor a
// look-up.
bool same_layout(const TextResource* a, const TextResource* b) {
    int32_t groups = a->group_count > 0 ? a->group_count : 0;
    if (groups != (b->group_count > 0 ? b->group_count : 0)) return false;
    if (!same_entry_names(a->entries, a->entry_count, b->entries, b->entry_count)) return false;
    for (int32_t g = 0; g < groups; ++g) {
        const TransGroup* x = a->groups[g];
        const TransGroup* y = b->groups[g];
        if (!same_name(x->name, y->name) ||
            !same_entry_names(x->entries, x->entry_count, y->entries, y->entry_count))
            return false;
    }
    return true;
}

// The entry of r at the place k names.
const TransEntry* entry_at_key(const TextResource* r, const EntryKey& k) {
    return k.group < 0 ? r->entries[k.entry] : r->groups[k.group]->entries[k.entry];
}

// What the entries of the source are made from, the same for every thread.
struct Plan {
    const TextResource* translations;
    const XchgEarlier* earlier;
    const ResourceKeys* keys;
    const ResourceKeys* other; // the translations' keys, unless aligned
    const int32_t* pair;       //   and the entry of them each key of the source takes
    bool aligned;              // the translations pair with the source place by place
    const Earlier* old;        // an update's plan
};

// Puts the source's entry i.
void put_source_entry(const Plan& p, Export* x, Scratch* s, int32_t i) {
    const TransEntry* entry = res_keys_entry(p.keys, i);
    s->key->length = s->source->length = s->translation->length = 0;
    res_keys_format(p.keys, i, s->key);
    xchg_text_encode(entry->text->chars, entry->text->length, false, s->source);
    XchgEntry e = plain_entry(*s);
    if (p.translations && (p.aligned || p.pair[i] >= 0)) {
        const TransEntry* t = p.aligned ? entry_at_key(p.translations, p.keys->keys[i])
                                        : res_keys_entry(p.other, p.pair[i]);
        xchg_text_encode(t->text->chars, t->text->length, true, s->translation);
        e.translation = text_of(s->translation);
        e.state = XCHG_TRANSLATED;
    } else if (p.earlier) {
        e = updated_entry(p.old, p.old->take[i], p.old->notes[i], entry, *s);
    }
    MovedNotes moved{};
    if (p.earlier && p.old->moved[i] >= 0) { // for the record: " moved from <old key>"
        XchgEntry from{};
        p.earlier->entry(p.earlier->context, p.old->moved[i], &from);
        s->moved_note->length = 0;
        bbuf_append_cstr(s->moved_note, " moved from ");
        append_note_text(s->moved_note, from.key);
        moved = MovedNotes{e.notes_of, e.note_begin, e.note_count, s->moved_note, {}};
        moved.view.context = &moved;
        moved.view.note = moved_note;
        e.notes_of = &moved.view;
        e.note_begin = 0;
        e.note_count = moved.count + 1;
    }
    put_entry(x, e);
}

// The source's entries put on several threads, a block of them at a time,
// each block by a writer forked from the result's and joined to it in
// order. A block is large enough that its hand-over costs little against
// its formatting, and small enough that the blocks held at once stay a few
// MB.
constexpr int32_t block_entries = 2048;

struct Lane {
    XchgWriter writer; // a forked writer
    XchgExportReport report;
    Scratch scratch;
};

struct Blocks {
    const Plan* plan;
    Export* result;
    Lane* lanes; // one a slot
};

void make_block(void* context, int32_t block, int32_t slot) {
    auto* b = static_cast<Blocks*>(context);
    Lane* lane = &b->lanes[slot];
    Export x{&lane->writer, &lane->report};
    int32_t end = block < b->plan->keys->count / block_entries ? (block + 1) * block_entries
                                                                : b->plan->keys->count;
    for (int32_t i = block * block_entries; i < end; ++i)
        put_source_entry(*b->plan, &x, &lane->scratch, i);
}

// Joins a block's writer to the result and adds its counts and cases.
void take_block(void* context, int32_t, int32_t slot) {
    auto* b = static_cast<Blocks*>(context);
    Lane* lane = &b->lanes[slot];
    const XchgWriter* w = b->result->writer;
    int32_t base = w->join(w->context, lane->writer.context);
    XchgExportReport* r = b->result->report;
    XchgExportReport* from = &lane->report;
    r->translated += from->translated;
    r->fuzzy += from->fuzzy;
    r->untranslated += from->untranslated;
    for (int32_t i = 0; i < from->newline.count; ++i) {
        int32_t line = from->newline.cases[i].line;
        if (line > 0) line = line > INT32_MAX - base ? INT32_MAX : base + line;
        add_case(&r->newline, line, xchg_case_key(&from->newline, i), xchg_none);
    }
    xchg_export_report_clear(from);
}

// Puts entries [0, count) of the source, on threads when the writer can
// fork and the source is large enough to be worth it.
void put_source_entries(const Plan& p, Export* x, Scratch* s) {
    int32_t count = p.keys->count;
    int32_t threads = work_threads();
    const XchgWriter* w = x->writer;
    if (threads < 2 || !w->fork || count < 2 * block_entries) {
        for (int32_t i = 0; i < count; ++i)
            put_source_entry(p, x, s, i);
        return;
    }
    int32_t blocks = count / block_entries + (count % block_entries != 0 ? 1 : 0);
    int32_t slots = 2 * threads;
    auto* lanes = static_cast<Lane*>(xmem_alloc(static_cast<size_t>(slots) * sizeof(Lane)));
    for (int32_t k = 0; k < slots; ++k) {
        lanes[k] = Lane{*w, {}, {}};
        lanes[k].writer.context = w->fork(w->context);
        scratch_create(&lanes[k].scratch);
    }
    Blocks b{&p, x, lanes};
    OrderedWork work{&b, make_block, take_block};
    // The calling thread joins the blocks, and writes them to the file.
    work_in_order(&work, blocks, threads - 1, slots);
    for (int32_t k = 0; k < slots; ++k) {
        w->drop(lanes[k].writer.context);
        scratch_destroy(&lanes[k].scratch);
    }
    xmem_free(lanes);
}

} // namespace

void xchg_export(const TextResource* source, const TextResource* translations,
                 const XchgEarlier* earlier, const XchgWriter* writer, XchgExportReport* report) {
    *report = XchgExportReport{};
    Export x{writer, report};
    Scratch s{};
    scratch_create(&s);
    put_header(&x, earlier);

    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, source);
    ResourceKeys* other = nullptr;
    int32_t* pair = nullptr;
    bool* paired = nullptr;
    Earlier old{};
    bool aligned = translations && same_layout(source, translations); // pairs i with i
    if (translations && !aligned) {
        res_keys_create(&other, translations);
        pair = res_keys_pair(keys, other);
        paired = static_cast<bool*>(xmem_alloc(static_cast<size_t>(other->count) + 1));
        std::memset(paired, 0, static_cast<size_t>(other->count) + 1);
        for (int32_t i = 0; i < keys->count; ++i)
            if (pair[i] >= 0) paired[pair[i]] = true;
    } else if (earlier && !translations) {
        earlier_create(&old, earlier);
        plan_update(&old, keys, &s);
    }

    Plan plan{translations, earlier, keys, other, pair, aligned, &old};
    put_source_entries(plan, &x, &s);

    if (translations && !aligned) { // keys only the translations have: kept, obsolete
        for (int32_t j = 0; j < other->count; ++j) {
            if (paired[j]) continue;
            const TransEntry* t = res_keys_entry(other, j);
            s.key->length = s.source->length = s.translation->length = 0;
            res_keys_format(other, j, s.key);
            xchg_text_encode(t->text->chars, t->text->length, true, s.translation);
            XchgEntry e = plain_entry(s);
            e.translation = text_of(s.translation);
            e.state = XCHG_TRANSLATED;
            e.obsolete = true;
            put_entry(&x, e);
        }
    } else if (earlier && !translations) {
        put_gone(&x, &old);
    }

    earlier_destroy(&old);
    xmem_free(paired);
    xmem_free(pair);
    res_keys_destroy(&other);
    res_keys_destroy(&keys);
    scratch_destroy(&s);
}

void xchg_export_report_clear(XchgExportReport* report) {
    finding_clear(&report->newline);
    *report = XchgExportReport{};
}

XchgText xchg_case_key(const XchgFinding* f, int32_t i) {
    const XchgCase& c = f->cases[i];
    return c.key_length < 0 ? xchg_none : XchgText{f->bytes->bytes + c.key_at, c.key_length};
}

XchgText xchg_case_what(const XchgFinding* f, int32_t i) {
    const XchgCase& c = f->cases[i];
    return c.what_length < 0 ? xchg_none : XchgText{f->bytes->bytes + c.what_at, c.what_length};
}

int32_t xchg_count_translations(const XchgEarlier* earlier) {
    int32_t n = 0;
    XchgEntry e{};
    for (int32_t i = 0; i < earlier->count; ++i) {
        if (i == earlier->header) continue;
        earlier->entry(earlier->context, i, &e);
        n += e.translation.length > 0 || e.state == XCHG_FUZZY ? 1 : 0;
    }
    return n;
}

// The state of one import, which the format hands each entry as it is read.
struct XchgImport {
    TextResource* source;
    const ResourceKeys* keys;
    XchgImportReport report;
    int32_t* taken;  // of each of the source's entries, the line of the entry that took it, or 0
    int32_t guess;   // the source's entry after the last one matched
    ByteBuffer* key; // the key of the guess, formatted
    ByteBuffer* all; // every key of the source, formatted, once a guess misses
    int64_t* starts; // where key i begins in all; count + 1 of them
    KeyIndex* index; // the keys in all by their hash
    char16_t* units; // room for a decoded translation
    int32_t room;
};

namespace {

// The first \u of the exchange text that is no whole escape (fewer than four
// hex digits follow it), with the digits that do: none (length -1) when
// there is no such piece. "\u" alone is the empty text.
XchgText cut_escape(XchgText t) {
    if (t.length == 2 && t.bytes[0] == '\\' && t.bytes[1] == 'u') return xchg_none;
    const char* end = t.bytes + t.length;
    const char* p = t.bytes;
    while (p < end) {
        if (*p != '\\') { // the next backslash; a run of them is walked here
            p = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
            if (!p) break;
        }
        if (end - p < 2 || p[1] != 'u') {
            ++p;
            continue;
        }
        int32_t digits = 0;
        while (digits < 4 && p + 2 + digits < end && hex_digit(p[2 + digits]) >= 0)
            ++digits;
        if (digits < 4) return XchgText{p, 2 + digits};
        p += 6;
    }
    return xchg_none;
}
// A blank as Python's str.isspace tells it, after NFC (which makes U+2000
// and U+2001 into U+2002 and U+2003): the code point it counts as, or 0 for
// no blank.
uint32_t blank_as(uint32_t c) {
    if (c == 0x2000 || c == 0x2001) return c + 2;
    bool blank = (c >= 0x09 && c <= 0x0D) || // tab, LF, VT, FF, CR
                 (c >= 0x1C && c <= 0x20) || // the separators, space
                 c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2002 && c <= 0x200A) ||
                 c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    return blank ? c : 0;
}

// The code point at p, of valid UTF-8 before end, and its length.
uint32_t code_at(const char* p, const char* end, int32_t* n) {
    if (static_cast<unsigned char>(*p) < 0x80) { // most are ASCII
        *n = 1;
        return static_cast<unsigned char>(*p);
    }
    uint32_t c = 0;
    *n = utf8_get_checked(reinterpret_cast<const unsigned char*>(p),
                          reinterpret_cast<const unsigned char*>(end), &c);
    return c;
}

// The last code point of valid UTF-8 from p to end (p < end), and its length.
uint32_t code_before(const char* p, const char* end, int32_t* n) {
    const char* lead = end - 1;
    while (lead > p && (static_cast<unsigned char>(*lead) & 0xC0) == 0x80)
        --lead;
    return code_at(lead, end, n);
}

// Whether the blanks the two texts begin with (forward) or end with differ.
bool blanks_differ(XchgText a, XchgText b, bool forward) {
    const char *pa = a.bytes, *ea = a.bytes + a.length, *pb = b.bytes, *eb = b.bytes + b.length;
    for (;;) {
        uint32_t ca = 0, cb = 0;
        int32_t na = 0, nb = 0;
        if (pa < ea) ca = blank_as(forward ? code_at(pa, ea, &na) : code_before(pa, ea, &na));
        if (pb < eb) cb = blank_as(forward ? code_at(pb, eb, &nb) : code_before(pb, eb, &nb));
        if (ca != cb) return true;
        if (ca == 0) return false;
        if (forward) {
            pa += na;
            pb += nb;
        } else {
            ea -= na;
            eb -= nb;
        }
    }
}

// Whether every code point of the text is a blank (an empty one too).
bool all_blank(XchgText t) {
    const char* end = t.bytes + t.length;
    int32_t n = 0;
    for (const char* p = t.bytes; p < end; p += n)
        if (blank_as(code_at(p, end, &n)) == 0) return false;
    return true;
}

bool holds(XchgText t, const char* piece) {
    auto n = static_cast<int64_t>(std::strlen(piece));
    const char* end = t.bytes + t.length;
    for (const char* p = t.bytes; end - p >= n; ++p) {
        p = static_cast<const char*>(std::memchr(p, piece[0], static_cast<size_t>(end - p)));
        if (!p || end - p < n) return false;
        if (std::memcmp(p, piece, static_cast<size_t>(n)) == 0) return true;
    }
    return false;
}

// What pofilter's startwhitespace, endwhitespace and newlines checks find
// of a translation of source: XchgBlanks. As there, none of them looks at
// a translation of only blanks for a source with text (pofilter's blank
// check), nor at one that holds msgcat's mark of conflicting translations.
uint8_t blanks_of(XchgText source, XchgText translation) {
    if (all_blank(translation) && !all_blank(source)) return 0;
    if (holds(translation, "#-#-#-#-#")) return 0;
    uint8_t bits = 0;
    // Most texts begin and end with a letter: no blanks to compare.
    auto plain = [](XchgText t, int64_t at) {
        auto b = static_cast<unsigned char>(t.bytes[at]);
        return b > 0x20 && b < 0x7F;
    };
    bool ends_plain = source.length > 0 && translation.length > 0;
    if (!(ends_plain && plain(source, 0) && plain(translation, 0)) &&
        blanks_differ(source, translation, true))
        bits |= XCHG_BLANKS_LEADING;
    if (!(ends_plain && plain(source, source.length - 1) &&
          plain(translation, translation.length - 1)) &&
        blanks_differ(source, translation, false))
        bits |= XCHG_BLANKS_TRAILING;
    // Most texts hold no line break: memchr tells that fastest.
    auto breaks = [](XchgText t) {
        auto n = static_cast<size_t>(t.length > 0 ? t.length : 0);
        return n > 0 && (std::memchr(t.bytes, '\n', n) || std::memchr(t.bytes, '\r', n));
    };
    int64_t source_lf = 0, source_cr = 0, lf = 0, cr = 0;
    if (breaks(source))
        bytes_count_two(source.bytes, source.length, '\n', '\r', &source_lf, &source_cr);
    if (breaks(translation))
        bytes_count_two(translation.bytes, translation.length, '\n', '\r', &lf, &cr);
    if (source_lf != lf || source_cr != cr ||
        (ends_with_nl(source) && !ends_with_nl(translation)) ||
        (begins_with_nl(source) && !begins_with_nl(translation)))
        bits |= XCHG_BLANKS_BREAKS;
    return bits;
}

TransEntry* entry_at(TextResource* source, const EntryKey& k) {
    return k.group < 0 ? source->entries[k.entry] : source->groups[k.group]->entries[k.entry];
}

bool same_bytes(const char* a, int64_t n, const char* b, int64_t m) {
    return n == m && (n == 0 || std::memcmp(a, b, static_cast<size_t>(n)) == 0);
}

// Formats and indexes every key of the source, for a file whose entries do
// not follow the source's order.
void index_all(XchgImport* x) {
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
// first, since a file usually follows the source's order.
int32_t find_key(XchgImport* x, const char* key, int64_t n) {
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

// Puts the translation of e into the source's entry i.
void translate(XchgImport* x, int32_t i, const XchgEntry* e) {
    TransEntry* entry = entry_at(x->source, x->keys->keys[i]);
    // A translation that is its source's text, byte for byte (as a game
    // keeps names, and as p writes a catalog translated by itself), stands
    // for the units the entry holds already, since the source is the entry's
    // text: nothing to decode, check or copy.
    if (same_text(e->translation, e->source.bytes, e->source.length)) {
        ++x->report.translated;
        return;
    }
    // Decoded into room for as many units as bytes, then copied.
    if (e->translation.length > x->room) {
        x->room = e->translation.length;
        x->units = static_cast<char16_t*>(xmem_realloc(x->units, static_cast<size_t>(x->room) * 2));
    }
    int32_t n = xchg_text_decode(e->translation.bytes, e->translation.length, x->units);
    WideString* text = entry->text;
    XchgImportReport* r = &x->report;
    if (!text_same_placeholders(text->chars, text->length, x->units, n))
        add_case(&r->placeholders, e->line, e->key, xchg_none);
    XchgText cut = cut_escape(e->translation);
    if (cut.length > 0 && cut_escape(e->source).length < 0)
        add_case(&r->cut_escapes, e->line, e->key, cut);
    if (uint8_t bits = blanks_of(e->source, e->translation))
        add_case(&r->blanks, e->line, e->key, xchg_none, bits);
    if (n > 0 && n <= text->length) { // the source's buffer has room
        std::memcpy(text->chars, x->units, static_cast<size_t>(n) * 2);
        text->chars[n] = 0;
        text->length = n;
    } else {
        res_set_text(x->source, entry, x->units, n);
    }
    ++x->report.translated;
}

} // namespace

void xchg_import_begin(XchgImport** owner, TextResource* source, const ResourceKeys* keys) {
    auto* x = static_cast<XchgImport*>(xmem_alloc(sizeof(XchgImport)));
    *x = XchgImport{};
    x->source = source;
    x->keys = keys;
    x->taken = static_cast<int32_t*>(xmem_alloc((static_cast<size_t>(keys->count) + 1) * 4));
    std::memset(x->taken, 0, (static_cast<size_t>(keys->count) + 1) * 4);
    bbuf_create(&x->key);
    *owner = x;
}

XchgTake xchg_import_take(XchgImport* x, const XchgEntry* e) {
    if (e->obsolete) return XchgTake{XCHG_TAKE_KEEP, 0, false};
    XchgImportReport* report = &x->report;
    int32_t i = e->key.length < 0 ? -1 : find_key(x, e->key.bytes, e->key.length);
    if (i < 0) {
        add_case(&report->unknown, e->line, e->key, xchg_none);
        return XchgTake{XCHG_TAKE_KEEP, 0, false};
    }
    x->guess = i + 1;
    if (x->taken[i] > 0) return XchgTake{XCHG_TAKE_REPEATED, x->taken[i], false};
    x->taken[i] = e->line > 0 ? e->line : 1;
    const TransEntry* entry = entry_at(x->source, x->keys->keys[i]);
    bool other = !xchg_text_equals(e->source.bytes, e->source.length, entry->text->chars,
                                   entry->text->length);
    if (e->translation.length <= 0) {
        ++report->untranslated;
    } else if (e->state == XCHG_FUZZY) {
        ++report->fuzzy;
    } else if (other) {
        ++report->untranslated;
        add_case(&report->stale, e->line, e->key, xchg_none);
    } else {
        translate(x, i, e);
    }
    return XchgTake{XCHG_TAKE_TAKEN, 0, other};
}

void xchg_import_end(XchgImport** owner, XchgImportReport* report) {
    XchgImport* x = *owner;
    if (!x) return;
    *report = x->report;
    for (int32_t i = 0; i < x->keys->count; ++i)
        report->untranslated += x->taken[i] > 0 ? 0 : 1;
    xmem_free(x->units);
    kindex_destroy(&x->index);
    xmem_free(x->starts);
    bbuf_destroy(&x->all);
    bbuf_destroy(&x->key);
    xmem_free(x->taken);
    xmem_free(x);
    *owner = nullptr;
}

void xchg_import_report_clear(XchgImportReport* report) {
    finding_clear(&report->unknown);
    finding_clear(&report->stale);
    finding_clear(&report->placeholders);
    finding_clear(&report->cut_escapes);
    finding_clear(&report->blanks);
    *report = XchgImportReport{};
}

// ---- The stored catalog ----

namespace {

XchgText stored_text(const XchgCatalog* c, XchgStoredText t) {
    return t.length < 0 ? xchg_none
                        : XchgText{c->bytes->bytes ? c->bytes->bytes + t.at : "", t.length};
}

void stored_entry(const void* context, int32_t i, XchgEntry* out) {
    const auto* c = static_cast<const XchgCatalog*>(context);
    const XchgStoredEntry& e = c->entries[i];
    *out = XchgEntry{.key = stored_text(c, e.key),
                     .source = stored_text(c, e.source),
                     .translation = stored_text(c, e.translation),
                     .previous_key = stored_text(c, e.previous_key),
                     .previous_source = stored_text(c, e.previous_source),
                     .notes_of = e.note_count > 0 ? &c->view : nullptr,
                     .note_begin = e.note_begin,
                     .note_count = e.note_count,
                     .line = e.line,
                     .state = e.state,
                     .obsolete = e.obsolete};
}

void stored_note(const void* context, int32_t i, XchgNote* out) {
    const auto* c = static_cast<const XchgCatalog*>(context);
    *out = XchgNote{stored_text(c, c->notes[i].text), c->notes[i].flags};
}

int32_t stored_find(const void* context, int32_t guess, const char* key, int32_t n) {
    const auto* c = static_cast<const XchgCatalog*>(context);
    auto live_with_key = [&](int32_t i) {
        const XchgStoredEntry& e = c->entries[i];
        return !e.obsolete && same_text(stored_text(c, e.key), key, n);
    };
    if (guess >= 0 && guess < c->entry_count && live_with_key(guess)) return guess;
    uint32_t cursor = 0;
    uint32_t hash = key_hash(key, n);
    for (int32_t i; (i = kindex_next(c->keys, hash, &cursor)) >= 0;)
        if (live_with_key(i)) return i;
    return -1;
}

// Copies a text into the catalog's buffer (which stays below 2 GiB).
XchgStoredText store(XchgCatalog* c, XchgText t) {
    if (t.length < 0) return XchgStoredText{0, -1};
    XchgStoredText s{static_cast<int32_t>(c->bytes->length), t.length};
    bbuf_append(c->bytes, t.bytes, t.length);
    return s;
}

int64_t text_bytes(XchgText t) {
    return t.length > 0 ? t.length : 0;
}

} // namespace

void xchg_catalog_create(XchgCatalog** owner) {
    auto* c = static_cast<XchgCatalog*>(xmem_alloc(sizeof(XchgCatalog)));
    *c = XchgCatalog{};
    c->header = -1;
    bbuf_create(&c->bytes);
    *owner = c;
}

void xchg_catalog_destroy(XchgCatalog** owner) {
    XchgCatalog* c = *owner;
    if (!c) return;
    bbuf_destroy(&c->bytes);
    xmem_free(c->entries);
    xmem_free(c->notes);
    kindex_destroy(&c->keys);
    xmem_free(c);
    *owner = nullptr;
}

int xchg_catalog_add(XchgCatalog* c, const XchgEntry* e, const XchgNote* notes, int32_t note_count,
                     bool header) {
    int64_t bytes = text_bytes(e->key) + text_bytes(e->source) + text_bytes(e->translation) +
                    text_bytes(e->previous_key) + text_bytes(e->previous_source);
    for (int32_t i = 0; i < note_count; ++i)
        bytes += text_bytes(notes[i].text);
    if (c->bytes->length + bytes > INT32_MAX || c->entry_count >= INT32_MAX / 2 - 1 ||
        c->note_count > INT32_MAX / 2 - 1 - note_count)
        return 1;
    grow(&c->notes, c->note_count, &c->note_room, note_count);
    int32_t note_begin = c->note_count;
    for (int32_t i = 0; i < note_count; ++i)
        c->notes[c->note_count++] = XchgStoredNote{store(c, notes[i].text), notes[i].flags};
    grow(&c->entries, c->entry_count, &c->entry_room, 1);
    if (header) c->header = c->entry_count;
    c->entries[c->entry_count++] = XchgStoredEntry{.key = store(c, e->key),
                                                   .source = store(c, e->source),
                                                   .translation = store(c, e->translation),
                                                   .previous_key = store(c, e->previous_key),
                                                   .previous_source = store(c, e->previous_source),
                                                   .note_begin = note_begin,
                                                   .note_count = note_count,
                                                   .line = e->line,
                                                   .state = e->state,
                                                   .obsolete = e->obsolete};
    return 0;
}

int32_t xchg_catalog_finish(XchgCatalog* c, int32_t* first) {
    *first = -1;
    kindex_destroy(&c->keys);
    kindex_create(&c->keys, c->entry_count);
    // Only live entries are looked up (stored_find), and their keys are
    // unique: a file that repeats one is refused.
    int32_t repeat = -1;
    for (int32_t i = 0; i < c->entry_count && repeat < 0; ++i) {
        const XchgStoredEntry& e = c->entries[i];
        if (e.key.length < 0 || e.obsolete) continue;
        XchgText key = stored_text(c, e.key);
        uint32_t hash = key_hash(key.bytes, key.length);
        uint32_t cursor = 0;
        for (int32_t j; (j = kindex_next(c->keys, hash, &cursor)) >= 0;)
            if (same_text(stored_text(c, c->entries[j].key), key.bytes, key.length)) {
                repeat = i;
                *first = j;
                break;
            }
        kindex_add(c->keys, hash, i);
    }
    c->view = XchgEarlier{.context = c,
                          .count = c->entry_count,
                          .header = c->header,
                          .entry = stored_entry,
                          .note = stored_note,
                          .find = stored_find};
    return repeat;
}
