#include "util/bfile.h"

#include "util/xmem.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int32_t bfile_buffer_size = 1 << 15;

void bfile_create(ByteFile** owner) {
    auto* f = static_cast<ByteFile*>(xmem_alloc(sizeof(ByteFile)));
    *f = ByteFile{};
    *owner = f;
}

static unsigned char* bfile_buffer(ByteFile* file) {
    if (!file->buffer) file->buffer = static_cast<unsigned char*>(xmem_alloc(bfile_buffer_size));
    return file->buffer;
}

// Hands the waiting bytes of a file being written to its stream. A writer
// never moves buffer_next, while a reader has always handed out at least one
// byte of a filled buffer, so a buffer with buffer_next past 0 holds bytes
// read, never bytes to write.
static void bfile_flush_buffer(ByteFile* file) {
    if (file->buffer_used == 0 || file->buffer_next != 0 || !file->handle) return;
    auto n = static_cast<size_t>(file->buffer_used);
    if (std::fwrite(file->buffer, 1, n, file->handle) != n) file->write_failed = true;
    file->buffer_used = 0;
}

static void bfile_forget_paths(ByteFile* file) {
    xmem_free(file->temp_path);
    xmem_free(file->final_path);
    file->temp_path = nullptr;
    file->final_path = nullptr;
}

void bfile_destroy(ByteFile** owner) {
    ByteFile* f = *owner;
    if (!f) return;
    if (f->handle && f->temp_path) { // abandoned result: never put in place
        std::fclose(f->handle);
        std::remove(f->temp_path);
        f->handle = nullptr;
    } else if (f->handle) {
        (void)bfile_close(f);
    }
    bfile_forget_paths(f);
    xmem_free(f->buffer);
    xmem_free(f);
    *owner = nullptr;
}

static void bfile_reset(ByteFile* file, FILE* stream, int32_t size) {
    file->handle = stream;
    file->size = size;
    file->position = 0;
    file->read_short = false;
    file->write_failed = false;
    file->buffer_used = 0;
    file->buffer_next = 0;
}

int bfile_open_read(ByteFile* file, const char* path) {
    // Looked at before opening: opening a FIFO would wait for a writer.
    struct stat named {};
    if (stat(path, &named) != 0 || !S_ISREG(named.st_mode)) return BFILE_FAILED;
    FILE* stream = std::fopen(path, "rb");
    if (!stream) return BFILE_FAILED;
    struct stat st {};
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(stream);
        return BFILE_FAILED;
    }
    if (st.st_size > INT32_MAX) {
        std::fclose(stream);
        return BFILE_TOO_LARGE;
    }
    // The file's own buffer stages reads; a second one in stdio would only copy.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    bfile_reset(file, stream, static_cast<int32_t>(st.st_size));
    return BFILE_OK;
}

static char* bfile_copy_path(const char* path) {
    size_t n = std::strlen(path) + 1;
    auto* copy = static_cast<char*>(xmem_alloc(n));
    std::memcpy(copy, path, n);
    return copy;
}

// Creates a new temporary beside target, named after it, and returns its
// stream; its path goes to *temp_path.
static FILE* bfile_create_temp(const char* target, char** temp_path) {
    size_t room = std::strlen(target) + 40;
    auto* name = static_cast<char*>(xmem_alloc(room));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, room, "%s.%ld.%d.tmp", target, static_cast<long>(getpid()), attempt);
        FILE* stream = std::fopen(name, "wbx"); // x: fails if the name is taken
        if (stream) {
            *temp_path = name;
            return stream;
        }
        if (errno != EEXIST) break;
    }
    xmem_free(name);
    return nullptr;
}

int bfile_open_write(ByteFile* file, const char* path) {
    struct stat st {};
    bool exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) { // a device or FIFO: no rename possible
        FILE* stream = std::fopen(path, "wb");
        if (!stream) return BFILE_FAILED;
        bfile_reset(file, stream, 0);
        return BFILE_OK;
    }
    // A symbolic link is followed: the file it names is the one replaced.
    char* target = nullptr;
    if (exists) target = realpath(path, nullptr);
    if (!target) {
        target = static_cast<char*>(xmem_alloc(std::strlen(path) + 1));
        std::strcpy(target, path);
    } else {
        char* own = bfile_copy_path(target);
        std::free(target); // realpath's buffer comes from malloc itself
        target = own;
    }
    // "wb" would refuse a file we may not write; the rename must not get round that.
    if (exists && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
        xmem_free(target);
        return BFILE_FAILED;
    }
    char* temp = nullptr;
    FILE* stream = bfile_create_temp(target, &temp);
    if (!stream) {
        xmem_free(target);
        return BFILE_FAILED;
    }
    if (exists) (void)fchmod(fileno(stream), st.st_mode & 07777);
    bfile_reset(file, stream, 0);
    file->temp_path = temp;
    file->final_path = target;
    return BFILE_OK;
}

void bfile_attach(ByteFile* file, FILE* stream, int32_t size) {
    bfile_reset(file, stream, size);
}

