// The few system calls the log makes, with its wording of their failures.
#pragma once

#include <string>
#include <string_view>

namespace loggo {

// Hands text to fd in one write, so that a line never mixes with another
// thread's; a failed or short write is not retried (only an interrupted one).
void writeOnce(int fd, std::string_view text);

// "open vorl_INFO_2019-06-10.log: Permission denied".
std::string errorText(std::string_view operation, std::string_view path, int code);

}  // namespace loggo
