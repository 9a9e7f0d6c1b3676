// The calls a small file spares where its creation already gave it what a call
// would: its bits, its owner, and no change of its descriptor's flags; and an
// input read from the disk alone needs no page by page look at the cache; and
// the one it takes to start its write-back. Each is taken over in this
// executable and counted, then passed to the kernel.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "alg/pagecache.h"

#include "../alg/jobrun.h"
#include "../alg/scratch.h"

namespace {
std::atomic<long> chmodCalls{0};
std::atomic<long> chownCalls{0};
std::atomic<long> fcntlCalls{0};
std::atomic<long> mincoreCalls{0};
std::atomic<long> writeBackStarts{0};  // write-back begun without a wait

long forwardFcntl(int fd, int cmd, va_list args) {
    fcntlCalls.fetch_add(1);
    return ::syscall(SYS_fcntl, fd, cmd, va_arg(args, unsigned long));
}
}  // namespace

extern "C" {
int fchmod(int fd, mode_t mode) noexcept {
    chmodCalls.fetch_add(1);
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}
int fchown(int fd, uid_t uid, gid_t gid) noexcept {
    chownCalls.fetch_add(1);
    return static_cast<int>(::syscall(SYS_fchown, fd, uid, gid));
}
int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    const long rc = forwardFcntl(fd, cmd, args);
    va_end(args);
    return static_cast<int>(rc);
}
int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    const long rc = forwardFcntl(fd, cmd, args);
    va_end(args);
    return static_cast<int>(rc);
}
int mincore(void* addr, size_t length, unsigned char* vec) noexcept {
    mincoreCalls.fetch_add(1);
    return static_cast<int>(::syscall(SYS_mincore, addr, length, vec));
}
int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
    if (flags == SYNC_FILE_RANGE_WRITE) writeBackStarts.fetch_add(1);
    return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, nbytes, flags));
}
}

namespace {

constexpr int FILES = 60;

struct Counts {
    long chmod, chown, fcntl, mincore;
};

Counts counted() {
    return {chmodCalls.load(), chownCalls.load(), fcntlCalls.load(), mincoreCalls.load()};
}

void resetCounts() {
    for (auto* n : {&chmodCalls, &chownCalls, &fcntlCalls, &mincoreCalls, &writeBackStarts}) {
        n->store(0);
    }
}

// Whether the kernel counts a file's cached pages in one call (Linux 6.5 on).
bool kernelCountsCachedPages() {
    struct {
        std::uint64_t off, len;
    } range{0, 0};
    std::uint64_t stat[5] = {};
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const bool counts = ::syscall(451, fd, &range, stat, 0) == 0;
    ::close(fd);
    return counts;
}

// On disk and out of the cache, as a tree read back days later is.
void dropFromCache(const std::string& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << entry.path();
        ASSERT_EQ(::fsync(fd), 0);
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        ::close(fd);
    }
}

class FileCallsTest : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        old = ::umask(022);
        scratch::makeDir(in);
        for (int d = 0; d < 3; ++d) scratch::makeDir(in + "/d" + std::to_string(d));
        for (int f = 0; f < FILES; ++f) {
            const std::string path = in + "/d" + std::to_string(f % 3) + "/f" + std::to_string(f);
            scratch::writeFile(path, jobrun::randomBytes(4096 + 97 * f, f));
            ASSERT_EQ(::chmod(path.c_str(), f % 2 == 0 ? 0644 : 0600), 0);
        }
    }
    void TearDown() override { ::umask(old); }

    static mode_t bitsOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    mode_t old = 0;
    scratch::Dir dir;
    std::string in = dir.path("in");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
};

