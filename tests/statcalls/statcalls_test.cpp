// How many times an open looks at a file's status, per file: each look is a
// system call, and a tree of small files is opened at the pace of its calls.
// The stat family is taken over in this executable alone and counted, then
// passed to the kernel as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "../alg/jobrun.h"
#include "../alg/scratch.h"

namespace {
std::atomic<long> statCalls{0};

int counted(int dirfd, const char* path, struct stat* st, int flags) {
    statCalls.fetch_add(1);
    return static_cast<int>(::syscall(SYS_newfstatat, dirfd, path, st, flags));
}
}  // namespace

extern "C" {
int stat(const char* __restrict path, struct stat* __restrict st) noexcept {
    return counted(AT_FDCWD, path, st, 0);
}
int lstat(const char* __restrict path, struct stat* __restrict st) noexcept {
    return counted(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}
int fstat(int fd, struct stat* st) noexcept {
    return counted(fd, "", st, AT_EMPTY_PATH);
}
int fstatat(int dirfd, const char* __restrict path, struct stat* __restrict st,
            int flags) noexcept {
    return counted(dirfd, path, st, flags);
}
}

namespace {

// Files in a few directories, as a tree of small files mostly is: many
// workers meet each directory at about the same time.
constexpr int DIRS = 4;
constexpr int FILES_PER_DIR = 50;
constexpr int FILES = DIRS * FILES_PER_DIR;
// Its status as the walk lists it, as it is opened, and as it is after its
// last read; one more to spare for what a run looks at once.
constexpr double MOST_PER_FILE = 4.0;

class StatCallsTest : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        scratch::makeDir(in);
        for (int d = 0; d < DIRS; ++d) {
            const std::string sub = in + "/d" + std::to_string(d);
            scratch::makeDir(sub);
            for (int f = 0; f < FILES_PER_DIR; ++f) {
                scratch::writeFile(sub + "/f" + std::to_string(f), std::string(512 + f, 'x'));
            }
        }
        ASSERT_TRUE(jobrun::sealTree(in, sealed).ok());
    }

    scratch::Dir dir;
    std::string in = dir.path("in");
    std::string sealed = dir.path("sealed");
};

TEST_P(StatCallsTest, AnOpenLooksAtEachFileAtMostFourTimes) {
    const std::size_t jobs = GetParam();
    const std::string out = dir.path("out");
    statCalls.store(0);
    const jobrun::Job open(sealed, out, false, "secret", jobrun::SPLIT_1G, jobs);
    const long calls = statCalls.load();
    ASSERT_TRUE(open.ok()) << open.abortText.value_or("");
    ASSERT_EQ(open.tally.count(alg::Outcome::Handled), FILES);
    EXPECT_EQ(scratch::readFile(out + "/d3/f49"), std::string(512 + 49, 'x'));
    // A look that is not counted would let the figure pass over anything.
    EXPECT_GE(calls, FILES);
    EXPECT_LE(static_cast<double>(calls) / FILES, MOST_PER_FILE) << calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Workers, StatCallsTest, ::testing::Values(1, 8),
                         [](const auto& param) { return "jobs" + std::to_string(param.param); });

}  // namespace
