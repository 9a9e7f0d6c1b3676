// vorl-cli seal and open: one run of the engine, its summary and result.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/password.h"
#include "cli/summary.h"

namespace cli {

namespace {

PasswordSources passwordSources(const Options& options) {
    PasswordSources sources;
    sources.file = options.passwordFile;
    if (const char* env = std::getenv("VORL_PASSWORD")) {
        sources.env = env;
    }
    sources.confirm = options.mode == Mode::Seal;
    return sources;
}

}  // namespace

int runSealOpen(const Options& options) {
    CliError passwordError;
    const std::optional<std::string> key = getPassword(passwordSources(options), passwordError);
    if (!key) {
        return failUsage(passwordError.message, passwordError.usage);
    }
    const bool seal = options.mode == Mode::Seal;
    const JobRequest request{options.input, options.output, seal,
                             *key,          options.split,  options.logDir};
    const RunResult result = [&] {
        Console console(options.quiet ? NOWHERE : STDOUT_FILENO, true);
        return console.run([&](const TickFn& tick) { return runJob(request, tick); });
    }();
    const RunFigures figures{seal, result.tally, result.last.jobtotal, result.seconds};
    if (!options.quiet) {
        std::cerr << runSummary(figures) << (result.ok ? runHint(figures) : "");
    }
    if (!result.ok) {
        std::cerr << result.text << "\n";
        return EXIT_FAILED;
    }
    std::cout << result.text << "\n";
    return EXIT_OK;
}

}  // namespace cli
