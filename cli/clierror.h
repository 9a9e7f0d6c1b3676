// A failure of vorl-cli itself, before any run: exit status 2.
#pragma once

#include <string>

namespace cli {

struct CliError {
    std::string message;
    bool usage = false;  // a usage error: the synopsis follows the message
};

}  // namespace cli