int bfile_close(ByteFile* file) {
    if (!file->handle) return 1;
    bfile_flush_buffer(file);
    bool failed = file->write_failed;
    if (std::fflush(file->handle) != 0 || std::ferror(file->handle)) failed = true;
    if (std::fclose(file->handle) != 0) failed = true;
    file->handle = nullptr;
    if (file->temp_path) {
        if (!failed && std::rename(file->temp_path, file->final_path) != 0) failed = true;
        if (failed) std::remove(file->temp_path);
    }
    bfile_forget_paths(file);
    file->write_failed = failed;
    return failed ? 1 : 0;
}

int32_t bfile_remaining(const ByteFile* file) {
    return file->size - file->position;
}

void bfile_seek(ByteFile* file, int32_t offset) {
    if (!file->handle) return;
    bfile_flush_buffer(file); // bytes waiting belong before the new position
    if (std::fseek(file->handle, offset, SEEK_SET) != 0) return; // a negative offset
    file->position = offset;
    file->buffer_used = 0;
    file->buffer_next = 0;
}

int bfile_write(ByteFile* file, const void* data, int32_t n) {
    if (n > 0 && file->buffer && file->handle && file->buffer_used + n <= bfile_buffer_size) {
        std::memcpy(file->buffer + file->buffer_used, data, static_cast<size_t>(n));
        file->buffer_used += n; // the common case: a field that fits the buffer
        return 0;
    }
    if (n <= 0) return 0;
    if (!file->handle) {
        file->write_failed = true;
        return 0;
    }
    auto* bytes = static_cast<const unsigned char*>(data);
    if (n >= bfile_buffer_size) { // a large block goes straight to the stream
        bfile_flush_buffer(file);
        auto count = static_cast<size_t>(n);
        if (std::fwrite(bytes, 1, count, file->handle) != count) file->write_failed = true;
        return 0;
    }
    unsigned char* buffer = bfile_buffer(file);
    if (file->buffer_used + n > bfile_buffer_size) bfile_flush_buffer(file);
    std::memcpy(buffer + file->buffer_used, bytes, static_cast<size_t>(n));
    file->buffer_used += n;
    return 0;
}

int bfile_write_units(ByteFile* file, const char16_t* units, int32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        // In pieces, so that the byte count 2 x n never overflows.
        constexpr int32_t piece = 1 << 29;
        while (n > 0) {
            int32_t take = n < piece ? n : piece;
            bfile_write(file, units, take * 2);
            units += take;
            n -= take;
        }
        return 0;
    } else {
        for (int32_t i = 0; i < n; ++i) {
            unsigned char pair[2] = {static_cast<unsigned char>(units[i] & 0xFF),
                                     static_cast<unsigned char>(units[i] >> 8)};
            bfile_write(file, pair, 2);
        }
        return 0;
    }
}

// Refills the read buffer; false when the stream has nothing more.
static bool bfile_refill(ByteFile* file) {
    size_t got = std::fread(bfile_buffer(file), 1, bfile_buffer_size, file->handle);
    file->buffer_used = static_cast<int32_t>(got);
    file->buffer_next = 0;
    return got > 0;
}

int bfile_read(ByteFile* file, void* buffer, int32_t n) {
    if (n > 0 && file->buffer_used - file->buffer_next >= n) { // the common case
        std::memcpy(buffer, file->buffer + file->buffer_next, static_cast<size_t>(n));
        file->buffer_next += n;
        file->position += n;
        return 0;
    }
    if (n <= 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t got = 0;
    while (got < n && file->handle) {
        if (file->buffer_next == file->buffer_used) {
            if (n - got >= bfile_buffer_size) { // a large block bypasses the buffer
                auto want = static_cast<size_t>(n - got);
                auto read = std::fread(out + got, 1, want, file->handle);
                got += static_cast<int32_t>(read);
                file->position += static_cast<int32_t>(read);
                if (read < want) break;
                continue;
            }
            if (!bfile_refill(file)) break;
        }
        int32_t take = file->buffer_used - file->buffer_next;
        if (take > n - got) take = n - got;
        std::memcpy(out + got, file->buffer + file->buffer_next, static_cast<size_t>(take));
        file->buffer_next += take;
        file->position += take;
        got += take;
    }
    if (got < n) {
        std::memset(out + got, 0, static_cast<size_t>(n - got));
        file->read_short = true;
    }
    return 0;
}

int bfile_read_units(ByteFile* file, char16_t* units, int32_t n) {
    // In pieces, so that the byte count 2 x n never overflows.
    constexpr int32_t piece = 1 << 29;
    for (int32_t done = 0; done < n;) {
        int32_t take = n - done < piece ? n - done : piece;
        bfile_read(file, units + done, take * 2);
        if constexpr (std::endian::native == std::endian::big) {
            for (int32_t i = done; i < done + take; ++i)
                units[i] = static_cast<char16_t>(units[i] << 8 | units[i] >> 8);
        }
        done += take;
    }
    return 0;
}

int32_t bfile_read_i32(ByteFile* file) {
    unsigned char b[4];
    bfile_read(file, b, 4);
    uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<int32_t>(v);
}
