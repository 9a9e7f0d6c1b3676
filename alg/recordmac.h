// The MACs of integrity records: HMAC-SHA-256 under the tree's record key,
// over a set's sealed bytes, each bound to the set's path and the block's
// place, so that blocks or sets moved, swapped, cut or extended never check.
// A record file of format 2 MACs each block's SHA-256 instead of its bytes,
// so that the blocks can be hashed before the key is known.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "alg/checkrecord.h"

namespace alg {

using Mac = std::array<std::uint8_t, 32>;
using BlockDigest = std::array<std::uint8_t, 32>;

// The record file's format, as its first line says; the block MAC is the one
// thing that differs.
enum class RecordFormat : std::uint8_t {
    One = 1,  // the MAC over the block's sealed bytes
    Two = 2,  // the MAC over their SHA-256
};
// What a new record file is written as.
inline constexpr RecordFormat NEW_RECORD_FORMAT = RecordFormat::Two;

// SHA-256 of a block's sealed bytes, which needs no key. Aborts when the
// crypto library fails.
BlockDigest blockDigest(std::span<const std::uint8_t> sealed);

// The same of a block fed piece by piece, so that a reader needs no buffer of
// a whole block; one context for block after block.
class BlockHash {
  public:
    BlockHash();  // aborts when the crypto library fails
    BlockHash(const BlockHash&) = delete;
    BlockHash& operator=(const BlockHash&) = delete;
    ~BlockHash();

    void add(std::span<const std::uint8_t> bytes);
    // The digest of what was added since the last one.
    BlockDigest finish();

  private:
    EVP_MD_CTX* ctx_;
};

class RecordMac {
  public:
    // Aborts when the crypto library cannot key a MAC.
    RecordMac(const RecordKey& key, RecordFormat format);
    RecordMac(const RecordMac&) = delete;
    RecordMac& operator=(const RecordMac&) = delete;
    ~RecordMac();

    // Block index (from 1) of the set whose sealed file is path (relative to
    // the tree), over its sealed bytes.
    Mac block(std::string_view path, std::int64_t index,
              std::span<const std::uint8_t> sealed) const;
    // The same from the block's digest, for format Two only.
    Mac blockOfDigest(std::string_view path, std::int64_t index, const BlockDigest& digest) const;
    RecordFormat format() const { return format_; }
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
    RecordFormat format_;
};

// Equal in all 32 bytes, in a time that does not depend on where they differ.
bool sameMac(const Mac& a, const Mac& b);

}  // namespace alg
