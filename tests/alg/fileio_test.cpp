/*
 * Exercises the error values, owned descriptors, block and stream writes, directory listing and
 * directory creation of the alg file layer against real files in a scratch directory. The calls
 * hand back a value that is false on success and otherwise carries the error, while results arrive
 * through reference parameters. A File is filled by openFile, passed to the read, write and stat
 * calls, and gives up its descriptor when it goes out of scope. Streaming has a fixed order:
 * prepareStream before the first block, tryWriteBlock at a running offset, then endStream with the
 * length really written.
 */
#include "alg/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "alg/syserror.h"
#include "jobrun.h"

namespace {

// The text is the operation, a space, the path, a colon and the system's wording for the code. An
// empty path is not dropped or replaced, so it leaves "open : ". Streaming the error must give the
// same text as message().
TEST(SysError, ReadsOperationPathAndSystemMessage) {
    struct Case {
        alg::SysError err;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"open", "/in/", ENOENT}, "open /in/: No such file or directory"},
        {{"open", "/back/a.txt", EEXIST}, "open /back/a.txt: File exists"},
        {{"write", "/out/a.txt.vorlantexium", ENOSPC},
         "write /out/a.txt.vorlantexium: No space left on device"},
        {{"open", "", ENOENT}, "open : No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.err.message(), c.text);
        std::ostringstream out;
        out << c.err;
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(SysError, LastErrorTakesErrno) {
    // errno is set by hand just before the call, because lastError reads it at that moment and any
    // library call in between could overwrite it.
    errno = EISDIR;
    const alg::SysError err = alg::lastError("open", "/out/vorlantexiumDONE");
    EXPECT_EQ(err.code, EISDIR);
    EXPECT_EQ(err.message(), "open /out/vorlantexiumDONE: Is a directory");
}

class FileIo : public ::testing::Test {
  protected:
    // Googletest builds a new fixture object for each test, so names such as a.txt can be reused
    // between tests without meeting each other's files.
    scratch::Dir dir;
};

TEST_F(FileIo, OpenFailureNamesThePathAsPassed) {
    alg::File file;
    // The doubled slash shows that the path is reported exactly as passed: a message built from a
    // normalized path would not match.
    const std::string missing = dir.path("no//such.txt");
    auto err = alg::openFile(missing, O_RDONLY, 0, file);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + missing + ": No such file or directory");
    EXPECT_FALSE(file.isOpen());

    scratch::writeFile(dir.path("a.txt"), "x");
    // O_EXCL together with O_CREAT makes open fail with EEXIST when the name already exists, which
    // the file written just above guarantees.
    err = alg::openFile(dir.path("a.txt"), O_WRONLY | O_CREAT | O_EXCL, 0666, file);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + dir.path("a.txt") + ": File exists");
}

