// process.h - runs a program as a separate process and collects what it
// printed on standard output and how it ended; and names the converter that
// the end-to-end tests run.
#ifndef KESTRANE_TESTS_PROCESS_H
#define KESTRANE_TESTS_PROCESS_H

#include <string>
#include <vector>

namespace test {

struct RunResult {
    int status = -1;    // exit status, or -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, or 0
    std::string output; // everything written to standard output
    bool killed = false; // it had not ended in time and was killed
};

// How long a program the tests start may run: one that has not ended by then
// is stuck and is killed, and the test fails saying so, rather than waiting
// for ever. A converter run takes seconds even under a busy wine or the
// sanitizers; the tools (LibreOffice starting with a new profile) get more.
constexpr int converter_seconds = 60;
constexpr int process_seconds = 120;

// A program started and not yet waited for.
struct Spawned {
    int pid = -1;    // -1: it could not be started
    int output = -1; // the read end of its standard output
    std::string command; // the command line, for the message when it is killed
};

// Starts argv[0] with argv, standard input empty and standard error kept.
// As root, unprivileged = true runs it as the user nobody (through setpriv),
// so that permissions apply.
Spawned spawn_process(const std::vector<std::string>& argv, bool unprivileged = false);
// Reads what the program prints until it ends, and waits for it, for at most
// seconds: past that it is killed (SIGKILL), and the running test fails with
// a line that names the program and the time it was given.
RunResult finish_process(Spawned& process, int seconds = process_seconds);
// Both at once.
RunResult run_process(const std::vector<std::string>& argv, bool unprivileged = false,
                      int seconds = process_seconds);

// True when the tests run as root, where permissions stop nothing.
bool running_as_root();

// The Debian package of debian-packages.txt that a program the tests start
// comes from ("gettext" for msgcat), or "" for a program not from the list.
std::string package_of(const std::string& program);
// True when program can be started: a path that is executable, or a name
// found in a folder of search (PATH when null). A missing program of a
// listed package is a failure of the running test that names the package to
// install; spawn_process checks every program it starts so.
bool require_tool(const std::string& program, const char* search = nullptr);
// Likewise for a module of Debian's /usr/bin/python3 (polib: python3-polib).
bool require_python_module(const std::string& module);

// The converter under test: the build's own binary, or the one that
// KESTRANE_BINARY names, started through KESTRANE_RUNNER when that is set
// (wine64 for the Windows build, whose name ends in .exe).
struct Converter {
    std::vector<std::string> start; // the runner, if any, then the binary
    std::string binary;
    bool windows = false;
    // The whole command line: start, then args.
    std::vector<std::string> command(const std::vector<std::string>& args) const;
};
Converter converter_under_test(const std::string& built);

// Runs the converter with args. Under a runner (wine), a start that printed
// nothing at all, not even the banner the converter prints first, never
// reached the converter: a busy wine now and then loses a process so. And
// an end that the converter never gives (a status other than 0, 1 and 2, or
// a signal) is the runner's: the host's dynamic loader failing an assertion
// as wine's process ends ("Inconsistency detected by ld.so" in _dl_fini,
// status 127) was seen so under load. Either run is tried once more; a
// converter that really fails so fails again. A run that was killed for
// taking too long is not tried again.
RunResult run_converter(const Converter& converter, const std::vector<std::string>& args);

} // namespace test

#endif
