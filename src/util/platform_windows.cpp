// platform_windows.cpp - the platform layer on Windows: UTF-16 arguments and
// file names, handles adopted by the C runtime, MoveFileExW, the console's
// control handler, and folders.
#include "util/platform.h"

#include "util/temp_name.h"
#include "util/utf.h"
#include "util/xmem.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

struct PlatformTemp {
    wchar_t* path;      // the temporary
    wchar_t* target;    // the file it replaces: the result path after its links
    HANDLE handle;      // the temporary's own handle, which its stream adopts
    PlatformTemp* next; // the temporary made before this one, still there
};

// ---- UTF-8 and UTF-16 ----
//
// Windows file names are any 16-bit units, lone surrogates included, so the
// conversions are exact both ways: a lone surrogate is held in UTF-8 as its
// three-byte form (as WTF-8 does). Bytes that are not UTF-8 become U+FFFD.

// The UTF-8 form of the zero-terminated units, as a new block.
static char* platform_narrow(const wchar_t* units) {
    size_t n = std::wcslen(units);
    auto* out = static_cast<char*>(xmem_alloc(3 * n + 1)); // 3 bytes per unit at most
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = units[i];
        if (utf16_is_high(c) && i + 1 < n && utf16_is_low(units[i + 1]))
            c = utf16_combine(c, units[++i]);
        k += static_cast<size_t>(utf8_put(out + k, c));
    }
    out[k] = 0;
    return out;
}

// The UTF-16 form of a UTF-8 path, as a new block. A path too long for the
// classic 260-unit limit is made absolute with the \\?\ prefix, which lifts it.
static wchar_t* platform_widen(const char* path) {
    size_t n = std::strlen(path);
    auto* units = static_cast<wchar_t*>(xmem_alloc((n + 1) * sizeof(wchar_t)));
    size_t k = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(path);
    for (size_t i = 0; i < n;) {
        uint32_t c = 0;
        int32_t used = utf8_get(bytes + i, bytes + n, &c, true);
        if (used <= 0) { // a byte that begins no sequence
            c = 0xFFFD;
            used = 1;
        }
        i += static_cast<size_t>(used);
        char16_t pair[2];
        for (int32_t j = 0, got = utf16_put(pair, c); j < got; ++j)
            units[k++] = static_cast<wchar_t>(pair[j]);
    }
    units[k] = 0;
    if (k < size_t{MAX_PATH - 12} || std::wcsncmp(units, L"\\\\?\\", 4) == 0 ||
        std::wcsncmp(units, L"\\\\.\\", 4) == 0)
        return units;
    DWORD need = GetFullPathNameW(units, 0, nullptr, nullptr);
    if (need == 0) return units;
    bool unc = units[0] == L'\\' && units[1] == L'\\';
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    size_t skip = unc ? 1 : 0; // \\server\share becomes \\?\UNC\server\share
    size_t p = std::wcslen(prefix);
    auto* full = static_cast<wchar_t*>(xmem_alloc((p + need + 1) * sizeof(wchar_t)));
    std::wcscpy(full, prefix);
    DWORD got = GetFullPathNameW(units, need, full + p - skip, nullptr);
    if (got == 0 || got >= need) {
        xmem_free(full);
        return units;
    }
    if (unc) full[p - 1] = L'C'; // GetFullPathNameW wrote over the C of UNC
    xmem_free(units);
    return full;
}

// ---- Interruptions ----

// The temporaries that exist now, newest first. The control handler runs on
// a thread of its own, so the list changes, and a temporary is created or
// renamed, only under the lock; the handler takes the lock and keeps it.
static PlatformTemp* platform_live = nullptr;
static SRWLOCK platform_lock = SRWLOCK_INIT;
static HANDLE platform_main_thread = nullptr; // the thread that writes the results
static UINT platform_console_page = 0;        // the console's code page before ours; 0: unchanged

// The other threads that write results (a folder run's), held like the main
// one; changed under the lock.
struct PlatformWriter {
    DWORD id;
    HANDLE thread;
    PlatformWriter* next;
};
static PlatformWriter* platform_writers = nullptr;