TEST_F(FileIo, OpenedDescriptorIsCloseOnExecAndClosedWhenDropped) {
    // The bare number is kept outside the scope so that the descriptor can still be probed once
    // its owner is gone.
    int fd = -1;
    {
        alg::File file;
        ASSERT_FALSE(alg::openFile(dir.path("a.txt"), O_WRONLY | O_CREAT, 0666, file));
        fd = file.fd();
        EXPECT_EQ(file.path(), dir.path("a.txt"));
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

        // Moving hands over ownership without closing: the source reports not open, the target
        // holds the same number, and the kernel still knows it. If both objects kept the number,
        // it would be closed twice.
        alg::File moved(std::move(file));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(moved.fd(), fd);
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
    // Nothing has been opened since the scope ended, so the number has not been reused and F_GETFD
    // must fail with EBADF.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileIo, CreatedFileGetsTheRequestedBits) {
    ::umask(0);
    alg::File file;
    ASSERT_FALSE(alg::openFile(dir.path("a.txt"), O_WRONLY | O_CREAT, 0666, file));
    struct stat st {};
    ASSERT_FALSE(alg::statFile(file, st));
    // With the process umask cleared, the bits passed to openFile arrive whole. Under a umask of
    // 022 the same call would give 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(FileIo, WriteBlockWritesItAllOrAbortsWithTheWritesError) {
    // A nonzero fill byte lets the read-back tell written data from a hole, which would read as
    // zeros.
    const std::vector<std::uint8_t> block(1048576, 0x5a);
    struct Case {
        std::string path;
        std::string abortText;  // empty: the block is written
    };
    // On Linux, /dev/full opens normally but fails each write with ENOSPC, so the error path is
    // reached without filling a disk.
    for (const Case& c : {Case{dir.path("block.bin"), ""},
                          Case{"/dev/full", "write /dev/full: No space left on device"}}) {
        SCOPED_TRACE(c.path);
        alg::File out;
        ASSERT_FALSE(alg::openFile(c.path, O_WRONLY | O_CREAT | O_TRUNC, 0666, out));
        std::string echoed;
        // caught yields the abort text, or nothing if the lambda returns normally, so value_or("")
        // lines up with the empty abortText of the successful case. What was printed meanwhile
        // lands in echoed, where the abort must appear as exactly one ERROR message.
        const auto text = jobrun::caught([&] { alg::writeBlock(out, block); }, echoed);
        EXPECT_EQ(text.value_or(""), c.abortText);
        if (text) {
            EXPECT_EQ(scratch::messages(echoed, "ERROR"), std::vector<std::string>{*text});
        } else {
            EXPECT_EQ(scratch::readFile(c.path), std::string(block.size(), '\x5a'));
        }
    }
}

// Each case prepares a stream for one length and writes blocks whose sum may be equal, smaller or
// larger. The file must then hold exactly the written bytes. Room and writes are independent on
// purpose: "a stream that ends short" prepares 3 * min but writes only 2 MiB + 7 bytes, and the
// file must end there.
TEST_F(FileIo, AStreamedFileGetsEveryBlockAtItsPlaceAndEndsWhereItsWritesEnd) {
    constexpr std::size_t MiB = 1048576;
    const auto min = static_cast<std::size_t>(alg::STREAM_MIN);
    struct Case {
        const char* what;
        std::size_t room;                 // the length the stream is prepared for
        std::vector<std::size_t> writes;  // each block's length, in order
        std::size_t misaligned;           // the blocks' bytes this far past a page
    };
    const std::vector<Case> cases = {
        // The tail past the last whole page goes through the cache.
        {"whole blocks and a tail", min + 1000, {MiB, MiB, MiB, MiB, MiB, MiB, MiB, MiB, 1000}, 0},
        {"a tail of less than a page alone", min + 4095, {min, 4095}, 0},
        // Direct I/O refuses such bytes: the writes go through the cache.
        {"bytes out of line", min + 5, {MiB, 3 * MiB, 4 * MiB, 5}, 1},
        {"shorter than streaming", min - 1, {MiB, min - 1 - MiB}, 0},
        // The input shrank, or the run stopped: no room that no write reached.
        {"a stream that ends short", 3 * min, {MiB, MiB + 7}, 0},
        // The input grew: the writes go past the room.
        {"a stream that runs long", min, {min, MiB + 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t total = 0;
        for (const std::size_t n : c.writes) total += n;
        const std::string data = jobrun::randomBytes(total, 11);
        // A page-aligned copy, as the pump's ring is.
        std::vector<std::uint8_t> store(total + c.misaligned + 4096);
        // Computes the distance to the next page boundary. An address 16 bytes past a page gives
        // 4096 - 16 = 4080; one already on a boundary gives 4096, which the outer remainder turns
        // into 0. The distance is at most 4095, so the 4096 spare bytes in store always cover it,
        // and misaligned has its own share of the size.
        const std::size_t align =
            (4096 - reinterpret_cast<std::uintptr_t>(store.data()) % 4096) % 4096;
        std::uint8_t* const bytes = store.data() + align + c.misaligned;
        std::memcpy(bytes, data.data(), total);

        const std::string path = dir.path("streamed.bin");
        alg::File out;
        ASSERT_FALSE(alg::openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600, out));
        alg::prepareStream(out, static_cast<std::int64_t>(c.room));
        // STREAM_MIN is an inclusive limit: a room of min is reserved in full, while min - 1
        // reserves nothing and the file is written the ordinary way.
        EXPECT_EQ(out.reserved(), c.room >= min ? static_cast<std::int64_t>(c.room) : 0);
        // The same offset serves as the position in the file and in the source bytes, so a block
        // written to the wrong place shows up in the final comparison.
        std::int64_t at = 0;
        for (const std::size_t n : c.writes) {
            const auto failed = alg::tryWriteBlock(out, at, {bytes + at, n});
            ASSERT_FALSE(failed) << (failed->error ? failed->error->message() : failed->text);
            at += static_cast<std::int64_t>(n);
        }
        // endStream gets the sum of the writes, not the prepared room, since that sum is where the
        // file has to end. The file is closed before it is read back by path.
        ASSERT_FALSE(alg::endStream(out, at));
        out.close();
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(path), data));
    }
}

