#include "app/convert.h"

#include "app/message.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "util/sink.h"
#include "xml/xml_reader.h"
#include "xml/xml_writer.h"

#include <cstdint>
#include <cstdio>

namespace {

struct ResourceGuard {
    TextResource* resource;
    ~ResourceGuard() { res_destroy(&resource); }
};

struct FileGuard {
    ByteFile* file;
    ~FileGuard() { bfile_destroy(&file); } // an unclosed result is abandoned
};

// One line for each kind of thing in the locale file that the document will
// not give back.
void warn_of_findings(const BinFindings& found) {
    if (found.negative_count > 0) {
        sink_printf("Warning: %s at offset %d is %d, read as none", found.negative_field,
                    found.negative_offset, found.negative_value);
        message_print_more(found.negative_count, "negative count or length",
                           "negative counts or lengths");
        sink_printf("\n");
    }
    if (found.reserved_count > 0) {
        sink_printf("Warning: %s at offset %d is %d, comes back as %d", found.reserved_field,
                    found.reserved_offset, found.reserved_value, found.reserved_written);
        message_print_more(found.reserved_count, "reserved field", "reserved fields");
        sink_printf("\n");
    }
    if (found.trailing_bytes == 1)
        sink_printf("Warning: 1 byte after the last group, at offset %d, is not kept\n",
                    found.trailing_offset);
    else if (found.trailing_bytes > 1)
        sink_printf("Warning: %d bytes after the last group, from offset %d, are not kept\n",
                    found.trailing_bytes, found.trailing_offset);
}

// The size from which t refuses a source: bfile_open_read measures a file
// in 32 bits.
constexpr int64_t readable_size = int64_t{INT32_MAX} + 1;

// One line for each kind of thing in the written document that t will not
// give back or that XML tools will refuse.
void warn_of_document(const TextResource* resource, const XmlWriteReport& report) {
    if (!report.root_fits || !report.root_is_xml_name) {
        sink_printf("Warning: resource name ");
        message_print_name(resource->name);
        if (!report.root_fits)
            sink_printf(" cannot stand as the root element's name: t will refuse the document or "
                        "read another name\n");
        else
            sink_printf(" is no XML name: t reads the document back, XML tools refuse it\n");
    }
    if (report.document_bytes >= readable_size)
        sink_printf("Warning: the document is %lld bytes: t reads documents below 2 GiB only\n",
                    static_cast<long long>(report.document_bytes));
}

// What t read with a guess of its own, one row per kind of warning:
// "Warning: <lead>[<what>] at line L, column C<tail>[<quoted>]<end>", and
// the count of the rest. what is the text found there; quoted is that text
// or the encoding the document declares.
enum Quoted : uint8_t { QUOTE_NONE, QUOTE_WHAT, QUOTE_DECLARED };
struct ReadingWarning {
    XmlWarningKind kind;
    const char* lead;
    bool what_in_lead;
    const char* tail;
    Quoted quoted;
    const char* end;
    const char* one;
    const char* many;
};
constexpr ReadingWarning reading_warnings[] = {
    {XML_WARN_UNKNOWN_REFERENCE, "", true, " is no XML reference: kept as written", QUOTE_NONE, "",
     "unknown reference", "unknown references"},
    {XML_WARN_NO_SEMICOLON, "", true, " has no ';' to end it: kept as written", QUOTE_NONE, "",
     "reference without ';'", "references without ';'"},
    {XML_WARN_COMMENT_IN_TEXT, "comment", false, " in the text of the entry \"", QUOTE_WHAT,
     "\" is kept as part of the text", "comment in a text", "comments in texts"},
    {XML_WARN_LATIN1_UTF8, "bytes ", true, " are UTF-8, but the document declares \"",
     QUOTE_DECLARED, "\": read as declared", "UTF-8 sequence", "UTF-8 sequences"},
};

// One line for each kind of thing that t read from the document with a
// guess of its own: kept as written, or read as declared.
void warn_of_reading(const XmlReadReport& report) {
    for (const ReadingWarning& row : reading_warnings) {
        const XmlWarning& w = report.warnings[row.kind];
        if (w.count == 0) continue;
        sink_printf("Warning: %s%s at line %d, column %d%s", row.lead,
                    row.what_in_lead ? w.what : "", w.line, w.column, row.tail);
        if (row.quoted != QUOTE_NONE)
            sink_printf("%s", row.quoted == QUOTE_WHAT ? w.what : report.declared);
        sink_printf("%s", row.end);
        message_print_more(w.count, row.one, row.many);
        sink_printf("\n");
    }
}

} // namespace

int convert_finish_result(ByteFile* out) {
    if (bfile_close(out) == 0) return 0;
    sink_printf("Failed to write result file\n");
    return 1;
}

int convert_bin_to_xml(ByteFile* source, const char* result_path) {
    BinFindings found{};
    ResourceGuard resource{bin_read_resource(source, &found)};
    if (!resource.resource) return 1;
    (void)bfile_close(source); // read whole; some systems cannot replace a file still open
    FileGuard out{xml_create_stream(result_path)};
    if (!out.file->handle) return 1;
    XmlWriteReport report{};
    xml_write_resource(out.file, resource.resource, &report);
    if (convert_finish_result(out.file) != 0) return 1;
    warn_of_findings(found);
    warn_of_document(resource.resource, report);
    return 0;
}

int convert_xml_to_bin(ByteFile* source, const char* source_path, const char* result_path) {
    XmlError error{};
    XmlReadReport report{};
    ResourceGuard resource{xml_load_resource(source, &error, &report)};
    if (!resource.resource) {
        message_print_path(source_path);
        sink_printf(":%d:%d: %s\n", error.line, error.column, error.reason);
        return 1;
    }
    (void)bfile_close(source); // as in convert_bin_to_xml
    FileGuard out{nullptr};
    bfile_create(&out.file);
    if (bfile_open_write(out.file, result_path) != BFILE_OK) {
        sink_printf("Failed to create locale file\n");
        return 1;
    }
    bin_write_resource(out.file, resource.resource);
    if (convert_finish_result(out.file) != 0) return 1;
    warn_of_reading(report);
    return 0;
}
