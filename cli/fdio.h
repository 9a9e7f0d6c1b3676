// Whole reads and writes on plain file descriptors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Writes all of text, retrying after interruptions; gives up on an error.
void writeAll(int fd, std::string_view text);

// The first line of what fd delivers, without its line end ("\n", "\r\n"),
// held as a secret text (cli/secret.h); the read buffer is wiped. On a read
// error returns nothing and the system's message in error.
[[nodiscard]] std::optional<std::string> readFirstLine(int fd, std::string& error);

}  // namespace cli
