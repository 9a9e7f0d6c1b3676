// The tally a run fills as it decides on each listed file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "jobrun.h"

namespace {

using alg::Outcome;

// The same tree is run in both directions, so one file can fall under different outcomes:
// y.vorlantexium is passed over when sealing and is the one file handled when opening.
TEST(RunTally, CountsEveryListedFileByWhatTheRunDidWithIt) {
    scratch::Dir dir;
    const std::string in = dir.path("in");
    scratch::makeDir(in);
    scratch::makeDir(in + "/sub");
    scratch::writeFile(in + "/a.txt", "alpha");
    scratch::writeFile(in + "/sub/b", "bee");
    scratch::writeFile(in + "/sub/vorlantexiumDONE", "");
    scratch::writeFile(in + "/x.vorlantexium.0", "part");
    scratch::writeFile(in + "/y.vorlantexium", "seal");
    ASSERT_EQ(::mkfifo((in + "/fifo").c_str(), 0600), 0);

    // Six files are listed, and the counts of each row add up to six. Bytes cover handled files
    // only: alpha and bee give 5 + 3 = 8, and seal gives 4.
    const struct {
        bool seal;
        std::vector<std::pair<Outcome, std::int64_t>> counts;
        std::int64_t bytes;
    } cases[] = {
        {true,
         {{Outcome::Handled, 2},
          {Outcome::NotRegular, 1},
          {Outcome::StateFile, 1},
          {Outcome::PartFile, 1},
          {Outcome::SealedFile, 1}},
         8},
        {false,
         {{Outcome::Handled, 1},
          {Outcome::PlainFile, 3},
          {Outcome::StateFile, 1},
          {Outcome::PartFile, 1}},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seal ? "seal" : "open");
        const jobrun::Job job(in, dir.path(c.seal ? "sealed" : "opened"), c.seal, "pw",
                              jobrun::SPLIT_1G);
        // The streamed part is evaluated only if the assertion fails, so abortText is not
        // dereferenced after a good run.
        ASSERT_TRUE(job.ok()) << *job.abortText;
        alg::RunTally expected;
        for (const auto& [outcome, n] : c.counts) {
            for (std::int64_t i = 0; i < n; ++i) expected.add(outcome);
        }
        EXPECT_EQ(job.tally.files, expected.files);
        EXPECT_EQ(job.tally.bytes, c.bytes);
    }

    // A resumed run counts the files of the done list as done.
    const std::string out = dir.path("resumed");
    scratch::makeDir(out);
    // The done list holds one full input path per line. With a.txt listed, sub/b is the one file
    // left to seal, hence 3 bytes.
    scratch::writeFile(out + "/vorlantexiumDONE", in + "/a.txt\n");
    const jobrun::Job resumed(in, out, true, "pw", jobrun::SPLIT_1G);
    EXPECT_EQ(resumed.tally.count(Outcome::Done), 1);
    EXPECT_EQ(resumed.tally.count(Outcome::Handled), 1);
    EXPECT_EQ(resumed.tally.bytes, 3);
}

}  // namespace
