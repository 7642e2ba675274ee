#include "app/formats.h"

#include "csv/csv_export.h"
#include "csv/csv_reader.h"
#include "locbin/locale_bin.h"
#include "po/po_export.h"
#include "xliff/xliff_export.h"
#include "xliff/xliff_import.h"

#include <cstring>

namespace {

void write_po(ByteFile* out, const TextResource* source, const TextResource* translations,
              const XchgEarlier* earlier, const ResultLanguages* languages,
              XchgExportReport* report) {
    po_export(out, source, translations, earlier, report, languages->po_target);
}

void write_csv(ByteFile* out, const TextResource* source, const TextResource* translations,
               const XchgEarlier* earlier, const ResultLanguages*, XchgExportReport* report) {
    csv_export(out, source, translations, earlier, report);
}

void write_xliff(XliffVersion version, ByteFile* out, const TextResource* source,
                 const TextResource* translations, const XchgEarlier* earlier,
                 const ResultLanguages* languages, XchgExportReport* report) {
    XliffOptions options{.version = version,
                         .source_language = languages->source[0] ? languages->source : "en",
                         .target_language = languages->target[0] ? languages->target : nullptr};
    xliff_export(out, source, translations, earlier, &options, report);
}

void write_xliff12(ByteFile* out, const TextResource* source, const TextResource* translations,
                   const XchgEarlier* earlier, const ResultLanguages* languages,
                   XchgExportReport* report) {
    write_xliff(XliffVersion::v12, out, source, translations, earlier, languages, report);
}

void write_xliff20(ByteFile* out, const TextResource* source, const TextResource* translations,
                   const XchgEarlier* earlier, const ResultLanguages* languages,
                   XchgExportReport* report) {
    write_xliff(XliffVersion::v20, out, source, translations, earlier, languages, report);
}

constexpr FormatRow rows[] = {
    {"po", ResultFormat::po, {nullptr, nullptr}, "Failed to create PO file", write_po},
    {"xliff",
     ResultFormat::xliff,
     {".xlf", ".xliff"},
     "Failed to create XLIFF file",
     write_xliff12},
    {"xliff2",
     ResultFormat::xliff2,
     {nullptr, nullptr},
     "Failed to create XLIFF file",
     write_xliff20},
    {"csv", ResultFormat::csv, {".csv", nullptr}, "Failed to create CSV file", write_csv},
};

bool begins_with(const char* s, const char* end, const char* word) {
    size_t n = std::strlen(word);
    return static_cast<size_t>(end - s) >= n && std::memcmp(s, word, n) == 0;
}

bool ends_with_folded(const char* s, const char* end) {
    size_t n = std::strlen(s), m = std::strlen(end);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i) {
        char c = s[n - m + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

} // namespace

const FormatRow* format_row(ResultFormat format) {
    for (const FormatRow& row : rows)
        if (row.format == format) return &row;
    return &rows[0];
}

bool format_named(const char* name, ResultFormat* format) {
    for (const FormatRow& row : rows)
        if (std::strcmp(row.name, name) == 0) {
            *format = row.format;
            return true;
        }
    return false;
}

ResultFormat format_of_path(const char* path) {
    for (const FormatRow& row : rows)
        for (const char* extension : row.extensions)
            if (extension && ends_with_folded(path, extension)) return row.format;
    return ResultFormat::po;
}

ContentKind format_of_content(ByteFile* file) {
    unsigned char head[1024] = {}; // a CSV's header row
    bfile_seek(file, 0);
    int32_t n = bfile_remaining(file);
    if (n > static_cast<int32_t>(sizeof head)) n = static_cast<int32_t>(sizeof head);
    bfile_read(file, head, n);
    bfile_seek(file, 0);
    if (n >= static_cast<int32_t>(sizeof LOCALE_MAGIC) &&
        std::memcmp(head, LOCALE_MAGIC, sizeof LOCALE_MAGIC) == 0)
        return ContentKind::locale;
    // A CSV's header row before XML, since both may begin with a mark of UTF-16.
    if (csv_sniff(reinterpret_cast<const char*>(head), n)) return ContentKind::csv;
    // The ASCII of it: a byte-order mark and the zero bytes of UTF-16 dropped.
    char ascii[sizeof head];
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (head[i] != 0 && head[i] < 0x80) ascii[m++] = static_cast<char>(head[i]);
    const char* end = ascii + m;
    const char* s = ascii;
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n'))
        ++s;
    // A PO begins with a comment or a keyword, never '<'.
    if (xliff_looks_like_xml(head, n) || (s < end && *s == '<')) {
        for (const char* p = s; p < end; ++p)
            if (begins_with(p, end, "<xliff")) return ContentKind::xliff;
        return ContentKind::xml;
    }
    // A PO: comment lines, then a keyword, live or obsolete.
    for (const char* line = s; line < end;) {
        const char* stop = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        stop = stop ? stop : end;
        if (begins_with(line, stop, "msgid") || begins_with(line, stop, "msgctxt") ||
            begins_with(line, stop, "#~ msg"))
            return ContentKind::po;
        if (line < stop && *line != '#' && *line != '\r') return ContentKind::other;
        line = stop + 1;
    }
    return ContentKind::other;
}
