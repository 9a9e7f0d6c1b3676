// Files in parallel: the log, the done list and the outputs of a run are the
// same for any number of workers.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jobrun.h"
#include "scratch.h"

namespace {

using jobrun::MiB;

class ParallelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Small files, files of several parts (cut at 1 MiB), empty ones, in
        // nested directories and in the order the walk finds them.
        for (int d = 0; d < 3; ++d) {
            const std::string sub = plain + "/d" + std::to_string(d);
            std::filesystem::create_directories(sub + "/deeper");
            for (int f = 0; f < 12; ++f) {
                const auto size = static_cast<std::size_t>((f * 7919 + d * 131) % 20000);
                files["d" + std::to_string(d) + "/f" + std::to_string(f)] =
                    jobrun::randomBytes(size, static_cast<std::uint64_t>(d * 100 + f));
            }
            files["d" + std::to_string(d) + "/deeper/big"] = jobrun::randomBytes(
                static_cast<std::size_t>(3 * MiB + 77 * d), static_cast<std::uint64_t>(d));
        }
        files["empty"] = "";
        for (const auto& [name, content] : files) scratch::writeFile(plain + "/" + name, content);
    }

    // The INFO messages of a seal and then an open with jobs workers, each
    // into the same directories, which are removed again afterwards.
    // The durable batch's thread writes its "save Done" lines when a batch
    // reaches the disk, which a slow machine makes happen mid-run at moments of
    // its own, also with one worker: those lines are compared in their own
    // order, the rest of the log in its order.
    struct Log {
        std::vector<std::string> lines;
        std::vector<std::string> saved;
    };
    static Log split(const std::vector<std::string>& info) {
        Log log;
        for (const std::string& line : info) {
            (line.starts_with("save Done ") ? log.saved : log.lines).push_back(line);
        }
        return log;
    }
    struct Runs {
        Log sealLog;
        Log openLog;
        std::map<std::string, std::string> sealedTree;
    };
    Runs runBoth(std::size_t jobs) {
        Runs runs;
        const jobrun::Job seal(plain, sealed, true, "secret", MiB, jobs);
        EXPECT_TRUE(seal.ok()) << *seal.abortText;
        runs.sealLog = split(seal.info());
        runs.sealedTree = scratch::treeFiles(sealed);
        const jobrun::Job open(sealed, back, false, "secret", MiB, jobs);
        EXPECT_TRUE(open.ok()) << *open.abortText;
        runs.openLog = split(open.info());
        EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(back), files));
        std::filesystem::remove_all(sealed);
        std::filesystem::remove_all(back);
        return runs;
    }

    scratch::Dir dir;
    const std::string plain = dir.path("plain");
    const std::string sealed = dir.path("sealed");
    const std::string back = dir.path("back");
    std::map<std::string, std::string> files;
};

TEST_F(ParallelTest, TheLogAndTheOutputsAreTheSameForAnyNumberOfWorkers) {
    const Runs one = runBoth(1);
    ASSERT_FALSE(one.sealLog.lines.empty());
    ASSERT_FALSE(one.sealLog.saved.empty());
    for (const std::size_t jobs : {3, 8}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const Runs many = runBoth(jobs);
        EXPECT_EQ(many.sealLog.lines, one.sealLog.lines);
        EXPECT_EQ(many.sealLog.saved, one.sealLog.saved);
        EXPECT_EQ(many.openLog.lines, one.openLog.lines);
        EXPECT_EQ(many.openLog.saved, one.openLog.saved);
        EXPECT_EQ(many.sealedTree.size(), one.sealedTree.size());
        for (const auto& [name, content] : one.sealedTree) {
            // The check file's salt is new for every seal.
            if (name.starts_with("vorlantexium")) continue;
            EXPECT_TRUE(jobrun::sameBytes(many.sealedTree.at(name), content)) << name;
        }
    }
}

TEST_F(ParallelTest, AFailedFileStopsTheRunWithItsOwnTextAndListsOnlyTheFilesBeforeIt) {
    const std::string blocker = sealed + "/d1/f3.vorlantexium";
    std::filesystem::create_directories(blocker);
    const jobrun::Job seal(plain, sealed, true, "secret", MiB, 6);
    EXPECT_EQ(seal.abortText, "open " + blocker + ": Is a directory");
    EXPECT_EQ(seal.errors(), std::vector<std::string>{"open " + blocker + ": Is a directory"});
    // The files before it in the walk, all of them, and none after it.
    std::string expected;
    const std::vector<std::string> before{
        "d0/deeper/big", "d0/f0", "d0/f1",  "d0/f10", "d0/f11", "d0/f2", "d0/f3",
        "d0/f4",         "d0/f5", "d0/f6",  "d0/f7",  "d0/f8",  "d0/f9", "d1/deeper/big",
        "d1/f0",         "d1/f1", "d1/f10", "d1/f11", "d1/f2"};
    for (const std::string& name : before) expected += plain + "/" + name + "\n";
    EXPECT_EQ(jobrun::doneList(sealed), expected);
    // Its log ends with the failed file's lines, as a run of one worker's would.
    std::vector<std::string> starts;
    for (const std::string& line : seal.info()) {
        if (line.starts_with("start vorl : " + plain)) starts.push_back(line);
    }
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back(), "start vorl : " + plain + "/d1/f3");
}

}  // namespace
