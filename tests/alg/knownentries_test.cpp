// The entries a seal finds in its output's records, read while it goes on:
// every worker that asks gets them whole, and a record file that cannot be
// read stops the run in whoever asks.
#include "alg/knownentries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alg/abort.h"
#include "alg/integrity.h"
#include "alg/scratch.h"

namespace {

// Only the mode differs between entries made here, so a test can tell by the mode alone which
// write of a path it got back.
alg::TreeEntry dirEntry(std::uint32_t mode) {
    alg::TreeEntry entry;
    entry.kind = alg::EntryKind::Dir;
    entry.mode = mode;
    entry.mtime = {1700000000, 5};
    return entry;
}

TEST(KnownEntries, EveryAskerGetsTheRecordsEntriesWholeWithTheLastOfAPath) {
    struct Case {
        std::string name;
        std::function<void(const std::string& root)> make;
        std::size_t entries;
    };
    const std::vector<Case> cases = {
        {"no record file", [](const std::string&) {}, 0},
        {"two entries, one written twice",
         [](const std::string& root) {
             // The second append writes "a" again with mode 0750. The load must then give two
             // entries, not three, and "a" must carry 0750 instead of 0700.
             ASSERT_FALSE(alg::appendRecords(root, alg::NEW_RECORD_FORMAT, {},
                                             {{"a", dirEntry(0700)}, {"b", dirEntry(0755)}}));
             ASSERT_FALSE(
                 alg::appendRecords(root, alg::NEW_RECORD_FORMAT, {}, {{"a", dirEntry(0750)}}));
         },
         2},
    };
    for (const Case& c : cases) {
        scratch::Dir dir;
        c.make(dir.path());
        alg::KnownEntries known;
        known.load(dir.path());
        // The slots exist before the first thread starts and each thread writes only its own, so
        // no lock is needed. They are read only after the joins.
        std::vector<const alg::EntryMap*> seen(8);
        std::vector<std::thread> askers;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            askers.emplace_back([&, i] { seen[i] = &known.entries(); });
        }
        for (std::thread& asker : askers) asker.join();
        // The addresses are compared, not the contents: all eight askers must be handed the one
        // map, not copies of their own.
        for (const alg::EntryMap* entries : seen) EXPECT_EQ(entries, seen[0]) << c.name;
        ASSERT_EQ(seen[0]->size(), c.entries) << c.name;
        // With no record file the map is empty, and at("a") would throw.
        if (c.entries > 0) {
            EXPECT_EQ(seen[0]->at("a").mode, 0750U) << c.name;
        }
    }
}

TEST(KnownEntries, ARecordFileThatCannotBeReadStopsEachAsker) {
    scratch::Dir dir;
    // A directory under the record file's name exists but cannot be read as a file, and that holds
    // even for root, whom file permissions would not stop.
    scratch::makeDir(dir.path(alg::RECORDS_NAME));
    alg::KnownEntries known;
    known.load(dir.path());
    scratch::Stdout capture;
    // Asking twice shows that the failure is kept: the second asker must get the abort too, not an
    // empty map.
    for (int ask = 0; ask < 2; ++ask) {
        try {
            (void)known.entries();
            ADD_FAILURE() << "no abort at ask " << ask;
        } catch (const alg::Abort& abort) {
            EXPECT_NE(abort.message().find(alg::RECORDS_NAME), std::string::npos)
                << abort.message();
        }
    }
}

TEST(KnownEntries, TakenEntriesAreThereAtOnceAndNoneWithoutEither) {
    alg::KnownEntries none;
    EXPECT_TRUE(none.entries().empty());
    alg::KnownEntries taken;
    // No load comes before this, so the entries must be there from the call itself.
    taken.take({{"d", dirEntry(0700)}});
    ASSERT_EQ(taken.entries().size(), 1U);
    EXPECT_EQ(taken.entries().at("d").mode, 0700U);
}

}  // namespace
