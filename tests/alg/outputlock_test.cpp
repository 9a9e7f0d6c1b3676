// One run per output directory: a second run is refused at once and writes
// nothing, and a run that dies leaves no lock behind.
#include "alg/outputlock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "jobrun.h"

namespace {

class OutputLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch::makeDir(in);
        scratch::writeFile(in + "/a.txt", "alpha");
        scratch::makeDir(out);
    }

    scratch::Dir dir;
    std::string in = dir.path("in");
    std::string out = dir.path("out");
};

TEST_F(OutputLockTest, SecondRunIntoAHeldOutputIsRefusedAndWritesNothing) {
    const std::string refusal = "another run is using the output directory " + out +
                                "; wait for it to end or choose another output directory";
    for (const bool doen : {true, false}) {
        SCOPED_TRACE(doen ? "seal" : "open");
        std::optional<alg::OutputLock> held;
        held.emplace(out);
        const std::vector<std::string> before = scratch::entriesOtherThanLogs(out);
        const jobrun::Job refused(in, out, doen, "secret", jobrun::SPLIT_1G);
        EXPECT_EQ(refused.abortText, refusal);
        EXPECT_EQ(refused.errors(), std::vector<std::string>{refusal});
        EXPECT_EQ(scratch::entriesOtherThanLogs(out), before);

        held.reset();
        EXPECT_FALSE(scratch::exists(out + "/" + alg::LOCK_NAME));
        const jobrun::Job after(in, out, doen, "secret", jobrun::SPLIT_1G);
        EXPECT_TRUE(after.ok()) << *after.abortText;
        EXPECT_FALSE(scratch::exists(out + "/" + alg::LOCK_NAME));
    }
}

TEST_F(OutputLockTest, LockDiesWithItsProcess) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            const alg::OutputLock lock(out);
            if (::write(ready[1], "x", 1) == 1) ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(jobrun::sealTree(in, out).ok());

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The killed run's file stays; the next run takes it over.
    EXPECT_TRUE(scratch::exists(out + "/" + alg::LOCK_NAME));
    const jobrun::Job next = jobrun::sealTree(in, out);
    EXPECT_TRUE(next.ok()) << *next.abortText;
    EXPECT_TRUE(scratch::exists(out + "/a.txt.vorlantexium"));
}

}  // namespace
