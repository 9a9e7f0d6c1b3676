/*
 * Turns bytes into hex text and back, with hexBytes sizing a buffer and leaving the decoding to
 * hexInto, which refuses uppercase digits.
 */
#include "alg/hex.h"

#include <array>

namespace alg {
namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// The value of each byte as a digit, -1 for a byte that is none: a table,
// since record files hold millions of digits.
constexpr std::array<std::int8_t, 256> DIGIT_VALUES = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 16; ++i)
        values[static_cast<unsigned char>(DIGITS[i])] = static_cast<std::int8_t>(i);
    return values;
}();

int digitValue(char c) {
    // Where char is signed, a byte beyond ASCII would be a negative index without the cast.
    return DIGIT_VALUES[static_cast<unsigned char>(c)];
}

}  // namespace

std::string hexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        text += DIGITS[b >> 4];
        text += DIGITS[b & 0x0f];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view text) {
    // hexInto would refuse an odd length too; checking here spares the allocation.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    if (!hexInto(text, bytes)) return std::nullopt;
    return bytes;
}

bool hexInto(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() != 2 * bytes.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = digitValue(text[2 * i]);
        const int low = digitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // "a7" gives 10 << 4 | 7, which is 167. The check above must come first, since -1 would
        // spoil both halves.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace alg
