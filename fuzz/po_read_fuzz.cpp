// po_read_fuzz.cpp - feeds arbitrary bytes to the PO reader. Every catalog
// it accepts is written back entry by entry and must read back to the same
// entries; and the PO that p writes from it, as the earlier PO of a small
// resource, must be one the reader accepts. c, which reads it entry by
// entry, refuses and takes what the reader does.
#include "fuzz_resource.h"
#include "model/resource.h"
#include "po/po_export.h"
#include "po/po_import.h"
#include "po/po_reader.h"
#include "po/po_text.h"
#include "po/po_writer.h"
#include "support/memory_file.h"
#include "util/scan.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using fuzz::check;

// A resource whose keys are #1, k, k#2 and g/k: names an input may well use.
static TextResource* small_resource() {
    return fuzz::small_resource(
        {{nullptr, "", u"a"}, {nullptr, "k", u"%s"}, {nullptr, "k", u""}, {"g", "k", u"x\n"}});
}

static PoBytes bytes(const PoCatalog* c, PoString s) {
    return s.length < 0 ? po_none : PoBytes{po_bytes(c, s), s.length};
}

static bool same(const PoCatalog* a, PoString x, const PoCatalog* b, PoString y) {
    return x.length == y.length &&
           (x.length <= 0 ||
            std::memcmp(po_bytes(a, x), po_bytes(b, y), static_cast<size_t>(x.length)) == 0);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_silenced();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 24)) return 0;
    // The vector check of UTF-8 says what the byte-wise one says.
    auto n = static_cast<int64_t>(size);
    const auto* text = reinterpret_cast<const char*>(data);
    check(utf8_valid(text, n) == (utf8_valid_length(text, n) == n));
    PoError error{};
    PoCatalog* c =
        po_read_bytes(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), &error);
    // c reads the file entry by entry instead: it refuses what the reader
    // refuses, for the same reason, and else takes what a look-up of each
    // key in the catalog finds.
    TextResource* target = small_resource();
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, target);
    int32_t translated = 0;
    for (int32_t i = 0; c && i < keys->count; ++i) {
        ByteBuffer* key = nullptr;
        bbuf_create(&key);
        res_keys_format(keys, i, key);
        int32_t k = po_find(c, key->bytes, key->length);
        bbuf_destroy(&key);
        if (k < 0) continue;
        const PoEntry& e = c->entries[k];
        const WideString* text = res_keys_entry(keys, i)->text;
        translated +=
            e.msgstr.length > 0 && !(e.bits & PO_FUZZY) &&
            po_text_equals(po_bytes(c, e.msgid), e.msgid.length, text->chars, text->length);
    }
    ByteFile* file = test::memory_reader(data, size);
    PoError import_error{};
    XchgImportReport imported{};
    int status = po_import(target, keys, file, &import_error, &imported);
    bfile_destroy(&file);
    check((status == 0) == (c != nullptr));
    check(!c || (imported.translated == translated &&
                 imported.translated + imported.fuzzy + imported.untranslated == 4));
    check(c ||
          (import_error.line == error.line && std::strcmp(import_error.reason, error.reason) == 0));
    xchg_import_report_clear(&imported);
    res_keys_destroy(&keys);
    res_destroy(&target);
    if (!c) {
        check(error.line >= 1 && error.reason[0] != 0);
        return 0;
    }
    // Every decoded text decodes again to as many units as it says.
    for (int32_t i = 0; i < c->entry_count; ++i) {
        PoString s = c->entries[i].msgstr;
        check(s.offset >= 0 && s.length >= 0 && s.offset + s.length <= c->size);
        int32_t n = po_text_length(po_bytes(c, s), s.length);
        check(n >= 0 && n <= s.length);
        auto* units = static_cast<char16_t*>(xmem_alloc(static_cast<size_t>(n) * 2 + 2));
        po_text_decode(po_bytes(c, s), s.length, units);
        check(po_text_equals(po_bytes(c, s), s.length, units, n));
        xmem_free(units);
    }

    // Written back, it reads back the same.
    test::MemoryWriter out;
    PoWriter writer{};
    po_writer_begin(&writer, out.file);
    for (int32_t i = 0; i < c->entry_count; ++i) {
        const PoEntry& e = c->entries[i];
        const PoMore m = po_more(c, e);
        PoOutEntry w{c,
                     m.note_begin,
                     m.note_count,
                     (e.bits & PO_FUZZY) != 0,
                     (e.bits & PO_OBSOLETE) != 0,
                     bytes(c, m.previous_key),
                     bytes(c, m.previous_msgid),
                     bytes(c, e.key),
                     bytes(c, e.msgid),
                     bytes(c, e.msgstr)};
        po_write_entry(&writer, &w, i == 0);
    }
    po_writer_end(&writer);
    std::string again_bytes = out.bytes();
    PoCatalog* again =
        po_read_bytes(again_bytes.data(), static_cast<int32_t>(again_bytes.size()), &error);
    check(again && again->entry_count == c->entry_count && again->header == c->header);
    for (int32_t i = 0; i < c->entry_count; ++i) {
        const PoEntry &x = c->entries[i], &y = again->entries[i];
        const PoMore mx = po_more(c, x), my = po_more(again, y);
        check(x.bits == y.bits && same(c, x.key, again, y.key) &&
              same(c, x.msgid, again, y.msgid) && same(c, x.msgstr, again, y.msgstr) &&
              same(c, mx.previous_key, again, my.previous_key) &&
              same(c, mx.previous_msgid, again, my.previous_msgid));
    }
    po_catalog_destroy(&again);

    // As the earlier PO of an update: what p writes reads back.
    TextResource* source = small_resource();
    test::MemoryWriter updated;
    PoEarlier earlier{};
    if (c) po_earlier_init(&earlier, c);
    XchgExportReport report{};
    po_export(updated.file, source, nullptr, c ? &earlier.view : nullptr, &report);
    xchg_export_report_clear(&report);
    std::string po = updated.bytes();
    PoCatalog* written = po_read_bytes(po.data(), static_cast<int32_t>(po.size()), &error);
    check(written != nullptr);
    po_catalog_destroy(&written);

    res_destroy(&source);
    po_catalog_destroy(&c);
    return 0;
}
