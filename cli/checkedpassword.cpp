#include "cli/checkedpassword.h"

#include <optional>
#include <string>
#include <utility>

#include "alg/checkfile.h"
#include "cli/secret.h"

namespace cli {

bool getCheckedPassword(PasswordSources sources, JobRequest& request, CliError& error) {
    std::string refusal;
    // Asked before the first password is taken, which moves it out of sources.
    const bool onTerminal = asksOnTerminal(sources);
    for (int tries = 1;; ++tries) {
        std::optional<std::string> key =
            tries == 1 ? getPassword(sources, error)
                       : promptPassword(sources.terminal, sources.confirm, error, refusal);
        if (!key) {
            return false;
        }
        const alg::TreeCheck check =
            alg::checkRunPassword(request.input, request.output, request.doen, *key, request.split);
        // What cannot be read or checked is left to the run, which says so in its log.
        if (check.verdict != alg::CheckVerdict::WrongPassword &&
            check.verdict != alg::CheckVerdict::OtherPartSize) {
            request.key = std::move(*key);
            request.matchedCheck = check.matched;
            return true;
        }
        wipe(*key);
        if (check.verdict == alg::CheckVerdict::OtherPartSize || !onTerminal ||
            tries == PASSWORD_TRIES) {
            error.message = check.message;
            return false;
        }
        refusal = check.message;
    }
}

}  // namespace cli
