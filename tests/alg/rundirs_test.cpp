// The directories of a run: an empty text is refused, relative names stand for
// their absolute forms, and the overlap test sees those forms.
#include "alg/rundirs.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "jobrun.h"

namespace {

using jobrun::MiB;

class RunDirsTest : public ::testing::Test {
  protected:
    scratch::Dir dir;  // also the working directory
    std::string p = dir.path();
};

TEST_F(RunDirsTest, EmptyTextIsRefusedBeforeAnythingIsWritten) {
    scratch::makeDir(p + "/in");
    struct Case {
        std::string input;
        std::string output;
        bool doen;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"", p + "/out", true, "input directory is empty"},
        {p + "/in", "", true, "output directory is empty"},
        {"", "", false, "input directory is empty"},
        {"in", "", false, "output directory is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" output \"" + c.output + "\"");
        const jobrun::Job job(c.input, c.output, c.doen, "secret", jobrun::SPLIT_1G);
        EXPECT_EQ(job.abortText, c.text);
        EXPECT_EQ(job.errors(), std::vector<std::string>{c.text});
        EXPECT_EQ(job.info(), std::vector<std::string>{"start"});
        EXPECT_EQ(scratch::entriesOtherThanLogs(p), std::vector<std::string>{"in"});
    }
}

TEST_F(RunDirsTest, RelativeNamesAreMadeAbsoluteThenCleaned) {
    struct Case {
        std::string input;
        std::string output;
        alg::RunDirs dirs;
    };
    const std::vector<Case> cases = {
        {"in", "out", {p + "/in", p + "/out"}},
        {".", "/elsewhere", {p, "/elsewhere"}},
        {"./a/../in/", "..//x/./out", {p + "/in", alg::dirName(p) + "/x/out"}},
        {"/abs//in/", "/abs/out/../x", {"/abs/in", "/abs/x"}},
        // Texts that share a piece but are not inside each other once absolute.
        {"photos", "backup/photos", {p + "/photos", p + "/backup/photos"}},
        {"docs", "sealed-docs", {p + "/docs", p + "/sealed-docs"}},
        {"me", "/home/out", {p + "/me", "/home/out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" output \"" + c.output + "\"");
        const alg::RunDirs dirs = alg::prepareRunDirs(c.input, c.output);
        EXPECT_EQ(dirs.input, c.dirs.input);
        EXPECT_EQ(dirs.output, c.dirs.output);
    }
}

// A tree sealed in place and opened from inside the sealed tree by ".".
class RelativeRunTest : public RunDirsTest {
  protected:
    void SetUp() override {
        scratch::makeDir(p + "/photos");
        scratch::makeDir(p + "/photos/sub");
        for (const auto& [name, bytes] : wanted) scratch::writeFile(p + "/photos/" + name, bytes);
    }

    const std::map<std::string, std::string> wanted{
        {"top.bin", jobrun::randomBytes(5 * MiB / 2, 1)},  // three members at 1 MiB
        {"sub/a.txt", "alpha"},
    };
};

TEST_F(RelativeRunTest, BothModesBehaveAsWithAbsolutePaths) {
    const jobrun::Job sealed = jobrun::sealTree("photos", "backup/photos", MiB);
    ASSERT_TRUE(sealed.ok()) << *sealed.abortText;
    EXPECT_EQ(jobrun::setMembers(p + "/backup/photos/top.bin.vorlantexium").size(), 3U);
    const std::vector<std::string> info = sealed.info();
    EXPECT_NE(std::find(info.begin(), info.end(), "get all file begin " + p + "/photos"),
              info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "save Done " + p + "/photos/sub/a.txt"),
              info.end());

    // Inside the sealed tree, "." is that tree; the log files written there are plain files.
    ASSERT_EQ(::chdir((p + "/backup/photos").c_str()), 0);
    const jobrun::Job opened = jobrun::openTree(".", p + "/restored");
    ASSERT_EQ(::chdir(p.c_str()), 0);
    ASSERT_TRUE(opened.ok()) << *opened.abortText;
    EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(p + "/restored"), wanted));
    EXPECT_FALSE(scratch::exists(p + "/backup/photos/top.bin"));
    EXPECT_FALSE(scratch::exists(p + "/backup/photos/sub/a.txt"));
}

}  // namespace
