/*
 * Computes the SHA-256 digests and HMAC-SHA-256 values of integrity records through OpenSSL's EVP
 * interface. RecordMac keys one context in its constructor, and each MAC is then built on a
 * duplicate held by a Computation, which leaves the keyed one untouched for the next. Every
 * message starts with a label, the path's length and the path, followed by the fields of its kind.
 * A failure in the library goes to macFailed, which does not return, so callers get a full 32-byte
 * result or none.
 */
#include "alg/recordmac.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

#include "alg/abort.h"

namespace alg {
namespace {

// Distinct labels, so that no block MAC can pass for a set MAC.
constexpr std::string_view BLOCK_LABEL{"vorlantexium block\0", 19};
// Format Two's block MAC has a label of its own: with the one of format One,
// a 32-byte block would MAC as the digest of another block, and a record
// file whose first line was turned to format 1 would hold such a swap.
constexpr std::string_view DIGEST_BLOCK_LABEL{"vorlantexium block sha256\0", 26};
// The length is given because a string_view made from a bare literal would stop at the zero byte:
// "vorlantexium set" is 16 characters, 17 with the zero. That zero ends the label, so no label is
// the beginning of another.
constexpr std::string_view SET_LABEL{"vorlantexium set\0", 17};
constexpr std::string_view ENTRY_LABEL{"vorlantexium entry\0", 19};
constexpr std::string_view TARGET_LABEL{"vorlantexium target\0", 20};

// Reports the oldest queued OpenSSL error, or "no detail" when the queue is empty, and clears the
// queue before aborting.
[[noreturn]] void macFailed() {
    char text[256] = "no detail";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    showErrorStr(std::string("SHA-256 or HMAC failed: ") + text);
}

// Fills from the last byte backwards, so that the encoding is the same on any machine: 258 becomes
// six zero bytes, then 1 and 2.
std::array<std::uint8_t, 8> bigEndian(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

// One MAC's context, a copy of the keyed one.
class Computation {
  public:
    explicit Computation(EVP_MAC_CTX* keyed) : ctx_(EVP_MAC_CTX_dup(keyed)) {
        if (ctx_ == nullptr) macFailed();
    }
    ~Computation() { EVP_MAC_CTX_free(ctx_); }
    Computation(const Computation&) = delete;
    Computation& operator=(const Computation&) = delete;

    Computation& add(std::span<const std::uint8_t> bytes) {
        if (EVP_MAC_update(ctx_, bytes.data(), bytes.size()) != 1) macFailed();
        return *this;
    }
    Computation& add(std::string_view text) {
        return add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    Computation& add(std::uint64_t value) { return add(bigEndian(value)); }
    // The label and the length-prefixed path that every MAC begins with.
    Computation& head(std::string_view label, std::string_view path) {
        // Without the length, path "ab" followed by "c" would give the same bytes as path "a"
        // followed by "bc".
        return add(label).add(static_cast<std::uint64_t>(path.size())).add(path);
    }
    Mac result() {
        Mac mac{};
        std::size_t length = 0;
        if (EVP_MAC_final(ctx_, mac.data(), &length, mac.size()) != 1 || length != mac.size()) {
            macFailed();
        }
        return mac;
    }

  private:
    EVP_MAC_CTX* ctx_;
};

}  // namespace

BlockDigest blockDigest(std::span<const std::uint8_t> sealed) {
    BlockDigest digest{};
    unsigned int length = 0;
    if (EVP_Digest(sealed.data(), sealed.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        macFailed();
    }
    return digest;
}

BlockHash::BlockHash() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run for an object whose constructor did not complete, so the
        // context is freed here; freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        macFailed();
    }
}

BlockHash::~BlockHash() {
    EVP_MD_CTX_free(ctx_);
}

void BlockHash::add(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) macFailed();
}

BlockDigest BlockHash::finish() {
    BlockDigest digest{};
    unsigned int length = 0;
    // The second initialisation readies the context for the next block; add would otherwise fail
    // on a finalised context.
    if (EVP_DigestFinal_ex(ctx_, digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        macFailed();
    }
    return digest;
}

RecordMac::RecordMac(const RecordKey& key, RecordFormat format) : format_(format) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    keyed_ = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    // The new context holds its own reference to the algorithm, so this one is given back whether
    // or not the context was made.
    EVP_MAC_free(mac);
    if (keyed_ == nullptr) macFailed();
    // A writable array, as the parameter constructor takes a non-const char pointer; its size
    // argument 0 means that the length is taken from the terminator.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(keyed_, key.data(), key.size(), params) != 1) {
        EVP_MAC_CTX_free(keyed_);
        macFailed();
    }
}

RecordMac::~RecordMac() {
    EVP_MAC_CTX_free(keyed_);
}

Mac RecordMac::block(std::string_view path, std::int64_t index,
                     std::span<const std::uint8_t> sealed) const {
    // Goes through blockOfDigest, so that a block hashed here and one hashed beforehand get the
    // same MAC.
    if (format_ == RecordFormat::Two) return blockOfDigest(path, index, blockDigest(sealed));
    return Computation(keyed_)
        .head(BLOCK_LABEL, path)
        .add(static_cast<std::uint64_t>(index))
        .add(sealed)
        .result();
}

Mac RecordMac::blockOfDigest(std::string_view path, std::int64_t index,
                             const BlockDigest& digest) const {
    // For path "a/b" the message is 26 bytes of label, 8 of path length, 3 of path, 8 of index and
    // 32 of digest: 77 bytes, whatever the block's size.
    return Computation(keyed_)
        .head(DIGEST_BLOCK_LABEL, path)
        .add(static_cast<std::uint64_t>(index))
        .add(digest)
        .result();
}

Mac RecordMac::set(std::string_view path, std::int64_t length, std::span<const Mac> blocks) const {
    Computation mac(keyed_);
    // The count goes in ahead of the MACs, so that a list cut short or extended changes the
    // message before its first MAC. Two blocks at "a/b" make 17 + 8 + 3 + 8 + 8 + 64 = 108 bytes.
    mac.head(SET_LABEL, path)
        .add(static_cast<std::uint64_t>(length))
        .add(static_cast<std::uint64_t>(blocks.size()));
    for (const Mac& block : blocks) mac.add(block);
    return mac.result();
}

Mac RecordMac::entry(std::string_view path, std::span<const std::uint8_t> fields) const {
    return Computation(keyed_).head(ENTRY_LABEL, path).add(fields).result();
}

Mac RecordMac::targetStream(std::string_view path, std::span<const std::uint8_t> nonce,
                            std::uint64_t index) const {
    // The nonce goes in without a length of its own; the index is always the last 8 bytes.
    return Computation(keyed_).head(TARGET_LABEL, path).add(nonce).add(index).result();
}

bool sameMac(const Mac& a, const Mac& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace alg