static void platform_restore_console() {
    std::fflush(stdout); // what is still buffered is in our code page
    if (platform_console_page) SetConsoleOutputCP(platform_console_page);
}

// Ctrl+C, Ctrl+Break, the console closed, the session ending. The thread
// that writes is held where it is, each temporary deleted, and the process
// ended at once: TerminateProcess, because ExitProcess would wait for
// runtime locks that the held thread may have. For the same reason a
// temporary is deleted through its handle, which needs no heap: DeleteFileW
// makes a system path of its name on the heap, whose lock the held thread
// may own. The name is the way left when the handle is no longer the file's.
static BOOL WINAPI platform_on_control(DWORD) {
    AcquireSRWLockExclusive(&platform_lock);
    if (platform_main_thread) SuspendThread(platform_main_thread);
    for (PlatformWriter* w = platform_writers; w; w = w->next)
        SuspendThread(w->thread);
    for (PlatformTemp* t = platform_live; t; t = t->next) {
        FILE_DISPOSITION_INFO gone{TRUE};
        bool marked =
            SetFileInformationByHandle(t->handle, FileDispositionInfo, &gone, sizeof gone) != 0;
        CloseHandle(t->handle);
        if (!marked) DeleteFileW(t->path);
    }
    if (platform_console_page) SetConsoleOutputCP(platform_console_page);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void platform_start(int* argc, char*** argv) {
    // The arguments as the user typed them, not in the ANSI code page.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        auto** args =
            static_cast<char**>(xmem_alloc((static_cast<size_t>(count) + 1) * sizeof(char*)));
        for (int i = 0; i < count; ++i)
            args[i] = platform_narrow(wide[i]);
        args[count] = nullptr;
        LocalFree(wide);
        *argc = count;
        *argv = args;
    }
    // "\n" stays one byte, as on every other platform.
    _setmode(_fileno(stdout), _O_BINARY);
    // The console shows the UTF-8 of the messages; whole lines go to it at
    // once, since a character split between two writes would show as two
    // replacement marks.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        UINT page = GetConsoleOutputCP();
        if (page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            platform_console_page = page;
            std::atexit(platform_restore_console);
        }
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 12);
    }
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, GetCurrentThread(), self, &platform_main_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        platform_main_thread = nullptr;
    SetConsoleCtrlHandler(platform_on_control, TRUE);
}

void platform_tune_heap() {
    // The process heap's low-fragmentation front end is already on.
}

// ---- Opening ----

static FILE* platform_adopt(HANDLE handle, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* stream = _fdopen(fd, mode);
    if (!stream) _close(fd);
    return stream;
}

// Every sharing mode: the result may replace this very file while it is open,
// and a reader must not stop the user's editor from saving.
constexpr DWORD platform_share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FILE* platform_open_read(const char* path, int64_t* size) {
    wchar_t* wide = platform_widen(path);
    HANDLE handle = CreateFileW(wide, GENERIC_READ, platform_share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    xmem_free(wide);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER length{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* stream = platform_adopt(handle, _O_RDONLY, "rb");
    if (stream) *size = length.QuadPart;
    return stream;
}

// The length of the folder part of path, its last separator (or the colon of
// a drive) included.
static size_t platform_folder_length(const wchar_t* path) {
    size_t n = std::wcslen(path);
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/' && path[n - 1] != L':')
        --n;
    return n;
}

// The path that the open handle's file has after its links, as a new block;
// null when the system cannot say.
static wchar_t* platform_final_path(HANDLE handle) {
    DWORD need = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    if (need == 0) return nullptr;
    auto* path = static_cast<wchar_t*>(xmem_alloc((need + 1) * sizeof(wchar_t)));
    DWORD got = GetFinalPathNameByHandleW(handle, path, need + 1, FILE_NAME_NORMALIZED);
    if (got == 0 || got > need) {
        xmem_free(path);
        return nullptr;
    }
    return path;
}

// True when the last name of path is longer than the 255 units that every
// file system Windows writes allows (NTFS, ReFS, exFAT, FAT). Only the rename
// at the end would otherwise find out, after the whole result was written.
static bool platform_name_too_long(const wchar_t* path) {
    return std::wcslen(path) - platform_folder_length(path) > 255;
}

// Creates the temporary of made, with the given attributes, in the folder of
// its target and puts it on the list of live temporaries.
static HANDLE platform_create_temp(PlatformTemp* made, DWORD attributes) {
    size_t folder = platform_folder_length(made->target);
    auto* name =
        static_cast<wchar_t*>(xmem_alloc((folder + temp_name_length + 1) * sizeof(wchar_t)));
    std::wmemcpy(name, made->target, folder);
    for (size_t i = 0; i <= temp_name_length; ++i)
        name[folder + i] = static_cast<wchar_t>(temp_name_pattern[i]);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    uint64_t state = temp_name_seed(GetCurrentProcessId(), static_cast<uint64_t>(now.QuadPart));
    made->path = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char letters[6];
        temp_name_draw(letters, &state);
        for (size_t i = 0; i < 6; ++i)
            name[folder + temp_name_letters_at + i] = static_cast<wchar_t>(letters[i]);
        AcquireSRWLockExclusive(&platform_lock);
        // DELETE, which the rename over the target needs anyway, lets the
        // control handler delete the temporary through its handle.
        HANDLE handle = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, attributes, nullptr);
        DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            made->handle = handle;
            made->next = platform_live;
            platform_live = made;
        }
        ReleaseSRWLockExclusive(&platform_lock);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (error != ERROR_FILE_EXISTS) break;
    }
    xmem_free(name);
    made->path = nullptr;
    return INVALID_HANDLE_VALUE;
}

