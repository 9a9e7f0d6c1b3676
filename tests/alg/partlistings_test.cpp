/*
 * Checks that the part files of a directory are listed once and then remembered. The first partsIn
 * or keep for a directory settles its listing, and later changes on disk or later keeps do not
 * alter it. Both ways in go through the same filter, which leaves out directories and names
 * without a part number.
 */
#include "alg/partlistings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alg/abort.h"
#include "scratch.h"

namespace {

TEST(PartListingsTest, KeepsTheFirstListingOfPartNamesOnly) {
    scratch::Dir dir;
    const std::string in = dir.path("in");
    scratch::makeDir(in);
    // Part 1 is written before part 0, while the expected list has part 0 first: the order must
    // come from the names, not from when the files were made.
    scratch::writeFile(in + "/b.vorlantexium.1", "");
    scratch::writeFile(in + "/b.vorlantexium.0", "");
    scratch::writeFile(in + "/b.vorlantexium", "");
    scratch::writeFile(in + "/notes.txt", "");
    // A directory with a part's name must not pass for a part.
    scratch::makeDir(in + "/c.vorlantexium.0");

    alg::PartListings listings;
    auto names = [&] {
        std::vector<std::string> found;
        for (const alg::DirEntry& entry : listings.partsIn(in)) found.push_back(entry.name);
        return found;
    };
    const std::vector<std::string> expected = {"b.vorlantexium.0", "b.vorlantexium.1"};
    EXPECT_EQ(names(), expected);
    // The run does not write its input tree; what changes there later is not seen.
    scratch::writeFile(in + "/b.vorlantexium.2", "");
    EXPECT_EQ(names(), expected);

    scratch::Stdout capture;
    // A directory that cannot be listed ends in an Abort, not in an empty listing.
    EXPECT_THROW(listings.partsIn(dir.path("missing")), alg::Abort);
}

// A walk's listing stands for the directory's first: no second look at it.
TEST(PartListingsTest, TakesAWalksListingAsTheFirstOne) {
    scratch::Dir dir;
    const std::string in = dir.path("in");
    scratch::makeDir(in);
    scratch::writeFile(in + "/b.vorlantexium.0", "");
    // The file on disk is empty while the walk says 5 bytes, so a size of 5 below proves that the
    // kept entry was used.
    const std::vector<alg::DirEntry> walked = {{"b.vorlantexium", false, 3},
                                               {"b.vorlantexium.0", false, 5},
                                               {"c.vorlantexium.0", true, 0}};

    alg::PartListings listings;
    listings.keep(in, walked);
    listings.keep(in, {});  // a later one changes nothing
    std::vector<std::string> names;
    std::vector<std::int64_t> sizes;
    for (const alg::DirEntry& entry : listings.partsIn(in)) {
        names.push_back(entry.name);
        sizes.push_back(entry.size);
    }
    EXPECT_EQ(names, std::vector<std::string>{"b.vorlantexium.0"});
    EXPECT_EQ(sizes, std::vector<std::int64_t>{5}) << "listed again instead of kept";
}

}  // namespace
