/*
 * Checks the conversion of a part size such as "4G" into bytes, with G as 10^9, by running a table
 * of texts through splitBytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main/runworker.h"

namespace vorlui {
namespace {

struct SplitCase {
    std::string text;
    std::int64_t bytes;
};

// Trailing G's are optional and may repeat. The 64-bit maximum is 9223372036854775807, so
// 9223372036G still fits and 9223372037G gives 0.
const std::vector<SplitCase> splitCases = {
    {"1G", 1'000'000'000},
    {"4G", 4'000'000'000},
    {"10G", 10'000'000'000},
    {"20G", 20'000'000'000},
    {"5GGG", 5'000'000'000},
    {"7", 7'000'000'000},
    {"0G", 0},
    {"-2G", -2'000'000'000},
    {"+3G", 3'000'000'000},
    {"9223372036G", 9'223'372'036'000'000'000},
    // Not a number, or too large for 64 bits: 0.
    {"G", 0},
    {"", 0},
    {"abc", 0},
    {"1g", 0},
    {"1G5", 0},
    {"1.5G", 0},
    {" 1G", 0},
    {"1 G", 0},
    {"+-3G", 0},
    {"--3G", 0},
    {"9223372037G", 0},
    {"-9223372037G", 0},
    {"99999999999999999999G", 0},
};

TEST(SplitBytes, GivesThePartSizeInBytes) {
    for (const SplitCase& c : splitCases) {
        EXPECT_EQ(splitBytes(c.text), c.bytes) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace vorlui
