// vorl-cli open of a sealed tree while vorl-cli seals a changed source into
// that same tree, started at a random moment of the open: whichever way the
// two meet, the open never says "ok" over bytes of neither version. The seal
// is refused while the open reads, the open is refused while the seal
// writes (or finds its done list), or the open stops at the set that changed
// under it.
//
// VORL_RESEAL_ROUNDS sets the number of rounds (6 by default).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "interrupted.h"
#include "spawn.h"
#include "support/tempdir.h"

namespace {

bool containsAny(const std::string& text, std::initializer_list<const char*> pieces) {
    for (const char* piece : pieces) {
        if (text.find(piece) != std::string::npos) return true;
    }
    return false;
}

class ResealWhileOpen : public testing::Test {
  protected:
    clitest::Launch cli(std::vector<std::string> args) const {
        return clitest::quietLaunch(std::move(args), dir.path());
    }

    scratch::Dir dir;
};

TEST_F(ResealWhileOpen, TheOpenGivesOneVersionWholeOrFails) {
    constexpr std::size_t MiB = 1048576;
    const std::string versions[2] = {scratch::noise(8 * MiB + 5, 1),
                                     scratch::noise(8 * MiB + 5, 2)};
    scratch::writeFile(dir / "in/big", versions[0]);
    scratch::writeFile(dir / "in/small", "small");
    const std::vector<std::string> seal = {"seal", "in", "sealed", "--split", "1MiB"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(clitest::runCli(cli(seal)).status, 0);
    const auto sealTime = std::chrono::steady_clock::now() - start;

    const std::uint64_t seed = clitest::envNumber("VORL_KILL_SEED", std::random_device{}());
    std::printf("random seed %llu (VORL_KILL_SEED=%llu replays it)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    SCOPED_TRACE("VORL_KILL_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(sealTime).count());

    int sealed = 0;  // the version the sealed tree holds
    const std::uint64_t rounds = clitest::envNumber("VORL_RESEAL_ROUNDS", 6);
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const int next = 1 - sealed;
        scratch::writeFile(dir / "in/big", versions[next]);
        const std::string back = "back-" + std::to_string(round);
        clitest::Child opening(cli({"open", "sealed", back}));
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        const clitest::Finished resealed = clitest::runCli(cli(seal));
        const clitest::Finished opened = opening.wait();

        if (resealed.status == 0) {
            sealed = next;
        } else {
            EXPECT_TRUE(containsAny(resealed.err, {"an open, a verify or a check is reading"}))
                << "the seal failed by itself: " << resealed.err;
        }
        if (opened.status == 0) {
            const std::string bytes = scratch::readFile(dir / back + "/big");
            EXPECT_TRUE(bytes == versions[0] || bytes == versions[1])
                << "round " << round << ": an open said ok over " << bytes.size()
                << " bytes of neither version";
        } else {
            EXPECT_TRUE(
                containsAny(opened.err, {"a seal is writing into", "did not finish",
                                         "changed while it was read", "is damaged", "is missing"}))
                << "the open failed by itself: " << opened.err;
            EXPECT_FALSE(scratch::exists(dir / back + "/big"));
        }
    }
    // Whatever the rounds did, the tree holds one version whole.
    const clitest::Finished last = clitest::runCli(cli({"open", "sealed", "back-last"}));
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(scratch::readFile(dir / "back-last/big") == versions[sealed], true);
}

}  // namespace
