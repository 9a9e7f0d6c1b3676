// A sealed set that changes while an open reads it is damage, never "ok":
// with an integrity record or without, the open stops at the set, leaves no
// plain file under its name and lists nothing. And a re-seal into a tree
// that an open reads is refused while the open goes on to its true bytes.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "jobrun.h"
#include "support/damage.h"

namespace {

using jobrun::MiB;

constexpr std::int64_t PART = 2 * MiB;

class ChangeWhileRead : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch::writeFile(in + "/a.txt", "alpha");
        scratch::writeFile(in + "/big", original);
        // The sealed file and parts 0 and 1 of 2 MiB, part 2 of what is left.
        const jobrun::Job sealed = jobrun::sealTree(in, out, PART);
        ASSERT_TRUE(sealed.ok()) << *sealed.abortText;
        ASSERT_EQ(jobrun::setMembers(set).size(), 4u);
    }

    // An open of out into back, which calls change once, after it read the
    // first block of big; one worker, so that the files go one at a time.
    jobrun::Job openWhile(const std::function<void()>& change) const {
        return jobrun::Job(out, back, false, "secret", jobrun::SPLIT_1G, 1,
                           [&](alg::RunSetup& setup) {
                               setup.blockRead = [&, done = false](const std::string& ss,
                                                                   std::int64_t block) mutable {
                                   if (ss != set || block != 1 || done) return;
                                   done = true;
                                   change();
                               };
                           });
    }

    scratch::Dir dir;
    const std::string in = dir.path("in");
    const std::string out = dir.path("sealed");
    const std::string back = dir.path("back");
    const std::string set = out + "/big.vorlantexium";
    const std::string original = jobrun::randomBytes(6 * MiB + 123, 1);
};

void append(const std::string& path) {
    scratch::writeFile(path, scratch::readFile(path) + "more");
}

struct Change {
    const char* name;
    const char* member;   // the member changed: "" for the sealed file, else ".N"
    const char* message;  // %s: the set, %p: the member
    std::function<void(const std::string& member)> apply;
    bool caughtWithoutRecord = true;
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

const Change CHANGES[] = {
    {"TheMemberBeingReadGrows", "", "%s changed while it was read", append},
    {"TheMemberBeingReadIsCut", "", "%s changed while it was read",
     [](const std::string& path) { std::filesystem::resize_file(path, MiB); }},
    {"TheMemberBeingReadIsTouched", "", "%s changed while it was read",
     [](const std::string& path) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
     }},
    {"ALaterPartGrowsBeforeItIsRead", ".1", "%s: its part %p changed while it was read", append},
    // Its size and times, as the open finds them, are its own: only its
    // record tells it from the part that was listed.
    {"ALaterPartIsWrittenOverBeforeItIsRead", ".1", "%s: block 5 is damaged",
     [](const std::string& path) {
         scratch::writeFile(path, jobrun::randomBytes(static_cast<std::size_t>(PART), 9));
     },
     false},
};

class ChangeCases : public ChangeWhileRead,
                    public ::testing::WithParamInterface<std::tuple<Change, bool>> {};

TEST_P(ChangeCases, StopTheOpenAtTheSetAndLeaveNoPlainFile) {
    const auto& [change, withRecord] = GetParam();
    if (!withRecord) scratch::asTreeWithoutRecords(out);
    const std::string member = set + change.member;
    const jobrun::Job opened = openWhile([&] { change.apply(member); });
    EXPECT_EQ(opened.abortText, jobrun::expand(change.message, {{"%s", set}, {"%p", member}}));
    EXPECT_FALSE(scratch::exists(back + "/big"));
    for (const auto& entry : std::filesystem::directory_iterator(back)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
    EXPECT_EQ(jobrun::doneList(back).find("big"), std::string::npos) << jobrun::doneList(back);
}

// Each change with a record and without, where it can be told without one.
std::vector<std::tuple<Change, bool>> changeRuns() {
    std::vector<std::tuple<Change, bool>> runs;
    for (const Change& change : CHANGES) {
        runs.emplace_back(change, true);
        if (change.caughtWithoutRecord) runs.emplace_back(change, false);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Sets, ChangeCases, ::testing::ValuesIn(changeRuns()),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "WithRecord" : "WithoutRecord");
                         });

// A re-seal of in into out while an open of out reads it once left part of big
// in back and said "ok". The open stands still after its first block of big
// while the re-seal runs.
TEST_F(ChangeWhileRead, AResealIntoTheTreeAnOpenReadsIsRefusedAndTheOpenGivesTheTrueBytes) {
    scratch::writeFile(in + "/big", jobrun::randomBytes(6 * MiB + 123, 2));
    const scratch::Tree sealedBefore = scratch::treeFiles(out);

    std::promise<void> reading;
    std::promise<void> resealed;
    std::future<void> mayGoOn = resealed.get_future();
    std::optional<std::string> openAbort = "never ran";
    std::thread opener([&] {
        const jobrun::Job opened = openWhile([&] {
            reading.set_value();
            // Bounded: a re-seal that hangs fails the test, not the suite.
            (void)mayGoOn.wait_for(std::chrono::seconds(30));
        });
        openAbort = opened.abortText;
    });
    const bool paused =
        reading.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    std::optional<std::string> resealAbort;
    if (paused) resealAbort = jobrun::sealTree(in, out, PART).abortText;
    resealed.set_value();
    opener.join();
    ASSERT_TRUE(paused) << "the open never reached big";

    EXPECT_EQ(resealAbort, "an open, a verify or a check is reading " + out +
                               "; wait for it to end or choose another output directory");
    EXPECT_EQ(scratch::treeFiles(out), sealedBefore);
    ASSERT_EQ(openAbort, std::nullopt);
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/big"), original));

    // Once the open is over the re-seal goes through, and the tree opens to the new bytes.
    const jobrun::Job later = jobrun::sealTree(in, out, PART);
    ASSERT_TRUE(later.ok()) << *later.abortText;
    const jobrun::Job reopened = jobrun::openTree(out, dir.path("again"));
    ASSERT_TRUE(reopened.ok()) << *reopened.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("again") + "/big"),
                                  scratch::readFile(in + "/big")));
}

}  // namespace
