// One run per output directory: a second run is refused at once and writes
// nothing, and a run that dies leaves no lock behind.
#include "alg/outputlock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "alg/check.h"
#include "alg/verify.h"
#include "jobrun.h"
#include "support/damage.h"

namespace {

// Runs seals, opens, verifies and checks while a lock is held by this process or a forked one, and
// expects an exact refusal and an untouched tree. OutputLock keeps a second run out of an output
// directory, and its keepReadersOut turns readers away as well. TreeReadLock is shared among
// readers and turns a seal away. This fixture starts from an empty output, HeldStill from a
// finished seal. A lock lasts as long as its object, so leaving a scope or calling reset is what
// lets the next run in.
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
        // Held in an optional so that it can be given up in the middle of the pass.
        std::optional<alg::OutputLock> held;
        // Holder and refused run share one process, so the lock must work between two holders
        // inside it, which per-process fcntl record locks would not do.
        held.emplace(out);
        // Taken with the lock held, so a file the lock puts there counts in both listings.
        const std::vector<std::string> before = scratch::entriesOtherThanLogs(out);
        const jobrun::Job refused(in, out, doen, "secret", jobrun::SPLIT_1G);
        EXPECT_EQ(refused.abortText, refusal);
        EXPECT_EQ(refused.errors(), std::vector<std::string>{refusal});
        EXPECT_EQ(scratch::entriesOtherThanLogs(out), before);

        held.reset();
        // A lock given up normally takes its file along, unlike that of a killed run.
        EXPECT_FALSE(scratch::exists(out + "/" + alg::LOCK_NAME));
        const jobrun::Job after(in, out, doen, "secret", jobrun::SPLIT_1G);
        EXPECT_TRUE(after.ok()) << *after.abortText;
        EXPECT_FALSE(scratch::exists(out + "/" + alg::LOCK_NAME));
    }
}

TEST_F(OutputLockTest, LockDiesWithItsProcess) {
    // The child sends one byte once it has the lock, and the parent's read waits for it. Otherwise
    // the seal below could start before the directory is locked.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must not return into the test framework. Whether locking throws or the write
        // fails, it ends in _exit, which runs no destructors of the copied fixture.
        try {
            const alg::OutputLock lock(out);
            // Keeps the child alive with its lock until the signal comes.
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
    // kill only sends the signal. Waiting for the child makes sure that it is gone, and its lock
    // with it, before the next seal tries.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The killed run's file stays; the next run takes it over.
    EXPECT_TRUE(scratch::exists(out + "/" + alg::LOCK_NAME));
    const jobrun::Job next = jobrun::sealTree(in, out);
    EXPECT_TRUE(next.ok()) << *next.abortText;
    EXPECT_TRUE(scratch::exists(out + "/a.txt.vorlantexium"));
}

}  // namespace

// A sealed tree held still while it is read: readers share it, a seal into it
// is refused at once, and so is a reader of a tree being sealed; neither
// changes anything of the tree on its way out.
class HeldStill : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch::makeDir(in);
        scratch::writeFile(in + "/a.txt", "alpha");
        // One and a half MiB split at one MiB gives a sealed file and one part, so the tree holds
        // a set of more than one file.
        scratch::writeFile(in + "/sub/b.bin", jobrun::randomBytes(3 * jobrun::MiB / 2, 7));
        const jobrun::Job sealed = jobrun::sealTree(in, out, jobrun::MiB);
        ASSERT_TRUE(sealed.ok()) << *sealed.abortText;
    }

    scratch::Dir dir;
    std::string in = dir.path("in");
    std::string out = dir.path("sealed");
    std::string back = dir.path("back");
};

