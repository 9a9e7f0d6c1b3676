/*
 * Runs whole jobs through runJob on small trees and checks the result: the ok flag, the text, the
 * last counters and the elapsed time. The fixture makes its scratch directory the working
 * directory, so relative paths resolve there, and its progress callback checks that time moves
 * forward.
 */
#include "cli/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/tempdir.h"

namespace {

// A scratch directory that is also the working directory: the log goes there.
class RunJob : public testing::Test {
  protected:
    RunJob() { std::filesystem::current_path(dir.path()); }
    // The destructor's body runs before the members are destroyed, so the process has left the
    // directory before dir goes.
    ~RunJob() override { std::filesystem::current_path("/"); }

    cli::RunResult run(const std::string& input, const std::string& output) {
        // Each run counts its own seconds from 0.
        lastTick = 0.0;
        cli::JobRequest request{input, output, true, "pw", 1000000000, ""};
        return cli::runJob(request, [this](const cli::ProgressSample&, double seconds) {
            // Strictly greater, so the first report must already come after 0.
            EXPECT_GT(seconds, lastTick);
            lastTick = seconds;
        });
    }

    scratch::Dir dir;
    double lastTick = 0.0;
};

TEST_F(RunJob, SuccessEndsWithOkAndAllFilesDone) {
    scratch::writeFile("in/a", "alpha");
    scratch::writeFile("in/sub/b", scratch::noise(3000000, 1));
    scratch::writeFile("in/sub/c", "");
    const cli::RunResult result = run("in", "out");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "ok");
    EXPECT_EQ(result.last.jobtotal, 3);
    EXPECT_EQ(result.last.jobdone, 3);
    // The total time may equal the last report's but not fall short of it.
    EXPECT_GE(result.seconds, lastTick);
    EXPECT_TRUE(std::filesystem::exists("out/sub/b.vorlantexium"));
}

TEST_F(RunJob, AnAbortBecomesTheResultText) {
    scratch::writeFile("in/a", "alpha");
    const struct {
        std::string input;
        std::string output;
        std::string text;
    } cases[] = {
        {"in", "in/out", "输入输出目录有重叠"},
        {"missing", "out", "open " + dir.path() + "/missing/: No such file or directory"},
    };
    for (const auto& c : cases) {
        const cli::RunResult result = run(c.input, c.output);
        EXPECT_FALSE(result.ok) << c.input;
        EXPECT_EQ(result.text, c.text);
        // Both aborts come before any file is counted, and neither leaves an output directory.
        EXPECT_EQ(result.last.jobtotal, 0);
    }
    EXPECT_FALSE(std::filesystem::exists("out"));
}

}  // namespace
