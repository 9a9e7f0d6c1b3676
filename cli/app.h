// vorl-cli from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

// args are the process arguments after the program name.
int runCli(const std::vector<std::string>& args);

}  // namespace cli
