/*
 * Checks how a sealed file and its numbered parts are picked out of a directory listing as one
 * set. Each row gives a listing and what readSet should make of it: the members in index order,
 * the missing part that breaks the sequence, and a member cut short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alg/cipher.h"
#include "alg/partcheck.h"

namespace {

// A member with another one after it must hold whole blocks, so row sizes are built around
// multiples of this: 3 * B - 1 is cut short, 0 counts as whole.
constexpr std::int64_t B = alg::BLOCK_SIZE;
const std::string SEALED = "a.txt.vorlantexium";

struct Case {
    const char* name;
    std::int64_t sealedSize;
    std::vector<alg::DirEntry> entries;
    std::vector<std::string> members;  // after the sealed file
    // Only the suffix, as in members. The damaged field holds a full name instead, because it can
    // be the sealed file itself.
    std::optional<std::string> gap;
    std::optional<std::string> damaged;
};

alg::DirEntry file(const std::string& suffix, std::int64_t size) {
    return {SEALED + suffix, false, size};
}

TEST(SetReading, FollowsTheReadingRule) {
    const std::vector<Case> cases = {
        {"sealed file alone, any size", 5, {file("", 5)}, {}, {}, {}},
        {"parts in index order, last one short",
         2 * B,
         {file(".1", 7), file(".0", B), file("", 2 * B)},
         {".0", ".1"},
         {},
         {}},
        {"index order, not name order",
         B,
         {file(".10", 1), file(".2", B), file(".0", B), file(".1", B), file(".3", B), file(".4", B),
          file(".5", B), file(".6", B), file(".7", B), file(".8", B), file(".9", B)},
         {".0", ".1", ".2", ".3", ".4", ".5", ".6", ".7", ".8", ".9", ".10"},
         {},
         {}},
        {"gap below a higher part", B, {file(".0", B), file(".2", 1)}, {".0"}, ".1", {}},
        {"gap at part 0", B, {file(".1", 1)}, {}, ".0", {}},
        {"directory is never a member", B, {{SEALED + ".0", true, 4096}}, {}, {}, {}},
        {"directory below a file is a gap",
         B,
         {{SEALED + ".0", true, 4096}, file(".1", 1)},
         {},
         ".0",
         {}},
        {"non-canonical indexes do not count",
         3,
         {file(".00", 1), file(".01", 1), file(".+1", 1), file(".1a", 1), file(".", 1)},
         {},
         {},
         {}},
        {"other sets beside it are not members",
         B,
         {file(".0", 1), {"b.txt.vorlantexium.0", false, 1}, {"a.txt.vorlantexium2.0", false, 1}},
         {".0"},
         {},
         {}},
        {"sealed file cut short before a part", B - 1, {file(".0", B)}, {".0"}, {}, SEALED},
        {"middle part cut short",
         B,
         {file(".0", 3 * B - 1), file(".1", B)},
         {".0", ".1"},
         {},
         SEALED + ".0"},
        {"empty members before a part are whole",
         0,
         {file(".0", 0), file(".1", 3)},
         {".0", ".1"},
         {},
         {}},
        {"the last member may be anything", B, {file(".0", 12345)}, {".0"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In name order, as a listing gives them.
        std::vector<alg::DirEntry> listed = c.entries;
        // By name ".10" comes before ".2", so the index order expected in the rows has to come
        // from readSet and not from the listing.
        std::sort(listed.begin(), listed.end(),
                  [](const alg::DirEntry& a, const alg::DirEntry& b) { return a.name < b.name; });
        // The sealed file's size is passed on its own. Most rows do not list that file at all, yet
        // it is expected as the first member.
        const alg::SetReading reading = alg::readSet(SEALED, c.sealedSize, listed);
        std::vector<std::string> names;
        for (const alg::SetMember& m : reading.members) names.push_back(m.name);
        std::vector<std::string> expected{SEALED};
        for (const std::string& suffix : c.members) expected.push_back(SEALED + suffix);
        EXPECT_EQ(names, expected);
        EXPECT_EQ(reading.members.front().size, c.sealedSize);
        // The reading ends at the gap: with ".0" and ".2" present, ".1" is reported and ".2" is
        // not a member.
        EXPECT_EQ(reading.gap, c.gap ? std::optional(SEALED + *c.gap) : std::nullopt);
        EXPECT_EQ(reading.damaged, c.damaged);
    }
}

}  // namespace
