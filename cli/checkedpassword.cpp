#include "cli/checkedpassword.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "alg/pendingcheck.h"
#include "cli/secret.h"

namespace cli {

bool getCheckedPassword(PasswordSources sources, JobRequest& request, CliError& error) {
    std::string refusal;
    // Asked before the first password is taken, which moves it out of sources.
    const bool onTerminal = asksOnTerminal(sources);
    const std::string root = alg::runCheckRoot(request.input, request.output, request.doen);
    for (int tries = 1;; ++tries) {
        std::optional<std::string> key =
            tries == 1 ? getPassword(sources, error)
                       : promptPassword(sources.terminal, sources.confirm, error, refusal);
        if (!key) {
            return false;
        }
        auto check = std::make_shared<alg::PendingCheck>(root, request.doen, *key, request.split);
        // What cannot be read or checked is left to the run, which says so in its log.
        if (!onTerminal || !check->refused()) {
            request.key = std::move(*key);
            request.check = std::move(check);
            return true;
        }
        wipe(*key);
        const alg::TreeCheck& verdict = check->outcome().tree;
        if (verdict.verdict == alg::CheckVerdict::OtherPartSize || tries == PASSWORD_TRIES) {
            error.message = verdict.message;
            return false;
        }
        refusal = verdict.message;
    }
}

std::optional<std::string> refusedPassword(const JobRequest& request) {
    if (!request.check || !request.check->refused()) return std::nullopt;
    return request.check->outcome().tree.message;
}

}  // namespace cli
