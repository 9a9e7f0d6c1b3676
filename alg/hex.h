// Lowercase hexadecimal, two digits per byte, high half first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace alg {

std::string hexText(std::span<const std::uint8_t> bytes);
// The bytes of text; nothing when it holds anything but pairs of 0-9 and a-f.
std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view text);
// The same into bytes, which text must fill exactly; false, bytes undefined,
// when it does not. Takes no memory: readers of many MACs use it.
[[nodiscard]] bool hexInto(std::string_view text, std::span<std::uint8_t> bytes);

}  // namespace alg
