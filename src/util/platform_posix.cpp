// platform_posix.cpp - the platform layer on POSIX systems: file
// descriptors, rename(2), signals and folders.
#include "util/platform.h"

#include "util/temp_name.h"
#include "util/xmem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

struct PlatformTemp {
    char* path;         // the temporary
    char* target;       // the file it replaces: the result path after its links
    PlatformTemp* next; // the temporary made before this one, still there
};

// ---- Interruptions ----

// The signals that remove the temporaries before they end the process.
constexpr int platform_caught[] = {SIGTERM, SIGINT, SIGHUP};

// The temporaries that exist now, newest first. A temporary is created,
// renamed or removed, and the list changed, only by a thread that holds the
// lock with the caught signals blocked. The handler, on whichever thread the
// signal lands, takes the lock too and keeps it: no thread that holds it can
// be the one interrupted, and none can make or rename a temporary after it.
static PlatformTemp* volatile platform_live = nullptr;
static std::atomic_flag platform_lock = ATOMIC_FLAG_INIT;

static void platform_take_lock() {
    while (platform_lock.test_and_set(std::memory_order_acquire)) {
    } // held for a system call or two by another thread
}

static void platform_drop_lock() {
    platform_lock.clear(std::memory_order_release);
}

static sigset_t platform_block_signals() {
    sigset_t caught, before;
    sigemptyset(&caught);
    for (int sig : platform_caught)
        sigaddset(&caught, sig);
    pthread_sigmask(SIG_BLOCK, &caught, &before);
    platform_take_lock();
    return before;
}

static void platform_restore_signals(const sigset_t& before) {
    platform_drop_lock();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Only async-signal-safe calls. The handler was reset to the default on entry
// (SA_RESETHAND) and its signal stays blocked on this thread until it
// returns, so the raised signal ends the process as soon as the handler is
// done, with the status of that signal.
static void platform_on_signal(int sig) {
    platform_take_lock();
    for (PlatformTemp* t = platform_live; t; t = t->next)
        unlink(t->path);
    raise(sig);
}

void platform_start(int*, char***) {
    // Past the limit of ulimit -f a write then fails with EFBIG, which the
    // byte file reports like a full disk, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : platform_caught) {
        struct sigaction now {};
        // A signal that whoever started us ignores (nohup) stays ignored.
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction on {};
        on.sa_handler = platform_on_signal;
        sigemptyset(&on.sa_mask);
        for (int other : platform_caught)
            sigaddset(&on.sa_mask, other);
        on.sa_flags = static_cast<int>(SA_RESETHAND); // a flag of the top bit, in an int
        sigaction(sig, &on, nullptr);
    }
}

void platform_tune_heap() {
#ifdef __GLIBC__
    // A conversion frees millions of small records at its end. With glibc's
    // fast bins, each large coalesced free then sweeps them all again
    // (malloc_consolidate), a quarter of the t conversion; without them every
    // block is merged once, when it is freed.
    mallopt(M_MXFAST, 0);
#endif
}

// ---- Opening ----

FILE* platform_open_read(const char* path, int64_t* size) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    *size = st.st_size;
    return stream;
}

// The first n bytes of head and all of tail, as a new zero-terminated block.
static char* platform_join(const char* head, size_t n, const char* tail) {
    size_t m = std::strlen(tail);
    auto* joined = static_cast<char*>(xmem_alloc(n + m + 1));
    std::memcpy(joined, head, n);
    std::memcpy(joined + n, tail, m + 1);
    return joined;
}

// The length of the folder part of path, its last '/' included; 0 for a
// name in the current folder.
static size_t platform_folder_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// The text of the symbolic link at path, as a new block; null when it cannot
// be read. size is what lstat said, 0 on file systems that do not say.
static char* platform_read_link(const char* path, off_t size) {
    size_t room = size > 0 ? static_cast<size_t>(size) + 1 : 256;
    for (;;) {
        auto* text = static_cast<char*>(xmem_alloc(room));
        ssize_t n = readlink(path, text, room);
        if (n >= 0 && static_cast<size_t>(n) < room) {
            text[n] = 0;
            return text;
        }
        xmem_free(text);
        if (n < 0 || room > (size_t{1} << 20)) return nullptr;
        room *= 2; // the link changed since lstat
    }
}

