// The record a check file holds: the part size of a seal and a scrypt verifier
// of its password, never the password, its digest or the key text. From
// version 2 on it also announces that the tree carries integrity records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace alg {

// The version written; version 1, without integrity records, is still read.
inline constexpr int CHECK_VERSION = 2;
inline constexpr int CHECK_VERSION_NO_RECORDS = 1;

struct ScryptCost {
    std::uint64_t n = 0;  // CPU and memory cost, a power of two
    std::uint64_t r = 0;  // block size
    std::uint64_t p = 0;  // parallelism
};

// About a tenth of a second and 16 MiB on a current machine: nothing for one
// run, much for every guess. Two passes over 16 MiB rather than one over 32
// keep the run's peak memory that of its stream.
inline constexpr ScryptCost SCRYPT_COST{16384, 8, 2};

// The key of a tree's integrity records: derived from the password through
// the check file's salt, never stored.
using RecordKey = std::array<std::uint8_t, 32>;

struct CheckRecord {
    int version = CHECK_VERSION;
    std::int64_t split = 0;
    ScryptCost cost;
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 32> verifier{};
};

// Whether the tree of this check file is announced to carry integrity records.
inline bool announcesRecords(const CheckRecord& record) {
    return record.version >= CHECK_VERSION;
}

// A record of this version for key and split with a fresh random salt, and
// the key of the tree's integrity records; an error text when the crypto
// library fails.
[[nodiscard]] std::optional<std::string> makeCheckRecord(const std::string& key, std::int64_t split,
                                                         const ScryptCost& cost,
                                                         CheckRecord& record, RecordKey& recordKey);

// Whether key is the password the record was made with, compared in constant
// time; when it is, recordKey is the key of the tree's integrity records. An
// error text when the verifier cannot be computed.
[[nodiscard]] std::optional<std::string> passwordMatches(const CheckRecord& record,
                                                         const std::string& key, bool& matches,
                                                         RecordKey& recordKey);

// The file's text: eight key=value lines.
std::string formatCheckRecord(const CheckRecord& record);

// The record of a file's text; nothing, and why, when the text is not a whole
// record of this version or asks for a cost beyond the limits.
std::optional<CheckRecord> parseCheckRecord(std::string_view text, std::string& why);

}  // namespace alg