TEST_P(FileCallsTest, ASmallFileMadeWithItsBitsAndOwnerTakesNoCallToGiveThemAgain) {
    const std::size_t jobs = GetParam();
    resetCounts();
    const jobrun::Job seal(in, sealed, true, "secret", jobrun::SPLIT_1G, jobs);
    const Counts sealing = counted();
    ASSERT_TRUE(seal.ok()) << seal.abortText.value_or("");
    ASSERT_EQ(seal.tally.count(alg::Outcome::Handled), FILES);

    dropFromCache(sealed);
    resetCounts();
    const jobrun::Job open(sealed, back, false, "secret", jobrun::SPLIT_1G, jobs);
    const Counts opening = counted();
    ASSERT_TRUE(open.ok()) << open.abortText.value_or("");
    ASSERT_EQ(open.tally.count(alg::Outcome::Handled), FILES);

    // The calls spared still leave every file as it should be.
    for (int f = 0; f < FILES; ++f) {
        const std::string name = "/d" + std::to_string(f % 3) + "/f" + std::to_string(f);
        const mode_t bits = f % 2 == 0 ? 0644 : 0600;
        EXPECT_EQ(bitsOf(sealed + name + ".vorlantexium"), bits) << name;
        EXPECT_EQ(bitsOf(back + name), bits) << name;
        EXPECT_EQ(scratch::readFile(back + name), scratch::readFile(in + name)) << name;
    }
    const std::map<std::string, std::pair<long, long>> calls = {
        {"fchmod", {sealing.chmod, opening.chmod}},
        {"fchown", {sealing.chown, opening.chown}},
        {"fcntl", {sealing.fcntl, opening.fcntl}},
    };
    for (const auto& [call, n] : calls) {
        // What a run does once, such as the log's and the lock's files, stays
        // well below one call for every file.
        EXPECT_LT(n.first, FILES / 4) << call << " in the seal";
        EXPECT_LT(n.second, FILES / 4) << call << " in the open";
    }
    if (kernelCountsCachedPages()) {
        EXPECT_EQ(opening.mincore, 0) << "inputs read from the disk alone";
    }
}

TEST_P(FileCallsTest, BitsTheUmaskWouldTakeAreGivenAfter) {
    // Every file's bits beyond the umask: each takes a call, and gets them.
    for (int f = 0; f < FILES; ++f) {
        const std::string path = in + "/d" + std::to_string(f % 3) + "/f" + std::to_string(f);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    }
    resetCounts();
    const jobrun::Job seal(in, sealed, true, "secret", jobrun::SPLIT_1G, GetParam());
    ASSERT_TRUE(seal.ok()) << seal.abortText.value_or("");
    EXPECT_GE(chmodCalls.load(), FILES);
    resetCounts();
    const jobrun::Job open(sealed, back, false, "secret", jobrun::SPLIT_1G, GetParam());
    ASSERT_TRUE(open.ok()) << open.abortText.value_or("");
    EXPECT_GE(chmodCalls.load(), FILES);
    for (int f = 0; f < FILES; ++f) {
        const std::string name = "/d" + std::to_string(f % 3) + "/f" + std::to_string(f);
        EXPECT_EQ(bitsOf(sealed + name + ".vorlantexium"), 0666U) << name;
        EXPECT_EQ(bitsOf(back + name), 0666U) << name;
    }
}

TEST_P(FileCallsTest, ManyWorkersBeginTheWriteBackOfEveryOutputOnceWritten) {
    // Else a small file's blocks are found at the batch's flush, on its one
    // thread, for all of them at once; which a worker or two cost more.
    const long starts = GetParam() >= alg::WRITE_BACK_WORKERS ? FILES : 0;
    resetCounts();
    const jobrun::Job seal(in, sealed, true, "secret", jobrun::SPLIT_1G, GetParam());
    ASSERT_TRUE(seal.ok()) << seal.abortText.value_or("");
    EXPECT_EQ(writeBackStarts.load(), starts) << "in the seal";
    resetCounts();
    const jobrun::Job open(sealed, back, false, "secret", jobrun::SPLIT_1G, GetParam());
    ASSERT_TRUE(open.ok()) << open.abortText.value_or("");
    EXPECT_EQ(writeBackStarts.load(), starts) << "in the open";
}

INSTANTIATE_TEST_SUITE_P(Workers, FileCallsTest, ::testing::Values(1, 8),
                         [](const auto& param) { return "jobs" + std::to_string(param.param); });

}  // namespace
