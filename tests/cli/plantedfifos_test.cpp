// FIFOs planted in a sealed tree under the names of the tool's own files, met
// by the real vorl-cli: an open of one for reading would wait for a writer that
// never comes, and a signal only asks the run to stop at its next file. Every
// command ends on its own, with the refusal's text where it cannot go on.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "spawn.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

struct Planted {
    const char* name;
    const char* fifo;               // the state file's name, at the root of the tree
    std::vector<std::string> args;  // TREE stands for the sealed tree
    int status;
    const char* says;  // a part of standard error; TREE as above
};

void PrintTo(const Planted& row, std::ostream* os) {
    *os << row.name;
}

std::string expand(std::string text, const std::string& tree) {
    for (std::size_t at = text.find("TREE"); at != std::string::npos; at = text.find("TREE")) {
        text.replace(at, 4, tree);
    }
    return text;
}

class PlantedFifos : public testing::TestWithParam<Planted> {
  protected:
    PlantedFifos() {
        scratch::writeFile(dir / "in/a.txt", "hello\n");
        scratch::writeFile(dir / "in/sub/x.txt", "x\n");
    }

    clitest::Launch launch(std::vector<std::string> args) const {
        return clitest::quietLaunch(std::move(args), dir.path());
    }

    scratch::Dir dir;
};

TEST_P(PlantedFifos, NeitherHangARunNorAreTakenForTheFile) {
    const Planted& row = GetParam();
    const std::string tree = dir / "sealed";
    ASSERT_EQ(clitest::runCli(launch({"seal", "in", "sealed"})).status, 0);
    const std::string fifo = tree + "/" + row.fifo;
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(expand(arg, tree));
    clitest::Child child(launch(args));
    const clitest::Finished f = child.waitWithin(std::chrono::seconds(20));

    EXPECT_EQ(f.signal, 0) << "killed after waiting in vain";
    EXPECT_EQ(f.status, row.status) << f.err;
    EXPECT_THAT(f.err, testing::HasSubstr(expand(row.says, tree)));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

const char* const DAMAGED_CHECK = "is what a password and a part size are checked against";

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedFifos,
    testing::Values(
        Planted{"CheckFileOpened", "vorlantexiumCHECK", {"open", "TREE", "back"}, 1, DAMAGED_CHECK},
        Planted{"CheckFileChecked", "vorlantexiumCHECK", {"check", "TREE"}, 1, DAMAGED_CHECK},
        Planted{
            "CheckFileVerified", "vorlantexiumCHECK", {"verify", "TREE", "in"}, 3, DAMAGED_CHECK},
        Planted{"DoneListSealedInto",
                "vorlantexiumDONE",
                {"seal", "in", "TREE"},
                1,
                "done list TREE/vorlantexiumDONE is not a regular file"},
        Planted{"DoneListDeletingSeal",
                "vorlantexiumDONE",
                {"seal", "in", "TREE", "--delete"},
                1,
                "done list TREE/vorlantexiumDONE is not a regular file"},
        Planted{"DoneListDryRun",
                "vorlantexiumDONE",
                {"seal", "in", "TREE", "--dry-run"},
                1,
                "the run would stop before its first file: done list TREE/vorlantexiumDONE is not "
                "a regular file"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
