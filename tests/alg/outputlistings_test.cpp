// A seal's output directories read from one listing each: the listing gives
// the answers a look at each name gives.
#include "alg/outputlistings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/decide.h"
#include "alg/partcheck.h"
#include "alg/sealedset.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using alg::BLOCK_SIZE;

// Puts the same questions to the set check, the removal of stale parts and the seal decision, with
// and without a directory listing, and expects the same answers. A listing is a snapshot that
// OutputListings keeps and hands out again, so the tests change the directory first and list it
// afterwards, or use a new OutputListings. The remaining tests cover what a missing or unreadable
// directory gives, when a kept listing is dropped, and how threads share one.
constexpr std::int64_t SPLIT = BLOCK_SIZE;
// Split at one block, this gives two full pieces and a rest of 5 bytes: p.vorlantexium,
// p.vorlantexium.0 and p.vorlantexium.1.
constexpr std::int64_t LENGTH = 2 * BLOCK_SIZE + 5;  // three members
const struct timespec SOURCE_TIME = {1700000000, 250};

// Growing an empty file fills it with zero bytes. That is enough here, since a set of such files
// counts as whole: sizes, types and the time decide, not the content.
void sized(const std::string& path, std::int64_t size) {
    scratch::writeFile(path, "");
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
}

// Leaves the access time alone and does not follow a link, so it can date the link itself. A
// failed ASSERT returns from this helper only, and the calling test goes on.
void setTime(const std::string& path, const struct timespec& time) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The set of out/p as a seal of a LENGTH-byte file with SOURCE_TIME leaves it.
void writeWholeSet(const std::string& out) {
    scratch::makeDir(out);
    for (const alg::SetMember& member : alg::sealMembers("p.vorlantexium", LENGTH, SPLIT)) {
        sized(out + "/" + member.name, member.size);
    }
    // Comes last, because writing or resizing the file would change its time again. The parts keep
    // the time of their writing, as only the sealed file's is compared.
    setTime(out + "/p.vorlantexium", SOURCE_TIME);
}

// change spoils a complete set, and whole is the answer expected from both ways of asking.
struct SetCase {
    std::string name;
    std::function<void(const std::string& out)> change;
    bool whole;
};

TEST(OutputListingsTest, ASetIsWholeByTheListingExactlyWhenItIsByLooking) {
    const std::vector<SetCase> cases = {
        {"as sealed", [](const std::string&) {}, true},
        {"no set at all", [](const std::string& out) { fs::remove_all(out); }, false},
        {"a part lost", [](const std::string& out) { fs::remove(out + "/p.vorlantexium.0"); },
         false},
        {"a member cut short",
         [](const std::string& out) { fs::resize_file(out + "/p.vorlantexium.1", 4); }, false},
        {"a part past the last",
         [](const std::string& out) { scratch::writeFile(out + "/p.vorlantexium.2", "x"); }, false},
        {"another time",
         [](const std::string& out) {
             // One second later with the size unchanged, so the time alone makes the difference.
             setTime(out + "/p.vorlantexium", {1700000001, 250});
         },
         false},
        {"a link for the sealed file",
         [](const std::string& out) {
             fs::rename(out + "/p.vorlantexium", out + "/elsewhere");
             fs::create_symlink("elsewhere", out + "/p.vorlantexium");
             // The file behind the link has the right size and time, so a look that followed it
             // would call the set whole. Dating the link too means its time cannot be what gives
             // it away.
             setTime(out + "/p.vorlantexium", SOURCE_TIME);
         },
         false},
        {"a directory for a part",
         [](const std::string& out) {
             fs::remove(out + "/p.vorlantexium.1");
             scratch::makeDir(out + "/p.vorlantexium.1");
         },
         false},
    };
    for (const SetCase& c : cases) {
        scratch::Dir dir;
        const std::string out = dir.path("out");
        writeWholeSet(out);
        c.change(out);
        const bool byLooking =
            alg::wholeSealedSet(out + "/p", LENGTH, SPLIT, &SOURCE_TIME).has_value();
        alg::OutputListings listings;
        const alg::Listing listing = listings.entriesOf(out);
        // Holds for the row without a set as well: a directory that is not there gives an empty
        // listing, not a null one.
        ASSERT_NE(listing, nullptr) << c.name;
        const bool byListing =
            alg::wholeSealedSet(out + "/p", LENGTH, SPLIT, &SOURCE_TIME, listing.get()).has_value();
        EXPECT_EQ(byLooking, c.whole) << c.name;
        EXPECT_EQ(byListing, c.whole) << c.name;
    }
}

