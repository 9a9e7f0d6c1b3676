// The echo goes where the program points it, and the files where it puts them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::exists;
using loggotest::readFile;

// The sink that catchEcho installs keeps a pointer to the test object, so TearDown clears it while
// caught and mutex still exist, and only then lets the base class remove the directory.
class SinkTest : public loggotest::StillClockTest {
  protected:
    void TearDown() override {
        loggo::setEcho({});
        LogDirTest::TearDown();
    }

    // The echo's lines, as the sink got them.
    std::vector<std::string> caught;
    std::mutex mutex;
    void catchEcho() {
        loggo::setEcho([this](std::string_view text) {
            const std::lock_guard lock(mutex);
            // The text arrives as a view, so each line is copied into a string that stays valid
            // after the call returns.
            caught.emplace_back(text);
        });
    }
};

TEST_F(SinkTest, EchoGoesToTheSinkAloneAndBackToStandardOutputWhenCleared) {
    catchEcho();
    const std::string out = loggotest::captureStdout([] {
        loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2});
        loggo::Info("to the sink %v", 1);
        // The repeated Ini reaches the sink as the third line, with no bracketed fields in front,
        // and the INFO file compared below does not hold it.
        loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2});
    });
    EXPECT_EQ(out, "");
    ASSERT_EQ(caught.size(), 3u);
    EXPECT_TRUE(caught[0].ends_with("] loggo Ini\n")) << caught[0];
    EXPECT_TRUE(caught[1].ends_with("] to the sink 1\n")) << caught[1];
    EXPECT_EQ(caught[2], "loggo had ini before vorl\n");
    // Each line is in the files exactly as the sink got it.
    EXPECT_EQ(readFile("vorl_INFO_2019-06-10.log"), caught[0] + caught[1]);

    loggo::setEcho({});
    const std::string after = loggotest::captureStdout([] { loggo::Info("back"); });
    EXPECT_TRUE(after.ends_with("] back\n")) << after;
    // Still three lines: "back" went to standard output and not to the cleared sink as well.
    EXPECT_EQ(caught.size(), 3u);
}

TEST_F(SinkTest, TheConfiguredDirectoryHoldsTheFilesAndIsSwept) {
    loggotest::makeDir("logs");
    loggotest::touch("logs/vorl_INFO_2019-06-01.log");
    loggotest::touch("vorl_INFO_2019-06-01.log");  // not the log's directory: left alone
    catchEcho();
    loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2, "logs"});
    loggo::Error("in the directory");

    // All four level files must be in logs, and none of the same names in the working directory.
    for (const char* level : {"ERROR", "WARN", "INFO", "DEBUG"}) {
        const std::string name = std::string("vorl_") + level + "_2019-06-10.log";
        EXPECT_TRUE(exists("logs/" + name)) << name;
        EXPECT_FALSE(exists(name)) << name;
    }
    EXPECT_NE(readFile("logs/vorl_ERROR_2019-06-10.log").find("] in the directory\n"),
              std::string::npos);

    // The date passed is the still clock's own day, nine days after the one in the old files'
    // names. The old file in logs must go, while its namesake outside stays.
    loggo::checkDate(loggo::currentConfig(),
                     std::chrono::year_month_day{std::chrono::year{2019}, std::chrono::June,
                                                 std::chrono::day{10}});
    EXPECT_FALSE(exists("logs/vorl_INFO_2019-06-01.log"));
    EXPECT_TRUE(exists("vorl_INFO_2019-06-01.log"));
}

}  // namespace
