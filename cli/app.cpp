/*
 * Carries the arguments through parsing, the check of the operands and the preparation of the log
 * directory, then returns what the command's runner returns as the exit status. The order matters:
 * help and version leave before any directory is looked at, and refused operands leave before a
 * log directory is prepared.
 */
#include "cli/app.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/logdir.h"
#include "cli/operands.h"
#include "loggo/loggo.h"

namespace cli {

namespace {

// Whether the command writes log files: the dry run and list write none.
bool writesLog(const Options& options) {
    // Without a default label, a compiler can warn when a new mode is not handled here.
    switch (options.mode) {
        case Mode::Seal:
        case Mode::Open:
            return !options.dryRun;
        case Mode::Verify:
        case Mode::Check:
            return true;
        case Mode::List:
        case Mode::Help:
        case Mode::Version:
            break;
    }
    return false;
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
    std::optional<Options> options = parseArgs(args, error);
    if (!options) {
        return failUsage(error, true);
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
        case Mode::Verify:
        case Mode::List:
        case Mode::Check:
            break;
    }
    // Printed as it comes, with neither prefix nor line end added, unlike the messages that go
    // through failUsage.
    if (const std::optional<std::string> refusal = operandRefusal(*options)) {
        std::cerr << *refusal;
        return EXIT_USAGE;
    }
    if (writesLog(*options)) {
        // Noted before the default is filled in, since afterwards a typed directory and the
        // default look alike, and prepareLogDir is told which it has.
        const bool chosen = !options->logDir.empty();
        if (!chosen) options->logDir = defaultLogDir(std::getenv("XDG_STATE_HOME"), homeDir());
        if (const std::optional<std::string> bad = prepareLogDir(options->logDir, chosen)) {
            return failUsage(*bad, false);
        }
    }
    // Standard output holds what the command reports; the log's lines only when asked.
    if (!options->verbose) loggo::setEcho([](std::string_view) {});
    switch (options->mode) {
        case Mode::Seal:
        case Mode::Open:
            return runSealOpen(*options);
        case Mode::Verify:
            return runVerify(*options);
        case Mode::List:
            return runList(*options);
        case Mode::Check:
            return runCheck(*options);
        case Mode::Help:
        case Mode::Version:
            break;
    }
    return EXIT_USAGE;
}

}  // namespace cli
