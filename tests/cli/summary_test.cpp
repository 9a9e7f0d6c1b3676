/*
 * Checks the two texts about a run's outcome: the line of counts, bytes and rate from
 * alg::runSummary, and the advice from cli::runHint when nothing was handled. The tests fill an
 * alg::RunFigures by hand, adding outcomes to its tally and setting the other figures directly,
 * then compare the text that comes out. No run takes place and the elapsed time is a constant, so
 * the rates are exact.
 */
#include "cli/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using alg::Outcome;

struct SummaryCase {
    std::string name;
    bool seal;
    // Added in the order given, which need not be the order printed: one row adds part files first
    // and expects "1 done" at the head of the list.
    std::vector<std::pair<Outcome, std::int64_t>> files;  // outcome, count
    std::int64_t bytes;
    std::int32_t jobtotal;
    std::string summary;
    std::string hint;
};

// Hints are expected only in rows that handled no file, and not in all of those: a lone FIFO gets
// none.
TEST(RunSummary, SaysWhatTheRunDidAndWhyItDidNothing) {
    const SummaryCase cases[] = {
        {"all sealed",
         true,
         {{Outcome::Handled, 3}},
         2000000,
         3,
         "sealed 3 files, 2.0 MB in 2.0 s (1.0 MB/s)\n",
         ""},
        {"reasons in their order",
         true,
         {{Outcome::Handled, 1},
          {Outcome::PartFile, 2},
          {Outcome::Done, 1},
          {Outcome::SealedFile, 1},
          {Outcome::StateFile, 1}},
         500,
         4,
         "sealed 1 file, 500 B in 2.0 s (250 B/s); passed over 5: 1 done, 1 state file, "
         "2 part files, 1 sealed file\n",
         ""},
        {"a sealed tree given to seal",
         true,
         {{Outcome::PartFile, 3}, {Outcome::SealedFile, 4}},
         0,
         3,
         "sealed 0 files, 0 B in 2.0 s (0 B/s); passed over 7: 3 part files, 4 sealed files\n",
         "INPUT holds only sealed files: did you mean open?\n"},
        {"a plain tree given to open",
         false,
         {{Outcome::PlainFile, 2}},
         0,
         0,
         "opened 0 files, 0 B in 2.0 s (0 B/s); passed over 2: 2 plain files\n",
         "INPUT holds only plain files: did you mean seal?\n"},
        {"an empty tree",
         true,
         {},
         0,
         0,
         "sealed 0 files, 0 B in 2.0 s (0 B/s)\n",
         "INPUT holds no file to seal\n"},
        {"only state files to open",
         false,
         {{Outcome::StateFile, 1}},
         0,
         0,
         "opened 0 files, 0 B in 2.0 s (0 B/s); passed over 1: 1 state file\n",
         "INPUT holds no sealed file to open\n"},
        {"everything done before",
         false,
         {{Outcome::Done, 2}, {Outcome::NotRegular, 1}},
         0,
         3,
         "opened 0 files, 0 B in 2.0 s (0 B/s); passed over 3: 2 done, 1 not regular\n",
         "every file was in OUTPUT's done list from an earlier run\n"},
        {"links passed over, by their kind",
         true,
         {{Outcome::Handled, 1},
          {Outcome::LinkToDir, 2},
          {Outcome::LinkToFile, 1},
          {Outcome::DanglingLink, 3}},
         6,
         7,
         "sealed 1 file, 6 B in 2.0 s (3 B/s); passed over 6: 2 links to directory, 1 link to "
         "file, 3 dangling links\n",
         ""},
        {"nothing but a FIFO",
         true,
         {{Outcome::NotRegular, 1}},
         0,
         1,
         "sealed 0 files, 0 B in 2.0 s (0 B/s); passed over 1: 1 not regular\n",
         ""},
    };
    for (const SummaryCase& c : cases) {
        // Filled by position: direction, empty tally, jobtotal, seconds. Two seconds make the
        // rates easy to follow, 500 B giving 250 B/s.
        alg::RunFigures figures{c.seal, {}, c.jobtotal, 2.0};
        for (const auto& [outcome, count] : c.files) {
            for (std::int64_t i = 0; i < count; ++i) figures.tally.add(outcome);
        }
        // The row's total is set after the loop, since the adds above name no size.
        figures.tally.bytes = c.bytes;
        EXPECT_EQ(alg::runSummary(figures), c.summary) << c.name;
        EXPECT_EQ(cli::runHint(figures), c.hint) << c.name;
    }
}

TEST(RunSummary, CountsTheLinksAndDirectoriesKeptOrMade) {
    alg::RunFigures figures{true, {}, 1, 0.0};
    figures.tally.add(Outcome::Handled, 6);
    figures.tally.links = 1;
    figures.tally.dirs = 2;
    EXPECT_EQ(alg::runSummary(figures),
              "sealed 1 file, 6 B in 0.0 s; kept 1 link, 2 directories\n");
    // The same figures serve again with one file and 6 bytes still in the tally. Changing the
    // direction turns "sealed" into "opened" and "kept" into "made", and a count of zero links
    // drops out of the text.
    figures.seal = false;
    figures.tally.links = 0;
    figures.tally.dirs = 1;
    EXPECT_EQ(alg::runSummary(figures), "opened 1 file, 6 B in 0.0 s; made 1 directory\n");
}

TEST(RunSummary, WarnsOfSetsAnOpenCouldNotCheckForDamage) {
    alg::RunFigures figures{false, {}, 2, 0.0};
    figures.tally.add(Outcome::Handled, 6);
    figures.tally.withoutRecord = 1;
    EXPECT_EQ(alg::runSummary(figures),
              "opened 1 file, 6 B in 0.0 s; 1 set without an integrity record: damage cannot be "
              "detected\n");
    figures.tally.withoutRecord = 3;
    // Only the plural is in question here, so a search is enough; the leading "; " pins the number
    // to the start of its clause.
    EXPECT_NE(alg::runSummary(figures).find("; 3 sets without an integrity record"),
              std::string::npos);
}

// Zero seconds would mean a division by zero, so the rate is left out altogether, unlike zero
// bytes in 2.0 s, which still shows "(0 B/s)".
TEST(RunSummary, NoRateWithoutTime) {
    alg::RunFigures figures{true, {}, 1, 0.0};
    figures.tally.add(Outcome::Handled, 5);
    EXPECT_EQ(alg::runSummary(figures), "sealed 1 file, 5 B in 0.0 s\n");
}

}  // namespace
