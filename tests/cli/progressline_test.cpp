/*
 * Checks the numbers behind the progress display. Counters are copied into a sample, two samples
 * give the bytes read between them, a meter turns timed samples into a rate, and a formatter makes
 * the line from a sample and a rate. Samples are written as total files, finished files, current
 * file's size and bytes done in it.
 */
#include "cli/progressline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/ratemeter.h"

namespace {

TEST(ProgressLine, ShowsFilesThenTheCurrentFileThenTheRate) {
    EXPECT_EQ(cli::progressLine({10, 3, 1200000000, 12300000}, 45.6e6),
              "3/10 files  12.3 MB of 1.2 GB  45.6 MB/s");
    EXPECT_EQ(cli::progressLine({}, 0.0), "0/0 files  0 B of 0 B  0 B/s");
}

TEST(SampleProgress, ReadsTheFourCounters) {
    alg::Progress progress;
    progress.jobtotal = 7;
    progress.jobdone = 2;
    // Sizes above 32 bits must come through whole.
    progress.filetotal = 5000000000;
    progress.filedone = 4000000000;
    const cli::ProgressSample sample = cli::sampleProgress(progress);
    EXPECT_EQ(sample.jobtotal, 7);
    EXPECT_EQ(sample.jobdone, 2);
    EXPECT_EQ(sample.filetotal, 5000000000);
    EXPECT_EQ(sample.filedone, 4000000000);
}

// When the file changes, the rest of the old one counts along with the start of the new: from 900
// of 1000 to 50 of 4000 is 100 + 50 = 150. A part set keeps its finished count, so there the
// falling byte count marks the change.
TEST(BytesReadBetween, FollowsTheCurrentFileAcrossChanges) {
    const struct {
        const char* what;
        cli::ProgressSample before;
        cli::ProgressSample after;
        std::int64_t bytes;
    } cases[] = {
        {"same file", {5, 1, 1000, 200}, {5, 1, 1000, 700}, 500},
        {"nothing moved", {5, 1, 1000, 700}, {5, 1, 1000, 700}, 0},
        {"first file begins", {}, {5, 0, 1000, 300}, 300},
        {"file finished, next begins", {5, 1, 1000, 900}, {5, 2, 4000, 50}, 150},
        {"next file of the same size", {5, 1, 1000, 900}, {5, 2, 1000, 50}, 150},
        {"next part file of a set", {1, 0, 1048576, 1000000}, {1, 0, 1048576, 0}, 48576},
        {"files skipped as done", {5, 1, 1000, 1000}, {5, 4, 1000, 1000}, 0},
        {"same file, finished as well", {5, 1, 1000, 600}, {5, 2, 1000, 1000}, 400},
        {"empty file after a full one", {5, 1, 1000, 1000}, {5, 2, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::bytesReadBetween(c.before, c.after), c.bytes) << c.what;
    }
}

TEST(RateMeter, AveragesOverTheLastSecond) {
    cli::RateMeter meter(1.0);
    EXPECT_EQ(meter.bytesPerSecond(), 0.0);
    meter.add(0.0, {1, 0, 100000000, 0});
    EXPECT_EQ(meter.bytesPerSecond(), 0.0);
    meter.add(0.5, {1, 0, 100000000, 5000000});
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 10e6);
    meter.add(1.0, {1, 0, 100000000, 10000000});
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 10e6);
    // A burst, then a stall: the window forgets the samples older than a second.
    meter.add(1.5, {1, 0, 100000000, 40000000});
    // The window now runs from 0.5 to 1.5: 40 MB less 5 MB over one second.
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 35e6);
    meter.add(2.5, {1, 0, 100000000, 40000000});
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 0.0);
}

TEST(RateMeter, CountsAcrossFiles) {
    cli::RateMeter meter(1.0);
    meter.add(0.0, {2, 0, 1000000, 900000});
    // 100000 bytes finish the first file and 400000 begin the second: 500000 in half a second.
    meter.add(0.5, {2, 1, 3000000, 400000});
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 1e6);
}

}  // namespace
