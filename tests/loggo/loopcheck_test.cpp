#include <gtest/gtest.h>

#include <thread>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

class LoopCheckTest : public loggotest::StillClockTest {};

// The sweep's own Error cannot open its log file; the thread must report it
// and live on instead of ending the process.
TEST_F(LoopCheckTest, SurvivesItsOwnLogFailing) {
    loggotest::touch("vorl_INFO_notadate.log");
    loggotest::makeDir("_ERROR_2019-06-10.log");  // where the unconfigured log writes

    const std::string errors = loggotest::capture(2, [] {
        std::thread(loggo::loopCheck, loggo::Config{0, "vorl", 2}).detach();
        // The first sweep starts at once; give it a moment to fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });

    EXPECT_EQ(errors, "loggo retention: open _ERROR_2019-06-10.log: Is a directory\n");
    EXPECT_TRUE(loggotest::exists("vorl_INFO_notadate.log"));
}

}  // namespace
