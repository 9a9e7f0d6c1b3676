// Two vorl-cli runs into one output directory at once, the second started at a
// random moment early in the first, which is killed at a random moment in every
// other round: a run either finishes or is refused before it touches the
// output, and the result equals an uninterrupted run's byte for byte.
//
// Each direction has VORL_KILLS / 2 rounds, so as many kills as rounds.
#include <signal.h>

#include <iostream>
#include <thread>

#include "interrupted.h"

namespace {

// The texts a run refused because of the other one ends with: the output is
// taken, or the other run made the check file after this one looked for it.
bool refusedForTheOther(const std::string& err) {
    return err.find("another run is using the output directory") != std::string::npos ||
           err.find("another run wrote the check file") != std::string::npos;
}

class TwoRuns : public clitest::InterruptedRuns,
                public testing::WithParamInterface<clitest::Direction> {};

TEST_P(TwoRuns, OneRunAtATimeGetsTheOutputAndTheResultIsWhole) {
    const clitest::Direction d = GetParam();
    SCOPED_TRACE("VORL_KILL_SEED=" + std::to_string(seed));
    const std::uint64_t rounds = clitest::envNumber("VORL_KILLS", 24) / 2;
    int refusals = 0;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const std::string output = "out-" + std::to_string(round);
        clitest::Child first(launch(d, output));
        // Early, while the first is still at its files most of the time.
        std::this_thread::sleep_for(randomMoment(d, 0.3));
        clitest::Child second(launch(d, output));
        if (round % 2 == 1) {
            std::this_thread::sleep_for(randomMoment(d));
            first.kill(SIGKILL);
        }
        for (const clitest::Finished& f : {first.wait(), second.wait()}) {
            if (f.status == 1) {
                EXPECT_TRUE(refusedForTheOther(f.err)) << f.err;
                ++refusals;
            } else if (f.status != 0) {
                EXPECT_EQ(f.signal, SIGKILL) << "status " << f.status << ": " << f.err;
            }
        }
        checkStandingOutput(d, output);
        if (HasFatalFailure()) return;
        // Whatever the two left, one more run alone finishes it.
        const clitest::Finished last = run(d, output);
        ASSERT_EQ(last.status, 0) << "a run alone failed: " << last.err;
        checkFinishedOutput(d, output);
    }
    // Whether the random moments overlapped at all is chance, so it is only
    // told; CliSafety.SecondRunIntoTheSameOutputIsRefusedAndWritesNothing
    // makes the overlap certain.
    std::cout << "runs refused for the other: " << refusals << " in " << rounds << " rounds\n";
}

INSTANTIATE_TEST_SUITE_P(BothDirections, TwoRuns,
                         testing::Values(clitest::Direction::Seal, clitest::Direction::Open),
                         [](const auto& param) { return clitest::directionName(param.param); });

}  // namespace
