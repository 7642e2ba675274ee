// bfile.h - the byte file: the one way files are opened, read, written and
// closed. Multi-byte values are little-endian. Small reads and writes are
// staged in the file's own buffer, so moving a field at a time stays cheap.
//
// Reads and writes never fail loudly: a read past the end yields zero bytes
// and sets read_short; a failed write sets write_failed. Callers test those
// records (and bfile_close's status) where it matters.
#ifndef KESTRANE_UTIL_BFILE_H
#define KESTRANE_UTIL_BFILE_H

#include <cstdint>
#include <cstdio>

struct PlatformTemp; // a result's temporary (util/platform.h)

// What a file is open for. The staging buffer means one thing or the other.
enum class BfileMode : uint8_t {
    closed,  // no stream: new, failed to open, or closed
    reading, // bfile_open_read or bfile_attach_reader (bfile_stream.h)
    writing, // bfile_open_write or bfile_attach_writer
};

struct ByteFile {
    FILE* handle;          // the open stream, or null
    int32_t size;          // length measured when opened for reading; 0 for writing
    int32_t position;      // reading: offset of the next byte handed out
    BfileMode mode;        // what the stream is open for
    bool read_short;       // a read asked for more bytes than the file had
    bool write_failed;     // a write or flush did not reach the stream
    unsigned char* buffer; // staging area, allocated on first use
    int32_t buffer_used;   // reading: bytes in buffer; writing: bytes waiting
    int32_t buffer_next;   // reading: next byte to hand out
    PlatformTemp* temp;    // writing through a temporary: what puts it in place
};

// Results of the open operations.
constexpr int BFILE_OK = 0;
constexpr int BFILE_FAILED = 1;    // cannot be opened (or is not a regular file)
constexpr int BFILE_TOO_LARGE = 2; // a regular file of 2 GiB or more

// New closed file (no handle) stored at *owner.
void bfile_create(ByteFile** owner);
// Closes the file if open and releases the record; *owner becomes null.
// A result opened with bfile_open_write that was not closed with bfile_close
// is abandoned: its temporary is removed and the result path is untouched.
void bfile_destroy(ByteFile** owner);

// Opens a regular file for reading, untranslated, and measures its size.
[[nodiscard]] int bfile_open_read(ByteFile* file, const char* path);
// Opens path for writing. The bytes go to a new temporary file beside the
// file that path names (after symbolic links), which bfile_close renames
// over it once everything was written; the file being replaced lends its
// permissions, owner and group. A path that exists and is not a regular file
// (a device, a FIFO) is written directly. An empty path fails.
[[nodiscard]] int bfile_open_write(ByteFile* file, const char* path);
// Flushes and closes the file; a result written through a temporary is put
// in place. Returns 0 when every byte reached the file, else 1 (and the
// temporary is removed, leaving the result path as it was). Closing a file
// that is not open returns 1.
[[nodiscard]] int bfile_close(ByteFile* file);

// Bytes between the read position and the measured end.
int32_t bfile_remaining(const ByteFile* file);

void bfile_seek(ByteFile* file, int32_t offset);
int bfile_write(ByteFile* file, const void* data, int32_t n);
// The same for a block of any size, which goes to the stream in pieces.
int bfile_write_block(ByteFile* file, const void* data, int64_t n);
// Writes n UTF-16 units, low byte first.
int bfile_write_units(ByteFile* file, const char16_t* units, int32_t n);
// Reads n bytes; what the file could not supply is zero-filled (read_short).
int bfile_read(ByteFile* file, void* buffer, int32_t n);
// Reads n UTF-16 units, low byte first; what the file could not supply is
// zero-filled (read_short).
int bfile_read_units(ByteFile* file, char16_t* units, int32_t n);
// Reads a little-endian signed 32-bit integer.
int32_t bfile_read_i32(ByteFile* file);

#endif
