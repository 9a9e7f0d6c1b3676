/*
 * Checks how sets of sealed files are found and removed once their plain file is no longer among
 * the inputs. Each test builds a small tree in a scratch directory, has findGoneSets compare it
 * with a set of relative input names, and in the last test passes the result on to removeGoneSets.
 * An optional selection narrows what may be reported.
 */
#include "alg/gonesets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "alg/scratch.h"

namespace {

namespace fs = std::filesystem;

class GoneSets : public ::testing::Test {
  protected:
    // Parent directories are created first because ofstream does not make them. The file's content
    // is its own relative name.
    void make(const std::string& relative) {
        fs::create_directories(fs::path(dir.path(relative)).parent_path());
        std::ofstream(dir.path(relative)) << relative;
    }
    std::vector<alg::GoneSet> find(const std::unordered_set<std::string>& inputFiles,
                                   const alg::Selection* selection = nullptr) {
        std::vector<alg::GoneSet> gone;
        const auto err = alg::findGoneSets(dir.path(), inputFiles, selection, gone);
        // The streamed message is evaluated only when the expectation fails, so err is not
        // dereferenced on success.
        EXPECT_FALSE(err) << err->message();
        return gone;
    }
    scratch::Dir dir;
};

TEST_F(GoneSets, FindsEachSetWhosePlainFileIsGoneWithItsMembersInOrder) {
    make("big.vorlantexium");
    // Running up to 11 separates numeric from text order: sorted as text, member 10 would come
    // before member 2.
    for (int k = 0; k <= 11; ++k) make("big.vorlantexium." + std::to_string(k));
    make("kept.txt.vorlantexium");
    make("sub/orphan.vorlantexium.0");  // its sealed file went first
    make("vorlantexiumCHECK");
    make("plain.txt");
    make("not.vorlantexium.part");  // no member's name

    const std::vector<alg::GoneSet> gone = find({"kept.txt", "plain.txt"});
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0].path(), "big.vorlantexium");
    std::vector<std::string> members = {"big.vorlantexium"};
    for (int k = 0; k <= 11; ++k) members.push_back("big.vorlantexium." + std::to_string(k));
    EXPECT_EQ(gone[0].members, members);
    EXPECT_EQ(gone[1].path(), "sub/orphan.vorlantexium");
    EXPECT_EQ(gone[1].members, (std::vector<std::string>{"orphan.vorlantexium.0"}));
}

TEST_F(GoneSets, KeepsWhatTheSelectionLeavesOut) {
    make("a.tmp.vorlantexium");
    make("b.txt.vorlantexium");
    alg::Selection selection;
    std::string error;
    // The pattern is matched against the plain name: "*.tmp" fits a.tmp but not
    // a.tmp.vorlantexium. The set is therefore left alone although no input file backs it.
    selection.exclude(*alg::parseExcludePattern("*.tmp", error));
    const std::vector<alg::GoneSet> gone = find({}, &selection);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].path(), "b.txt.vorlantexium");
}

TEST_F(GoneSets, RemovesMembersAndEmptiedDirectoriesButNeverThroughALink) {
    scratch::Dir outside;
    std::ofstream(outside.path("target")) << "precious";
    make("sub/deep/a.vorlantexium");
    make("sub/deep/a.vorlantexium.0");
    make("held/b.vorlantexium");
    make("held/other.txt");
    ASSERT_EQ(::symlink(outside.path("target").c_str(), dir.path("c.vorlantexium").c_str()), 0);

    const std::vector<alg::GoneSet> gone = find({});
    ASSERT_EQ(gone.size(), 3u);
    std::vector<std::string> removed;
    // The callback receives each set in path order. The list naming held gives the input's
    // directories, which are not to be removed even when emptied.
    const auto err = alg::removeGoneSets(dir.path(), gone, {"held"}, [&](const alg::GoneSet& set) {
        removed.push_back(set.path());
    });
    ASSERT_FALSE(err) << err->message();
    EXPECT_EQ(removed, (std::vector<std::string>{"c.vorlantexium", "held/b.vorlantexium",
                                                 "sub/deep/a.vorlantexium"}));
    EXPECT_FALSE(fs::exists(dir.path("sub")));  // emptied, and no directory of the input
    EXPECT_TRUE(fs::exists(dir.path("held/other.txt")));
    // symlink_status looks at the link itself, so this shows that the link is gone, while the
    // check below shows that its target kept its content.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("c.vorlantexium"))));
    std::ifstream target(outside.path("target"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "precious");
}

}  // namespace
