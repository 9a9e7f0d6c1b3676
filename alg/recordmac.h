// The MACs of integrity records: HMAC-SHA-256 under the tree's record key,
// over a set's sealed bytes, each bound to the set's path and the block's
// place, so that blocks or sets moved, swapped, cut or extended never check.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "alg/checkrecord.h"

namespace alg {

using Mac = std::array<std::uint8_t, 32>;

class RecordMac {
  public:
    // Aborts when the crypto library cannot key a MAC.
    explicit RecordMac(const RecordKey& key);
    RecordMac(const RecordMac&) = delete;
    RecordMac& operator=(const RecordMac&) = delete;
    ~RecordMac();

    // Block index (from 1) of the set whose sealed file is path (relative to
    // the tree), over its sealed bytes.
    Mac block(std::string_view path, std::int64_t index,
              std::span<const std::uint8_t> sealed) const;
    // The whole set: its path, plain length and the MACs of all its blocks in order.
    Mac set(std::string_view path, std::int64_t length, std::span<const Mac> blocks) const;
    // An entry of the tree that is no set (a link, a directory, an owner),
    // over its fields as encoded for the MAC.
    Mac entry(std::string_view path, std::span<const std::uint8_t> fields) const;
    // Keystream block index (from 0) for the link target at path under nonce.
    Mac targetStream(std::string_view path, std::span<const std::uint8_t> nonce,
                     std::uint64_t index) const;

  private:
    EVP_MAC_CTX* keyed_ = nullptr;  // keyed once; each MAC works on a copy
};

// Equal in all 32 bytes, in a time that does not depend on where they differ.
bool sameMac(const Mac& a, const Mac& b);

}  // namespace alg
