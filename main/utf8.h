// UTF-8 validation by the rules Go's decoder applies: overlong forms,
// surrogates and code points past U+10FFFF are not valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlui {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte
// there does not start one (a stray continuation byte, a truncated or an
// overlong sequence, a surrogate, a value past U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

// s with every byte that does not start a valid sequence replaced by U+FFFD;
// decoding resumes at the next byte.
std::string replaceInvalidUtf8(std::string_view s);

}  // namespace vorlui