TEST_F(HeldStill, ASealIntoATreeThatIsReadIsRefusedAndChangesNothingInIt) {
    // Gives the seal something to rewrite. With nothing to do it would leave the tree alone
    // anyway, and the comparison below would prove little.
    scratch::writeFile(in + "/a.txt", "changed since");
    const std::string refusal = "an open, a verify or a check is reading " + out +
                                "; wait for it to end or choose another output directory";
    {
        const alg::TreeReadLock reading(out);
        ASSERT_TRUE(reading.held());
        // Files only: the seal's lock file comes and goes in the directory.
        const scratch::Tree before = scratch::treeFiles(out);
        const jobrun::Job refused = jobrun::sealTree(in, out, jobrun::MiB);
        EXPECT_EQ(refused.abortText, refusal);
        EXPECT_EQ(refused.errors(), std::vector<std::string>{refusal});
        EXPECT_EQ(scratch::treeFiles(out), before);
        EXPECT_FALSE(scratch::exists(out + "/" + alg::LOCK_NAME));
    }
    // The scope has ended and the read lock with it, so the same seal now goes through.
    const jobrun::Job after = jobrun::sealTree(in, out, jobrun::MiB);
    EXPECT_TRUE(after.ok()) << *after.abortText;
}

TEST_F(HeldStill, ReadersShareTheTree) {
    const alg::TreeReadLock first(out);
    const alg::TreeReadLock second(out);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(second.held());
    // Opens the tree while both locks are still held, making a further reader beside them.
    const jobrun::Job opened = jobrun::openTree(out, back);
    ASSERT_TRUE(opened.ok()) << *opened.abortText;
    EXPECT_EQ(scratch::treeFiles(back), scratch::treeFiles(in));
}

TEST_F(HeldStill, AReaderOfATreeBeingSealedIsRefusedAndWritesNothing) {
    const std::string refusal =
        "a seal is writing into " + out + "; wait for it to end before reading it";
    alg::OutputLock sealing(out);
    // Turning readers away is asked for separately, on top of the lock on the output directory.
    sealing.keepReadersOut(out);
    // Taken after the locking, so whatever that leaves in the directory is part of both states.
    const scratch::Tree before = scratch::treeState(out);
    const jobrun::Job opened = jobrun::openTree(out, back);
    EXPECT_EQ(opened.abortText, refusal);
    EXPECT_FALSE(scratch::exists(back));

    alg::Progress progress;
    std::string echo;
    // caught gives the text of the abort. Verify and check must refuse in the same words as the
    // open above.
    const std::optional<std::string> verified = jobrun::caught(
        [&] {
            (void)alg::verifyTree(out, in, "secret", "", progress, [](const alg::VerifyRecord&) {});
        },
        echo);
    EXPECT_EQ(verified, refusal);
    const std::optional<std::string> checked = jobrun::caught(
        [&] { (void)alg::checkTree(out, "secret", {}, progress, [](const alg::SetCheck&) {}); },
        echo);
    EXPECT_EQ(checked, refusal);
    EXPECT_EQ(scratch::treeState(out), before);
}

TEST_F(HeldStill, TheReaderNeedsNoRightToWrite) {
    // A medium mounted read-only is the same to the reader: nothing below the
    // tree, not even its directory's times, may change.
    for (const char* file : {"/a.txt.vorlantexium", "/sub/b.bin.vorlantexium",
                             "/sub/b.bin.vorlantexium.0", "/vorlantexiumCHECK"}) {
        ASSERT_EQ(::chmod((out + file).c_str(), 0444), 0) << file;
    }
    // Without write permission on the directories, no lock file can be created in them. Root is
    // not bound by these modes, but the comparison of states still tells for it.
    ASSERT_EQ(::chmod((out + "/sub").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
    // Recorded after the modes are changed, since treeState is meant to show what the reader does,
    // not this setup.
    const scratch::Tree before = scratch::treeState(out);
    {
        const alg::TreeReadLock reading(out);
        EXPECT_TRUE(reading.held());
    }
    const jobrun::Job opened = jobrun::openTree(out, back);
    EXPECT_TRUE(opened.ok()) << *opened.abortText;
    EXPECT_EQ(scratch::treeState(out), before);
    // Gives the right to write back, as entries of a directory cannot be removed without it.
    ASSERT_EQ(::chmod(out.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((out + "/sub").c_str(), 0755), 0);
}

TEST_F(HeldStill, ATreeWithoutACheckFileIsReadWithoutALock) {
    scratch::asTreeWithoutRecords(out, false);
    const alg::TreeReadLock reading(out);
    // A lock that is not held is no error here: the open below still has to succeed.
    EXPECT_FALSE(reading.held());
    const jobrun::Job opened = jobrun::openTree(out, back);
    EXPECT_TRUE(opened.ok()) << *opened.abortText;
}
