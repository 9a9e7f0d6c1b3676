/*
 * Checks how a sealed stream is named and cut into a sealed file and its numbered part files. The
 * tests need no files on disk: they feed block lengths to a PartCursor, note which file each block
 * lands in, and add the blocks up into per-file totals. Those totals are compared with hand-worked
 * numbers and with a formula that computes a block's file directly from where the block ends. The
 * cursor carries its count from block to block, so each stream needs a fresh one and its blocks
 * must be fed in order.
 */
#include "alg/sealedset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "alg/cipher.h"

namespace {

using alg::BLOCK_SIZE;

// The part sizes built from this are not whole numbers of blocks: 1000000000 bytes is 953 blocks
// and 707072 bytes over.
constexpr std::int64_t G = 1000000000;

std::int64_t blockCount(std::int64_t length) {
    return (length + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

// Feeds the blocks of a plain stream of the given length to a PartCursor and
// answers, per block, the number of the file it goes into (0 is the sealed
// file, k >= 1 is part file k - 1).
std::vector<std::int64_t> fileOfEachBlock(std::int64_t length, std::int64_t split) {
    std::vector<std::int64_t> fileOf;
    alg::PartCursor cursor;
    std::int64_t file = 0;
    for (std::int64_t start = 0; start < length; start += BLOCK_SIZE) {
        const std::int64_t n = std::min(BLOCK_SIZE, length - start);
        // The cursor is asked before the block is placed, because the block that carries the count
        // past the part size belongs to the new file, not to the one before it.
        if (cursor.advance(n, split)) {
            ++file;
            // EXPECT rather than ASSERT, since an ASSERT macro returns without a value and would
            // not compile in a function that returns a vector.
            EXPECT_EQ(cursor.post - 1, file - 1) << "the new part file's index is post - 1";
        }
        fileOf.push_back(file);
    }
    return fileOf;
}

struct File {
    std::int64_t firstBlock = 0;  // counted from 1; 0 for an empty file
    std::int64_t blocks = 0;
    std::int64_t bytes = 0;
    bool operator==(const File&) const = default;
};

std::ostream& operator<<(std::ostream& out, const File& f) {
    return out << "{first " << f.firstBlock << ", " << f.blocks << " blocks, " << f.bytes
               << " bytes}";
}

// The files of a set as the writing rule fills them; the sealed file is always there.
std::vector<File> distribute(std::int64_t length, std::int64_t split) {
    const auto fileOf = fileOfEachBlock(length, split);
    std::vector<File> files(1);
    for (std::size_t i = 0; i < fileOf.size(); ++i) {
        const auto block = static_cast<std::int64_t>(i) + 1;
        // At most one file is added per block, so a file number that jumps by two fails the check
        // below. With part size 0 a file is added at block 1 already, which leaves the sealed file
        // empty.
        if (fileOf[i] == static_cast<std::int64_t>(files.size())) {
            files.push_back({block, 0, 0});
        }
        EXPECT_EQ(fileOf[i], static_cast<std::int64_t>(files.size()) - 1)
            << "block " << block << " skipped a file";
        File& f = files.back();
        if (f.blocks == 0) {
            f.firstBlock = block;
        }
        ++f.blocks;
        f.bytes += std::min(block * BLOCK_SIZE, length) - (block - 1) * BLOCK_SIZE;
    }
    return files;
}

TEST(SealedSetNames, FollowTheSuffixAndPartPattern) {
    EXPECT_EQ(alg::sealedName("/out/a/b.txt"), "/out/a/b.txt.vorlantexium");
    EXPECT_EQ(alg::sealedName("/out/\xff\xfe"), "/out/\xff\xfe.vorlantexium");
    EXPECT_EQ(alg::partName("/out/b.vorlantexium", 0), "/out/b.vorlantexium.0");
    EXPECT_EQ(alg::partName("/out/b.vorlantexium", 7), "/out/b.vorlantexium.7");
    EXPECT_EQ(alg::partName("/out/b.vorlantexium", 10), "/out/b.vorlantexium.10");
    EXPECT_EQ(alg::partName("/out/b.vorlantexium", 123456789012),
              "/out/b.vorlantexium.123456789012");

    struct Row {
        std::string base;
        bool part;
    };
    // What follows the second dot need not be a number and may be missing, but both dots and the
    // lower case are required.
    const Row rows[] = {
        {"b.txt.vorlantexium.0", true}, {"b.txt.vorlantexium.10", true},
        {"b.vorlantexium.x", true},     {".vorlantexium.", true},
        {"b.txt.vorlantexium", false},  {"b.txt", false},
        {"b.vorlantexiumx.0", false},   {"b_vorlantexium.0", false},
        {"b.VORLANTEXIUM.0", false},    {"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(alg::isPartName(row.base), row.part) << '"' << row.base << '"';
    }
}

TEST(PartCursor, StartsANewFileOnlyWhenTheCountPassesThePartSize) {
    alg::PartCursor cursor;
    EXPECT_FALSE(cursor.advance(6, 10));
    EXPECT_FALSE(cursor.advance(4, 10)) << "a count equal to the part size stays";
    EXPECT_EQ(cursor.cur, 10);
    EXPECT_TRUE(cursor.advance(3, 10));
    EXPECT_EQ(cursor.cur, 3) << "reduced by the part size, not set to the block length";
    EXPECT_EQ(cursor.post, 1);
    // 3 + 9 = 12 passes 10, and taking 10 off leaves 2. Starting the count again at the block
    // length would leave 9.
    EXPECT_TRUE(cursor.advance(9, 10));
    EXPECT_EQ(cursor.cur, 2);
    EXPECT_EQ(cursor.post, 2);
}

TEST(Distribution, WorkedExampleOfThreeAndAHalfGigabytes) {
    const std::int64_t length = 3500000000;
    const std::vector<File> expected = {
        {1, 953, 999292928},
        {954, 954, 1000341504},
        {1908, 954, 1000341504},
        {2862, 477, 500024064},
    };
    EXPECT_EQ(blockCount(length), 3338);
    EXPECT_EQ(length - 3337 * BLOCK_SIZE, 901888) << "the last block";
    EXPECT_EQ(distribute(length, G), expected);

    // The running count at each new part file.
    alg::PartCursor cursor;
    // 954 blocks end 341504 bytes past the first gigabyte. The excess is carried on, so it grows
    // by the same amount with each new part: 341504, 683008, 1024512.
    std::vector<std::int64_t> curAtNewPart;
    for (std::int64_t start = 0; start < length; start += BLOCK_SIZE) {
        if (cursor.advance(std::min(BLOCK_SIZE, length - start), G)) {
            curAtNewPart.push_back(cursor.cur);
        }
    }
    EXPECT_EQ(curAtNewPart, (std::vector<std::int64_t>{341504, 683008, 1024512}));
}

TEST(Distribution, FirstTwoFilesForEachOfferedPartSize) {
    struct Row {
        std::int64_t split;
        File sealed, part0;
    };
    // A part file can be longer than the part size, as the 954 blocks in the first row are,
    // because it takes in the whole block that crossed the boundary.
    const Row rows[] = {
        {1 * G, {1, 953, 999292928}, {954, 954, 1000341504}},
        {4 * G, {1, 3814, 3999268864}, {3815, 3815, 4000317440}},
        {10 * G, {1, 9536, 9999220736}, {9537, 9537, 10000269312}},
        {20 * G, {1, 19073, 19999490048}, {19074, 19073, 19999490048}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("split " + std::to_string(row.split));
        const auto files = distribute(3 * row.split, row.split);
        ASSERT_GE(files.size(), 3u);
        EXPECT_EQ(files[0], row.sealed);
        EXPECT_EQ(files[1], row.part0);
    }
}

TEST(Distribution, EdgeLengthsAndPartSizes) {
    struct Row {
        std::string name;
        std::int64_t length, split;
        std::vector<File> files;
    };
    // At G + 1 the last block is 707073 bytes and carries the count one byte past the part size,
    // so that whole block moves to part 0 and the sealed file drops from 954 blocks to 953.
    const Row rows[] = {
        {"empty file: one empty sealed file", 0, G, {{0, 0, 0}}},
        {"one byte", 1, G, {{1, 1, 1}}},
        {"one block", BLOCK_SIZE, G, {{1, 1, BLOCK_SIZE}}},
        {"one block and a byte", BLOCK_SIZE + 1, G, {{1, 2, BLOCK_SIZE + 1}}},
        {"exactly the part size: no part file", G, G, {{1, 954, G}}},
        {"one byte past the part size", G + 1, G, {{1, 953, 999292928}, {954, 1, 707073}}},
        {"twice the part size", 2 * G, G, {{1, 953, 999292928}, {954, 955, 1000707072}}},
        {"part size 0: every block in a part of its own",
         3 * BLOCK_SIZE + BLOCK_SIZE / 2,
         0,
         {{0, 0, 0},
          {1, 1, BLOCK_SIZE},
          {2, 1, BLOCK_SIZE},
          {3, 1, BLOCK_SIZE},
          {4, 1, BLOCK_SIZE / 2}}},
        {"part size 0, empty file", 0, 0, {{0, 0, 0}}},
        {"part size below a block",
         3 * BLOCK_SIZE,
         1000,
         {{0, 0, 0}, {1, 1, BLOCK_SIZE}, {2, 1, BLOCK_SIZE}, {3, 1, BLOCK_SIZE}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(distribute(row.length, row.split), row.files) << row.name;
    }
    // The last block of a file of exactly the part size.
    EXPECT_EQ(G - 953 * BLOCK_SIZE, 707072);
}

// For part sizes of at least one block the stepwise rule puts block i into
// file ceil(E_i / split) - 1, where E_i is the block's end, and a set has
// max(1, ceil(L / split)) files.
TEST(Distribution, StepwiseRuleEqualsTheClosedRule) {
    // Smaller part sizes are left out because the cursor moves on by at most one file per block
    // while the formula can skip many: with 1000, block 1 ends at 1048576 and the formula gives
    // 1048, the cursor 1.
    const std::int64_t splits[] = {BLOCK_SIZE,
                                   BLOCK_SIZE + 1,
                                   3 * BLOCK_SIZE / 2,
                                   2 * BLOCK_SIZE - 1,
                                   3 * BLOCK_SIZE,
                                   7654321,
                                   G,
                                   4 * G,
                                   10 * G,
                                   20 * G};
    for (const std::int64_t split : splits) {
        std::vector<std::int64_t> lengths = {0, 1, BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 1};
        for (std::int64_t k = 1; k <= 3; ++k) {
            for (const std::int64_t d :
                 {-BLOCK_SIZE, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, BLOCK_SIZE}) {
                lengths.push_back(k * split + d);
            }
        }
        for (std::int64_t l = 12345; l < 40 * BLOCK_SIZE; l += 999983) {
            lengths.push_back(l);
        }
        for (const std::int64_t length : lengths) {
            SCOPED_TRACE("split " + std::to_string(split) + " length " + std::to_string(length));
            const auto fileOf = fileOfEachBlock(length, split);
            for (std::size_t i = 0; i < fileOf.size(); ++i) {
                const std::int64_t end =
                    std::min((static_cast<std::int64_t>(i) + 1) * BLOCK_SIZE, length);
                // With a part size of one and a half blocks, block 2 ends at 1.33 part sizes and
                // gives 1. Block 3 ends at exactly 2 and also gives 1, since an end on a boundary
                // stays in the earlier file.
                const std::int64_t closed = (end + split - 1) / split - 1;
                ASSERT_EQ(fileOf[i], closed) << "block " << i + 1;
            }
            const auto files = distribute(length, split);
            const std::int64_t count = std::max<std::int64_t>(1, (length + split - 1) / split);
            ASSERT_EQ(static_cast<std::int64_t>(files.size()), count);
            EXPECT_LE(files[0].bytes, split)
                << "the sealed file is never longer than the part size";
            // The last file is left out because the stream may end inside a block.
            for (std::size_t f = 0; f + 1 < files.size(); ++f) {
                EXPECT_EQ(files[f].bytes % BLOCK_SIZE, 0) << "file " << f << " is not whole blocks";
            }
        }
    }
}

}  // namespace
