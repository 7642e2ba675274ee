// platform.h - what the converter needs of its operating system: the start of
// the process, the heap's set-up, a source opened for reading, a result
// written through a temporary that replaces it atomically, the folders of a
// folder run, and the console. One source file per
// platform implements it (platform_posix.cpp, platform_windows.cpp) and the
// build compiles one; nothing else knows which platform it runs on.
//
// Paths are UTF-8 everywhere above this layer; a platform whose file names
// are UTF-16 converts them here.
#ifndef KESTRANE_UTIL_PLATFORM_H
#define KESTRANE_UTIL_PLATFORM_H

#include <cstdint>
#include <cstdio>

// Sets the process up before it prints or opens anything: the arguments as
// UTF-8 (*argv may be replaced by a copy that lives as long as the process),
// standard output untranslated, and the interruptions that remove a result's
// temporary before they end the process (SIGTERM, SIGINT and SIGHUP; Ctrl+C
// and the closing of the console). A write beyond the file-size limit fails
// instead of ending the process. Called once, first thing in main.
void platform_start(int* argc, char*** argv);

// Tunes the heap for a program that makes millions of small blocks and frees
// them together at its end. Reached through xmem_init.
void platform_tune_heap();

// Opens a regular file for reading, untranslated, and stores its length in
// *size. Null when path names nothing, cannot be read, or is not a regular
// file (a FIFO is refused without waiting for a writer).
[[nodiscard]] FILE* platform_open_read(const char* path, int64_t* size);

// A temporary that waits to replace a result. Each platform keeps in it what
// it needs; only this layer looks inside.
struct PlatformTemp;

// Opens path as a result, untranslated. A device (/dev/null, NUL, CON) or a
// FIFO is opened directly, and *temp becomes null. Anything else is written
// to a new temporary, kestrane_loc-XXXXXX.tmp, in the folder of the file that
// path ends at after its symbolic links; *temp then holds what
// platform_finish_result needs. The temporary takes the permissions (and,
// where the process may give them, the owner and group) of the file it will
// replace. Null, with *temp null, when the result cannot be written: a folder,
// a file the process may not write, a missing folder.
[[nodiscard]] FILE* platform_open_result(const char* path, PlatformTemp** temp);

// Ends a temporary whose stream is closed. With keep, it is renamed over the
// file it replaces, in one step: that path holds either its old bytes or all
// the new ones. Without keep, or when the rename fails, it is removed. Returns
// 0 when the temporary took the file's place, else 1; *temp becomes null.
[[nodiscard]] int platform_finish_result(PlatformTemp** temp, bool keep);

// ---- Threads ----

// Called by each thread that converts files beside the main one, first
// thing and last thing: an interruption holds such a thread where it stands
// while it removes the temporaries (Windows); a no-op where the signal
// handler needs nothing of the kind.
void platform_thread_joins();
void platform_thread_leaves();

// ---- Folders ----

// What a path names, after its symbolic links.
enum class PlatformKind : uint8_t {
    none,   // nothing, or nothing this process may reach
    file,   // a regular file
    folder, // a folder
    other,  // a device, a FIFO, a socket
};

struct PlatformNode {
    PlatformKind kind; // after the links
    bool link;         // the name itself is a symbolic link (or a junction)
    uint64_t device;   // device and index name the file or folder itself,
    uint64_t index;    // whichever path leads to it
};

// Describes what path names; kind none when it names nothing reachable.
void platform_node(const char* path, PlatformNode* node);

// Calls each(context, name) for every name in the folder but "." and "..",
// in no particular order; names are UTF-8. Returns 0, or 1 when the folder
// cannot be read.
[[nodiscard]] int platform_list_folder(const char* path, void (*each)(void*, const char*),
                                       void* context);

// The absolute path of path after all its links, as a new block (freed with
// xmem_free); null when it cannot be resolved. Two paths that lead to one
// place give the same text, so one is inside the other when it begins with
// the other and a separator (platform_separator).
[[nodiscard]] char* platform_real_path(const char* path);
extern const char platform_separator;

// Makes the folder unless it is there. Returns 0 when path is a folder then.
[[nodiscard]] int platform_make_folder(const char* path);
// Removes the file at path; 0 when it is gone.
int platform_remove_file(const char* path);

// ---- The console ----

// True when standard output is a terminal (a console), where a progress line
// may be rewritten in place.
bool platform_output_is_terminal();

// When the process has its console to itself, as a console program started
// from Explorer has, and the console gives keys: asks for a key and waits for
// it, so that the window shows what happened before it closes. Else nothing.
void platform_keep_window();

#endif
