// Comparing a plain file, enciphered in memory through the pump, with a sealed
// set on disk, without writing anything: what verify reports and what a seal
// that compares contents decides by.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alg/cipher.h"
#include "alg/fileio.h"
#include "alg/partcheck.h"
#include "rbuffergo/rbuffergo.h"

namespace alg {

// The first offset at which ss (open as ifile, size bytes when opened),
// enciphered, and the members of a set in setDir, read one after another,
// differ, or none; a set longer than the file differs where the file ends.
// read answers the bytes read from ifile. Aborts on a failure to read either
// side.
[[nodiscard]] std::optional<std::int64_t> firstDifference(
    const std::string& ss, const File& ifile, std::int64_t size, const std::string& setDir,
    const std::vector<SetMember>& members, std::int64_t setLength, const Keystream& keystream,
    std::int64_t& read, std::atomic<std::int64_t>& filedone, rbuffergo::RBuffergo& ring);

}  // namespace alg
