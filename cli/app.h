// vorl-cli from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the run ended by an abort
inline constexpr int EXIT_USAGE = 2;   // bad command line or password

// args are the process arguments after the program name.
int runCli(const std::vector<std::string>& args);

}  // namespace cli
