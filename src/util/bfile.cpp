/*
 * Reads and writes files through stdio with one staging buffer per ByteFile, which serves reads or
 * writes according to the mode. A file is created, then opened or given a stream, used, closed and
 * destroyed. Transfers return 0 even when they fail: a failed write sets write_failed, and a short
 * read sets read_short and fills the rest with zeros. So bfile_close is where a writer learns the
 * outcome, and there a result opened by path is put in place or given up.
 */
#include "util/bfile.h"
#include "util/bfile_stream.h"

#include "util/platform.h"
#include "util/xmem.h"

#include <bit>
#include <cstring>

// Both the capacity of the buffer and the size from which a block can go past it: 32768 bytes.
constexpr int32_t bfile_buffer_size = 1 << 15;

void bfile_create(ByteFile** owner) {
    auto* f = static_cast<ByteFile*>(xmem_alloc(sizeof(ByteFile)));
    *f = ByteFile{};
    *owner = f;
}

// Allocated on first need, so a file that only moves blocks of bfile_buffer_size or more never has
// a buffer. It then stays until bfile_destroy.
static unsigned char* bfile_buffer(ByteFile* file) {
    if (!file->buffer) file->buffer = static_cast<unsigned char*>(xmem_alloc(bfile_buffer_size));
    return file->buffer;
}

// Hands the bytes waiting in the buffer of a file being written to its stream.
static void bfile_flush_buffer(ByteFile* file) {
    if (file->mode != BfileMode::writing || file->buffer_used == 0) return;
    auto n = static_cast<size_t>(file->buffer_used);
    // A failure is only recorded, and the bytes count as gone either way, so that later writes go
    // on without a check of their own.
    if (std::fwrite(file->buffer, 1, n, file->handle) != n) file->write_failed = true;
    file->buffer_used = 0;
}

// Closes a file still open, an attached stream included, then frees it and nulls the owner's
// pointer. A null owner's pointer is left as it is.
void bfile_destroy(ByteFile** owner) {
    ByteFile* f = *owner;
    if (!f) return;
    if (f->handle && f->temp) { // abandoned result: never put in place
        std::fclose(f->handle);
        (void)platform_finish_result(&f->temp, false);
    } else if (f->handle) {
        (void)bfile_close(f);
    }
    xmem_free(f->buffer);
    xmem_free(f);
    *owner = nullptr;
}

// Starts a stream with clean flags and an empty buffer; the buffer's memory is kept for reuse from
// one opening to the next.
static void bfile_reset(ByteFile* file, FILE* stream, BfileMode mode, int32_t size) {
    file->handle = stream;
    file->size = size;
    file->position = 0;
    file->mode = mode;
    file->read_short = false;
    file->write_failed = false;
    file->buffer_used = 0;
    file->buffer_next = 0;
}

int bfile_open_read(ByteFile* file, const char* path) {
    int64_t size = 0;
    FILE* stream = platform_open_read(path, &size);
    if (!stream) return BFILE_FAILED;
    // size and position are int32_t, so a longer file cannot be represented.
    if (size > INT32_MAX) {
        std::fclose(stream);
        return BFILE_TOO_LARGE;
    }
    // The file's own buffer stages reads; a second one in stdio would only copy.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    bfile_reset(file, stream, BfileMode::reading, static_cast<int32_t>(size));
    return BFILE_OK;
}

int bfile_open_write(ByteFile* file, const char* path) {
    // An empty path names no file; refused before any temporary is made
    // beside it (in the current folder) and written in vain.
    if (!*path) return BFILE_FAILED;
    PlatformTemp* temp = nullptr;
    FILE* stream = platform_open_result(path, &temp);
    if (!stream) return BFILE_FAILED;
    bfile_reset(file, stream, BfileMode::writing, 0);
    file->temp = temp;
    return BFILE_OK;
}

void bfile_attach_reader(ByteFile* file, FILE* stream, int32_t size) {
    bfile_reset(file, stream, BfileMode::reading, size);
}

void bfile_attach_writer(ByteFile* file, FILE* stream) {
    bfile_reset(file, stream, BfileMode::writing, 0);
}

