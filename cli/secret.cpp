#include "cli/secret.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace cli {

namespace {

// Past the inline store of every standard library in use.
constexpr std::size_t MIN_CAPACITY = 64;

}  // namespace

std::string secretText(std::size_t n) {
    std::string text;
    text.reserve(std::max(n, MIN_CAPACITY));
    return text;
}

void appendSecret(std::string& text, std::string_view piece) {
    if (text.size() + piece.size() > text.capacity()) {
        std::string larger = secretText(2 * (text.size() + piece.size()));
        larger.append(text);
        wipe(text);
        text.swap(larger);
    }
    text.append(piece);
}

void wipe(std::string& text) {
    // Bytes past the end, left by a shortened text, are in the buffer too.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace cli