FILE* platform_open_result(const char* path, PlatformTemp** temp) {
    *temp = nullptr;
    wchar_t* wide = platform_widen(path);
    // Opened for writing but not emptied (OPEN_EXISTING): a device or a pipe
    // is then written through this handle; a file the process may not write
    // is refused here, as "wb" would refuse it.
    HANDLE probe = CreateFileW(wide, GENERIC_WRITE, platform_share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    wchar_t* target = nullptr;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (probe == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND || platform_name_too_long(wide)) {
            xmem_free(wide);
            return nullptr;
        }
        target = wide;
    } else if (GetFileType(probe) != FILE_TYPE_DISK) { // NUL, CON, a pipe: nothing to rename over
        xmem_free(wide);
        return platform_adopt(probe, _O_WRONLY, "wb");
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        bool usable =
            GetFileInformationByHandle(probe, &info) &&
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
        target = usable ? platform_final_path(probe) : nullptr;
        CloseHandle(probe);
        if (!usable) {
            xmem_free(wide);
            return nullptr;
        }
        if (target) {
            xmem_free(wide);
        } else {
            target = wide; // the system cannot say where links lead: the path itself
        }
        // Hidden and system files stay so; the rest of the permissions are
        // the folder's, which a new file inherits.
        attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    }
    auto* made = static_cast<PlatformTemp*>(xmem_alloc(sizeof(PlatformTemp)));
    *made = PlatformTemp{
        .path = nullptr, .target = target, .handle = INVALID_HANDLE_VALUE, .next = nullptr};
    HANDLE handle = platform_create_temp(made, attributes);
    if (handle == INVALID_HANDLE_VALUE) {
        xmem_free(target);
        xmem_free(made);
        return nullptr;
    }
    FILE* stream = platform_adopt(handle, _O_WRONLY, "wb");
    if (!stream) {
        (void)platform_finish_result(&made, false);
        return nullptr;
    }
    *temp = made;
    return stream;
}

int platform_finish_result(PlatformTemp** temp, bool keep) {
    PlatformTemp* t = *temp;
    if (!t) return 1;
    AcquireSRWLockExclusive(&platform_lock);
    // Without MOVEFILE_COPY_ALLOWED: a rename within the folder, never a copy.
    bool replaced = keep && MoveFileExW(t->path, t->target, MOVEFILE_REPLACE_EXISTING);
    if (!replaced) DeleteFileW(t->path);
    for (PlatformTemp** at = &platform_live; *at; at = &(*at)->next) {
        if (*at == t) {
            *at = t->next;
            break;
        }
    }
    ReleaseSRWLockExclusive(&platform_lock);
    xmem_free(t->path);
    xmem_free(t->target);
    xmem_free(t);
    *temp = nullptr;
    return replaced ? 0 : 1;
}

