#include "support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

bool running_as_root() {
    return geteuid() == 0;
}

std::string package_of(const std::string& program) {
    static const std::map<std::string, std::string> packages = {
        {"msgcat", "gettext"},
        {"msgfmt", "gettext"},
        {"msgattrib", "gettext"},
        {"msguniq", "gettext"},
        {"msgmerge", "gettext"},
        {"msgconv", "gettext"},
        {"xmllint", "libxml2-utils"},
        {"python3", "python3"},
        {"/usr/bin/python3", "python3"},
        {"setpriv", "util-linux"},
        {"prlimit", "util-linux"},
        {"script", "bsdutils"},
        {"wine64", "wine64"},
        {"wine", "wine64"},
        {"soffice", "libreoffice-calc-nogui"},
    };
    auto it = packages.find(program);
    return it == packages.end() ? "" : it->second;
}

static bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

bool require_tool(const std::string& program, const char* search) {
    bool found = false;
    if (program.find('/') != std::string::npos) {
        found = executable(program);
    } else {
        std::string folders = search ? search : std::getenv("PATH") ? std::getenv("PATH") : "";
        for (size_t at = 0; !found && at <= folders.size();) {
            size_t colon = folders.find(':', at);
            if (colon == std::string::npos) colon = folders.size();
            std::string folder = folders.substr(at, colon - at);
            found = executable((folder.empty() ? "." : folder) + "/" + program);
            at = colon + 1;
        }
    }
    std::string package = package_of(program);
    if (!found && !package.empty())
        ADD_FAILURE() << program << " is missing: install the Debian package " << package
                      << " (debian-packages.txt lists what the tests need)";
    return found;
}

bool require_python_module(const std::string& module) {
    static std::map<std::string, bool> known; // one look per module and process
    auto it = known.find(module);
    if (it == known.end()) {
        bool ok = require_tool("/usr/bin/python3") &&
                  run_process({"/usr/bin/python3", "-c", "import " + module}).status == 0;
        it = known.emplace(module, ok).first;
    }
    if (!it->second)
        ADD_FAILURE() << "the Python module " << module
                      << " is missing: install the Debian package python3-" << module
                      << " (debian-packages.txt lists what the tests need)";
    return it->second;
}

Spawned spawn_process(const std::vector<std::string>& argv, bool unprivileged) {
    std::vector<std::string> args;
    if (unprivileged && running_as_root())
        args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    if (!package_of(args[0]).empty()) require_tool(args[0]);
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    std::string command = args[0];
    for (size_t i = 1; i < args.size(); ++i)
        command += " " + args[i];
    return {pid, out[0], command};
}

// Milliseconds from now to deadline, 0 once it is past.
static int ms_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

RunResult finish_process(Spawned& process, int seconds) {
    RunResult result;
    if (process.pid < 0) return result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Its output until it closes, or until it has ended and the pipe is
    // quiet (a process it started may hold the pipe open), then its end.
    bool late = false;
    char buf[4096];
    while (!late) {
        pollfd ready{process.output, POLLIN, 0};
        int polled = poll(&ready, 1, std::min(ms_until(deadline), 100));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            siginfo_t info{};
            bool ended = waitid(P_PID, static_cast<id_t>(process.pid), &info,
                                WEXITED | WNOHANG | WNOWAIT) != 0 ||
                         info.si_pid != 0;
            if (ended) break;
            late = ms_until(deadline) == 0;
            continue;
        }
        ssize_t n = read(process.output, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    for (auto pause = std::chrono::milliseconds(1); !late;) {
        pid_t ended = waitpid(process.pid, &status, WNOHANG);
        if (ended != 0 && !(ended < 0 && errno == EINTR)) break;
        late = ms_until(deadline) == 0;
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::milliseconds(50));
    }
    if (late) {
        kill(process.pid, SIGKILL);
        waitpid(process.pid, &status, 0);
        result.killed = true;
        ADD_FAILURE() << process.command << " (process " << process.pid
                      << ") had not ended after " << seconds << " s: it was killed";
    }
    close(process.output);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    process = {};
    return result;
}

RunResult run_process(const std::vector<std::string>& argv, bool unprivileged, int seconds) {
    Spawned process = spawn_process(argv, unprivileged);
    return finish_process(process, seconds);
}

std::vector<std::string> Converter::command(const std::vector<std::string>& args) const {
    std::vector<std::string> all = start;
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

Converter converter_under_test(const std::string& built) {
    const char* binary = std::getenv("KESTRANE_BINARY");
    const char* runner = std::getenv("KESTRANE_RUNNER");
    Converter c;
    c.binary = binary && *binary ? binary : built;
    if (runner && *runner) c.start.push_back(runner);
    c.start.push_back(c.binary);
    c.windows = c.binary.ends_with(".exe");
    return c;
}

// The converter ends with 0, 1 or 2; any other end is the runner's.
static bool lost(const RunResult& r) {
    return !r.killed && (r.output.empty() || r.status < 0 || r.status > 2);
}

RunResult run_converter(const Converter& converter, const std::vector<std::string>& args) {
    RunResult r = run_process(converter.command(args), false, converter_seconds);
    if (converter.start.size() > 1 && lost(r))
        r = run_process(converter.command(args), false, converter_seconds);
    return r;
}

} // namespace test
