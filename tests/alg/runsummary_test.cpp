/*
 * Pins the exact text given for byte counts and for byte rates, one literal input against one
 * literal string.
 */
#include "alg/runsummary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(FormatBytes, UsesDecimalUnitsWithOneDecimal) {
    const struct {
        std::int64_t bytes;
        std::string text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {1234, "1.2 kB"},
        {999949, "999.9 kB"},
        {999950, "1.0 MB"},  // would print as 1000.0 kB
        {12345678, "12.3 MB"},
        {1200000000, "1.2 GB"},
        {20000000000, "20.0 GB"},
        {1500000000000, "1.5 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.2 EB"},
    };
    for (const auto& c : cases) {
        // The streamed count names the failing row.
        EXPECT_EQ(alg::formatBytes(c.bytes), c.text) << c.bytes;
    }
}

TEST(FormatRate, RoundsToWholeBytesThenScales) {
    EXPECT_EQ(alg::formatRate(0.0), "0 B/s");
    // The rate is rounded first: 999.4 becomes 999 and stays in bytes, while 999.6 becomes 1000
    // and so prints as 1.0 kB/s.
    EXPECT_EQ(alg::formatRate(999.4), "999 B/s");
    EXPECT_EQ(alg::formatRate(999.6), "1.0 kB/s");
    EXPECT_EQ(alg::formatRate(12.3e6), "12.3 MB/s");
}

}  // namespace