TEST(OutputListingsTest, StalePartsGoTheSameWayByTheListingAsByLooking) {
    for (const bool byListing : {false, true}) {
        scratch::Dir dir;
        const std::string out = dir.path("out");
        scratch::makeDir(out);
        for (const std::string name :
             {"p.vorlantexium", "p.vorlantexium.0", "p.vorlantexium.1", "p.vorlantexium.2",
              "p.vorlantexium.4", "q.vorlantexium.1"}) {
            scratch::writeFile(out + "/" + name, "x");
        }
        scratch::makeDir(out + "/p.vorlantexium.3");  // no part: passed, and the next is read
        alg::OutputListings listings;
        // Null makes removeStaleParts look at the names one by one.
        const alg::Listing listing = byListing ? listings.entriesOf(out) : nullptr;
        alg::File handle;
        ASSERT_FALSE(alg::openFile(out, O_RDONLY | O_DIRECTORY, 0, handle));
        // The 1 is the number of parts to keep, so .0 stays and removal starts at .1. Parts .1, .2
        // and .4 go, the directory .3 is passed over, and q.vorlantexium.1 belongs to another set.
        alg::removeStaleParts(handle, "p.vorlantexium", 1, listing.get());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) {
            left.push_back(entry.path().filename());
        }
        std::sort(left.begin(), left.end());
        const std::vector<std::string> expected = {"p.vorlantexium", "p.vorlantexium.0",
                                                   "p.vorlantexium.3", "q.vorlantexium.1"};
        EXPECT_EQ(left, expected) << (byListing ? "by the listing" : "by looking");

        // A link of a part's name stops the run, never followed.
        fs::create_symlink("p.vorlantexium", out + "/p.vorlantexium.1");
        // A new object is needed: the earlier one would hand out the listing it holds, made before
        // the link was there.
        alg::OutputListings relisted;
        const alg::Listing withLink = byListing ? relisted.entriesOf(out) : nullptr;
        scratch::Stdout capture;
        EXPECT_THROW(alg::removeStaleParts(handle, "p.vorlantexium", 1, withLink.get()),
                     alg::Abort);
        EXPECT_TRUE(fs::is_symlink(out + "/p.vorlantexium.1"));
    }
}

TEST(OutputListingsTest, AMissingDirectoryIsEmptyAndAnUnreadableOneIsLookedAtNameByName) {
    scratch::Dir dir;
    alg::OutputListings listings;
    const alg::Listing missing = listings.entriesOf(dir.path("missing"));
    ASSERT_NE(missing, nullptr);
    // Empty and null mean different things: empty says that no name is there, null that the
    // listing failed and names must be looked at singly.
    EXPECT_TRUE(missing->empty());
    scratch::writeFile(dir.path("file"), "x");
    EXPECT_EQ(listings.entriesOf(dir.path("file")), nullptr);
}

TEST(OutputListingsTest, ADroppedListingIsListedAgain) {
    scratch::Dir dir;
    alg::OutputListings listings;
    const std::string first = dir.path("d0");
    scratch::makeDir(first);
    EXPECT_TRUE(listings.entriesOf(first)->empty());
    scratch::writeFile(first + "/new", "x");
    // Held: the first listing stands.
    EXPECT_TRUE(listings.entriesOf(first)->empty());
    // Asks for MAX_HELD other directories, none of which exists. Their empty listings count too
    // and push out the one of d0.
    for (std::size_t i = 1; i <= alg::OutputListings::MAX_HELD; ++i) {
        (void)listings.entriesOf(dir.path("d" + std::to_string(i)));
    }
    const alg::Listing again = listings.entriesOf(first);
    ASSERT_EQ(again->size(), 1U);
    EXPECT_NE(alg::findEntry(*again, "new"), nullptr);
    EXPECT_EQ(alg::findEntry(*again, "old"), nullptr);
}

