// vorl-cli killed with SIGKILL at random moments while it seals and while it
// opens, and started again until a run finishes: after every kill what stands
// on disk is complete or not yet there, and a seal's integrity records agree
// with its done list; the finished result equals an uninterrupted run's byte
// for byte, and a seal finished after kills passes check.
//
// VORL_KILLS sets the number of kills per direction; a long run:
//   VORL_KILLS=500 build/tests/test_cli --gtest_filter='*KillResume*'
#include <signal.h>

#include <thread>

#include "interrupted.h"

namespace {

class KillResume : public clitest::InterruptedRuns,
                   public testing::WithParamInterface<clitest::Direction> {};

TEST_P(KillResume, EveryKilledRunResumesToTheUninterruptedResult) {
    const clitest::Direction d = GetParam();
    SCOPED_TRACE("VORL_KILL_SEED=" + std::to_string(seed));
    const std::uint64_t budget = clitest::envNumber("VORL_KILLS", 24);
    std::uint64_t kills = 0;
    // The last output finished after kills: check takes the password's
    // derivation, so once is enough.
    std::string killedOutput;
    // Each round starts into a fresh output and ends with a finished run, so the
    // kills fall early in a tree as often as late.
    for (int round = 0; kills < budget; ++round) {
        const std::string output = "out-" + std::to_string(round);
        const std::uint64_t killsBefore = kills;
        for (;;) {
            clitest::Child child(launch(d, output));
            if (kills < budget) {
                std::this_thread::sleep_for(randomMoment(d));
                child.kill(SIGKILL);
            }
            const clitest::Finished f = child.wait();
            if (f.status == 0) break;
            ASSERT_EQ(f.signal, SIGKILL)
                << "the run failed by itself: " << f.status << " " << f.err;
            ++kills;
            checkStandingOutput(d, output);
            if (d == clitest::Direction::Seal) checkRecordsOfDone(output);
            if (HasFatalFailure()) return;
        }
        checkFinishedOutput(d, output);
        if (kills > killsBefore) killedOutput = output;
    }
    if (d == clitest::Direction::Seal && !killedOutput.empty()) {
        checkFinishedSealProves(killedOutput);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDirections, KillResume,
                         testing::Values(clitest::Direction::Seal, clitest::Direction::Open),
                         [](const auto& param) { return clitest::directionName(param.param); });

}  // namespace
