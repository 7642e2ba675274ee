// main.cpp - the command line: banner, dispatch on the command letter, and
// the exit status (0 done, 1 a recognised command failed, 2 usage).
#include "app/convert.h"
#include "util/bfile.h"
#include "util/platform.h"
#include "util/xmem.h"

#include <cstdio>

namespace {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

int print_usage() {
    std::printf("Usage:\n");
    std::printf(" kestrane_loc f <file>.bin <result>.xml\n");
    std::printf(" kestrane_loc t <file>.xml <result>.bin\n");
    std::printf("\n");
    return exit_usage;
}

int run(char command, const char* source_path, const char* result_path) {
    ByteFile* source = nullptr;
    bfile_create(&source);
    int status = exit_failed;
    switch (bfile_open_read(source, source_path)) {
    case BFILE_OK:
        status = command == 't' ? convert_xml_to_bin(source, source_path, result_path)
                                : convert_bin_to_xml(source, result_path);
        break;
    case BFILE_TOO_LARGE:
        std::printf("Source file is too large\n");
        break;
    default:
        std::printf("Failed to open source file\n");
        break;
    }
    bfile_destroy(&source);
    return status == 0 ? exit_done : exit_failed;
}

} // namespace

int main(int argc, char** argv) {
    platform_start(&argc, &argv);
    xmem_init();
    std::printf("Kestrane *.bin converter\n");
    std::printf("Written by the kestrane_loc developers; free to use and share.\n");
    std::printf("\n");
    char command = argc >= 2 ? argv[1][0] : 0;
    if ((command == 't' || command == 'f') && argc == 4) return run(command, argv[2], argv[3]);
    return print_usage();
}