// Workers that reach one directory together share its one listing: each
// listing is an lstat of every entry, which a re-seal of small files pays
// once per set, not once per worker.
TEST(OutputListingsTest, WorkersAskingAtOnceShareOneListing) {
    scratch::Dir dir;
    const std::string out = dir.path("out");
    writeWholeSet(out);
    std::atomic<int> listed{0};
    // Stands in for the default way of listing, so that the calls can be counted. The counter is
    // atomic because nothing here promises that only one thread gets this far.
    alg::OutputListings listings([&](const std::string& path, std::vector<alg::DirEntry>& entries) {
        ++listed;
        // Long enough for every worker to ask while the listing goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return alg::listDir(path, entries);
    });
    constexpr int WORKERS = 8;
    // Works as a starting gate: the workers spin until all eight are running, so their requests
    // fall within the 100 ms that one listing takes.
    std::atomic<int> ready{0};
    // Sized before the threads start. Each worker writes its own slot, so no lock is needed.
    std::vector<alg::Listing> seen(WORKERS);
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&, w] {
            ++ready;
            while (ready.load() < WORKERS) std::this_thread::yield();
            seen[static_cast<std::size_t>(w)] = listings.entriesOf(out);
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(listed.load(), 1);
    for (const alg::Listing& listing : seen) {
        ASSERT_NE(listing, nullptr);
        // The same object, not merely equal content.
        EXPECT_EQ(listing.get(), seen[0].get());
        EXPECT_TRUE(alg::wholeSealedSet(out + "/p", LENGTH, SPLIT, &SOURCE_TIME, listing.get()));
    }
    // A directory that cannot be listed is not listed again for each ask.
    scratch::writeFile(dir.path("file"), "x");
    EXPECT_EQ(listings.entriesOf(dir.path("file")), nullptr);
    EXPECT_EQ(listings.entriesOf(dir.path("file")), nullptr);
    // One listing for out and one for the plain file: the second request for the file was answered
    // from the remembered failure.
    EXPECT_EQ(listed.load(), 2);
}

// What the walk saw of a plain file stands for it; of a link, only a look
// through the link tells what the seal would read.
TEST(OutputListingsTest, TheWalksStatusStandsForAFileButNotForALink) {
    scratch::Dir dir;
    const std::string in = dir.path("in");
    const std::string out = dir.path("out");
    scratch::writeFile(in + "/a", "hello");
    setTime(in + "/a", SOURCE_TIME);
    fs::create_symlink("a", in + "/l");
    for (const std::string name : {"a", "l"}) {
        // 5 is the length of "hello". With the source's size and time, these files pass for up to
        // date when size and time are compared.
        sized(out + "/" + name + ".vorlantexium", 5);
        setTime(out + "/" + name + ".vorlantexium", SOURCE_TIME);
    }
    std::vector<alg::DirEntry> entries;
    ASSERT_FALSE(alg::listDir(in, entries));
    ASSERT_EQ(entries.size(), 2U);
    // Picking entries by index relies on listDir returning a before l.
    const alg::Walked file = alg::walkedOf(entries[0]);
    const alg::Walked link = alg::walkedOf(entries[1]);
    alg::Walked before = file;  // the file as a walk saw it before a change
    // Ten seconds off the time of the sealed file, while the file on disk still matches it.
    before.mtime.tv_sec -= 10;

    const alg::DoneSet done;
    alg::OutputListings listings;
    const alg::DecideContext context{done,     in, out, SPLIT, alg::SealCompare::SizeAndTime,
                                     &listings};
    // Gives the outcome for one name. A null walked makes decideSeal look at the source itself.
    const auto fate = [&](const std::string& name, const alg::Walked* walked) {
        return alg::decideSeal(in + "/" + name, context, alg::lookOnly, walked).decision.outcome;
    };
    EXPECT_EQ(fate("a", &file), alg::Outcome::Unchanged);
    // A look at the disk would find the file unchanged, so this outcome shows that the walk's
    // status was used.
    EXPECT_EQ(fate("a", &before), alg::Outcome::Handled);
    EXPECT_EQ(fate("a", nullptr), alg::Outcome::Unchanged);
    // The link's own status has size 1, the length of "a", and a recent time, neither of which
    // matches. Only a look through the link gives this answer.
    EXPECT_EQ(fate("l", &link), alg::Outcome::Unchanged);
}

}  // namespace
