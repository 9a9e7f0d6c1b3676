/*
 * Holds cli::parseSplitSize to two tables: texts with the byte count each must give, and texts
 * with the exact error each must leave behind. Both feed value-parameterized tests, so a new case
 * is one more row and fails on its own. The last test sends byte counts through alg::partSizeText
 * and back through the parser, which ties the two functions to one notation.
 */
#include "cli/splitsize.h"

#include "alg/partsize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct GoodSize {
    std::string text;
    std::int64_t bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoodSize; without it a failing case is shown as raw bytes.
void PrintTo(const GoodSize& c, std::ostream* out) {
    *out << "'" << c.text << "'";
}

class SplitSizeGood : public testing::TestWithParam<GoodSize> {};

TEST_P(SplitSizeGood, GivesBytesInPowersOfThousandOrOf1024) {
    std::string error;
    const auto bytes = cli::parseSplitSize(GetParam().text, error);
    // ASSERT, not EXPECT: the next line dereferences the result, which must not be empty there.
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(*bytes, GetParam().bytes);
}

// 1049K is the first whole K above the minimum, as 1048K would be 1048000. 9223372036G still fits
// a signed 64-bit count; one G more is in the refused table.
INSTANTIATE_TEST_SUITE_P(Sizes, SplitSizeGood,
                         testing::Values(GoodSize{"1G", 1000000000}, GoodSize{"4G", 4000000000},
                                         GoodSize{"10G", 10000000000}, GoodSize{"20G", 20000000000},
                                         GoodSize{"700M", 700000000}, GoodSize{"3M", 3000000},
                                         GoodSize{"1048576", 1048576}, GoodSize{"1049K", 1049000},
                                         GoodSize{"0002M", 2000000},
                                         GoodSize{"9223372036854775807", 9223372036854775807},
                                         GoodSize{"9223372036G", 9223372036000000000},
                                         GoodSize{"1g", 1000000000}, GoodSize{"700m", 700000000},
                                         GoodSize{"1049k", 1049000}, GoodSize{"1MiB", 1048576},
                                         GoodSize{"1mib", 1048576}, GoodSize{"1024KiB", 1048576},
                                         GoodSize{"512MIB", 536870912},
                                         GoodSize{"2GiB", 2147483648},
                                         GoodSize{"3gib", 3221225472}));

struct BadSize {
    std::string text;
    std::string error;
};

// The quotes make an empty text or a leading space, as in ' 1G', visible in a failure.
void PrintTo(const BadSize& c, std::ostream* out) {
    *out << "'" << c.text << "'";
}

class SplitSizeBad : public testing::TestWithParam<BadSize> {};

TEST_P(SplitSizeBad, IsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(cli::parseSplitSize(GetParam().text, error));
    EXPECT_EQ(error, GetParam().error);
}

const std::string FORMAT =
    ": expected a whole number of bytes with an optional suffix, K, M or G in powers of 1000 "
    "or KiB, MiB or GiB in powers of 1024 (1G, 4G, 700M, 512MiB, 1048576)";
// Begins with a space because it follows either "is" or a comma: a bare number is not repeated,
// while a size with a suffix is first spelled out in bytes, as in "'1K' is 1000 bytes, below".
const std::string MINIMUM = " below the minimum of 1048576 bytes (1MiB): try --split 1MiB";

// Zero is well formed, so it falls under the minimum and not under the format. 8589934592GiB is
// 2^33 times 2^30, one past the largest signed 64-bit value. 184467440737095516160 is ten times
// 2^64, so arithmetic that wrapped would see 0 and give the wrong reason.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SplitSizeBad,
    testing::Values(BadSize{"1048575", "part size '1048575' is" + MINIMUM},
                    BadSize{"1K", "part size '1K' is 1000 bytes," + MINIMUM},
                    BadSize{"1M", "part size '1M' is 1000000 bytes," + MINIMUM},
                    BadSize{"1m", "part size '1m' is 1000000 bytes," + MINIMUM},
                    BadSize{"1023KiB", "part size '1023KiB' is 1047552 bytes," + MINIMUM},
                    BadSize{"0", "part size '0' is" + MINIMUM},
                    BadSize{"0G", "part size '0G' is 0 bytes," + MINIMUM},
                    BadSize{"-1", "invalid part size '-1'" + FORMAT},
                    BadSize{"+1G", "invalid part size '+1G'" + FORMAT},
                    BadSize{"", "invalid part size ''" + FORMAT},
                    BadSize{"G", "invalid part size 'G'" + FORMAT},
                    BadSize{"MiB", "invalid part size 'MiB'" + FORMAT},
                    BadSize{"1.5G", "invalid part size '1.5G'" + FORMAT},
                    BadSize{"1GB", "invalid part size '1GB'" + FORMAT},
                    BadSize{"1Mi", "invalid part size '1Mi'" + FORMAT},
                    BadSize{"1GG", "invalid part size '1GG'" + FORMAT},
                    BadSize{"1MiBMiB", "invalid part size '1MiBMiB'" + FORMAT},
                    BadSize{" 1G", "invalid part size ' 1G'" + FORMAT},
                    BadSize{"1T", "invalid part size '1T'" + FORMAT},
                    BadSize{"junk", "invalid part size 'junk'" + FORMAT},
                    BadSize{"99999999999G", "part size '99999999999G' is too large"},
                    BadSize{"9223372037G", "part size '9223372037G' is too large"},
                    BadSize{"8589934592GiB", "part size '8589934592GiB' is too large"},
                    BadSize{"9223372036854775808", "part size '9223372036854775808' is too large"},
                    BadSize{"184467440737095516160",
                            "part size '184467440737095516160' is too large"}));

// A refused seal names the tree's part size so that it can be typed back.
TEST(SplitSizeText, OfTheEngineReadsBackToTheSameBytes) {
    // 1000000001 is a multiple of neither 1000 nor 1024, so it reads back only if written as plain
    // bytes; 1500000 is no whole number of M, and the parser refuses fractions.
    for (const std::int64_t bytes :
         {cli::MIN_SPLIT, std::int64_t{1000000000}, std::int64_t{4000000000},
          std::int64_t{20000000000}, std::int64_t{700000000}, std::int64_t{1500000},
          std::int64_t{1000000001}, std::int64_t{9223372036854775807}}) {
        std::string error;
        // An empty result equals no number, so a refused text fails here too, with the parser's
        // reason.
        EXPECT_EQ(cli::parseSplitSize(alg::partSizeText(bytes), error), bytes) << error;
    }
}

}  // namespace
