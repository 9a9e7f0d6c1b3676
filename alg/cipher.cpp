#include "alg/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "alg/abort.h"
#include "alg/hex.h"
#include "alg/rc4.h"

namespace alg {

std::string createHash(const std::string& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Only a broken crypto library fails here; a wrong key text would seal
    // everything unreadably, so the run stops instead.
    if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
        length != 16) {
        OPENSSL_cleanse(digest, sizeof digest);
        showErrorStr("md5 digest failed");
    }
    std::string text = hexText({digest, length});
    OPENSSL_cleanse(digest, sizeof digest);
    return text;
}

std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> data,
                                  const std::string& passphrase) {
    // The key is the 32 characters of the key text, not the 16 digest bytes.
    std::string keyText = createHash(passphrase);
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(keyText.data()),
                                            keyText.size());
    std::vector<std::uint8_t> result(data.size());
    rc4Xor(key, data, result);
    OPENSSL_cleanse(keyText.data(), keyText.size());
    return result;
}

std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> data,
                                  const std::string& passphrase) {
    return encrypt(data, passphrase);  // an XOR with the keystream undoes itself
}

}  // namespace alg
