// csv_exchange_fuzz.cpp - feeds arbitrary bytes to the CSV as an exchange
// format, as p's earlier file and as c's translations. A refusal says why
// and where; c's counts add up to the source's entries; and what p writes
// from an accepted file, read as the earlier file again, writes the same
// bytes (the update is stable on its own output).
#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "fuzz_resource.h"
#include "model/resource.h"
#include "model/resource_keys.h"
#include "support/memory_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using fuzz::check;

// Keys k, k#2, g/7, g/x; texts that are plain, re-typed and unkeepable.
static TextResource* small_resource() {
    return fuzz::small_resource(
        {{nullptr, "k", u"a"}, {nullptr, "k", u"007"}, {"g", "7", u"x\r\n"}, {"g", "x", u""}});
}

// p's CSV of the small resource from the bytes as its earlier file, or ""
// with *refused set.
static std::string update(const std::string& earlier, bool* refused) {
    ByteFile* file = test::memory_reader(earlier);
    XchgCatalog* catalog = nullptr;
    xchg_catalog_create(&catalog);
    CsvError error{};
    *refused = csv_read_earlier(file, catalog, &error) != 0;
    bfile_destroy(&file);
    std::string out;
    if (*refused) {
        check(error.line >= 1 && error.reason[0] != 0);
    } else {
        TextResource* source = small_resource();
        test::MemoryWriter writer;
        XchgExportReport report{};
        csv_export(writer.file, source, nullptr, &catalog->view, &report);
        check(report.translated + report.fuzzy + report.untranslated == 4);
        xchg_export_report_clear(&report);
        out = writer.bytes();
        res_destroy(&source);
    }
    xchg_catalog_destroy(&catalog);
    return out;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_silenced();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 24)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    TextResource* target = small_resource();
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, target);
    ByteFile* file = test::memory_reader(bytes);
    CsvError error{};
    CsvImportReport report{};
    if (csv_import(target, keys, file, &error, &report) != 0)
        check(error.line >= 1 && error.reason[0] != 0);
    else
        check(report.core.translated + report.core.fuzzy + report.core.untranslated == 4 &&
              report.other_count <= 4 && report.retyped <= report.other_count);
    csv_import_report_clear(&report);
    bfile_destroy(&file);
    res_keys_destroy(&keys);
    res_destroy(&target);

    bool refused = false;
    std::string once = update(bytes, &refused);
    if (refused) return 0;
    std::string twice = update(once, &refused);
    check(!refused && twice == once);
    return 0;
}
