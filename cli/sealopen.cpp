// vorl-cli seal and open: one run of the engine, its summary and result.
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "cli/checkedpassword.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/password.h"
#include "cli/secret.h"
#include "cli/summary.h"

namespace cli {

namespace {

PasswordSources passwordSources(const Options& options) {
    PasswordSources sources;
    sources.file = options.passwordFile;
    if (char* env = std::getenv("VORL_PASSWORD")) {
        const std::size_t length = std::strlen(env);
        std::string value = secretText(length);
        value.append(env, length);
        // The environment block would keep it for the whole run.
        OPENSSL_cleanse(env, length);
        ::unsetenv("VORL_PASSWORD");
        sources.env = std::move(value);
    }
    sources.confirm = options.mode == Mode::Seal;
    return sources;
}

}  // namespace

int runSealOpen(const Options& options) {
    const bool seal = options.mode == Mode::Seal;
    JobRequest request{options.input, options.output, seal, "", options.split, options.logDir};
    CliError passwordError;
    if (!getCheckedPassword(passwordSources(options), request, passwordError)) {
        return failUsage(passwordError.message, passwordError.usage);
    }
    const RunResult result = runJobOnConsole(request, options.quiet);
    // The run wiped the password; what a shortened line left past its end goes too.
    wipe(request.key);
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
