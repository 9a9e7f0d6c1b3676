// The real vorl-cli in a scratch working directory that holds a small input tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "spawn.h"
#include "support/snapshot.h"
#include "support/tempdir.h"

namespace clitest {

inline const std::vector<std::string> PW = {"VORL_PASSWORD=pw"};
inline const std::string CHECK = "vorlantexiumCHECK";
inline const std::string RECORDS = "vorlantexiumRECORDS";

class CliRun : public testing::Test {
  protected:
    CliRun() {
        scratch::writeFile(dir / "in/a.txt", "hello\n");
        scratch::writeFile(dir / "in/sub/b.bin", scratch::noise(2621440, 7));  // 2.5 MiB
        scratch::writeFile(dir / "in/sub/deeper/empty", "");
        scratch::writeFile(dir / "in/.hidden", scratch::noise(1048577, 8));
    }

    // vorl-cli with args in dir and its state below state, to run or to start as a child.
    clitest::Launch launch(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        clitest::Launch l;
        l.args = std::move(args);
        l.cwd = dir.path();
        l.env = std::move(env);
        l.stateHome = state.path();
        return l;
    }

    clitest::Finished run(std::vector<std::string> args, std::vector<std::string> env = {},
                          std::string stdinText = "") {
        clitest::Launch l = launch(std::move(args), std::move(env));
        l.stdinText = std::move(stdinText);
        return clitest::runCli(l);
    }

    // Every file below root, by its path relative to root, with its bytes.
    std::map<std::string, std::string> tree(const std::string& root) const {
        return scratch::treeFiles(dir / root);
    }

    // The sealed sets below root, without the check file, whose salt is new every time.
    std::map<std::string, std::string> sealedSets(const std::string& root) const {
        std::map<std::string, std::string> files = tree(root);
        // Their salts differ from seal to seal, and the records' key with them.
        files.erase(CHECK);
        files.erase(RECORDS);
        return files;
    }

    // Where vorl-cli writes its log unless --log-dir says otherwise.
    std::string logDir() const { return state / "vorlantexium"; }

    std::vector<std::string> logFiles() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(logDir())) return names;
        for (const auto& entry : std::filesystem::directory_iterator(logDir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("vorl_") && name.ends_with(".log")) {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string logFile(const std::string& level) const {
        for (const std::string& name : logFiles()) {
            if (name.starts_with("vorl_" + level + "_")) {
                return scratch::readFile(logDir() + "/" + name);
            }
        }
        return "";
    }

    // Made first, so that the working directory is dir's.
    scratch::Dir state;
    scratch::Dir dir;
};

// The input tree sealed into "out" with part size SPLIT, as a later seal into
// the same tree finds it.
class SealedOnce : public CliRun {
  protected:
    static inline const std::string SPLIT = "1048576";
    SealedOnce() {
        const Finished sealed = run({"seal", "in", "out", "--split", SPLIT, "-q"}, PW);
        EXPECT_EQ(sealed.status, 0) << sealed.err;
    }
};

}  // namespace clitest
