// The command line of vorl-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/splitsize.h"

namespace cli {

enum class Mode { Help, Version, Seal, Open, Verify, List };

struct Options {
    Mode mode = Mode::Help;
    // As typed; the engine cleans them. verify: SEALED and SOURCE; list: SEALED.
    std::string input;
    std::string output;
    std::int64_t split = DEFAULT_SPLIT;
    std::optional<std::string> passwordFile;  // "-" reads standard input
    bool quiet = false;                       // no log echo, no summary
    std::string logDir;                       // empty: the working directory
    bool json = false;                        // verify, list: JSON Lines on standard output
    bool dryRun = false;                      // seal, open: say what would be done
};

// args are the process arguments after the program name. On a bad command line
// returns nothing and says why in error.
std::optional<Options> parseArgs(const std::vector<std::string>& args, std::string& error);

// The synopsis shown after a usage error.
std::string shortUsage();
// The full text of --help.
std::string helpText();
// The line of --version: "vorl-cli " and the project's version.
std::string versionText();

}  // namespace cli
