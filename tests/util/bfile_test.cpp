// The byte file: opening what can and cannot be read, little-endian fields,
// string readers against counts the file cannot hold, short reads, reading
// and writing kept apart, and results that appear only once every byte was
// written and vanish when a signal ends the process.
#include "util/bfile.h"
#include "util/bfile_stream.h"

#include "util/platform.h"

#include "support/process.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct FileFree {
    void operator()(ByteFile* f) const { bfile_destroy(&f); }
};
using File = std::unique_ptr<ByteFile, FileFree>;

File new_file() {
    ByteFile* f = nullptr;
    bfile_create(&f);
    return File(f);
}

File reader(const std::string& bytes) {
    return File(test::memory_reader(bytes));
}

using test::listing;
using test::temporaries;

// Bytes that repeat only after a long stretch, so a misplaced block shows.
std::string pattern(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// Compares long byte strings by their first difference, not by dumping them.
testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    if (at == got.size() && at == want.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at offset " << at;
}

std::string read_bytes(ByteFile* f, int32_t n) {
    std::string out(static_cast<size_t>(n), '\xCC');
    bfile_read(f, out.data(), n);
    return out;
}

void make_sparse(const std::string& path, off_t size) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

TEST(ByteFileOpenRead, FailsForWhatIsNotARegularFile) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("sub"));
    // The FIFO has no writer: opening it must neither block nor succeed.
    for (const char* name : {"missing", "sub", "fifo"}) {
        SCOPED_TRACE(name);
        File f = new_file();
        EXPECT_EQ(bfile_open_read(f.get(), dir.file(name).c_str()), BFILE_FAILED);
        EXPECT_EQ(f->handle, nullptr);
        EXPECT_EQ(bfile_read_i32(f.get()), 0); // reads of an unopened file are short
        EXPECT_TRUE(f->read_short);
    }
}

