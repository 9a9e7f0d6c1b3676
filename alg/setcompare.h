// Comparing a plain file, enciphered in memory through the pump, with a sealed
// set on disk or with the set's integrity record, without writing anything:
// what verify reports and what a seal that compares contents decides by.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alg/cipher.h"
#include "alg/fileio.h"
#include "alg/integrity.h"
#include "alg/partcheck.h"
#include "alg/pumpline.h"
#include "alg/recordmac.h"
#include "rbuffergo/rbuffergo.h"

namespace alg {

// The first offset at which ss (open as ifile, size bytes when opened),
// enciphered, and the members of a set in setDir, read one after another,
// differ, or none; a set longer than the file differs where the file ends.
// read answers the bytes read from ifile. Aborts on a failure to read either
// side, and as abortIfStopped before each block.
[[nodiscard]] std::optional<std::int64_t> firstDifference(
    const std::string& ss, const File& ifile, std::int64_t size, const std::string& setDir,
    const std::vector<SetMember>& members, std::int64_t setLength, const Keystream& keystream,
    std::int64_t& read, std::atomic<std::int64_t>& filedone, rbuffergo::RBuffergo& ring,
    const std::atomic<bool>* stop = nullptr);

// A set's integrity record, its own MAC checked, that a plain file's sealed
// blocks are held against.
struct RecordToMatch {
    const RecordMac& mac;
    std::string path;  // the set's sealed file relative to the tree, as its record names it
    const IntegrityRecord& record;
};

// A set on disk, whole as far as its members' sizes tell.
struct SetToMatch {
    std::string dir;
    const std::vector<SetMember>& members;
    std::int64_t length = 0;  // the members' sizes added up
};

// Whether a seal of ss (open as ifile, size bytes when opened) would write
// what the output holds: with record, every sealed block has the record's
// MAC and there are as many; with set, the set's bytes are the sealed bytes.
// At least one of them is given. Reads ss through to its end either way, for
// the count; aborts on a failure to read.
[[nodiscard]] bool sealMatches(const std::string& ss, const File& ifile, std::int64_t size,
                               const Keystream& keystream, const RecordToMatch* record,
                               const SetToMatch* set, std::atomic<std::int64_t>& filedone,
                               rbuffergo::RBuffergo& ring, PumpLine* line);

}  // namespace alg
