#include "alg/pagecache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "alg/fileio.h"
#include "jobrun.h"

namespace {

using jobrun::MiB;

// Which pages of path are in the page cache, one flag per page.
std::vector<bool> cachedPages(const std::string& path) {
    const std::int64_t size = jobrun::fileSize(path);
    const int fd = ::open(path.c_str(), O_RDONLY);
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    // One flag for every page the file touches, the partly used last one too.
    const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(static_cast<std::size_t>((size + pageSize - 1) / pageSize));
    EXPECT_EQ(::mincore(map, static_cast<std::size_t>(size), pages.data()), 0);
    ::munmap(map, static_cast<std::size_t>(size));
    ::close(fd);
    std::vector<bool> cached;
    for (const unsigned char page : pages) cached.push_back((page & 1) != 0);
    return cached;
}

std::size_t countCached(const std::vector<bool>& pages, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += pages[i] ? 1 : 0;
    return n;
}

// Written, on disk and out of the cache.
void writeUncached(const std::string& path, const std::string& data) {
    scratch::writeFile(path, data);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::fsync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
}

// The pages of path that are dirty and not yet under write-back, or none
// where the kernel cannot tell (cachestat came with Linux 6.5).
std::optional<std::uint64_t> dirtyPages(const alg::File& file) {
    struct {
        std::uint64_t off, len;
    } range{0, 0};
    struct {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    if (::syscall(451, file.fd(), &range, &stat, 0) != 0) return std::nullopt;
    return stat.dirty;
}

std::size_t pagesIn(std::int64_t bytes) {
    return static_cast<std::size_t>(bytes / ::sysconf(_SC_PAGESIZE));
}

// Reads path from its start to its end behind a trail; answers the bytes read.
std::int64_t readThrough(const std::string& path) {
    alg::File file;
    if (alg::openFile(path, O_RDONLY, 0, file)) return -1;
    struct stat st {};
    if (alg::statFile(file, st)) return -1;
    alg::ReadTrail trail(file, st.st_size);
    std::vector<std::uint8_t> buffer(4 * MiB + 7);  // reads that end inside a page
    std::int64_t total = 0;
    for (;;) {
        trail.look();
        std::size_t n = 0;
        if (alg::readSome(file, buffer, n)) return -1;
        if (n == 0) return total;
        trail.passed(n);
        total += static_cast<std::int64_t>(n);
    }
}

TEST(PageCache, ReadingDropsWhatTheStreamBroughtInAndKeepsWhatWasCached) {
    scratch::Dir dir;
    const std::string path = dir.path("in");
    const std::int64_t size = 40 * MiB + 100;
    writeUncached(path, jobrun::randomBytes(static_cast<std::size_t>(size), 1));
    {
        // The user's own use of the file's first MiB.
        alg::File user;
        ASSERT_FALSE(alg::openFile(path, O_RDONLY, 0, user));
        // No read-ahead: exactly this MiB gets cached.
        ASSERT_EQ(::posix_fadvise(user.fd(), 0, 0, POSIX_FADV_RANDOM), 0);
        std::vector<std::uint8_t> head(static_cast<std::size_t>(MiB));
        std::size_t n = 0;
        ASSERT_FALSE(alg::readSome(user, head, n));
    }

    ASSERT_EQ(readThrough(path), size);
    const std::vector<bool> cached = cachedPages(path);
    // The kernel may hold on to a few pages it was busy with; without the
    // trail all 40 MiB would stay.
    EXPECT_GE(countCached(cached, 0, pagesIn(MiB)), pagesIn(MiB) * 9 / 10);
    EXPECT_LE(countCached(cached, pagesIn(MiB), cached.size()), cached.size() / 10);
}

TEST(PageCache, AFileCachedWholeStaysCached) {
    // One page and a bit, and past a step of the look ahead.
    for (const std::int64_t size : {std::int64_t{5000}, 20 * MiB + 100}) {
        SCOPED_TRACE(size);
        scratch::Dir dir;
        const std::string path = dir.path("in");
        scratch::writeFile(path, jobrun::randomBytes(static_cast<std::size_t>(size), 2));
        // Clean pages, which a drop would really drop.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
        ASSERT_EQ(countCached(cachedPages(path), 0, cachedPages(path).size()),
                  cachedPages(path).size());

        ASSERT_EQ(readThrough(path), size);

        const std::vector<bool> cached = cachedPages(path);
        EXPECT_EQ(countCached(cached, 0, cached.size()), cached.size());
    }
}

TEST(PageCache, AFileNotCachedAtAllIsDroppedWhole) {
    // One page and a bit, and past a step of the look ahead.
    for (const std::int64_t size : {std::int64_t{5000}, 20 * MiB + 100}) {
        SCOPED_TRACE(size);
        scratch::Dir dir;
        const std::string path = dir.path("in");
        writeUncached(path, jobrun::randomBytes(static_cast<std::size_t>(size), 3));
        ASSERT_EQ(countCached(cachedPages(path), 0, cachedPages(path).size()), 0U);

        ASSERT_EQ(readThrough(path), size);

        // A busy kernel may hold on to a few pages; without the drop all stay.
        const std::vector<bool> cached = cachedPages(path);
        EXPECT_LE(countCached(cached, 0, cached.size()), cached.size() / 10);
    }
}

TEST(PageCache, WritingLeavesOnlyTheLastFewMiBCached) {
    scratch::Dir dir;
    const std::string path = dir.path("out");
    const std::string data = jobrun::randomBytes(static_cast<std::size_t>(20 * MiB), 2);
    {
        alg::File file;
        ASSERT_FALSE(alg::openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, file));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
        for (std::int64_t at = 0; at < 20 * MiB; at += MiB) {
            alg::writeBlock(file, {bytes + at, static_cast<std::size_t>(MiB)});
        }
    }

    const std::vector<bool> cached = cachedPages(path);
    // Every block but the last eight MiB and the one in flight is on disk and dropped.
    // A busy kernel may hold on to pages it was still working on (up to 7 of
    // the 11 MiB were seen while the whole suite ran); without the drop all 11 stay.
    EXPECT_LE(countCached(cached, 0, pagesIn(11 * MiB)), pagesIn(11 * MiB) * 3 / 4);
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(path), data));
}

TEST(PageCache, AFinishedOutputHasItsWriteBackBegun) {
    scratch::Dir dir;
    const std::string data = jobrun::randomBytes(static_cast<std::size_t>(MiB / 4), 3);
    alg::File file;
    ASSERT_FALSE(alg::openFile(dir.path("out"), O_WRONLY | O_CREAT | O_TRUNC, 0666, file));
    alg::writeBlock(file, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    const std::optional<std::uint64_t> before = dirtyPages(file);
    if (!before || *before == 0) {
        GTEST_SKIP() << "INFO: this file system or kernel shows no dirty pages to write back";
    }
    // Left alone, a small file's pages would wait for the kernel's own
    // write-back, some 30 s later, or for the batch's flush.
    ASSERT_FALSE(alg::startWriteBack(file));
    EXPECT_EQ(dirtyPages(file), 0U);
}

}  // namespace
