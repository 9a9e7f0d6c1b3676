/*
 * Checks that lines logged under a loggo::Hold reach neither the level files nor the echo until
 * writeHeld is given them, and that a hold leaves other threads' lines alone. A line goes from the
 * log call into the hold, out through take() and on to the files through writeHeld. The files are
 * read between those steps, so the order of the calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::readFile;
using Lines = std::vector<std::string>;

class HoldTest : public loggotest::StillClockTest {
  protected:
    // The messages of a level's file (unconfigured: an empty prefix), in order.
    static Lines messages(const std::string& level) {
        Lines found;
        for (const std::string& line :
             loggotest::linesOf(readFile("_" + level + "_2019-06-10.log"))) {
            const auto fields = loggotest::parseLine(line);
            found.push_back(fields ? fields->message : "unparsable: " + line);
        }
        return found;
    }
};

TEST_F(HoldTest, KeptLinesGoNowhereUntilWrittenAndThenGoWhereTheyWouldHaveGone) {
    std::vector<loggo::HeldLine> kept;
    const std::string echoed = loggotest::captureStdout([&] {
        loggo::Info("before");
        {
            loggo::Hold hold;
            loggo::Info("held info");
            loggo::Error("held error");
            EXPECT_EQ(messages("INFO"), (Lines{"before"}));
            EXPECT_EQ(messages("ERROR"), Lines{});
            // Taken while hold still exists; kept is declared outside the block so that the lines
            // outlive it.
            kept = hold.take();
        }
        loggo::Info("after the hold");
        loggo::writeHeld(kept);
    });
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[1].level, loggo::LEVEL_ERROR);
    // The held lines follow one that was logged after them, because file order is writing order.
    // The INFO file has the error too: a line also goes to the files of lower levels.
    EXPECT_EQ(messages("INFO"), (Lines{"before", "after the hold", "held info", "held error"}));
    EXPECT_EQ(messages("ERROR"), (Lines{"held error"}));
    // The echo has them in the same order as the files.
    const Lines echoLines = loggotest::linesOf(echoed);
    ASSERT_EQ(echoLines.size(), 4U);
    EXPECT_NE(echoLines[3].find("held error"), std::string::npos);
}

TEST_F(HoldTest, HoldsOnlyItsOwnThreadsLinesAndEachTakeStartsAfresh) {
    loggotest::captureStdout([&] {
        loggo::Hold hold;
        loggo::Info("mine");
        // Joined at once, so that the other line has been written before the file is read.
        std::thread([] { loggo::Info("another thread's"); }).join();
        EXPECT_EQ(messages("INFO"), (Lines{"another thread's"}));
        EXPECT_EQ(hold.take().size(), 1U);
        loggo::Info("second");
        const std::vector<loggo::HeldLine> second = hold.take();
        ASSERT_EQ(second.size(), 1U);
        EXPECT_NE(second[0].text.find("second"), std::string::npos);
    });
}

}  // namespace
