#include "alg/cipher.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "alg/abort.h"

namespace alg {

Keystream::Keystream(const std::string& passphrase)
    : bytes(std::make_unique<std::uint8_t[]>(BLOCK_SIZE)) {
    // The transform of a zero block is the keystream itself.
    auto stream = encrypt(std::vector<std::uint8_t>(BLOCK_SIZE), passphrase);
    std::copy(stream.begin(), stream.end(), bytes.get());
    OPENSSL_cleanse(stream.data(), stream.size());
}

Keystream::~Keystream() {
    OPENSSL_cleanse(bytes.get(), BLOCK_SIZE);
}

void Keystream::apply(std::span<std::uint8_t> data) const {
    if (data.size() > static_cast<std::size_t>(BLOCK_SIZE)) {
        showErrorStr("block of " + std::to_string(data.size()) + " bytes is longer than " +
                     std::to_string(BLOCK_SIZE));
    }
    // A plain byte loop: built with -O3, the compiler turns it into wide XORs.
    std::uint8_t* const out = data.data();
    const std::uint8_t* const key = bytes.get();
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; ++i) {
        out[i] ^= key[i];
    }
}

}  // namespace alg
