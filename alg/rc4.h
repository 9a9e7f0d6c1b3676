// RC4 keyed with arbitrary bytes: the one place that runs the cipher itself.
#pragma once

#include <cstdint>
#include <span>

namespace alg {

// Keys a fresh RC4 state with key (1 to 256 bytes; no keystream bytes dropped)
// and writes in XOR keystream to out, which has in's length and may be in itself.
void rc4Xor(std::span<const std::uint8_t> key, std::span<const std::uint8_t> in,
            std::span<std::uint8_t> out);

}  // namespace alg
