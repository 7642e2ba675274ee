#include "app/convert.h"

#include "app/message.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "xml/xml_reader.h"
#include "xml/xml_writer.h"

#include <cstdio>
#include <memory>

namespace {

struct ResourceGuard {
    TextResource* resource;
    ~ResourceGuard() { res_destroy(&resource); }
};

struct FileGuard {
    ByteFile* file;
    ~FileGuard() { bfile_destroy(&file); } // an unclosed result is abandoned
};

// Closes a written result, putting it in place; says so when it failed.
int finish_result(ByteFile* out) {
    if (bfile_close(out) == 0) return 0;
    std::printf("Failed to write result file\n");
    return 1;
}

} // namespace

int convert_bin_to_xml(ByteFile* source, const char* result_path) {
    ResourceGuard resource{bin_read_resource(source)};
    if (!resource.resource) return 1;
    (void)bfile_close(source); // read whole; some systems cannot replace a file still open
    FileGuard out{xml_create_stream(result_path)};
    if (!out.file->handle) return 1;
    xml_write_resource(out.file, resource.resource);
    return finish_result(out.file);
}

int convert_xml_to_bin(ByteFile* source, const char* source_path, const char* result_path) {
    XmlError error{};
    ResourceGuard resource{xml_load_resource(source, &error)};
    if (!resource.resource) {
        message_print_path(source_path);
        std::printf(":%d:%d: %s\n", error.line, error.column, error.reason);
        return 1;
    }
    (void)bfile_close(source); // as in convert_bin_to_xml
    FileGuard out{nullptr};
    bfile_create(&out.file);
    if (bfile_open_write(out.file, result_path) != BFILE_OK) {
        std::printf("Failed to create locale file\n");
        return 1;
    }
    bin_write_resource(out.file, resource.resource);
    return finish_result(out.file);
}
