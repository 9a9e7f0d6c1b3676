/*
 * Checks when lines logged under a loggo::Batching reach the level files. Each test logs inside
 * captureStdout while a Batching lives, then reads the files back through messages(), either
 * within that scope, to see what is written by then, or after it, when the object's end has
 * written the rest. An Info line is looked for in both the INFO and the DEBUG file. The last tests
 * take a file away between two messages.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::readFile;

class BatchingTest : public loggotest::StillClockTest {
  protected:
    // The messages of the file's lines, in order. Unconfigured: level 0 and
    // an empty prefix.
    static std::vector<std::string> messages(const std::string& level) {
        // A line that does not parse stays in the list, marked, so the comparison fails and shows
        // it.
        std::vector<std::string> found;
        for (const std::string& line :
             loggotest::linesOf(readFile("_" + level + "_2019-06-10.log"))) {
            const auto fields = loggotest::parseLine(line);
            found.push_back(fields ? fields->message : "unparsable: " + line);
        }
        return found;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(BatchingTest, HeldBackLinesAreAllThereInOrderWhenItEnds) {
    // The Batching ends with the lambda, so the files are complete when they are read below.
    loggotest::captureStdout([] {
        const loggo::Batching batching;
        for (const char* message : {"one", "two", "three"}) loggo::Info(message);
    });
    EXPECT_EQ(messages("INFO"), (Lines{"one", "two", "three"}));
    EXPECT_EQ(messages("DEBUG"), (Lines{"one", "two", "three"}));
}

TEST_F(BatchingTest, AWarningGoesAtOnceAndTakesTheLinesBeforeIt) {
    loggotest::captureStdout([&] {
        const loggo::Batching batching;
        loggo::Info("before");
        loggo::Warn("warning");
        // Still inside: nothing waits for the flusher.
        EXPECT_EQ(messages("WARN"), (Lines{"warning"}));
        EXPECT_EQ(messages("INFO"), (Lines{"before", "warning"}));
        EXPECT_EQ(messages("DEBUG"), (Lines{"before", "warning"}));
    });
}

TEST_F(BatchingTest, HeldBackLinesGoOutWhileItLives) {
    loggotest::captureStdout([&] {
        const loggo::Batching batching;
        loggo::Info("soon");
        // Its flusher writes them out; a generous bound, not a speed test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The file may be missing, or made but still empty, so both are waited out.
        while (!loggotest::exists("_INFO_2019-06-10.log") || messages("INFO").empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "never written out";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(messages("INFO"), (Lines{"soon"}));
    });
}

TEST_F(BatchingTest, FlushWritesOutNow) {
    loggotest::captureStdout([&] {
        const loggo::Batching batching;
        loggo::Info("now");
        // Without this call the file might not exist yet, as the flusher writes in its own time.
        loggo::flush();
        EXPECT_EQ(messages("INFO"), (Lines{"now"}));
    });
}

TEST_F(BatchingTest, AFileRemovedMeanwhileIsMadeAgainForItsLines) {
    loggotest::captureStdout([&] {
        const loggo::Batching batching;
        loggo::Info("first");
        // Puts "first" on disk, so that there is a file to unlink and that line goes with it;
        // DEBUG, left alone, keeps both.
        loggo::flush();
        ASSERT_EQ(::unlink("_INFO_2019-06-10.log"), 0);
        loggo::Info("second");
    });
    EXPECT_EQ(messages("INFO"), (Lines{"second"}));
    EXPECT_EQ(messages("DEBUG"), (Lines{"first", "second"}));
}

TEST_F(BatchingTest, AFileThatCannotBeMadeAgainAbortsTheNextMessage) {
    std::string abortText;
    loggotest::captureStdout([&] {
        const loggo::Batching batching;
        loggo::Info("first");
        loggo::flush();
        ASSERT_EQ(::unlink("_INFO_2019-06-10.log"), 0);
        loggotest::makeDir("_INFO_2019-06-10.log");
        // Neither this call nor the flush may throw: they stand outside the try, and the failed
        // write shows only at the next message.
        loggo::Info("lost");
        loggo::flush();
        try {
            loggo::Info("third");
        } catch (const loggo::Abort& abort) {
            abortText = abort.message();
        }
    });
    EXPECT_EQ(abortText, "open _INFO_2019-06-10.log: Is a directory");
}

}  // namespace
