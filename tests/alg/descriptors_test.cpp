#include "alg/descriptors.h"

#include <dirent.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "alg/durable.h"
#include "scratch.h"

namespace {

// Each test runs in a process of its own: the limits it sets die with it.
void setSoftLimit(rlim_t soft) {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_LE(soft, limit.rlim_max);
    limit.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

std::size_t openNow() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count - 1;
}

TEST(Descriptors, SoftLimitIsRaisedToTheHardOne) {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 64) GTEST_SKIP() << "hard limit " << limit.rlim_max;
    setSoftLimit(40);

    alg::raiseDescriptorLimit();

    struct rlimit raised {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, limit.rlim_max);
    EXPECT_EQ(raised.rlim_max, limit.rlim_max);
}

// The size of this process's descriptor table, as the kernel reports it.
std::size_t tableSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
    }
    return 0;
}

TEST(Descriptors, TheTableIsGrownOnceForARunAndNoDescriptorIsLeftOpen) {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // A process starts with the table its parent had.
    const std::size_t start = tableSize();
    if (start == 0) GTEST_SKIP() << "no FDSize in /proc/self/status";
    if (limit.rlim_max < 32 * start) GTEST_SKIP() << "hard limit " << limit.rlim_max;
    struct Case {
        rlim_t soft;
        std::size_t count;
        std::size_t least;  // the table holds at least this many
        std::size_t most;   // and at most this many: bounded by count or the limit
    };
    // Growing only: each case starts from the table the one before left.
    const Case cases[] = {
        {limit.rlim_max, 0, start, start},
        {limit.rlim_max, start / 2, start, start},
        {limit.rlim_max, 2 * start + 1, 2 * start + 1, 4 * start + 2},
        {6 * start, alg::RUN_DESCRIPTORS * 64, 6 * start, 12 * start},
        {limit.rlim_max, 16 * start, 16 * start, 32 * start},
    };
    const std::size_t open = openNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        setSoftLimit(c.soft);
        alg::reserveDescriptorTable(c.count);
        EXPECT_GE(tableSize(), c.least);
        EXPECT_LE(tableSize(), c.most);
        EXPECT_EQ(openNow(), open);
    }
    setSoftLimit(limit.rlim_max);
    alg::raiseDescriptorLimit();
    EXPECT_GE(tableSize(), std::min<std::size_t>(alg::RUN_DESCRIPTORS, limit.rlim_max));
    EXPECT_EQ(openNow(), open);
}

TEST(Descriptors, BatchesAndWorkersShareWhatRemainsBesideTheRunsReserve) {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1024) GTEST_SKIP() << "hard limit " << limit.rlim_max;
    scratch::Dir dir;
    const std::size_t open = openNow();
    ASSERT_GT(open, 2u);
    struct Case {
        std::size_t room;  // above what is open and the reserve
        std::size_t spare;
        std::size_t batchFiles;
        std::size_t pairWorkers;  // of 8, each holding two descriptors
        std::size_t oneWorkers;   // of 8, each holding one
    };
    const std::size_t most = alg::DurableBatch::MAX_FILES;
    const std::size_t batches = alg::DurableBatch::OPEN_BATCHES;
    std::vector<Case> cases = {
        {0, 0, 1, 1, 1},
        {1, 1, 1, 1, 1},
        {9, 9, 1, 4, 8},
        {48, 48, 48 / batches, 8, 8},
        {1000 - open - alg::RUN_RESERVE, 1000 - open - alg::RUN_RESERVE,
         (1000 - open - alg::RUN_RESERVE) / batches, 8, 8},
    };
    // Past the largest batches, where the hard limit reaches that far.
    if (open + alg::RUN_RESERVE + batches * most + 10 <= limit.rlim_max) {
        cases.push_back({batches * most + 10, batches * most + 10, most, 8, 8});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        setSoftLimit(open + alg::RUN_RESERVE + c.room);
        EXPECT_EQ(alg::spareDescriptors(), c.spare);
        EXPECT_EQ(alg::DurableBatch(dir.path("out")).maxFiles(), c.batchFiles);
        EXPECT_EQ(alg::workersThatFit(8, 2), c.pairWorkers);
        EXPECT_EQ(alg::workersThatFit(8, 1), c.oneWorkers);
    }
    // Fewer than the reserve: no room, batches of one file and one worker.
    setSoftLimit(open + 2);
    EXPECT_EQ(alg::spareDescriptors(), 0u);
    EXPECT_EQ(alg::DurableBatch(dir.path("out")).maxFiles(), 1u);
    EXPECT_EQ(alg::workersThatFit(8, 2), 1u);
}

}  // namespace
