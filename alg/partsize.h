// The part size of a seal as a text the user can type back to vorl-cli's --split.
#pragma once

#include <cstdint>
#include <string>

namespace alg {

// The largest of G, M and K (powers of 1000) that divides bytes exactly, else
// the bare number: "1G", "4G", "700M", "1048576".
std::string partSizeText(std::int64_t bytes);

}  // namespace alg
