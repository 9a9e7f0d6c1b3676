// Whole reads and writes on plain file descriptors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Writes all of text, retrying after interruptions; gives up on an error.
// The errno of the failed write, or 0.
[[nodiscard]] int writeWhole(int fd, std::string_view text);
// writeWhole where a failure does not matter: prompts, the progress line.
void writeAll(int fd, std::string_view text);

// Longer than this, a first line is no password: /dev/zero, a disk image.
inline constexpr std::size_t MAX_LINE = 1048576;

// The first line of what fd delivers, without its line end ("\n", "\r\n"),
// held as a secret text (cli/secret.h); the read buffer is wiped. On a read
// error, or when the line goes on past MAX_LINE bytes, returns nothing and
// why in error.
[[nodiscard]] std::optional<std::string> readFirstLine(int fd, std::string& error);

}  // namespace cli
