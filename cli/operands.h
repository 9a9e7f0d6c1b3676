// The directories of a command looked at before it asks for a password or
// writes anything, so that a mistyped path costs nothing.
#pragma once

#include <optional>
#include <string>

#include "cli/args.h"

namespace cli {

// What is wrong with the directories named on the command line: the lines for
// standard error, the last one "vorl-cli: " and what to change; none when
// the command may go on.
[[nodiscard]] std::optional<std::string> operandRefusal(const Options& options);

}  // namespace cli
