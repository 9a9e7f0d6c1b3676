// OpenSSL 3 keeps RC4 in its legacy provider for the EVP interface, which a
// missing or unconfigured provider would break at run time. The low-level
// functions are part of libcrypto itself and cannot fail, at the price of a
// deprecation notice that is silenced here only.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "alg/rc4.h"

#include <openssl/crypto.h>
#include <openssl/rc4.h>

namespace alg {

void rc4Xor(std::span<const std::uint8_t> key, std::span<const std::uint8_t> in,
            std::span<std::uint8_t> out) {
    RC4_KEY state;
    RC4_set_key(&state, static_cast<int>(key.size()), key.data());
    RC4(&state, in.size(), in.data(), out.data());
    // The state holds what the key made of it.
    OPENSSL_cleanse(&state, sizeof state);
}

}  // namespace alg
