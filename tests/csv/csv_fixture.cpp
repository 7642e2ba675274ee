// csv_fixture - writes and reads CSV files with the cell writer and the
// reader alone, for the re-save test of spreadsheets and scripts.
//   csv_fixture write FILE   the texts that spreadsheets re-type or cannot
//                            keep, as source and target of one row each
//   csv_fixture read FILE    one line a row: the units of its key, source
//                            and target in hex, tab-separated
// Exit 0 done, 1 when the file is refused (the reason on stdout).
#include "csv/csv_cells.h"
#include "csv/csv_reader.h"
#include "util/bfile.h"
#include "util/xmem.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::u16string texts[] = {
    u"007",
    u"1e5",
    u"-3",
    u"1,5",
    u"1.5",
    u"1/2",
    u"2024-01-02",
    u"12:30",
    u"10 AM",
    u"50%",
    u"$1",
    u"(1)",
    u".5",
    u"May 5",
    u"TRUE",
    u"true",
    u"FALSE",
    u"#N/A",
    u"=SUM(A1)",
    u"=1+1",
    u"+1",
    u"-x",
    u"@x",
    u"- bullet\n- two",
    u"=== Title ===",
    u" 007",
    u"007 ",
    u"\u00a0"
    u"007",
    u"  edge blanks  ",
    u"two\nlines",
    u"cr\rx",
    u"\r\n",
    std::u16string(u"nul\0x", 5),
    u"\x01\x1f\x7f\x85",
    u"\uFFFE\uFFFF",
    u"lone \xD800",
    u"\U0001F600 \u4e2d\u6587",
    u"say \"hi\"",
    u"a,b;c\td",
    u"\\u",
    u"\\u0041",
    u"\tlead tab",
    u"=\"007\"",
    u"Level 5",
    u"Plain text",
    std::u16string(300, u'y'),
    u"-" + std::u16string(299, u'z'),
    u"- " + std::u16string(9000, u'w'),
};

void append(ByteBuffer* b, const std::u16string& t, bool translation) {
    csv_cell_write(t.data(), static_cast<int32_t>(t.size()), translation, b);
}

int write(const char* path) {
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    bbuf_append_cstr(b, "\xEF\xBB\xBF\"key\",\"source\",\"target\"\r\n");
    int32_t i = 0;
    for (const std::u16string& t : texts) {
        std::string key = "k" + std::to_string(++i);
        std::u16string wide(key.begin(), key.end());
        append(b, wide, false);
        bbuf_push(b, ',');
        append(b, t, false);
        bbuf_push(b, ',');
        append(b, t, true);
        bbuf_append(b, "\r\n", 2);
    }
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(b->bytes, 1, static_cast<size_t>(b->length), f) ==
                       static_cast<size_t>(b->length);
    ok = f && std::fclose(f) == 0 && ok;
    bbuf_destroy(&b);
    return ok ? 0 : 1;
}

void put_units(const CsvField& f, const char* before) {
    std::vector<char16_t> units(static_cast<size_t>(f.length > 0 ? f.length : 0) + 1);
    int32_t n = f.length > 0 ? csv_cell_decode(f.bytes, f.length, units.data()) : 0;
    std::printf("%s", before);
    for (int32_t i = 0; i < n; ++i)
        std::printf("%s%04X", i ? " " : "", static_cast<unsigned>(units[static_cast<size_t>(i)]));
}

int read(const char* path) {
    ByteFile* file = nullptr;
    bfile_create(&file);
    if (bfile_open_read(file, path) != 0) {
        std::printf("%s: cannot be opened\n", path);
        bfile_destroy(&file);
        return 1;
    }
    CsvReader* r = nullptr;
    CsvError error{};
    int status = csv_reader_open_file(&r, file, &error);
    bfile_destroy(&file);
    CsvRow row{};
    while (status == 0 && (status = csv_reader_next(r, &row, &error)) == 1) {
        put_units(row.fields[CSV_KEY], "");
        put_units(row.fields[CSV_SOURCE], "\t");
        put_units(row.fields[CSV_TARGET], "\t");
        std::printf("\n");
        status = 0;
    }
    csv_reader_destroy(&r);
    if (status != 0) std::printf("%s:%d: %s\n", path, error.line, error.reason);
    return status != 0;
}

} // namespace

int main(int argc, char** argv) {
    xmem_init();
    if (argc != 3) return 2;
    if (std::strcmp(argv[1], "write") == 0) return write(argv[2]);
    if (std::strcmp(argv[1], "read") == 0) return read(argv[2]);
    return 2;
}
