// Key derivation and the block transform of a sealed-file set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace alg {

inline constexpr std::int64_t BLOCK_SIZE = 1048576;

// Lowercase hexadecimal MD5 of the password's bytes: 32 characters.
std::string createHash(const std::string& key);

// XOR with the keystream of a fresh RC4 state keyed with createHash(passphrase).
// Each call keys anew, so every block starts the same keystream.
std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> data,
                                  const std::string& passphrase);
std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> data,
                                  const std::string& passphrase);

// The first BLOCK_SIZE keystream bytes of a password, derived once, so that a
// block costs one XOR pass: the same bytes as encrypt, without a key schedule
// or an allocation per block.
class Keystream {
  public:
    explicit Keystream(const std::string& passphrase);
    Keystream(const Keystream&) = delete;
    Keystream& operator=(const Keystream&) = delete;
    ~Keystream();
    // data.size() <= BLOCK_SIZE; transforms in place.
    void apply(std::span<std::uint8_t> data) const;

  private:
    std::unique_ptr<std::uint8_t[]> bytes;
};

}  // namespace alg
