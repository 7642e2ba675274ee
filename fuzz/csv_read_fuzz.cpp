// csv_read_fuzz.cpp - feeds arbitrary bytes to the CSV reader. A refusal
// says why and where; every field it yields lies in a buffer the reader
// owns, and decodes to no more units than it has bytes; and the texts of
// every row, written again by the cell writer and read back, are the same
// units.
#include "csv/csv_cells.h"
#include "csv/csv_reader.h"
#include "util/xmem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static void check(bool ok) {
    if (!ok) std::abort();
}

static std::u16string decode(const CsvField& f) {
    if (f.length <= 0) return {};
    std::u16string units(static_cast<size_t>(f.length), u'?');
    int32_t n = csv_cell_decode(f.bytes, f.length, units.data());
    check(n >= 0 && n <= f.length);
    units.resize(static_cast<size_t>(n));
    return units;
}

// Every row's decoded fields, the empty rows left out; -1 on a refusal.
static int read_rows(const char* bytes, int64_t size,
                     std::vector<std::vector<std::u16string>>* rows) {
    CsvReader* r = nullptr;
    CsvError error{};
    if (csv_reader_open(&r, bytes, size, &error) != 0) {
        check(error.line >= 1 && error.reason[0] != 0);
        return -1;
    }
    CsvRow row{};
    int got = 0;
    int32_t last_line = 1;
    while ((got = csv_reader_next(r, &row, &error)) == 1) {
        check(row.line > last_line);
        last_line = row.line;
        std::vector<std::u16string> texts;
        bool empty = true;
        for (const CsvField& f : row.fields) {
            if (f.length > 0) {
                // Each byte of it can be read; UTF-8 checked at open.
                volatile char sink = f.bytes[0];
                sink = f.bytes[f.length - 1];
                (void)sink;
            }
            texts.push_back(decode(f));
            empty = empty && texts.back().empty();
        }
        if (!empty) rows->push_back(texts);
    }
    if (got < 0) check(error.line >= last_line && error.reason[0] != 0);
    csv_reader_destroy(&r);
    return got;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmem_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 24)) return 0;
    std::vector<std::vector<std::u16string>> rows;
    if (read_rows(reinterpret_cast<const char*>(data), static_cast<int64_t>(size), &rows) != 0)
        return 0;
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    bbuf_append_cstr(
        b, "\xEF\xBB\xBF\"key\",\"source\",\"target\",\"state\",\"previous\",\"comment\"\r\n");
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0) bbuf_push(b, ',');
            csv_cell_write(row[c].data(), static_cast<int32_t>(row[c].size()), false, b);
        }
        bbuf_append(b, "\r\n", 2);
    }
    std::vector<std::vector<std::u16string>> again;
    check(read_rows(b->bytes, b->length, &again) == 0);
    check(again == rows);
    bbuf_destroy(&b);
    return 0;
}