// Returns 0 only when every byte reached the stream and the result was finished. A second close
// finds no handle and returns 1.
int bfile_close(ByteFile* file) {
    if (!file->handle) return 1;
    bfile_flush_buffer(file);
    bool failed = file->write_failed;
    // stdio may hold bytes of its own, so an earlier fwrite that succeeded proves little: the
    // flush, the error flag and fclose each can still report a failure. All come before the result
    // is finished, since they decide whether it is kept.
    if (std::fflush(file->handle) != 0 || std::ferror(file->handle)) failed = true;
    if (std::fclose(file->handle) != 0) failed = true;
    file->handle = nullptr;
    file->mode = BfileMode::closed;
    if (file->temp && platform_finish_result(&file->temp, !failed) != 0) failed = true;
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
    // When reading, the stream runs ahead of position: after 4 bytes of a long file it stands at
    // 32768. The buffered bytes belong to the old place and must go.
    file->buffer_used = 0;
    file->buffer_next = 0;
}

int bfile_write(ByteFile* file, const void* data, int32_t n) {
    // A null buffer fails this test, so the first small write takes the path below, which
    // allocates it.
    if (n > 0 && file->buffer && file->mode == BfileMode::writing &&
        file->buffer_used + n <= bfile_buffer_size) {
        std::memcpy(file->buffer + file->buffer_used, data, static_cast<size_t>(n));
        file->buffer_used += n; // the common case: a field that fits the buffer
        return 0;
    }
    if (n <= 0) return 0;
    if (file->mode != BfileMode::writing) {
        file->write_failed = true;
        return 0;
    }
    auto* bytes = static_cast<const unsigned char*>(data);
    // The waiting bytes are older and go first: with 100 waiting, a block of 40000 follows them in
    // the stream.
    if (n >= bfile_buffer_size) { // a large block goes straight to the stream
        bfile_flush_buffer(file);
        auto count = static_cast<size_t>(n);
        if (std::fwrite(bytes, 1, count, file->handle) != count) file->write_failed = true;
        return 0;
    }
    unsigned char* buffer = bfile_buffer(file);
    // With 30000 bytes waiting and n 5000, the sum 35000 exceeds 32768, so the 30000 are flushed
    // and the new bytes start at 0.
    if (file->buffer_used + n > bfile_buffer_size) bfile_flush_buffer(file);
    std::memcpy(buffer + file->buffer_used, bytes, static_cast<size_t>(n));
    file->buffer_used += n;
    return 0;
}

int bfile_write_block(ByteFile* file, const void* data, int64_t n) {
    // A piece of 2^30 plus a full buffer still fits the int32_t sum in bfile_write.
    constexpr int64_t piece = 1 << 30;
    for (auto* bytes = static_cast<const unsigned char*>(data); n > 0;) {
        int64_t take = n < piece ? n : piece;
        bfile_write(file, bytes, static_cast<int32_t>(take));
        bytes += take;
        n -= take;
    }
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
        // Low byte first whatever the machine: 0x20AC is written as AC 20.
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

// Always fills n bytes of the output: with 2 bytes left and 4 asked, it gives those 2 and two
// zeros, and sets read_short. A file not open for reading gives zeros alone.
int bfile_read(ByteFile* file, void* buffer, int32_t n) {
    if (n > 0 && file->mode == BfileMode::reading && file->buffer_used - file->buffer_next >= n) {
        std::memcpy(buffer, file->buffer + file->buffer_next, static_cast<size_t>(n));
        file->buffer_next += n; // the common case: bytes the buffer holds
        file->position += n;
        return 0;
    }
    if (n <= 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t got = 0;
    while (got < n && file->mode == BfileMode::reading) {
        if (file->buffer_next == file->buffer_used) {
            // Reached only with the buffer used up, so the stream's next byte is the one wanted
            // here.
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
        // The file holds the low byte first, so a big-endian machine swaps each unit after the
        // read.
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
    // Little-endian: 01 02 00 00 gives 513. The casts keep a high byte of 128 or more from
    // overflowing a signed shift. At the end of the file the result is 0, which only read_short
    // tells from a stored 0.
    uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<int32_t>(v);
}
