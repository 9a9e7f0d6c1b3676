// A plain file held against what a seal made of it: its set's bytes, its
// set's integrity record, or both.
#include "alg/setcompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alg/inputfile.h"
#include "alg/pump.h"
#include "alg/sealedset.h"
#include "jobrun.h"
#include "scratch.h"

namespace {

using jobrun::MiB;

// The sets are sealed with this text and the keystream under test is made from it too; the two
// must agree or no unchanged file would match its set.
const std::string KEY = "secret";
// Serves both as the set's file name and as the name that goes into the block and set tags, so the
// record and the comparison have to use the same one.
const std::string RECORD_PATH = "a.bin.vorlantexium";

// The record a seal of plain writes for its set.
alg::IntegrityRecord recordOf(const alg::RecordMac& mac, const std::string& plain) {
    // The tags are taken over the sealed bytes, while the record's length is that of the plain
    // file.
    const std::string sealed = jobrun::sealedStream(plain, KEY);
    alg::IntegrityRecord record{static_cast<std::int64_t>(plain.size()), {}, {}};
    for (std::size_t at = 0; at < sealed.size(); at += MiB) {
        // The last block may be short: 2 MiB + 5 sealed bytes give blocks of 1 MiB, 1 MiB and 5
        // bytes. With no bytes the loop adds no block.
        const std::size_t n = std::min<std::size_t>(MiB, sealed.size() - at);
        // Blocks count from 1: the number is the size of the list before this one is added, plus
        // one.
        record.blocks.push_back(
            mac.block(RECORD_PATH, std::ssize(record.blocks) + 1,
                      {reinterpret_cast<const std::uint8_t*>(sealed.data() + at), n}));
    }
    // Comes last because it covers the length and the finished list of block tags. A case that
    // alters the record afterwards leaves this tag as it was.
    record.setMac = mac.set(RECORD_PATH, record.length, record.blocks);
    return record;
}

struct MatchCase {
    const char* name;
    std::size_t length;  // of the plain file the set and record were made from
    // What happened since, to the plain file, the set or the record.
    std::function<void(std::string& plain, std::string& set, alg::IntegrityRecord& record)> change;
    // At least one of the two is set in each case; the comparison gets a null pointer for the
    // other.
    bool withRecord;
    bool withSet;
    bool matches;
};

TEST(SealMatches, HoldsAFileAgainstItsRecordItsSetOrBoth) {
    const auto none = [](std::string&, std::string&, alg::IntegrityRecord&) {};
    // The position is captured by value, since the parameter is gone by the time the returned
    // function runs. It must lie within the plain file.
    const auto turnByte = [](std::size_t at) {
        return [at](std::string& plain, std::string&, alg::IntegrityRecord&) { plain[at] ^= 1; };
    };
    const auto damageSet = [](std::string&, std::string& set, alg::IntegrityRecord&) {
        // Hits the second block, so it needs a set longer than MiB + 3 bytes.
        set[MiB + 3] ^= 1;
    };
    const std::vector<MatchCase> cases = {
        {"unchanged, by its record", 2 * MiB + 5, none, true, false, true},
        {"unchanged, by its set", 2 * MiB + 5, none, false, true, true},
        {"unchanged, by both", 2 * MiB + 5, none, true, true, true},
        {"empty, by its record", 0, none, true, false, true},
        {"one byte of the last block turned, by its record", 2 * MiB + 5, turnByte(2 * MiB + 4),
         true, false, false},
        {"one byte of the first block turned, by its set", 2 * MiB + 5, turnByte(0), false, true,
         false},
        {"one byte turned, by both", 2 * MiB + 5, turnByte(MiB), true, true, false},
        {"a byte more than the record's", MiB,
         [](std::string& plain, std::string&, alg::IntegrityRecord&) { plain += 'x'; }, true, false,
         false},
        {"a block fewer in the record", 2 * MiB,
         [](std::string&, std::string&, alg::IntegrityRecord& record) { record.blocks.pop_back(); },
         true, false, false},
        {"a record of another length", MiB,
         [](std::string&, std::string&, alg::IntegrityRecord& record) { ++record.length; }, true,
         false, false},
        // The record vouches for the set without reading it; damage to the
        // set is found only where it is read too.
        {"the set damaged, by its record", 2 * MiB + 5, damageSet, true, false, true},
        {"the set damaged, by both", 2 * MiB + 5, damageSet, true, true, false},
    };
    alg::RecordKey key{};
    key[0] = 7;
    const alg::RecordMac mac(key, alg::NEW_RECORD_FORMAT);
    const alg::Keystream keystream(KEY);
    rbuffergo::RBuffergo ring = alg::pumpRing();
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        scratch::Dir dir;
        // The seed follows from the length, so cases of equal length start from the same bytes and
        // differ only by their change.
        std::string plain = jobrun::randomBytes(c.length, c.length + 1);
        std::string set = jobrun::sealedStream(plain, KEY);
        alg::IntegrityRecord record = recordOf(mac, plain);
        // Must run after the set and record are made and before the files are written; otherwise
        // the record would already describe the changed file.
        c.change(plain, set, record);
        scratch::writeFile(dir.path("a.bin"), plain);
        scratch::writeFile(dir.path(RECORD_PATH), set);

        alg::File ifile;
        struct stat st {};
        ASSERT_TRUE(alg::openInput(dir.path("a.bin"), ifile, st));
        const std::vector<alg::SetMember> members = {
            {RECORD_PATH, static_cast<std::int64_t>(set.size())}};
        const alg::RecordToMatch recordToMatch{mac, RECORD_PATH, record};
        const alg::SetToMatch setToMatch{dir.path(), members,
                                         static_cast<std::int64_t>(set.size())};
        std::atomic<std::int64_t> filedone{0};
        EXPECT_EQ(alg::sealMatches(dir.path("a.bin"), ifile, st.st_size, keystream,
                                   c.withRecord ? &recordToMatch : nullptr,
                                   c.withSet ? &setToMatch : nullptr, filedone, ring, nullptr),
                  c.matches);
        // The count reaches the plain file's size even on a mismatch, so a difference in the first
        // block does not cut the reading short.
        EXPECT_EQ(filedone.load(), static_cast<std::int64_t>(plain.size())) << "read through";
    }
}

}  // namespace
