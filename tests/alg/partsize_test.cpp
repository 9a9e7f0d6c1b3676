/*
 * Checks the text of byte counts against a table of exact results.
 */
#include "alg/partsize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(PartSizeText, UsesTheLargestSuffixThatDividesExactly) {
    // 2500000000 is no whole number of G, so it becomes 2500M; 1048576 is no multiple of 1000 and
    // stays in plain digits.
    const struct {
        std::int64_t bytes;
        std::string text;
    } cases[] = {
        {1000000000, "1G"},
        {4000000000, "4G"},
        {10000000000, "10G"},
        {20000000000, "20G"},
        {700000000, "700M"},
        {2500000000, "2500M"},
        {1500000, "1500K"},
        {1048576, "1048576"},
        {1000000001, "1000000001"},
        {9223372036854775807, "9223372036854775807"},
        {0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alg::partSizeText(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
