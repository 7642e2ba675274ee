#include "po/po_import.h"

#include <cstdio>
#include <string>
#include <unordered_map>

namespace {

XchgText text_of(const PoCatalog* c, PoString s) {
    return s.length < 0 ? xchg_none : XchgText{po_bytes(c, s), s.length};
}

XchgEntry entry_of(const PoCatalog* c, const PoEntry& e) {
    return XchgEntry{.key = text_of(c, e.key),
                    .source = text_of(c, e.msgid),
                    .translation = text_of(c, e.msgstr),
                    .previous_key = xchg_none,
                    .previous_source = xchg_none,
                    .notes_of = nullptr,
                    .note_begin = 0,
                    .note_count = 0,
                    .line = e.line,
                    .state = (e.bits & PO_FUZZY)   ? XCHG_FUZZY
                             : e.msgstr.length > 0 ? XCHG_TRANSLATED
                                                   : XCHG_UNTRANSLATED,
                    .obsolete = (e.bits & PO_OBSOLETE) != 0};
}

// Each entry goes to the core; the keys it leaves, the reader keeps and checks.
PoKeyTake take(void* context, const PoCatalog* c, const PoEntry& e, int32_t* earlier) {
    XchgEntry entry = entry_of(c, e);
    XchgTake taken = xchg_import_take(static_cast<XchgImport*>(context), &entry);
    switch (taken.kind) {
    case XCHG_TAKE_TAKEN:
        return PoKeyTake::tracked;
    case XCHG_TAKE_REPEATED:
        *earlier = taken.line;
        return PoKeyTake::repeated;
    default:
        return PoKeyTake::keep;
    }
}

} // namespace

int po_import(TextResource* source, const ResourceKeys* keys, ByteFile* file, PoError* error,
              XchgImportReport* report) {
    XchgImport* x = nullptr;
    xchg_import_begin(&x, source, keys);
    PoSink sink{take, x};
    PoCatalog* catalog = po_read_each(file, &sink, error);
    int status = catalog ? 0 : 1;
    po_catalog_destroy(&catalog);
    xchg_import_end(&x, report);
    return status;
}

namespace {

// What the taking thread finds of repeated keys, in file order: the core
// tells a repeated key of the source; the live keys the source does not
// have, which the core leaves, are kept here, few as they mostly are.
struct Repeats {
    std::unordered_map<std::string, int32_t> unknown; // key: the line of its entry
    int32_t line = 0;                                // the first entry that repeats a key, or 0
    int32_t first = 0;                               //   and the line of the entry it repeats
};

void told(void* context, const XchgEntry* e, XchgText, XchgTake take) {
    auto* r = static_cast<Repeats*>(context);
    if (r->line > 0) return;
    if (take.kind == XCHG_TAKE_REPEATED) {
        r->line = e->line;
        r->first = take.line;
    } else if (take.kind == XCHG_TAKE_KEEP && !e->obsolete && e->key.length >= 0) {
        auto [at, fresh] =
            r->unknown.emplace(std::string(e->key.bytes, static_cast<size_t>(e->key.length)), e->line);
        if (!fresh) {
            r->line = e->line;
            r->first = at->second;
        }
    }
}

// Each entry goes to the other thread, where its key is checked: the reader
// keeps only obsolete entries and those without a key, as when the core
// takes every other key (then a file of many entries takes little more
// memory than its window).
PoKeyTake hand_over(void* context, const PoCatalog* c, const PoEntry& e, int32_t*) {
    XchgEntry entry = entry_of(c, e);
    (void)xchg_pipe_put(static_cast<XchgPipe*>(context), &entry, xchg_none);
    return entry.key.length >= 0 && !entry.obsolete ? PoKeyTake::tracked : PoKeyTake::keep;
}

} // namespace

int po_import_later(XchgPipeStart start, void* start_context, ByteFile* file, PoError* error,
                    XchgImportReport* report) {
    Repeats repeats;
    XchgPipe* pipe = nullptr;
    xchg_pipe_begin_later(&pipe, start, start_context, told, &repeats);
    PoSink sink{hand_over, pipe};
    PoCatalog* catalog = po_read_each(file, &sink, error);
    int status = catalog ? 0 : 1;
    XchgImport* x = xchg_pipe_end(&pipe);
    // A fault of the file stands before a repeat, which is told once the
    // whole file is read, as the reader tells it.
    if (status == 0 && repeats.line > 0) {
        *error = PoError{};
        error->line = repeats.line;
        std::snprintf(error->reason, sizeof error->reason,
                      "the msgctxt of this entry is that of the entry at line %d", repeats.first);
        status = 1;
    }
    po_catalog_destroy(&catalog);
    *report = XchgImportReport{};
    xchg_import_end(&x, report);
    return status;
}