// ---- Threads ----

void platform_thread_joins() {
    HANDLE self = GetCurrentProcess(), thread = nullptr;
    if (!DuplicateHandle(self, GetCurrentThread(), self, &thread, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return;
    auto* w = static_cast<PlatformWriter*>(xmem_alloc(sizeof(PlatformWriter)));
    AcquireSRWLockExclusive(&platform_lock);
    *w = PlatformWriter{GetCurrentThreadId(), thread, platform_writers};
    platform_writers = w;
    ReleaseSRWLockExclusive(&platform_lock);
}

void platform_thread_leaves() {
    PlatformWriter* gone = nullptr;
    AcquireSRWLockExclusive(&platform_lock);
    for (PlatformWriter** at = &platform_writers; *at; at = &(*at)->next) {
        if ((*at)->id == GetCurrentThreadId()) {
            gone = *at;
            *at = gone->next;
            break;
        }
    }
    ReleaseSRWLockExclusive(&platform_lock);
    if (!gone) return;
    CloseHandle(gone->thread);
    xmem_free(gone);
}

// ---- Folders ----

const char platform_separator = '\\';

// A handle on what path names after its links, a folder as well as a file,
// that stops nobody from using it.
static HANDLE platform_open_any(const wchar_t* path) {
    return CreateFileW(path, 0, platform_share_all, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void platform_node(const char* path, PlatformNode* node) {
    *node = PlatformNode{};
    wchar_t* wide = platform_widen(path);
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        xmem_free(wide);
        return;
    }
    node->link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE handle = platform_open_any(wide);
    xmem_free(wide);
    if (handle == INVALID_HANDLE_VALUE) return; // a link that leads nowhere
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) {
        DWORD type = GetFileType(handle);
        node->kind = type != FILE_TYPE_DISK                               ? PlatformKind::other
                     : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PlatformKind::folder
                                                                          : PlatformKind::file;
        node->device = info.dwVolumeSerialNumber;
        node->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    CloseHandle(handle);
}

int platform_list_folder(const char* path, void (*each)(void*, const char*), void* context) {
    wchar_t* wide = platform_widen(path);
    size_t n = std::wcslen(wide);
    auto* pattern = static_cast<wchar_t*>(xmem_alloc((n + 3) * sizeof(wchar_t)));
    std::wmemcpy(pattern, wide, n);
    size_t k = n;
    if (k > 0 && pattern[k - 1] != L'\\' && pattern[k - 1] != L'/') pattern[k++] = L'\\';
    pattern[k++] = L'*';
    pattern[k] = 0;
    xmem_free(wide);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    xmem_free(pattern);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 1;
    do {
        const wchar_t* name = found.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
        char* narrow = platform_narrow(name);
        each(context, narrow);
        xmem_free(narrow);
    } while (FindNextFileW(search, &found));
    bool failed = GetLastError() != ERROR_NO_MORE_FILES;
    FindClose(search);
    return failed ? 1 : 0;
}

char* platform_real_path(const char* path) {
    wchar_t* wide = platform_widen(path);
    HANDLE handle = platform_open_any(wide);
    xmem_free(wide);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    wchar_t* final_path = platform_final_path(handle);
    CloseHandle(handle);
    if (!final_path) return nullptr;
    char* narrow = platform_narrow(final_path);
    xmem_free(final_path);
    return narrow;
}

int platform_make_folder(const char* path) {
    wchar_t* wide = platform_widen(path);
    bool made = CreateDirectoryW(wide, nullptr) != 0;
    DWORD attributes = made ? FILE_ATTRIBUTE_DIRECTORY : GetFileAttributesW(wide);
    xmem_free(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

int platform_remove_file(const char* path) {
    wchar_t* wide = platform_widen(path);
    bool removed = DeleteFileW(wide) != 0;
    xmem_free(wide);
    return removed ? 0 : 1;
}

// ---- The console ----

bool platform_output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void platform_keep_window() {
    // A console that lists this process alone was made for it: Explorer
    // started it. Started from a console, the shell is listed too.
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) != 1) return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return; // no keys to wait for
    std::printf("Press any key to close this window.\n");
    std::fflush(stdout);
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}
