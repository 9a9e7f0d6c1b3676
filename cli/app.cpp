#include "cli/app.h"

#include <sys/stat.h>

#include <iostream>
#include <optional>

#include "cli/args.h"
#include "cli/commands.h"

namespace cli {

namespace {

// A log directory that is not there would fail the run's first log line only.
[[nodiscard]] std::optional<std::string> checkLogDir(const std::string& dir) {
    struct stat st {};
    if (dir.empty() || (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        return std::nullopt;
    }
    return "--log-dir '" + dir + "' is not a directory";
}

}  // namespace

int failUsage(const std::string& message, bool withSynopsis) {
    std::cerr << "vorl-cli: " << message << "\n";
    if (withSynopsis) {
        std::cerr << shortUsage() << "Try 'vorl-cli --help' for more.\n";
    }
    return EXIT_USAGE;
}

int runCli(const std::vector<std::string>& args) {
    std::string error;
    const std::optional<Options> options = parseArgs(args, error);
    if (!options) {
        return failUsage(error, true);
    }
    if (const std::optional<std::string> bad = checkLogDir(options->logDir)) {
        return failUsage(*bad, false);
    }
    switch (options->mode) {
        case Mode::Help:
            std::cout << (options->helpOf == Mode::Help ? helpText()
                                                        : commandHelpText(options->helpOf));
            return EXIT_OK;
        case Mode::Version:
            std::cout << versionText();
            return EXIT_OK;
        case Mode::Seal:
        case Mode::Open:
            return runSealOpen(*options);
        case Mode::Verify:
            return runVerify(*options);
        case Mode::List:
            return runList(*options);
        case Mode::Check:
            return runCheck(*options);
    }
    return EXIT_USAGE;
}

}  // namespace cli
