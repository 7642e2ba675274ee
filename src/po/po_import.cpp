#include "po/po_import.h"

namespace {

XchgText text_of(const PoCatalog* c, PoString s) {
    return s.length < 0 ? xchg_none : XchgText{po_bytes(c, s), s.length};
}

// Each entry goes to the core; the keys it leaves, the reader keeps and checks.
PoKeyTake take(void* context, const PoCatalog* c, const PoEntry& e, int32_t* earlier) {
    XchgEntry entry{.key = text_of(c, e.key),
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
