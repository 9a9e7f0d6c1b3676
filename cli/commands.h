// One function per command of vorl-cli, each from its options to the exit status.
#pragma once

#include <string>

#include "cli/args.h"

namespace cli {

// The exit statuses of every command, as --help lists them.
inline constexpr int EXIT_OK = 0;
// The run ended by an abort; verify or check found a difference or damage.
inline constexpr int EXIT_FAILED = 1;
// The command line was refused: options, directories, log directory, password.
inline constexpr int EXIT_USAGE = 2;
// verify or check could not read all it had to compare.
inline constexpr int EXIT_UNREAD = 3;
// 128 and the signal's number, as a shell reports a process the signal ended.
inline constexpr int EXIT_INTERRUPTED = 130;  // SIGINT, Ctrl-C
inline constexpr int EXIT_TERMINATED = 143;   // SIGTERM

// "vorl-cli: message" on standard error, the synopsis after it when asked.
int failUsage(const std::string& message, bool withSynopsis);

// seal and open, --dry-run included.
int runSealOpen(const Options& options);
int runVerify(const Options& options);
int runList(const Options& options);
int runCheck(const Options& options);

}  // namespace cli
