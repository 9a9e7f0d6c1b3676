// Links planted in the output tree at the places where a run creates or writes
// a file or a directory, met by the real vorl-cli as whoever runs the suite
// (root on the build machine, where it matters most): each is refused, never
// followed and never removed, and what it leads to stays as it was.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "spawn.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1048576;
constexpr mode_t VICTIM_MODE = 0640;

struct Planted {
    const char* name;
    bool doen;         // a seal of in, else an open of its sealed tree
    const char* link;  // the link's place, relative to the run's output
    bool toDirectory;  // it leads to a directory outside, else to a file outside
    bool refused;      // false: no run uses the name any more, and the run goes on
};

void PrintTo(const Planted& row, std::ostream* os) {
    *os << row.name;
}

class PlantedLinks : public testing::TestWithParam<Planted> {
  protected:
    PlantedLinks() {
        scratch::writeFile(dir / "in/a.txt", "hello\n");
        scratch::writeFile(dir / "in/big.bin", scratch::noise(2 * MiB + 1, 1));
        scratch::writeFile(dir / "in/sub/x.txt", "x\n");
        scratch::writeFile(victim, "precious\n");
        scratch::writeFile(victimDir + "/victim", "precious\n");
        fs::permissions(victim, static_cast<fs::perms>(VICTIM_MODE));
    }

    clitest::Finished run(bool doen, const std::string& input, const std::string& output) const {
        std::vector<std::string> args = {doen ? "seal" : "open", input, output};
        if (doen) args.insert(args.end(), {"--split", "1048576"});
        return clitest::runCli(clitest::quietLaunch(std::move(args), dir.path()));
    }

    scratch::Dir dir;
    const std::string victim = dir / "outside/victim";
    const std::string victimDir = dir / "outside/dir";
};

TEST_P(PlantedLinks, AreNeitherFollowedNorRemoved) {
    const Planted& row = GetParam();
    if (!row.doen) {
        ASSERT_EQ(run(true, "in", "sealed").status, 0);
    }
    const std::string out = dir / "out";
    const std::string link = out + "/" + row.link;
    const std::string target = row.toDirectory ? victimDir : victim;
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(target, link);

    const clitest::Finished f = run(row.doen, row.doen ? "in" : "sealed", "out");

    if (row.refused) {
        EXPECT_EQ(f.signal, 0);
        EXPECT_NE(f.status, 0);
        EXPECT_THAT(f.err,
                    testing::HasSubstr(link + " is a symbolic link: not writing through it"));
    } else {
        EXPECT_EQ(f.status, 0) << f.err;
    }
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(scratch::readFile(victim), "precious\n");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, VICTIM_MODE);
    std::vector<std::string> inDir;
    for (const auto& entry : fs::directory_iterator(victimDir)) {
        inDir.push_back(entry.path().filename());
    }
    EXPECT_EQ(inDir, std::vector<std::string>{"victim"});
    EXPECT_EQ(scratch::readFile(victimDir + "/victim"), "precious\n");
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedLinks,
    testing::Values(Planted{"SealedFile", true, "a.txt.vorlantexium", false, true},
                    Planted{"PartFile", true, "big.bin.vorlantexium.0", false, true},
                    // A part of an earlier, longer set, removed by the seal.
                    Planted{"StalePart", true, "a.txt.vorlantexium.0", false, true},
                    Planted{"CheckFile", true, "vorlantexiumCHECK", false, true},
                    Planted{"CheckFileTemporary", true, "vorlantexiumCHECK.tmp", false, false},
                    Planted{"DoneList", true, "vorlantexiumDONE", false, true},
                    Planted{"LockFile", true, "vorlantexiumLOCK", false, true},
                    Planted{"SealSubdirectory", true, "sub", true, true},
                    Planted{"PlainFile", false, "a.txt", false, true},
                    // The name earlier versions gave the temporary of a.txt.
                    Planted{"OpenerTemporary", false,
                            "vorlantexium-a5e54d1fd7bb69a228ef0dcd2431367e.tmp", false, false},
                    Planted{"OpenDoneList", false, "vorlantexiumDONE", false, true},
                    Planted{"OpenSubdirectory", false, "sub", true, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
