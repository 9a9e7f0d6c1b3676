// Opening refuses what it cannot give back whole, before it writes or makes
// anything: a tree whose seal did not finish, and a set with a member cut short.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jobrun.h"
#include "support/damage.h"

namespace {

using jobrun::MiB;

// Seals one file of random bytes into a four-member set, spoils the sealed tree in some way, and
// checks what the open that follows reports and leaves behind. The tests call seal() first, since
// SetUp only writes the plain input, then change a member's length or put a done list in place
// before openTree. They compare the abort text, and look for output that should not be there. Two
// tests go on to an open that succeeds, to show which condition alone stood in the way.
class RefusedOpenTest : public ::testing::Test {
  protected:
    // 3.5 MiB at a part size of 1 MiB: the sealed file and parts 0 and 1 hold
    // one block each, part 2 the last half block.
    void SetUp() override {
        scratch::makeDir(plain);
        scratch::writeFile(plain + "/a.bin", data);
    }

    void seal() {
        const jobrun::Job job = jobrun::sealTree(plain, sealed, MiB);
        // The text is streamed only when the assertion fails, which is when there is one to
        // dereference.
        ASSERT_TRUE(job.ok()) << *job.abortText;
        ASSERT_EQ(jobrun::setMembers(set).size(), 4U);
    }

    // Declared first because the initializers below build their paths from it, and members are
    // initialized in order of declaration.
    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
    std::string set = sealed + "/a.bin.vorlantexium";
    std::string data = jobrun::randomBytes(7 * MiB / 2, 3);
};

void resize(const std::string& path, std::int64_t size) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

TEST_F(RefusedOpenTest, UnfinishedOrDamagedSetsAreRefusedBeforeAnyPlainFile) {
    const std::string list = sealed + "/vorlantexiumDONE";
    const std::string damaged = "damaged set " + set + ": ";
    const std::string blocks = " is not a whole number of blocks of 1048576 bytes";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"done list left by the seal", [&] { scratch::writeFile(list, plain + "/a.bin\n"); },
         "the seal into " + sealed + " did not finish: " + list +
             " is still there. Run the same seal again to finish it, or remove " + list +
             " to open what is there"},
        {"sealed file cut short", [&] { resize(set, MiB - 1); }, damaged + set + blocks},
        {"middle part cut short", [&] { resize(set + ".1", MiB / 2); },
         damaged + set + ".1" + blocks},
        {"part grown by a byte", [&] { resize(set + ".0", MiB + 1); },
         damaged + set + ".0" + blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seal();
        c.damage();
        const jobrun::Job job = jobrun::openTree(sealed, back);
        EXPECT_EQ(job.abortText, c.text);
        EXPECT_EQ(job.errors(), std::vector<std::string>{c.text});
        // The output directory itself must be missing: the refusal has to come before it is made.
        EXPECT_FALSE(scratch::exists(back));
        std::filesystem::remove_all(back);
        // Takes the damaged members and any done list away, so that the next case seals from
        // nothing.
        std::filesystem::remove_all(sealed);
    }
}

// The format alone cannot tell a last member cut short; the set's record can.
TEST_F(RefusedOpenTest, ShortLastMemberIsFoundByTheRecordAlone) {
    seal();
    // Part 2 goes from half a block to a quarter. A short block is allowed at the end of a set, so
    // the length alone looks valid.
    resize(set + ".2", MiB / 4);
    const jobrun::Job job = jobrun::openTree(sealed, back);
    // Blocks count from 1 across the set: the sealed file holds block 1, and parts 0, 1 and 2 hold
    // blocks 2, 3 and 4.
    EXPECT_EQ(job.abortText, set + ": block 4 is damaged");
    EXPECT_FALSE(scratch::exists(back + "/a.bin"));

    std::filesystem::remove_all(back);
    scratch::asTreeWithoutRecords(sealed);
    const jobrun::Job old = jobrun::openTree(sealed, back);
    ASSERT_TRUE(old.ok()) << *old.abortText;
    // Three whole blocks and the quarter left of the fourth: 3.25 MiB, or 13 * MiB / 4.
    EXPECT_TRUE(
        jobrun::sameBytes(scratch::readFile(back + "/a.bin"), data.substr(0, 13 * MiB / 4)));
}

TEST_F(RefusedOpenTest, FinishingTheSealMakesTheTreeOpenable) {
    seal();
    // An empty list is enough to refuse the open: its presence counts, not its entries.
    scratch::writeFile(sealed + "/vorlantexiumDONE", "");
    ASSERT_FALSE(jobrun::openTree(sealed, back).ok());
    const jobrun::Job again = jobrun::sealTree(plain, sealed, MiB);
    ASSERT_TRUE(again.ok()) << *again.abortText;
    const jobrun::Job opened = jobrun::openTree(sealed, back);
    ASSERT_TRUE(opened.ok()) << *opened.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.bin"), data));
}

}  // namespace
