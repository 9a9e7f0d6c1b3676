// One set's sealed blocks checked against its integrity record as they are
// read, so that damage is found before the block's plain text goes anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "alg/integrity.h"
#include "alg/recordmac.h"

namespace alg {

class BlockCheck {
  public:
    // path: the set's sealed file relative to the tree, as its record names
    // it; shown: the same file as messages name it.
    BlockCheck(const RecordMac& mac, std::string path, const IntegrityRecord& record,
               std::string shown);

    // The next block's sealed bytes: none when it holds, else what is wrong
    // ("/in/a.bin.vorlantexium: block 7 is damaged").
    [[nodiscard]] std::optional<std::string> next(std::span<const std::uint8_t> sealed);
    // The same for the next block's MAC made by blockMac, which any thread
    // may call for any block while the blocks are taken in order here.
    [[nodiscard]] std::optional<std::string> next(const Mac& computed);
    Mac blockMac(std::int64_t index, std::span<const std::uint8_t> sealed) const;
    // After the last block: what is wrong when blocks are missing.
    [[nodiscard]] std::optional<std::string> end() const;

  private:
    const RecordMac& mac_;
    std::string path_;
    const IntegrityRecord& record_;
    std::string shown_;
    std::int64_t index_ = 0;  // blocks seen so far
};

// Why record cannot vouch for the set at path (its own MAC fails), or none.
[[nodiscard]] std::optional<std::string> recordDamage(const RecordMac& mac, const std::string& path,
                                                      const IntegrityRecord& record,
                                                      const std::string& shown);

}  // namespace alg
