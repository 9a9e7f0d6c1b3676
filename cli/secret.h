// Texts that hold a password. They live in a heap buffer of their own, which
// is overwritten before it is let go: a string's inline store would leave its
// bytes behind in every object it is moved out of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// An empty text whose buffer is on the heap and holds at least n bytes.
std::string secretText(std::size_t n = 0);
// Appends piece; a buffer too small is copied to a larger one and wiped.
void appendSecret(std::string& text, std::string_view piece);
// Overwrites the whole buffer of text and leaves it empty.
void wipe(std::string& text);

}  // namespace cli
