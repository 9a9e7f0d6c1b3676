// vorl-cli killed with SIGKILL at moments spread over a nightly seal into a
// tree an earlier seal made, with some files changed, one added and one gone,
// with and without --delete, and started again until a run finishes: an
// unchanged file's set is whole at every moment, and the finished tree is
// the one a fresh seal gives (with the gone set kept without --delete) and
// opens into exactly the input.
//
// VORL_KILLS sets the number of kills per case; VORL_KILL_SEED replays one:
//   VORL_KILLS=300 build/tests/test_cli --gtest_filter='*KillReseal*'
#include <signal.h>

#include <set>
#include <thread>

#include "interrupted.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t MiB = 1048576;

// Plain files the changes below leave as they are.
const std::set<std::string> UNCHANGED = {"empty", "sub/deeper/empty", "block", "sub/block-and-one"};
const std::string GONE = "block-less-one";

class KillReseal : public clitest::InterruptedRuns, public testing::WithParamInterface<bool> {
  protected:
    KillReseal() {
        scratch::writeFile(dir / "in/a.txt", "hello again\n");
        scratch::writeFile(dir / "in/sub/two-blocks", scratch::noise(3 * MiB + 5, 6));
        scratch::writeFile(dir / "in/sub/deeper/many-parts", scratch::noise(2 * MiB + 7, 7));
        scratch::writeFile(dir / "in/new.bin", scratch::noise(MiB + MiB / 2, 8));
        fs::remove(dir / "in/" + GONE);
        changed = tree("in");

        expectOk(run(clitest::Direction::Seal, "ref-fresh"), "fresh seal of the changed input");
        fresh = tree("ref-fresh");
        kept = fresh;
        for (const auto& [name, bytes] : sealed) {
            if (name.starts_with(GONE + ".vorlantexium")) kept[name] = bytes;
        }
        keptPlain = changed;
        keptPlain[GONE] = original.at(GONE);
    }

    bool deleting() const { return GetParam(); }
    const clitest::Tree& expected() const { return deleting() ? fresh : kept; }
    const clitest::Tree& expectedPlain() const { return deleting() ? changed : keptPlain; }

    clitest::Launch reseal(const std::string& output) const {
        clitest::Launch l = launch(clitest::Direction::Seal, output);
        if (deleting()) l.args.push_back("--delete");
        return l;
    }

    // Whenever no run is going: the input untouched, no file the old or the
    // new tree would not hold, every unchanged file's set whole, and every
    // file in the done list sealed as it is now.
    void checkStanding(const std::string& output) const {
        EXPECT_EQ(tree("in"), changed) << "the input is never written";
        const clitest::Tree now = tree(output);
        for (const auto& [name, bytes] : now) {
            EXPECT_TRUE(sealed.contains(name) || fresh.contains(name)) << "a stray file: " << name;
        }
        for (const std::string& plain : UNCHANGED) expectWholeSet(plain, now, "unchanged");
        const std::string prefix = dir / "in/";
        for (const std::string& entry :
             alg::parseDone(scratch::readFileIfAny(dir / output + "/vorlantexiumDONE"))) {
            ASSERT_TRUE(entry.starts_with(prefix)) << "a done entry of another tree: " << entry;
            expectWholeSet(entry.substr(prefix.size()), now, "listed as done");
        }
    }

    void checkFinished(const std::string& output) const {
        EXPECT_EQ(tree(output) == expected(), true) << output << " differs from the expected tree";
        EXPECT_FALSE(fs::exists(dir / output + "/" + alg::DONE_NAME)) << "the done list stayed";
        const std::string opened = "opened-" + output;
        clitest::Launch open = launch(clitest::Direction::Open, opened);
        open.args[1] = output;
        expectOk(clitest::runCli(open), "open of " + output);
        EXPECT_EQ(tree(opened) == expectedPlain(), true) << opened << " is not the input";
    }

    // The moment of kill k of kills: the span and a tenth past it cut into
    // kills equal slices, k's at a random point of slice k, so that every
    // stretch of the run is hit whatever the seed.
    std::chrono::microseconds spreadMoment(std::chrono::steady_clock::duration span,
                                           std::uint64_t k, std::uint64_t kills) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
        const double slice = static_cast<double>(us + us / 10) / static_cast<double>(kills);
        std::uniform_real_distribution<double> within(0.0, slice);
        return std::chrono::microseconds(
            static_cast<long long>(slice * static_cast<double>(k) + within(rng)));
    }

    clitest::Tree changed;
    clitest::Tree fresh;  // a fresh seal of the changed input
    clitest::Tree kept;   // that and the gone file's set
    clitest::Tree keptPlain;

  private:
    // Every member of plain's set in the fresh seal, there with its bytes.
    void expectWholeSet(const std::string& plain, const clitest::Tree& now,
                        const std::string& why) const {
        const std::string set = plain + ".vorlantexium";
        int members = 0;
        for (const auto& [member, bytes] : fresh) {
            if (member != set && !member.starts_with(set + ".")) continue;
            ++members;
            const auto found = now.find(member);
            ASSERT_NE(found, now.end()) << why << " but missing: " << member;
            EXPECT_EQ(found->second == bytes, true) << why << " but differs: " << member;
        }
        EXPECT_GT(members, 0) << why << ", of no file of the tree: " << plain;
    }
};

TEST_P(KillReseal, EveryKilledResealResumesToTheFreshSeal) {
    SCOPED_TRACE("VORL_KILL_SEED=" + std::to_string(seed));
    // The uninterrupted reseal, for its time and its result.
    scratch::copyTree(dir / "ref-sealed", dir / "ref-reseal");
    const auto start = std::chrono::steady_clock::now();
    expectOk(clitest::runCli(reseal("ref-reseal")), "uninterrupted reseal");
    const auto span = std::chrono::steady_clock::now() - start;
    checkFinished("ref-reseal");
    if (HasFailure()) return;

    // Each kill attempt has its own moment; one that comes after the run is
    // over lets it finish, so the rounds end however fast the runs go.
    const std::uint64_t budget = clitest::envNumber("VORL_KILLS", 12);
    std::uint64_t attempts = 0;
    std::uint64_t hits = 0;
    for (int round = 0; attempts < budget; ++round) {
        const std::string output = "out-" + std::to_string(round);
        scratch::copyTree(dir / "ref-sealed", dir / output);
        for (;;) {
            clitest::Child child(reseal(output));
            if (attempts < budget) {
                std::this_thread::sleep_for(spreadMoment(span, attempts++, budget));
                child.kill(SIGKILL);
            }
            const clitest::Finished f = child.wait();
            if (f.status == 0) break;
            ASSERT_EQ(f.signal, SIGKILL)
                << "the run failed by itself: " << f.status << " " << f.err;
            ++hits;
            checkStanding(output);
            if (HasFatalFailure()) return;
        }
        checkFinished(output);
        if (HasFailure()) return;
    }
    std::printf("%llu of %llu kills came while a run was going\n",
                static_cast<unsigned long long>(hits), static_cast<unsigned long long>(budget));
}

INSTANTIATE_TEST_SUITE_P(DeleteOrKeep, KillReseal, testing::Values(false, true),
                         [](const auto& param) { return param.param ? "delete" : "keep"; });

}  // namespace
