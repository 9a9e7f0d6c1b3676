// A mixed tree sealed and opened by the real vorl-cli, once without
// interruption for reference, and the checks that hold on disk at any moment
// of an interrupted or contested run. Random moments come from a seed that is
// printed and can be given back through VORL_KILL_SEED.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "alg/done.h"
#include "alg/integrity.h"
#include "spawn.h"
#include "support/snapshot.h"
#include "support/tempdir.h"

namespace clitest {

// Relative path -> bytes of every file below a root.
using scratch::Tree;

enum class Direction { Seal, Open };

inline const char* directionName(Direction d) {
    return d == Direction::Seal ? "seal" : "open";
}

inline std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

class InterruptedRuns : public testing::Test {
  protected:
    InterruptedRuns() : seed(envNumber("VORL_KILL_SEED", std::random_device{}())), rng(seed) {
        std::printf("random seed %llu (VORL_KILL_SEED=%llu replays it)\n",
                    static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
        constexpr std::size_t MiB = 1048576;
        scratch::writeFile(dir / "in/empty", "");
        scratch::writeFile(dir / "in/sub/deeper/empty", "");
        scratch::writeFile(dir / "in/a.txt", "hello\n");
        scratch::writeFile(dir / "in/block-less-one", scratch::noise(MiB - 1, 1));
        scratch::writeFile(dir / "in/block", scratch::noise(MiB, 2));
        scratch::writeFile(dir / "in/sub/block-and-one", scratch::noise(MiB + 1, 3));
        scratch::writeFile(dir / "in/sub/two-blocks", scratch::noise(2 * MiB, 4));
        scratch::writeFile(dir / "in/sub/deeper/many-parts", scratch::noise(5 * MiB + 123, 5));
        original = tree("in");

        const auto sealStart = std::chrono::steady_clock::now();
        expectOk(run(Direction::Seal, "ref-sealed"), "reference seal");
        sealTime = std::chrono::steady_clock::now() - sealStart;
        sealed = tree("ref-sealed");

        const auto openStart = std::chrono::steady_clock::now();
        expectOk(run(Direction::Open, "ref-opened"), "reference open");
        openTime = std::chrono::steady_clock::now() - openStart;
        EXPECT_EQ(tree("ref-opened"), original) << "the uninterrupted round trip";
    }

    std::string inputOf(Direction d) const { return d == Direction::Seal ? "in" : "ref-sealed"; }
    const Tree& inputTree(Direction d) const { return d == Direction::Seal ? original : sealed; }
    const Tree& expectedTree(Direction d) const { return d == Direction::Seal ? sealed : original; }
    std::chrono::steady_clock::duration referenceTime(Direction d) const {
        return d == Direction::Seal ? sealTime : openTime;
    }

    Launch launch(Direction d, const std::string& output) const {
        Launch l;
        l.args = {directionName(d), inputOf(d), output, "--quiet"};
        if (d == Direction::Seal) {
            l.args.insert(l.args.end(), {"--split", "1048576"});
        }
        l.cwd = dir.path();
        l.env = {"VORL_PASSWORD=pw"};
        return l;
    }

    Finished run(Direction d, const std::string& output) const { return runCli(launch(d, output)); }

    // A random moment within fraction of an uninterrupted run.
    std::chrono::microseconds randomMoment(Direction d, double fraction = 1.1) {
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(referenceTime(d));
        std::uniform_int_distribution<long long> pick(
            0, static_cast<long long>(static_cast<double>(span.count()) * fraction));
        return std::chrono::microseconds(pick(rng));
    }

    static void expectOk(const Finished& f, const std::string& what) {
        EXPECT_EQ(f.status, 0) << what << ": " << f.err;
    }

    // Every file below root but the run's own state files (done list,
    // temporaries and the like, all named "vorlantexium...").
    Tree tree(const std::string& root) const {
        if (!std::filesystem::exists(dir / root)) return {};
        Tree files = scratch::treeFiles(dir / root);
        std::erase_if(files, [](const auto& file) {
            return std::filesystem::path(file.first)
                .filename()
                .string()
                .starts_with("vorlantexium");
        });
        return files;
    }

    // What must hold whenever no run is going, however the last one ended: the
    // input untouched, no output file under a name or with bytes the finished
    // result would not have (but a sealed member still being written), and
    // every file in the done list complete.
    void checkStandingOutput(Direction d, const std::string& output) const {
        EXPECT_EQ(tree(inputOf(d)), inputTree(d)) << "the input is never written";
        const Tree now = tree(output);
        for (const auto& [name, bytes] : now) {
            const auto expected = expectedTree(d).find(name);
            ASSERT_NE(expected, expectedTree(d).end()) << "a stray file: " << name;
            if (d == Direction::Open) {
                EXPECT_EQ(bytes == expected->second, true)
                    << "a plain file under its final name differs: " << name;
            }
        }
        const std::string prefix = dir / inputOf(d) + "/";
        for (const std::string& entry :
             alg::parseDone(scratch::readFileIfAny(dir / output + "/vorlantexiumDONE"))) {
            ASSERT_TRUE(entry.starts_with(prefix)) << "a done entry of another tree: " << entry;
            const std::string name = entry.substr(prefix.size());
            if (d == Direction::Seal) {
                expectCompleteSet(name, now);
            } else {
                ASSERT_TRUE(name.ends_with(".vorlantexium")) << "done entry " << entry;
                const std::string plain = name.substr(0, name.size() - 13);
                EXPECT_EQ(now.count(plain), 1u) << "listed as done but missing: " << plain;
            }
        }
    }

    // After a run that finished: byte for byte the uninterrupted result, with
    // neither the done list nor a plain file's temporary left behind.
    void checkFinishedOutput(Direction d, const std::string& output) const {
        EXPECT_EQ(tree(output) == expectedTree(d), true)
            << directionName(d) << " into " << output << " differs from the uninterrupted run";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / output)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name == alg::DONE_NAME ||
                         (name.starts_with("vorlantexium-") && name.ends_with(".tmp")))
                << "left behind: " << entry.path();
        }
    }

    // What a seal's integrity records say at any moment: every set in the
    // done list has its record, of its plain file's length and one MAC for
    // each of its blocks, so that no kill leaves a listed set an open would
    // take for damage.
    void checkRecordsOfDone(const std::string& output) const {
        std::optional<alg::RecordFile> records;
        ASSERT_EQ(alg::loadRecords(dir / output, records), std::nullopt);
        const std::string prefix = dir / inputOf(Direction::Seal) + "/";
        for (const std::string& entry :
             alg::parseDone(scratch::readFileIfAny(dir / output + "/" + alg::DONE_NAME))) {
            const std::string name = entry.substr(prefix.size());
            ASSERT_TRUE(records) << "listed before any record was written: " << name;
            const auto found = records->records.find(name + ".vorlantexium");
            ASSERT_NE(found, records->records.end()) << "listed without its record: " << name;
            const auto length = static_cast<std::int64_t>(original.at(name).size());
            EXPECT_EQ(found->second.length, length) << name;
            EXPECT_EQ(std::ssize(found->second.blocks), alg::blockCount(length)) << name;
        }
    }

    // A finished seal proves itself without its source: check holds every
    // set against its record. Its bytes are the uninterrupted seal's
    // (checkFinishedOutput), which opens back to the input.
    void checkFinishedSealProves(const std::string& output) const {
        Launch checking = launch(Direction::Open, output);
        checking.args = {"check", output, "--quiet"};
        const Finished checked = runCli(checking);
        EXPECT_EQ(checked.status, 0) << "check of " << output << ": " << checked.err;
    }

    scratch::Dir dir;
    std::uint64_t seed;
    std::mt19937_64 rng;
    Tree original;
    Tree sealed;

  private:
    // Every member of the reference set of name, each with its bytes.
    void expectCompleteSet(const std::string& name, const Tree& now) const {
        const std::string set = name + ".vorlantexium";
        int members = 0;
        for (const auto& [member, bytes] : sealed) {
            if (member != set && !member.starts_with(set + ".")) continue;
            ++members;
            const auto found = now.find(member);
            ASSERT_NE(found, now.end()) << "listed as done but missing: " << member;
            EXPECT_EQ(found->second == bytes, true) << "listed as done but differs: " << member;
        }
        EXPECT_GT(members, 0) << "a done entry of no file of the tree: " << name;
    }

    std::chrono::steady_clock::duration sealTime{};
    std::chrono::steady_clock::duration openTime{};
};

}  // namespace clitest
