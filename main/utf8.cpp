/*
 * Finds valid UTF-8 sequences one at a time and rebuilds a text around the bytes that belong to
 * none. The rebuilding loop advances by the length the check reports and takes a length of 0 as
 * one bad byte.
 */
#include "main/utf8.h"

namespace vorlui {

namespace {

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

}  // namespace

// i must be below s.size(): the lead byte is read before any length is compared.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    // The second byte's range depends on the lead byte; it is what rules
    // out overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    std::size_t length = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (inRange(c, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(c, 0xE0, 0xEF)) {
        length = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (inRange(c, 0xF0, 0xF4)) {
        length = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so that a sequence cut off by the end of s is never read past
    // it.
    if (left < length || !inRange(byte(1), lo, hi)) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!inRange(byte(k), 0x80, 0xBF)) return 0;
    }
    return length;
}

std::string replaceInvalidUtf8(std::string_view s) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = utf8SequenceLength(s, i);
        if (length == 0) {
            out += replacement;
            // Only one byte is skipped, since the next may start a valid sequence: E2 82 41 gives
            // two replacements and then "A".
            ++i;
        } else {
            out += s.substr(i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace vorlui
