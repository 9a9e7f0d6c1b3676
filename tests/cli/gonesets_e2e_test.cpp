// A seal into a sealed tree whose source lost files: the sets stay and are
// counted as "no source", or go with --delete, shown first by a dry run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clirun.h"

namespace {

namespace fs = std::filesystem;
using clitest::PW;

class GoneSources : public clitest::SealedOnce {
  protected:
    const std::string& S = SPLIT;
    GoneSources() {
        before = sealedSets("out");
        fs::remove(dir / "in/a.txt");
        fs::remove_all(dir / "in/sub");
    }
    std::map<std::string, std::string> before;
};

TEST_F(GoneSources, StayAndAreCountedWithoutDelete) {
    const clitest::Finished sealed = run({"seal", "in", "out", "--split", S}, PW);
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_NE(sealed.err.find("; 3 no source"), std::string::npos) << sealed.err;
    EXPECT_EQ(sealedSets("out"), before);
}

TEST_F(GoneSources, ADryRunNamesWhatDeleteWouldRemoveAndRemovesNothing) {
    const clitest::Finished planned = run({"seal", "in", "out", "--split", S, "-n", "--delete"});
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find("would remove a.txt.vorlantexium: no source\n"), std::string::npos)
        << planned.out;
    EXPECT_NE(planned.out.find("would remove sub/b.bin.vorlantexium: no source\n"),
              std::string::npos)
        << planned.out;
    EXPECT_NE(planned.err.find("would remove 3 sealed sets without a source"), std::string::npos)
        << planned.err;
    EXPECT_EQ(sealedSets("out"), before);
}

TEST_F(GoneSources, DeleteRemovesEveryMemberAndTheEmptiedDirectoriesOnly) {
    scratch::writeFile(dir / "out/stray.vorlantexium.0", "a part whose sealed file went");
    const clitest::Finished sealed =
        run({"seal", "in", "out", "--split", S, "--delete", "--exclude", "a.txt"}, PW);
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_NE(sealed.out.find("removed sub/b.bin.vorlantexium: no source\n"), std::string::npos)
        << sealed.out;
    EXPECT_NE(sealed.out.find("removed stray.vorlantexium: no source\n"), std::string::npos)
        << sealed.out;
    // An excluded file's set is kept, as rsync keeps what it excludes.
    std::map<std::string, std::string> expected = {
        {".hidden.vorlantexium", ""}, {".hidden.vorlantexium.0", ""}, {"a.txt.vorlantexium", ""}};
    const std::map<std::string, std::string> after = sealedSets("out");
    for (auto& [name, bytes] : expected) bytes = before.at(name);
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(fs::exists(dir / "out/sub"));
    EXPECT_TRUE(fs::exists(dir / ("out/" + clitest::CHECK)));

    // Nothing is left to remove, and what is left opens as before.
    const clitest::Finished again = run({"seal", "in", "out", "--split", S, "--delete"}, PW);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("removed a.txt.vorlantexium"), std::string::npos) << again.out;
    ASSERT_EQ(run({"open", "out", "back", "-q"}, PW).status, 0);
    EXPECT_EQ(tree("back"), tree("in"));
}

// The sets without a source are looked for while the workers seal: none of
// the sets they write meanwhile, in new directories or old, is taken for one.
TEST_F(GoneSources, DeleteNeverTakesASetSealedMeanwhileForOneWithoutASource) {
    for (int d = 0; d < 8; ++d) {
        for (int f = 0; f < 40; ++f) {
            scratch::writeFile(dir / ("in/new" + std::to_string(d) + "/f" + std::to_string(f)),
                               std::string(100 + f, 'x'));
        }
    }
    scratch::writeFile(dir / "in/.hidden", "changed since the first seal\n");
    const clitest::Finished sealed =
        run({"seal", "in", "out", "--split", S, "--delete", "--jobs", "8"}, PW);
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.out,
              "removed a.txt.vorlantexium: no source\n"
              "removed sub/b.bin.vorlantexium: no source\n"
              "removed sub/deeper/empty.vorlantexium: no source\n"
              "ok\n");
    ASSERT_EQ(run({"open", "out", "back", "-q"}, PW).status, 0);
    EXPECT_EQ(tree("back"), tree("in"));
}

}  // namespace
