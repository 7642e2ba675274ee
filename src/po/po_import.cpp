#include "po/po_import.h"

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

// Each entry goes to the other thread; the reader keeps every key, so that
// it finds a repeated one at the end of the file, as when it keeps those
// the core leaves (the core finds the same one first).
PoKeyTake hand_over(void* context, const PoCatalog* c, const PoEntry& e, int32_t*) {
    XchgEntry entry = entry_of(c, e);
    (void)xchg_pipe_put(static_cast<XchgPipe*>(context), &entry, xchg_none);
    return PoKeyTake::keep;
}

void told(void*, const XchgEntry*, XchgText, XchgTake) {}

} // namespace

int po_import_later(XchgPipeStart start, void* start_context, ByteFile* file, PoError* error,
                    XchgImportReport* report) {
    XchgPipe* pipe = nullptr;
    xchg_pipe_begin_later(&pipe, start, start_context, told, nullptr);
    PoSink sink{hand_over, pipe};
    PoCatalog* catalog = po_read_each(file, &sink, error);
    int status = catalog ? 0 : 1;
    XchgImport* x = xchg_pipe_end(&pipe);
    po_catalog_destroy(&catalog);
    *report = XchgImportReport{};
    xchg_import_end(&x, report);
    return status;
}
