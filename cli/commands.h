// One function per command of vorl-cli, each from its options to the exit status.
#pragma once

#include <string>

#include "cli/args.h"

namespace cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the run ended by an abort, or verify found a difference
inline constexpr int EXIT_USAGE = 2;   // bad command line or password
inline constexpr int EXIT_UNREAD = 3;  // check could not read all it had to

// "vorl-cli: message" on standard error, the synopsis after it when asked.
int failUsage(const std::string& message, bool withSynopsis);

// seal and open, --dry-run included.
int runSealOpen(const Options& options);
int runVerify(const Options& options);
int runList(const Options& options);
int runCheck(const Options& options);

}  // namespace cli
