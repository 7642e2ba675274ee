// cli.h - what the tests of the real binary share: the converter under test
// and its runs, the banner it prints first, the lines of its output, and the
// check that the Windows executable writes the bytes of the build's own.
// Header-only: each test executable names the converter it runs in
// KESTRANE_BINARY.
#ifndef KESTRANE_TESTS_CLI_H
#define KESTRANE_TESTS_CLI_H

#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifndef KESTRANE_BINARY
#error "cli.h needs KESTRANE_BINARY, the converter that the test runs"
#endif

namespace test::cli {

inline const std::string banner = "Kestrane *.bin converter\n"
                                  "Written by the kestrane_loc developers; free to use and share.\n"
                                  "\n";

inline const Converter& tool() {
    static const Converter c = converter_under_test(KESTRANE_BINARY);
    return c;
}

inline RunResult run(const std::vector<std::string>& args) {
    return run_converter(tool(), args);
}

// The build's own converter for this machine, beside the Windows one: both
// must write the same bytes. Null when the tests run the build's own.
inline const char* native_binary() {
    return tool().windows ? KESTRANE_BINARY : nullptr;
}

// Runs args with the native converter, writing the result to a path beside
// the one given, with the same ending (which chooses the format); "" when
// it is the converter under test, else the bytes it wrote, to compare.
inline std::string native_result(std::vector<std::string> args) {
    if (!native_binary()) return "";
    std::string result =
        args.back() + ".native" + std::filesystem::path(args.back()).extension().string();
    args.back() = result;
    args.insert(args.begin(), native_binary());
    run_process(args);
    std::string bytes = read_file(result);
    std::filesystem::remove(result);
    return bytes;
}

// "" when the converter under test wrote what the native one writes (or is
// the native one).
inline std::string same_as_native(const std::vector<std::string>& args) {
    if (!native_binary()) return "";
    return native_result(args) == read_file(args.back())
               ? ""
               : "the Windows executable wrote other bytes than the native one: " + args[0];
}

// The last line of a successful run, which must be its only one besides
// warnings; "" when the run failed.
inline std::string summary(const RunResult& r) {
    if (r.status != 0 || !r.output.starts_with(banner)) return "";
    std::istringstream lines(r.output.substr(banner.size()));
    std::string line;
    std::getline(lines, line);
    return line;
}

// The warning lines: "<file>:<line>: warning: the ..." of each case, and
// "<file>: warning: <count> ..." closing each kind.
inline std::vector<std::string> warnings(const RunResult& r) {
    std::vector<std::string> out;
    std::istringstream lines(r.output.substr(std::min(r.output.size(), banner.size())));
    for (std::string line; std::getline(lines, line);)
        if (line.find(": warning: ") != std::string::npos) out.push_back(line);
    return out;
}

// The counts line of p and c.
inline std::string entries_line(int translated, int fuzzy, int untranslated, int obsolete = -1) {
    std::string s = "Entries: " + std::to_string(translated) + " translated, " +
                    std::to_string(fuzzy) + " fuzzy, " + std::to_string(untranslated) +
                    " untranslated";
    if (obsolete >= 0) s += ", " + std::to_string(obsolete) + " obsolete";
    return s;
}

} // namespace test::cli

// Skips the rest of a test for the Windows build, saying why.
#define SKIP_ON_WINDOWS(why)                                                                       \
    if (test::cli::tool().windows) GTEST_SKIP() << "not for the Windows build: " why

#endif
