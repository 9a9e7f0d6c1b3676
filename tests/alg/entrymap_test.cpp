// Entries held compactly come back whole: every field of each kind, and the
// last one set for a path, whatever kind it had before.
#include "alg/entrymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Derives owner, time and MAC from mark, so entries with different marks differ in each of these
// and a mix-up shows. Mark 1 gives uid 1001, gid 4000000001, which does not fit a signed 32-bit
// integer, and -2 seconds with 999999999 nanoseconds, the largest fraction a second can have.
alg::TreeEntry entryOf(alg::EntryKind kind, std::uint32_t mode, std::uint8_t mark,
                       std::vector<std::uint8_t> target = {}) {
    alg::TreeEntry entry;
    entry.kind = kind;
    entry.mode = mode;
    entry.uid = 1000u + mark;
    entry.gid = 4000000000u + mark;
    entry.mtime = {-1 - static_cast<time_t>(mark), 999999999};
    entry.mac.fill(mark);
    // Only a link gets a nonce and a target. The nonce is filled with mark + 1, so it cannot be
    // mistaken for the MAC's bytes.
    if (kind == alg::EntryKind::Link) {
        entry.nonce.fill(static_cast<std::uint8_t>(mark + 1));
        entry.target = std::move(target);
    }
    return entry;
}

void expectSame(const alg::TreeEntry& got, const alg::TreeEntry& want, const std::string& what) {
    EXPECT_EQ(got.kind, want.kind) << what;
    EXPECT_EQ(got.mode, want.mode) << what;
    EXPECT_EQ(got.uid, want.uid) << what;
    EXPECT_EQ(got.gid, want.gid) << what;
    EXPECT_EQ(got.mtime.tv_sec, want.mtime.tv_sec) << what;
    EXPECT_EQ(got.mtime.tv_nsec, want.mtime.tv_nsec) << what;
    EXPECT_EQ(got.nonce, want.nonce) << what;
    EXPECT_EQ(got.target, want.target) << what;
    EXPECT_EQ(got.mac, want.mac) << what;
}

TEST(EntryMap, EveryEntryComesBackWholeAndTheLastOfAPathWins) {
    using alg::EntryKind;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, alg::TreeEntry>> set;  // in this order
        // What the map must hold afterwards, in the order it is expected to iterate.
        std::vector<std::pair<std::string, alg::TreeEntry>> held;
    };
    const auto file = entryOf(EntryKind::File, 07777, 1);
    const auto dir = entryOf(EntryKind::Dir, 02755, 2);
    const auto link = entryOf(EntryKind::Link, 0777, 3, {9, 8, 7});
    // 300 bytes against the other link's 3: replacing one by the other changes the target's
    // length, and 300 is more than a single byte can count.
    const auto other = entryOf(EntryKind::Link, 0777, 4, std::vector<std::uint8_t>(300, 5));
    const std::vector<Case> cases = {
        {"one of each kind",
         {{"a", file}, {"d", dir}, {"l", link}},
         {{"a", file}, {"d", dir}, {"l", link}}},
        {"a link set again", {{"l", link}, {"l", other}}, {{"l", other}}},
        {"a link that became a file", {{"p", link}, {"p", file}}, {{"p", file}}},
        {"a file that became a link, then another",
         {{"p", file}, {"p", link}, {"p", other}},
         {{"p", other}}},
        {"a directory that became a link beside one",
         {{"l", link}, {"p", dir}, {"p", other}},
         {{"l", link}, {"p", other}}},
    };
    for (const Case& c : cases) {
        alg::EntryMap map;
        for (const auto& [path, entry] : c.set) map.set(path, entry);
        // The size counts paths, not calls of set: a link set twice counts once.
        ASSERT_EQ(map.size(), c.held.size()) << c.name;
        std::size_t i = 0;
        for (const auto& [path, entry] : map) {
            // Stops before held is read past its end, should the iteration yield more entries than
            // size() told.
            ASSERT_LT(i, c.held.size()) << c.name;
            EXPECT_EQ(path, c.held[i].first) << c.name;
            expectSame(entry, c.held[i].second,
                       std::string(c.name) + ": iterated " + c.held[i].first);
            ++i;
        }
        for (const auto& [path, entry] : c.held) {
            ASSERT_TRUE(map.contains(path)) << c.name;
            expectSame(map.at(path), entry, std::string(c.name) + ": " + path);
            // Iteration, at and find are checked apart, since each hands out an entry by its own
            // call.
            const auto found = map.find(path);
            ASSERT_NE(found, map.end()) << c.name;
            EXPECT_EQ(found->first, path) << c.name;
            EXPECT_EQ(found->second.kind, entry.kind) << c.name;
        }
        EXPECT_EQ(map.find("absent"), map.end()) << c.name;
        EXPECT_THROW((void)map.at("absent"), std::out_of_range) << c.name;
    }
}

}  // namespace
