// main.cpp - the command line: banner, dispatch on the command letter, and
// the exit status (0 done, 1 a recognised command failed, 2 usage).
#include "app/batch.h"
#include "app/convert.h"
#include "app/message.h"
#include "app/po_convert.h"
#include "util/bfile.h"
#include "util/platform.h"
#include "util/sink.h"
#include "util/threads.h"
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
    std::printf(" kestrane_loc p [--format=F] [--source-language=L] [--target-language=L]"
                " <source>.bin [<translations>] <result>\n");
    std::printf(" kestrane_loc c <translations> <source>.bin <result>.bin\n");
    std::printf(" F: po, xliff (XLIFF 1.2), xliff2 (XLIFF 2.0) or csv; without it, a result"
                " named .xlf or .xliff is XLIFF 1.2, .csv CSV, any other PO\n");
    std::printf(" kestrane_loc f [--jobs=N] <folder> <result folder>\n");
    std::printf(" kestrane_loc t [--jobs=N] <folder> <result folder>\n");
    std::printf(" kestrane_loc p [--jobs=N] [--format=F] [--source-language=L]"
                " [--target-language=L] <folder> [<translations folder>] <result folder>\n");
    std::printf(
        " kestrane_loc c [--jobs=N] <translations folder> <source folder> <result folder>\n");
    std::printf(" kestrane_loc <file or folder>    converted beside itself\n");
    std::printf("\n");
    return exit_usage;
}

// One conversion: args are the paths after the command word. The source
// (the document for t, else the locale file) is opened here.
int run(char command, int count, char** args, const ExportChoice* choice) {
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
            status = convert_bin_to_po(source, source_path, count == 3 ? args[1] : nullptr,
                                       result_path, choice);
            break;
        case 'c':
            status = convert_po_to_bin(source, source_path, args[0], result_path);
            break;
        default:
            status = convert_bin_to_xml(source, result_path);
            break;
        }
        break;
    case BFILE_TOO_LARGE: // p and c name the file; f and t keep their fixed lines
        if (command == 'p' || command == 'c') {
            message_print_path(source_path);
            sink_printf(": the source file is too large\n");
        } else {
            std::printf("Source file is too large\n");
        }
        break;
    default:
        if (command == 'p' || command == 'c') {
            message_print_path(source_path);
            sink_printf(": failed to open the source file\n");
        } else {
            std::printf("Failed to open source file\n");
        }
        break;
    }
    bfile_destroy(&source);
    return status == 0 ? exit_done : exit_failed;
}

// Takes the options of p that stand before its paths; *taken says how many.
// Returns 0, or prints the line that says what is wrong and returns 1.
int read_options(int argc, char** argv, int* taken, ExportChoice* choice) {
    *taken = 0;
    for (int i = 0; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i, ++*taken) {
        int read = export_choice_read(argv[i], choice);
        if (read < 0) return 1;
        if (read == 0) {
            std::printf("Unknown option: ");
            message_print_path(argv[i]);
            std::printf("\n");
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform_start(&argc, &argv);
    xmem_init();
    std::printf("Kestrane *.bin converter\n");
    std::printf("Written by the kestrane_loc developers; free to use and share.\n");
    std::printf("\n");
    int status = batch_run(argc, argv); // a folder, or a file dropped on the program
    if (status == batch_not_mine) {
        char command = argc >= 2 ? argv[1][0] : 0;
        ExportChoice choice{};
        int options = 0;
        if (command == 'p' && read_options(argc - 2, argv + 2, &options, &choice) != 0) {
            status = exit_usage;
        } else {
            int paths = argc - 2 - options;
            bool known = ((command == 't' || command == 'f') && paths == 2) ||
                         (command == 'p' && (paths == 2 || paths == 3)) ||
                         (command == 'c' && paths == 3);
            work_threads_set(0); // one file: its conversion may take every core
            status = known ? run(command, paths, argv + 2 + options, &choice) : exit_usage;
        }
    }
    if (status == exit_usage) print_usage();
    if (argc <= 2) platform_keep_window(); // started from Explorer: by a double click or a drop
    std::fflush(stdout);
    return status;
}
