#include "cli/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "cli/args.h"
#include "cli/checkedpassword.h"
#include "cli/password.h"
#include "cli/progressline.h"
#include "cli/ratemeter.h"
#include "cli/run.h"
#include "cli/statusline.h"
#include "cli/stdoutredirect.h"
#include "cli/stdoutrelay.h"

namespace cli {

namespace {

int failUsage(const std::string& message, bool withSynopsis) {
    std::cerr << "vorl-cli: " << message << "\n";
    if (withSynopsis) {
        std::cerr << shortUsage() << "Try 'vorl-cli --help' for more.\n";
    }
    return EXIT_USAGE;
}

PasswordSources passwordSources(const Options& options) {
    PasswordSources sources;
    sources.file = options.passwordFile;
    if (const char* env = std::getenv("VORL_PASSWORD")) {
        sources.env = env;
    }
    sources.confirm = options.mode == Mode::Seal;
    return sources;
}

// The run with the progress line on standard error, which is a terminal.
RunResult runWithProgress(const JobRequest& request, bool relayStdout) {
    StatusLine line(STDERR_FILENO);
    std::optional<StdoutRelay> relay;
    if (relayStdout) {
        relay.emplace(line);
    }
    RateMeter meter;
    // Counted from the start, so that the first tick has a rate already.
    meter.add(0.0, ProgressSample{});
    const RunResult result = runJob(request, [&](const ProgressSample& sample, double seconds) {
        meter.add(seconds, sample);
        line.draw(progressLine(sample, meter.bytesPerSecond()));
    });
    // The log's last lines first, then the final figures below them.
    relay.reset();
    meter.add(result.seconds, result.last);
    line.draw(progressLine(result.last, meter.bytesPerSecond()));
    line.finish();
    return result;
}

RunResult runJobOnConsole(const JobRequest& request, bool quiet) {
    std::optional<StdoutRedirect> silence;
    if (quiet) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            silence.emplace(null);
            close(null);
        }
    }
    if (!isatty(STDERR_FILENO)) {
        return runJob(request, {});
    }
    return runWithProgress(request, !quiet && isatty(STDOUT_FILENO));
}

}  // namespace

int runCli(const std::vector<std::string>& args) {
    std::string error;
    const std::optional<Options> options = parseArgs(args, error);
    if (!options) {
        return failUsage(error, true);
    }
    if (options->mode == Mode::Help) {
        std::cout << helpText();
        return EXIT_OK;
    }
    JobRequest request{options->input, options->output, options->mode == Mode::Seal, "",
                       options->split};
    CliError passwordError;
    if (!getCheckedPassword(passwordSources(*options), request, passwordError)) {
        return failUsage(passwordError.message, passwordError.usage);
    }
    const RunResult result = runJobOnConsole(request, options->quiet);
    if (!result.ok) {
        std::cerr << result.text << "\n";
        return EXIT_FAILED;
    }
    std::cout << result.text << "\n";
    return EXIT_OK;
}

}  // namespace cli
