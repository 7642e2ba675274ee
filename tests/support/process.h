// process.h - runs a program as a separate process and collects what it
// printed on standard output and its exit status.
#ifndef KESTRANE_TESTS_PROCESS_H
#define KESTRANE_TESTS_PROCESS_H

#include <string>
#include <vector>

namespace test {

struct RunResult {
    int status = -1;    // exit status, or -1 when it did not exit normally
    std::string output; // everything written to standard output
};

// Runs argv[0] with argv, standard input empty and standard error kept.
// As root, unprivileged = true runs it as the user nobody (through setpriv),
// so that permissions apply.
RunResult run_process(const std::vector<std::string>& argv, bool unprivileged = false);

// True when the tests run as root, where permissions stop nothing.
bool running_as_root();

} // namespace test

#endif