TEST_F(FileIo, WriteReadAndStatRoundTrip) {
    const std::string path = dir.path("data.bin");
    std::vector<std::uint8_t> data(100000);
    // The cast keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    {
        alg::File out;
        ASSERT_FALSE(alg::openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, out));
        std::size_t written = 0;
        ASSERT_FALSE(alg::writeAll(out, data, written));
        EXPECT_EQ(written, data.size());
    }
    alg::File in;
    ASSERT_FALSE(alg::openFile(path, O_RDONLY, 0, in));
    struct stat st {};
    ASSERT_FALSE(alg::statFile(in, st));
    EXPECT_EQ(st.st_size, static_cast<off_t>(data.size()));

    std::vector<std::uint8_t> back;
    std::vector<std::uint8_t> chunk(4096);
    // A read may return fewer bytes than the chunk holds, so only the first n are appended. Zero
    // bytes without an error means end of file and is the only normal way out of the loop.
    for (;;) {
        std::size_t n = 0;
        ASSERT_FALSE(alg::readSome(in, chunk, n));
        ASSERT_LE(n, chunk.size());
        if (n == 0) break;
        back.insert(back.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(back, data);
}

TEST_F(FileIo, ReadAndWriteFailuresNameTheOperationAndFile) {
    const std::string path = dir.path("a.txt");
    scratch::writeFile(path, "abc");
    std::vector<std::uint8_t> buffer(8);

    alg::File writeOnly;
    ASSERT_FALSE(alg::openFile(path, O_WRONLY, 0, writeOnly));
    // Starting from 99 proves that the failing call itself sets the count to 0; the same holds for
    // written below.
    std::size_t n = 99;
    auto err = alg::readSome(writeOnly, buffer, n);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "read " + path + ": Bad file descriptor");
    EXPECT_EQ(n, 0u);

    alg::File readOnly;
    ASSERT_FALSE(alg::openFile(path, O_RDONLY, 0, readOnly));
    std::size_t written = 99;
    err = alg::writeAll(readOnly, buffer, written);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "write " + path + ": Bad file descriptor");
    EXPECT_EQ(written, 0u);
}

TEST_F(FileIo, ListDirSortsByBytesAndDoesNotFollowLinks) {
    const std::string root = dir.path("in");
    scratch::makeDir(root);
    // The names separate byte order from other orders: capitals come before small letters, and
    // \xff must follow \x7f, which holds only if bytes compare as unsigned. As signed chars, \xff
    // would be -1 and sort first.
    for (const char* name : {"b", "B", "a.txt", "A.txt", "\x7f", "\xff", ".hidden"}) {
        scratch::writeFile(root + "/" + name, "");
    }
    scratch::makeDir(root + "/a");
    // One link points to a directory and the other to nothing. Both must be listed, and neither
    // may count as a directory, so the type has to come from the link itself.
    scratch::makeLink(root + "/a", root + "/linkdir");
    scratch::makeLink(root + "/gone", root + "/dangling");

    std::vector<alg::DirEntry> entries;
    ASSERT_FALSE(alg::listDir(root, entries));
    std::vector<std::string> names;
    std::vector<std::string> dirs;
    for (const alg::DirEntry& e : entries) {
        names.push_back(e.name);
        if (e.isDir) dirs.push_back(e.name);
    }
    const std::vector<std::string> expected = {
        ".hidden", "A.txt", "B", "a", "a.txt", "b", "dangling", "linkdir", "\x7f", "\xff",
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(dirs, std::vector<std::string>{"a"});
}

TEST_F(FileIo, ListDirFailuresReadAsAnOpen) {
    // The stale entry shows that a failed listing empties the caller's vector, so old names cannot
    // be taken for a result.
    std::vector<alg::DirEntry> entries{{"stale", false}};
    const std::string missing = dir.path("in") + "/";
    auto err = alg::listDir(missing, entries);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + missing + ": No such file or directory");
    EXPECT_TRUE(entries.empty());

    scratch::writeFile(dir.path("file"), "");
    err = alg::listDir(dir.path("file"), entries);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + dir.path("file") + ": Not a directory");
}

TEST_F(FileIo, MkdirAllMakesMissingParentsAndToleratesExisting) {
    ::umask(0);
    // The doubled and the trailing slash must not produce empty path components: the result is the
    // same directory as out/x/y.
    const std::string deep = dir.path("out//x/y/");
    EXPECT_FALSE(alg::mkdirAll(deep, 0777));
    struct stat st {};
    ASSERT_EQ(::stat(dir.path("out/x/y").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0777u);

    // A repeated call succeeds both for the full path and for a parent that already has contents,
    // and leaves the tree below it in place.
    EXPECT_FALSE(alg::mkdirAll(deep, 0777));
    EXPECT_FALSE(alg::mkdirAll(dir.path("out"), 0777));
    EXPECT_TRUE(scratch::exists(dir.path("out/x/y")));
}

}  // namespace