// The file that path ends at after its symbolic links, as cp and editors
// write it: a relative link is read from the link's own folder, and the end
// of a dangling link is a file to create. A new block; null when the links
// loop or one cannot be read.
static char* platform_link_target(const char* path) {
    char* at = platform_join(path, 0, path);
    for (int hops = 0; hops < 40; ++hops) { // the kernel's own limit
        struct stat st {};
        if (lstat(at, &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char* link = platform_read_link(at, st.st_size);
        if (!link) break;
        char* next = platform_join(at, link[0] == '/' ? 0 : platform_folder_length(at), link);
        xmem_free(link);
        xmem_free(at);
        at = next;
    }
    xmem_free(at);
    return nullptr;
}

// Creates the temporary of made in the folder of its target, puts it on the
// list of live temporaries and returns its open descriptor; -1 when none can
// be made.
static int platform_create_temp(PlatformTemp* made) {
    size_t folder = platform_folder_length(made->target);
    char* name = platform_join(made->target, folder, temp_name_pattern);
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state =
        temp_name_seed(static_cast<uint64_t>(getpid()), static_cast<uint64_t>(now.tv_sec) << 30 ^
                                                            static_cast<uint64_t>(now.tv_nsec));
    made->path = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name_draw(name + folder + temp_name_letters_at, &state);
        sigset_t before = platform_block_signals();
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        int error = errno;
        if (fd >= 0) {
            made->next = platform_live;
            platform_live = made;
        }
        platform_restore_signals(before);
        if (fd >= 0) return fd;
        if (error != EEXIST) break;
    }
    xmem_free(name);
    made->path = nullptr;
    return -1;
}

FILE* platform_open_result(const char* path, PlatformTemp** temp) {
    *temp = nullptr;
    struct stat st {};
    bool exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) return nullptr; // a loop of links, a file used as a folder
    if (exists && !S_ISREG(st.st_mode)) return std::fopen(path, "wb"); // nothing to rename over
    char* target = platform_link_target(path);
    if (!target) return nullptr;
    // "wb" would refuse a file the process may not write; the rename must not get round that.
    if (exists && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
        xmem_free(target);
        return nullptr;
    }
    auto* made = static_cast<PlatformTemp*>(xmem_alloc(sizeof(PlatformTemp)));
    *made = PlatformTemp{.path = nullptr, .target = target, .next = nullptr};
    int fd = platform_create_temp(made);
    if (fd < 0) {
        xmem_free(target);
        xmem_free(made);
        return nullptr;
    }
    if (exists) {
        // The owner first: changing it clears the set-user-ID bits that the
        // mode then gives back. Without the right to give the file away, the
        // group alone may still be kept.
        if (fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        (void)fchmod(fd, st.st_mode & 07777);
    }
    FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        (void)platform_finish_result(&made, false);
        return nullptr;
    }
    *temp = made;
    return stream;
}

int platform_finish_result(PlatformTemp** temp, bool keep) {
    PlatformTemp* t = *temp;
    if (!t) return 1;
    sigset_t before = platform_block_signals();
    bool replaced = keep && std::rename(t->path, t->target) == 0;
    if (!replaced) unlink(t->path);
    for (PlatformTemp* volatile* at = &platform_live; *at; at = &(*at)->next) {
        if (*at == t) {
            *at = t->next;
            break;
        }
    }
    platform_restore_signals(before);
    xmem_free(t->path);
    xmem_free(t->target);
    xmem_free(t);
    *temp = nullptr;
    return replaced ? 0 : 1;
}

// ---- Threads ----

void platform_thread_joins() {}

void platform_thread_leaves() {}

// ---- Folders ----

const char platform_separator = '/';

void platform_node(const char* path, PlatformNode* node) {
    *node = PlatformNode{};
    struct stat st {};
    node->link = lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    if (stat(path, &st) != 0) return;
    node->kind = S_ISREG(st.st_mode)   ? PlatformKind::file
                 : S_ISDIR(st.st_mode) ? PlatformKind::folder
                                       : PlatformKind::other;
    node->device = static_cast<uint64_t>(st.st_dev);
    node->index = static_cast<uint64_t>(st.st_ino);
}

int platform_list_folder(const char* path, void (*each)(void*, const char*), void* context) {
    DIR* folder = opendir(path);
    if (!folder) return 1;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(folder);
        if (!entry) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        each(context, name);
    }
    int failed = errno != 0;
    closedir(folder);
    return failed;
}

char* platform_real_path(const char* path) {
    char* real = realpath(path, nullptr); // from malloc: handed on as a block of xmem's
    if (!real) return nullptr;
    char* copy = platform_join(real, 0, real);
    std::free(real);
    return copy;
}

int platform_make_folder(const char* path) {
    if (mkdir(path, 0777) == 0) return 0;
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

int platform_remove_file(const char* path) {
    return unlink(path) == 0 ? 0 : 1;
}

// ---- The console ----

bool platform_output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void platform_keep_window() {
    // A terminal outlives the programs it runs.
}
