// xliff_read_fuzz.cpp - feeds arbitrary bytes to the XLIFF reader, as c
// reads it (each unit to the core), on one thread and on several, and as
// p's update reads it (into the core's catalog). c reads alike on any
// number of threads; whatever p can update from, c can read; and the XLIFF p
// writes from it, in either version, the reader takes again, with as many
// entries as p wrote.
#include "exchange/exchange.h"
#include "fuzz_support.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "support/memory_file.h"
#include "util/threads.h"
#include "xliff/xliff_export.h"
#include "xliff/xliff_import.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using fuzz::check;

// A resource whose keys are #1, k, k#2 and g/k: names an input may well use.
static TextResource* small_resource() {
    return fuzz::small_resource({{nullptr, "", u"a"},
                                 {nullptr, "k", u"%s\u0001"},
                                 {nullptr, "k", u""},
                                 {"g", "k", u"x\r\n"}});
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_silenced();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 24)) return 0;
    // c: every entry of the source counted once, refused or not; and on
    // several threads (the units read in pieces, which this build cuts
    // small) what one thread builds, refuses and counts.
    TextResource* target = small_resource();
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, target);
    ByteFile* file = test::memory_reader(data, size);
    XliffInfo info{};
    XmlError error{};
    XchgImportReport imported{};
    int status = xliff_import(target, keys, file, &info, &error, &imported);
    bfile_destroy(&file);
    check(status != 0 || imported.translated + imported.fuzzy + imported.untranslated == 4);
    check(status == 0 || (error.line >= 1 && error.column >= 1 && error.reason[0] != 0));
    TextResource* pieces = small_resource();
    ResourceKeys* pieces_keys = nullptr;
    res_keys_create(&pieces_keys, pieces);
    file = test::memory_reader(data, size);
    XmlError pieces_error{};
    XchgImportReport pieces_imported{};
    work_threads_set(3);
    int pieces_status =
        xliff_import(pieces, pieces_keys, file, &info, &pieces_error, &pieces_imported);
    work_threads_set(1);
    bfile_destroy(&file);
    check(pieces_status == status);
    check(status == 0 ? fuzz::same_resource(pieces, target) &&
                            pieces_imported.translated == imported.translated &&
                            pieces_imported.fuzzy == imported.fuzzy &&
                            pieces_imported.stale.count == imported.stale.count
                      : pieces_error.line == error.line && pieces_error.column == error.column &&
                            std::strcmp(pieces_error.reason, error.reason) == 0);
    xchg_import_report_clear(&pieces_imported);
    res_keys_destroy(&pieces_keys);
    res_destroy(&pieces);
    xchg_import_report_clear(&imported);
    res_keys_destroy(&keys);
    res_destroy(&target);

    // p: what it can update from, c read too.
    file = test::memory_reader(data, size);
    XchgCatalog* catalog = xliff_read_catalog(file, &info, &error);
    bfile_destroy(&file);
    check(!catalog || status == 0);
    if (!catalog) return 0;
    TextResource* source = small_resource();
    for (XliffVersion version : {XliffVersion::v12, XliffVersion::v20}) {
        test::MemoryWriter out;
        XliffOptions options{version, "en", info.target_language[0] ? "fr" : nullptr};
        XchgExportReport report{};
        xliff_export(out.file, source, nullptr, &catalog->view, &options, &report);
        int32_t written = report.translated + report.fuzzy + report.untranslated + report.obsolete;
        xchg_export_report_clear(&report);
        std::string bytes = out.bytes();
        ByteFile* again = test::memory_reader(bytes);
        XchgCatalog* read = xliff_read_catalog(again, &info, &error);
        bfile_destroy(&again);
        check(read != nullptr && read->entry_count == written);
        xchg_catalog_destroy(&read);
    }
    res_destroy(&source);
    xchg_catalog_destroy(&catalog);
    return 0;
}
