/*
 * Checks a set's sealed blocks against the MACs in its record: next counts up from 1 and compares,
 * so blocks must come in file order, each once, before end looks for missing ones.
 */
#include "alg/blockcheck.h"

#include <utility>

namespace alg {

// mac and record are kept by reference and must outlive this object.
BlockCheck::BlockCheck(const RecordMac& mac, std::string path, const IntegrityRecord& record,
                       std::string shown)
    : mac_(mac), path_(std::move(path)), record_(record), shown_(std::move(shown)) {}

std::optional<std::string> BlockCheck::next(std::span<const std::uint8_t> sealed) {
    return next(blockMac(index_ + 1, sealed));
}

// Leaves index_ alone, so calls from other threads do not race with next over the count.
Mac BlockCheck::blockMac(std::int64_t index, std::span<const std::uint8_t> sealed) const {
    return mac_.block(path_, index, sealed);
}

std::optional<std::string> BlockCheck::next(const Mac& computed) {
    ++index_;
    const std::string block = shown_ + ": block " + std::to_string(index_);
    // Must precede the lookup below: with 3 recorded blocks, a fourth would read past the end.
    if (index_ > std::ssize(record_.blocks)) {
        return block + " is damaged: the set is longer than its record's " +
               std::to_string(record_.blocks.size()) + " blocks";
    }
    if (!sameMac(computed, record_.blocks[static_cast<std::size_t>(index_ - 1)])) {
        return block + " is damaged";
    }
    return std::nullopt;
}

std::optional<std::string> BlockCheck::end() const {
    // Greater after surplus blocks, which next has reported; with 7 of 10 seen, block 8 is named.
    if (index_ >= std::ssize(record_.blocks)) return std::nullopt;
    return shown_ + ": block " + std::to_string(index_ + 1) + " is missing: the set holds " +
           std::to_string(index_) + " of its record's " + std::to_string(record_.blocks.size()) +
           " blocks";
}

std::optional<std::string> recordDamage(const RecordMac& mac, const std::string& path,
                                        const IntegrityRecord& record, const std::string& shown) {
    if (recordHolds(mac, path, record)) return std::nullopt;
    return shown + ": its integrity record is damaged";
}

}  // namespace alg