TEST(ByteFileOpenRead, MeasuresSizesUpTo2GiB) {
    test::TempDir dir;
    const std::string path = dir.file("big.bin");
    struct Case {
        off_t size;
        int result;
    } cases[] = {{0, BFILE_OK},
                 {INT32_MAX, BFILE_OK},
                 {off_t{1} << 31, BFILE_TOO_LARGE},
                 {off_t{5} << 30, BFILE_TOO_LARGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        make_sparse(path, c.size);
        File f = new_file();
        ASSERT_EQ(bfile_open_read(f.get(), path.c_str()), c.result);
        if (c.result != BFILE_OK) {
            EXPECT_EQ(f->handle, nullptr);
            continue;
        }
        EXPECT_EQ(f->size, c.size);
        EXPECT_EQ(f->position, 0);
        // The last 4 bytes are there; one byte more is a short read.
        bfile_seek(f.get(), static_cast<int32_t>(std::max<off_t>(c.size - 4, 0)));
        EXPECT_EQ(bfile_read_i32(f.get()), 0);
        EXPECT_EQ(f->read_short, c.size < 4);
        EXPECT_EQ(bfile_remaining(f.get()), 0);
        unsigned char extra = 0xCC;
        bfile_read(f.get(), &extra, 1);
        EXPECT_EQ(extra, 0);
        EXPECT_TRUE(f->read_short);
        EXPECT_EQ(f->position, c.size);
    }
}

TEST(ByteFileRead, I32IsLittleEndianTwosComplement) {
    struct Case {
        std::string bytes;
        int32_t value;
    } cases[] = {{std::string("\x25\x00\x00\x00", 4), 37},
                 {"\xFF\xFF\xFF\xFF", -1},
                 {std::string("\x00\x00\x00\x80", 4), INT32_MIN},
                 {"\xFF\xFF\xFF\x7F", INT32_MAX},
                 {"\x78\x56\x34\x12", 0x12345678}};
    for (const Case& c : cases) {
        File f = reader(c.bytes + "z");
        EXPECT_EQ(bfile_read_i32(f.get()), c.value);
        EXPECT_EQ(f->position, 4);
        EXPECT_FALSE(f->read_short);
    }
}

TEST(ByteFileRead, UnitsAreLittleEndianAndZeroFilledPastTheEnd) {
    File f = reader(std::string("A\0\x00\xD8\xAC\x20z", 7));
    char16_t units[4] = {1, 1, 1, 1};
    bfile_read_units(f.get(), units, 3);
    EXPECT_EQ(std::u16string(units, 3), u"A\xD800\x20AC");
    EXPECT_FALSE(f->read_short);
    bfile_read_units(f.get(), units, 2); // one byte is left: half a unit
    EXPECT_EQ(units[0], u'z');
    EXPECT_EQ(units[1], 0);
    EXPECT_TRUE(f->read_short);
    EXPECT_EQ(f->position, 7);
}

TEST(ByteFileRead, TruncatedFileZeroFillsAndReportsShort) {
    test::TempDir dir;
    test::write_file(dir.file("cut.bin"), "abcdef");
    File f = new_file();
    ASSERT_EQ(bfile_open_read(f.get(), dir.file("cut.bin").c_str()), BFILE_OK);
    EXPECT_EQ(read_bytes(f.get(), 4), "abcd");
    EXPECT_FALSE(f->read_short);
    EXPECT_EQ(bfile_remaining(f.get()), 2);
    EXPECT_EQ(read_bytes(f.get(), 4), std::string("ef\0\0", 4));
    EXPECT_TRUE(f->read_short);
    EXPECT_EQ(f->position, 6);
    EXPECT_EQ(bfile_remaining(f.get()), 0);
    EXPECT_EQ(bfile_read_i32(f.get()), 0);
    EXPECT_EQ(f->position, 6);

    File g = reader("\x01\x02");
    EXPECT_EQ(bfile_read_i32(g.get()), 0x0201);
    EXPECT_TRUE(g->read_short);
}

TEST(ByteFileRead, BlocksOfEverySizeAndSeeksMatchTheFile) {
    // Reads smaller and larger than the staging buffer, across its edges.
    test::TempDir dir;
    const std::string data = pattern(300000, 7);
    test::write_file(dir.file("data.bin"), data);
    File f = new_file();
    ASSERT_EQ(bfile_open_read(f.get(), dir.file("data.bin").c_str()), BFILE_OK);
    ASSERT_EQ(f->size, 300000);

    size_t at = 0;
    for (int32_t n : {1, 7, 70000, 3, 100000, 65536, 8, 50000}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(same_bytes(read_bytes(f.get(), n), data.substr(at, static_cast<size_t>(n))));
        at += static_cast<size_t>(n);
        EXPECT_EQ(f->position, static_cast<int32_t>(at));
    }
    EXPECT_FALSE(f->read_short);

    struct Seek {
        int32_t offset, n;
    } seeks[] = {{65530, 20}, {0, 4}, {299990, 10}, {131072, 70000}, {1, 1}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE(s.offset);
        bfile_seek(f.get(), s.offset);
        EXPECT_EQ(f->position, s.offset);
        EXPECT_TRUE(same_bytes(read_bytes(f.get(), s.n), data.substr(static_cast<size_t>(s.offset),
                                                                     static_cast<size_t>(s.n))));
    }
    EXPECT_FALSE(f->read_short);

    bfile_seek(f.get(), 1000);
    bfile_seek(f.get(), -5); // no such offset: the position stays
    EXPECT_EQ(f->position, 1000);
    EXPECT_EQ(read_bytes(f.get(), 4), data.substr(1000, 4));

    bfile_seek(f.get(), 299000);
    std::string tail = read_bytes(f.get(), 70000);
    EXPECT_TRUE(same_bytes(tail, data.substr(299000) + std::string(69000, '\0')));
    EXPECT_TRUE(f->read_short);
    EXPECT_EQ(f->position, 300000);
}

TEST(ByteFileRead, ClosingAReaderSucceedsAndLeavesTheFile) {
    test::TempDir dir;
    test::write_file(dir.file("src.bin"), "abcdef");
    File f = new_file();
    ASSERT_EQ(bfile_open_read(f.get(), dir.file("src.bin").c_str()), BFILE_OK);
    EXPECT_EQ(read_bytes(f.get(), 3), "abc");
    EXPECT_EQ(bfile_close(f.get()), 0);
    EXPECT_EQ(f->handle, nullptr);
    EXPECT_EQ(test::read_file(dir.file("src.bin")), "abcdef");
}

TEST(ByteFileMode, ReadsNeedAReaderAndWritesAWriter) {
    // A stream that could do both is attached for one: a write to the reader
    // fails and changes nothing, a read from the writer hands out no waiting
    // byte, and the writer's bytes still reach its stream.
    test::TempDir dir;
    const std::string path = dir.file("both.bin");
    test::write_file(path, "xyz");
    File f = new_file();
    EXPECT_EQ(f->mode, BfileMode::closed);
    bfile_attach_reader(f.get(), std::fopen(path.c_str(), "r+b"), 3);
    EXPECT_EQ(f->mode, BfileMode::reading);
    bfile_write(f.get(), "abc", 3);
    EXPECT_TRUE(f->write_failed);
    EXPECT_EQ(read_bytes(f.get(), 3), "xyz");
    EXPECT_EQ(bfile_close(f.get()), 1); // the write that failed is remembered
    EXPECT_EQ(f->mode, BfileMode::closed);
    EXPECT_EQ(test::read_file(path), "xyz");

    File empty = reader(""); // a reader of no bytes is no writer either
    EXPECT_EQ(empty->mode, BfileMode::reading);
    EXPECT_EQ(empty->size, 0);
    EXPECT_EQ(bfile_read_i32(empty.get()), 0);
    EXPECT_TRUE(empty->read_short);

    test::MemoryWriter w;
    EXPECT_EQ(w.file->mode, BfileMode::writing);
    bfile_write(w.file, "abcd", 4);
    EXPECT_EQ(read_bytes(w.file, 4), std::string(4, '\0'));
    EXPECT_TRUE(w.file->read_short);
    EXPECT_EQ(w.bytes(), "abcd");
}

TEST(ByteFileWrite, MemoryWriterAndReaderRoundTrip) {
    test::MemoryWriter w;
    const std::string name("n\0\xFF", 3);
    const std::u16string text = u"t\xD83D\xDE00\x0100";
    std::string count = test::le32(-7);
    bfile_write(w.file, name.data(), 3);
    bfile_write_units(w.file, text.data(), 4);
    bfile_write(w.file, count.data(), 4);
    EXPECT_EQ(w.file->size, 0); // writing never changes the size
    const std::string bytes = w.bytes();
    EXPECT_EQ(bytes, name + test::utf16le(text) + test::le32(-7));

    File f = reader(bytes);
    std::string got_name(3, '\0');
    std::u16string got_text(4, u'\0');
    bfile_read(f.get(), got_name.data(), 3);
    bfile_read_units(f.get(), got_text.data(), 4);
    EXPECT_EQ(got_name, name);
    EXPECT_EQ(got_text, text);
    EXPECT_EQ(bfile_read_i32(f.get()), -7);
    EXPECT_EQ(bfile_remaining(f.get()), 0);
    EXPECT_FALSE(f->read_short);
}

TEST(ByteFileWrite, BigAndSmallWritesComeOutInOrder) {
    test::TempDir dir;
    const std::string source = pattern(1200000, 3);
    File f = new_file();
    ASSERT_EQ(bfile_open_write(f.get(), dir.file("out.bin").c_str()), BFILE_OK);
    std::string expected;
    size_t at = 0;
    auto put = [&](size_t n) {
        bfile_write(f.get(), source.data() + at, static_cast<int32_t>(n));
        expected.append(source, at, n);
        at += n;
    };
    for (int i = 0; i < 20000; ++i)
        put(static_cast<size_t>(i % 13)); // many small, some 0
    for (size_t n : {65535u, 1u, 65536u, 65537u, 2u, 300000u})
        put(n);
    for (int i = 0; i < 5000; ++i)
        put(static_cast<size_t>(i % 29 + 1));
    EXPECT_EQ(f->size, 0);
    EXPECT_EQ(bfile_close(f.get()), 0);
    EXPECT_TRUE(same_bytes(test::read_file(dir.file("out.bin")), expected));
}

TEST(ByteFileWrite, SeekKeepsTheBytesWaitingToBeWritten) {
    test::TempDir dir;
    File f = new_file();
    ASSERT_EQ(bfile_open_write(f.get(), dir.file("out.bin").c_str()), BFILE_OK);
    bfile_write(f.get(), "abcdef", 6);
    bfile_seek(f.get(), 2);
    bfile_write(f.get(), "XY", 2);
    EXPECT_EQ(bfile_close(f.get()), 0);
    EXPECT_EQ(test::read_file(dir.file("out.bin")), "abXYef");
}

TEST(ByteFileWrite, ResultAppearsOnlyWhenClosed) {
    test::TempDir dir;
    test::write_file(dir.file("old.bin"), "old content");
    ASSERT_EQ(chmod(dir.file("old.bin").c_str(), 0640), 0);
    for (const char* name : {"old.bin", "new.bin"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const bool existed = test::file_exists(path);
        const auto before = listing(dir.path);
        File f = new_file();
        ASSERT_EQ(bfile_open_write(f.get(), path.c_str()), BFILE_OK);
        bfile_write(f.get(), "fresh", 5);
        bfile_write(f.get(), pattern(100000, 1).data(), 100000); // goes to the temporary at once
        EXPECT_EQ(listing(dir.path).size(), before.size() + 1);  // the temporary
        EXPECT_EQ(test::file_exists(path), existed);
        if (existed) {
            EXPECT_EQ(test::read_file(path), "old content");
        }

        EXPECT_EQ(bfile_close(f.get()), 0);
        EXPECT_TRUE(same_bytes(test::read_file(path), "fresh" + pattern(100000, 1)));
        auto after = before;
        if (!existed) after.push_back(name);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(listing(dir.path), after);
    }
    struct stat st {};
    ASSERT_EQ(stat(dir.file("old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new result is made as "wb" makes a file: 0666 less the umask.
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat(dir.file("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST(ByteFileWrite, ResultThroughALinkReplacesTheFileItNames) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    test::write_file(dir.file("real/target.bin"), "old");
    std::filesystem::create_symlink("real/target.bin", dir.file("link.bin"));
    File f = new_file();
    ASSERT_EQ(bfile_open_write(f.get(), dir.file("link.bin").c_str()), BFILE_OK);
    bfile_write(f.get(), "new", 3);
    EXPECT_EQ(bfile_close(f.get()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
    EXPECT_EQ(test::read_file(dir.file("real/target.bin")), "new");
    EXPECT_EQ(listing(dir.file("real")), std::vector<std::string>{"target.bin"});
}

TEST(ByteFileWrite, DestroyWithoutCloseAbandonsTheResult) {
    test::TempDir dir;
    test::write_file(dir.file("old.bin"), "old content");
    for (const char* name : {"old.bin", "new.bin"}) {
        File f = new_file();
        ASSERT_EQ(bfile_open_write(f.get(), dir.file(name).c_str()), BFILE_OK);
        bfile_write(f.get(), pattern(200000, 2).data(), 200000);
    }
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"old.bin"});
    EXPECT_EQ(test::read_file(dir.file("old.bin")), "old content");
}

TEST(ByteFileWrite, OpenFailsWithoutAFolderAndLeavesNothing) {
    test::TempDir dir;
    File f = new_file();
    EXPECT_EQ(bfile_open_write(f.get(), dir.file("missing/out.bin").c_str()), BFILE_FAILED);
    EXPECT_EQ(f->handle, nullptr);
    bfile_write(f.get(), "abc", 3); // harmless, and remembered
    EXPECT_TRUE(f->write_failed);
    EXPECT_EQ(bfile_close(f.get()), 1);
    EXPECT_EQ(bfile_open_write(f.get(), dir.path.c_str()), BFILE_FAILED); // a folder
    EXPECT_TRUE(listing(dir.path).empty());
    // An empty path, whose temporary would go to the current folder.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    EXPECT_EQ(bfile_open_write(f.get(), ""), BFILE_FAILED);
    EXPECT_EQ(f->handle, nullptr);
    std::filesystem::current_path(before);
    EXPECT_TRUE(listing(dir.path).empty());
}

TEST(ByteFileWrite, ReadOnlyResultIsNotReplaced) {
    // As root permissions stop nothing, so the open runs as the user nobody.
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    test::write_file(dir.file("locked.bin"), "old");
    ASSERT_EQ(chmod(dir.file("locked.bin").c_str(), 0444), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (test::running_as_root() && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        ByteFile* f = nullptr;
        bfile_create(&f);
        int result = bfile_open_write(f, dir.file("locked.bin").c_str());
        if (result == BFILE_OK) {
            bfile_write(f, "new", 3);
            result = bfile_close(f) == 0 ? BFILE_OK : 98;
        }
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), BFILE_FAILED);
    EXPECT_EQ(test::read_file(dir.file("locked.bin")), "old");
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"locked.bin"});
}

TEST(ByteFileWrite, DevicesAreWrittenDirectlyAndAFullOneFailsTheClose) {
    struct Case {
        const char* path;
        int close_result;
    } cases[] = {{"/dev/null", 0}, {"/dev/full", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st {};
        if (stat(c.path, &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        File f = new_file();
        ASSERT_EQ(bfile_open_write(f.get(), c.path), BFILE_OK);
        bfile_write(f.get(), "abc", 3);
        EXPECT_EQ(bfile_close(f.get()), c.close_result);
        ASSERT_EQ(stat(c.path, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// The temporaries of the results a child process has open; the child waits
// for a signal once it has written into them.
struct Child {
    pid_t pid = -1;
    int status = 0;
};

template <typename Body> Child child_that(Body body) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        close(ready[0]);
        int argc = 0;
        char** argv = nullptr;
        body(argc, argv);
        if (write(ready[1], "x", 1) != 1) _exit(97);
        for (;;)
            pause();
    }
    close(ready[1]);
    char x = 0;
    if (read(ready[0], &x, 1) != 1) c.pid = -1;
    close(ready[0]);
    return c;
}

TEST(ByteFileWrite, SignalRemovesEveryTemporaryStillOpen) {
    // Three results are opened and the middle one is closed (put in place);
    // SIGTERM must remove the other two temporaries and end the process.
    test::TempDir dir;
    Child c = child_that([&](int argc, char** argv) {
        platform_start(&argc, &argv);
        ByteFile* files[3] = {};
        for (int i = 0; i < 3; ++i) {
            bfile_create(&files[i]);
            std::string name = dir.file("r") + std::to_string(i);
            if (bfile_open_write(files[i], name.c_str()) != BFILE_OK) _exit(98);
            bfile_write(files[i], pattern(100000, 5).data(), 100000);
        }
        if (bfile_close(files[1]) != 0) _exit(99);
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(temporaries(dir.path).size(), 2u);
    kill(c.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"r1"});
}

TEST(ByteFileWrite, SignalIgnoredBeforeTheStartStaysIgnored) {
    // As under nohup: a hang-up must not end the run.
    test::TempDir dir;
    Child c = child_that([&](int argc, char** argv) {
        std::signal(SIGHUP, SIG_IGN);
        platform_start(&argc, &argv);
        ByteFile* f = nullptr;
        bfile_create(&f);
        if (bfile_open_write(f, dir.file("result").c_str()) != BFILE_OK) _exit(98);
        raise(SIGHUP);
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(temporaries(dir.path).size(), 1u);
    kill(c.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

} // namespace
