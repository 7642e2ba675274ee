// main.cpp - the command line: banner, dispatch on the command letter, and
// the exit status (0 done, 1 a recognised command failed, 2 usage).
#include "app/convert.h"
#include "app/po_convert.h"
#include "util/bfile.h"
#include "util/platform.h"
#include "util/xmem.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

int print_usage() {
    std::printf("Usage:\n");
    std::printf(" kestrane_loc f <file>.bin <result>.xml\n");
    std::printf(" kestrane_loc t <file>.xml <result>.bin\n");
    std::printf(" kestrane_loc p [--format=po|csv] <source>.bin <result>.po|.csv\n");
    std::printf(" kestrane_loc p [--format=po|csv] <source>.bin <translations> <result>.po|.csv\n");
    std::printf(" kestrane_loc c <translations>.po|.csv <source>.bin <result>.bin\n");
    std::printf("\n");
    return exit_usage;
}

// The format of p's result: the option's, else told by the result's
// extension (.csv, in any case), else PO.
ExchangeFormat format_of(const char* option, const char* result) {
    if (option) return std::strcmp(option, "csv") == 0 ? EXCHANGE_CSV : EXCHANGE_PO;
    size_t n = std::strlen(result);
    bool csv = n >= 4 && result[n - 4] == '.' && (result[n - 3] | 0x20) == 'c' &&
               (result[n - 2] | 0x20) == 's' && (result[n - 1] | 0x20) == 'v';
    return csv ? EXCHANGE_CSV : EXCHANGE_PO;
}

// One conversion: args are the paths after the command word, format the
// value of --format or null. The source (the document for t, else the
// locale file) is opened here.
int run(char command, int count, char** args, const char* format) {
    const char* source_path = command == 'c' ? args[1] : args[0];
    const char* result_path = args[count - 1];
    ByteFile* source = nullptr;
    bfile_create(&source);
    int status = exit_failed;
    switch (bfile_open_read(source, source_path)) {
    case BFILE_OK:
        switch (command) {
        case 't':
            status = convert_xml_to_bin(source, source_path, result_path);
            break;
        case 'p':
            status = convert_bin_to_po(source, count == 3 ? args[1] : nullptr, result_path,
                                       format_of(format, result_path));
            break;
        case 'c':
            status = convert_po_to_bin(source, args[0], result_path);
            break;
        default:
            status = convert_bin_to_xml(source, result_path);
            break;
        }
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
    // p takes --format=po or --format=csv before its paths.
    const char* format = nullptr;
    if (command == 'p' && argc >= 3 && std::strncmp(argv[2], "--format=", 9) == 0) {
        format = argv[2] + 9;
        if (std::strcmp(format, "po") != 0 && std::strcmp(format, "csv") != 0) return print_usage();
        --argc;
        argv[2] = argv[1];
        ++argv;
    }
    bool known = ((command == 't' || command == 'f') && argc == 4) ||
                 (command == 'p' && (argc == 4 || argc == 5)) || (command == 'c' && argc == 5);
    if (known) return run(command, argc - 2, argv + 2, format);
    return print_usage();
}
